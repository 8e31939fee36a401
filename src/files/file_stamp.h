#pragma once
// What tells one version of a file from another without reading it: the device and inode (a
// save through a rename gives a new one), the size and the time of the last change to the
// nanosecond. The menu notes it when it reads or writes an index file, and compares before it
// writes over the file, so a change made meanwhile by another program is not lost unasked.

#include <cstdint>
#include <string>

namespace talvor {

struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_s = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at path (a host path; symbolic links followed). Returns 0, or the errno
// value of the failure (ENOENT: there is no such file).
[[nodiscard]] int stamp_of(const std::string& path, FileStamp& stamp);
// The same for an open descriptor.
[[nodiscard]] int stamp_of_descriptor(int fd, FileStamp& stamp);

}  // namespace talvor
