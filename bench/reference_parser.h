#pragma once
// The plain reference the index file benchmarks compare against: map the file and parse it
// into vectors of fixed-size records, nothing else (no store, no screen, no checks beyond what
// parsing needs). Whatever the program does on top of this is its own cost.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace talvor::bench {

struct ReferenceDirectory {
  char code[3];
  char description[40];
  std::uint8_t description_length;
  std::int64_t total_k;
  std::int64_t file_count;
};

struct ReferenceEntry {
  char key[14];
  std::int64_t size_k;
  std::uint8_t date[2];
};

struct ReferenceIndex {
  int directory_count = 0;
  std::vector<ReferenceDirectory> directories;
  std::vector<ReferenceEntry> entries;
};

namespace reference_detail {

inline const char* skip_line(const char* p, const char* end) {
  while (p < end && *p != '\n') ++p;
  return p < end ? p + 1 : end;
}

inline long parse_number(const char*& p, const char* end) {
  while (p < end && *p == ' ') ++p;
  bool negative = p < end && *p == '-';
  if (negative) ++p;
  long value = 0;
  while (p < end && *p >= '0' && *p <= '9') value = value * 10 + (*p++ - '0');
  return negative ? -value : value;
}

}  // namespace reference_detail

// Parses the index file at path; false when it cannot be opened or mapped.
inline bool parse_reference(const std::string& path, ReferenceIndex& index) {
  using namespace reference_detail;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_size == 0) {
    ::close(fd);
    return info.st_size == 0;
  }
  std::size_t length = static_cast<std::size_t>(info.st_size);
  void* mapped = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (mapped == MAP_FAILED) return false;
  ::madvise(mapped, length, MADV_SEQUENTIAL);

  const char* p = static_cast<const char*>(mapped);
  const char* end = p + length;
  p = skip_line(p, end);
  index.directory_count = static_cast<int>(parse_number(p, end));
  p = skip_line(p, end);
  for (int i = 0; i < index.directory_count && p < end; ++i) {
    ReferenceDirectory d{};
    std::memcpy(d.code, p, 3);
    p += 3;
    d.total_k = static_cast<std::int64_t>(parse_number(p, end));
    d.file_count = static_cast<std::int64_t>(parse_number(p, end));
    ++p;
    const char* start = p;
    while (p < end && *p != '\r' && p - start < 40) ++p;
    d.description_length = static_cast<std::uint8_t>(p - start);
    std::memcpy(d.description, start, d.description_length);
    p = skip_line(p, end);
    index.directories.push_back(d);
  }
  while (p + 14 <= end) {
    ReferenceEntry e{};
    std::memcpy(e.key, p, 14);
    p += 14;
    e.size_k = static_cast<std::int64_t>(parse_number(p, end));
    e.date[0] = static_cast<std::uint8_t>(parse_number(p, end));
    e.date[1] = static_cast<std::uint8_t>(parse_number(p, end));
    p = skip_line(p, end);
    index.entries.push_back(e);
  }
  ::munmap(mapped, length);
  return true;
}

}  // namespace talvor::bench
