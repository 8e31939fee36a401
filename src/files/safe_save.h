#pragma once
// The safe save, the one way the program writes a file it must not lose: every index file ("B",
// the shell's writes, the rescue file). A new version of a file, whole in memory, is put in
// place in the way that keeps most of the previous file:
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
// With never_replace the target must not exist: the save fails with EEXIST when it does, also
// when another process creates it meanwhile (the rescue file never overwrites anything).

#include <string>
#include <string_view>

namespace talvor {

enum class SaveMode { replace, never_replace };

// Asked between blocks while a temporary file is written, and when a write into a device or
// FIFO is interrupted; when it returns true the temporary file is removed, the target stays
// untouched and the save returns EINTR. An in-place rewrite that has begun is finished
// regardless, so the file is not left half old, half new by this. Null: never stop.
using StopRequested = bool (*)();

// The file a chain of symbolic links starting at path ends in, whether it exists or not, into
// result (a relative link is taken from its own folder). Returns 0, or the errno value of the
// failure (ELOOP after 40 links).
[[nodiscard]] int follow_links(std::string path, std::string& result);

// Puts bytes in place as target_path (a host path) as described above. Returns 0 when the
// target now holds them; otherwise the errno value of the failure, and no temporary file remains.
[[nodiscard]] int save_file(const std::string& target_path, std::string_view bytes, SaveMode mode,
                            StopRequested stop_requested = nullptr);

// 0 when save_file could begin to put a file at target_path: an existing ordinary file opened
// for writing (as the save first does), a new one made in the folder its links lead to;
// otherwise the errno value of why not. Anything else (a device, a FIFO) is left to the save.
// Nothing is written: a caller that saves two files checks the second before the first.
[[nodiscard]] int save_file_writable(const std::string& target_path);

}  // namespace talvor
