#pragma once
// The lock a writer of an index file holds from the moment it reads the file to the end of its
// save, so that two programs changing the same file one after the other both see their change
// land: the second reads what the first saved.
//
// It is an advisory lock (flock) on a lock file beside the file: ".NAME.lock" in the folder of
// the file NAME that symbolic links lead to, so every name of one file takes one lock. The
// safe save replaces the file by a rename, so a lock on the file itself would be lost with the
// old one; the lock file stays. It is created when absent (readable for everyone, as the lock
// needs only reading) and left in place; a dot name, so that listings of index files and the
// scan of a folder pass it over. Where it cannot be made (a folder the user may not write, a
// read-only file system), the file itself is locked: a save there rewrites it in place, so its
// lock holds. Readers take no lock: a save puts a whole file in place at once.

#include <functional>
#include <string>

#include "files/safe_save.h"

namespace talvor {

// The lock file for the file at target_path (a host path): ".NAME.lock" beside the file that
// symbolic links lead to. Empty when the links cannot be followed.
std::string lock_file_for(const std::string& target_path);

// An exclusive hold on one file. Released by release() or when the object goes.
class SaveLock {
 public:
  SaveLock() = default;
  ~SaveLock() { release(); }
  SaveLock(const SaveLock&) = delete;
  SaveLock& operator=(const SaveLock&) = delete;

  // Takes the lock for target_path as described above. While another holds it, it waits:
  // once it has waited one second it calls waiting (when given) once, and goes on waiting.
  // Between its looks it asks stop_requested (when given): when that returns true it stops and
  // returns EINTR. A signal shortens the pause, so a signal to end is seen at once. Returns 0
  // when held; otherwise the errno value of the failure, and nothing is held (a target that
  // does not exist in a folder that takes no lock file gives the lock file's error; a folder under
  // the file's name gives EISDIR and no lock file).
  [[nodiscard]] int acquire(const std::string& target_path, const std::function<void()>& waiting,
                            StopRequested stop_requested);
  // Gives the lock up; nothing happens when none is held.
  void release();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace talvor
