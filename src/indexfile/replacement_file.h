#pragma once
// The safe save: a new version of a file, gathered in memory and put in place only when all of
// it is there. commit() picks the way that keeps most of the previous file:
//   - a new name, or an ordinary file alone in a folder that takes one more file: the new version
//     is written beside it under a temporary name, given the previous file's owner, group and
//     permissions, synced and renamed over it. Until the rename the previous file stays exactly
//     as it was, so a full disk or a write error costs the new version only;
//   - an ordinary file with other names (hard links), in a folder that takes no temporary file,
//     whose owner a temporary file cannot be given, or when the temporary file does not fit on
//     the disk: rewritten in place. Its space is reserved first, so where the disk is too full
//     for the new version the old content is not touched. What can still fail once the old
//     content is being overwritten: a write error of the device, a copy-on-write file system
//     (or a snapshot) that needs fresh space for overwritten blocks, a network file system
//     that reports its errors late, and an end of the program in the middle (KILL, power). Then
//     the file holds part old and part new;
//   - anything else (a device, a FIFO): written into as it is, never removed or replaced. A FIFO
//     that nobody reads is not waited for: it cannot be opened (ENXIO).
// A symbolic link is followed to the file it names, also when that does not exist yet (it is
// then created). An existing file that cannot be opened for writing is left alone (its error).

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "indexfile/index_format.h"

namespace talvor {

class ReplacementFile : public IndexOutput {
 public:
  ReplacementFile() = default;
  // Abandons an uncommitted temporary file.
  ~ReplacementFile() override;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Starts a new version of target_path (a host path); nothing on the disk is touched until
  // commit. Returns 0.
  [[nodiscard]] int create(const std::string& target_path);
  // The target must not exist: commit fails with EEXIST when it does, also when another
  // process creates it meanwhile.
  void never_replace() { never_replace_ = true; }
  // Asked between blocks while a temporary file is written, and when a write into a device or
  // FIFO is interrupted; when it returns true the temporary file is removed, the target stays
  // untouched and commit returns EINTR. An in-place rewrite that has begun is finished
  // regardless, so the file is not left half old, half new by this.
  void stop_when(bool (*stop_requested)()) { stop_requested_ = stop_requested; }

  // Collects the bytes in memory; never fails.
  void write(std::string_view bytes) override { out_.append(bytes); }
  [[nodiscard]] int io_status() override { return 0; }

  // Puts the collected bytes in place as described above. Returns 0 when the target now holds
  // them; otherwise the errno value of the failure, and no temporary file remains.
  [[nodiscard]] int commit();
  // Removes a temporary file of an unfinished commit and forgets the collected bytes.
  void abandon();

 private:
  // Writes beside the target and renames. fall_back is set when the way is closed here but an
  // in-place rewrite of the existing file may work.
  int through_temporary(const std::string& target, const struct stat* existing, bool& fall_back);
  int in_place(int fd, long long old_size);
  int into_as_is(const std::string& target);

  std::string target_path_;
  std::string temporary_path_;
  int temporary_fd_ = -1;
  std::string out_;
  bool never_replace_ = false;
  bool (*stop_requested_)() = nullptr;
};

}  // namespace talvor
