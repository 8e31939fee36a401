#pragma once
// Deeply nested trees for tests and benchmarks, made without a path per folder: a FAT16 image
// whose folder clusters are written directly (mkfs.fat makes the volume), and a host tree made
// with mkdirat and openat, deeper than the system's path length allows.
//
// Both hold the same shape for a depth n: folder level i (0 is the top, n the deepest) holds
// a file A<i>, then (for i < n) a subfolder D, level i + 1, then a subfolder E holding a file
// F<i>. The image's files are empty; the host's hold i bytes each. A walk finds A0 ... An on the way down, then Fn ... F0 on the way back
// up, each of them only if it comes back to every level.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace talvor::test {

// The file names a walk of a nested tree of depth n meets, in order.
inline std::vector<std::string> nested_tree_files(int depth) {
  std::vector<std::string> names;
  for (int i = 0; i <= depth; ++i) names.push_back("A" + std::to_string(i));
  for (int i = depth; i >= 0; --i) names.push_back("F" + std::to_string(i));
  return names;
}

// Makes image (a FAT16 volume of 512-byte clusters) holding the nested tree of depth n.
// Returns false when mkfs.fat fails or the image cannot be written.
inline bool make_nested_fat_image(const std::string& image, int depth) {
  const long clusters = 2L * depth + 16;
  const long size_k = std::max(4200L, clusters / 2 + 600);  // FAT16 needs 4085 clusters or more
  const std::string command =
      "rm -f '" + image + "' && mkfs.fat -C -F 16 -s 1 -S 512 '" + image + "' " + std::to_string(size_k) + " >/dev/null";
  if (std::system(command.c_str()) != 0) return false;
  std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
  std::array<std::uint8_t, 512> boot{};
  if (!file.read(reinterpret_cast<char*>(boot.data()), boot.size())) return false;
  auto u16 = [&](std::size_t at) { return static_cast<std::uint32_t>(boot[at] | boot[at + 1] << 8); };
  const std::uint64_t sector = u16(11);
  const std::uint64_t fat = u16(14) * sector;
  const std::uint64_t fat_bytes = u16(22) * sector;
  const std::uint64_t root = fat + boot[16] * fat_bytes;
  const std::uint64_t data = root + u16(17) * 32;
  if (boot[13] != 1 || sector != 512) return false;

  // A directory entry: 8 + 3 name, attribute, date 2001-02-03, first cluster, size.
  auto entry = [](std::string base, std::string ext, std::uint8_t attribute, std::uint32_t cluster, std::uint32_t size) {
    std::array<std::uint8_t, 32> bytes{};
    base.resize(8, ' ');
    ext.resize(3, ' ');
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(base[i]);
    for (int i = 0; i < 3; ++i) bytes[8 + i] = static_cast<std::uint8_t>(ext[i]);
    bytes[11] = attribute;
    const std::uint32_t date = (2001 - 1980) << 9 | 2 << 5 | 3;
    bytes[24] = static_cast<std::uint8_t>(date);
    bytes[25] = static_cast<std::uint8_t>(date >> 8);
    bytes[26] = static_cast<std::uint8_t>(cluster);
    bytes[27] = static_cast<std::uint8_t>(cluster >> 8);
    for (int i = 0; i < 4; ++i) bytes[28 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    return bytes;
  };
  // Level i (from 1) is cluster 2i + 1, the top being the fixed root; E of level i is 2i + 2.
  auto level_cluster = [](int i) { return static_cast<std::uint32_t>(i == 0 ? 0 : 2 * i + 1); };
  auto e_cluster = [](int i) { return static_cast<std::uint32_t>(2 * i + 2); };
  auto write = [&](std::uint64_t at, const std::vector<std::array<std::uint8_t, 32>>& entries) {
    std::vector<std::uint8_t> block(512, 0);
    for (std::size_t k = 0; k < entries.size(); ++k) std::copy(entries[k].begin(), entries[k].end(), block.begin() + 32 * k);
    file.seekp(static_cast<std::streamoff>(at));
    file.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
  };
  auto cluster_at = [&](std::uint32_t cluster) { return data + (cluster - 2) * 512; };
  std::vector<std::uint8_t> table(fat_bytes, 0);
  table[0] = boot[21];
  table[1] = table[2] = table[3] = 0xFF;
  for (int i = 0; i <= depth; ++i) {
    std::vector<std::array<std::uint8_t, 32>> entries;
    if (i > 0) {
      entries.push_back(entry(".", "", 0x10, level_cluster(i), 0));
      entries.push_back(entry("..", "", 0x10, level_cluster(i - 1), 0));
    }
    entries.push_back(entry("A" + std::to_string(i), "", 0x20, 0, 0));
    if (i < depth) entries.push_back(entry("D", "", 0x10, level_cluster(i + 1), 0));
    entries.push_back(entry("E", "", 0x10, e_cluster(i), 0));
    write(i == 0 ? root : cluster_at(level_cluster(i)), entries);
    write(cluster_at(e_cluster(i)), {entry(".", "", 0x10, e_cluster(i), 0), entry("..", "", 0x10, level_cluster(i), 0),
                                     entry("F" + std::to_string(i), "", 0x20, 0, 0)});
    for (std::uint32_t cluster : {level_cluster(i), e_cluster(i)}) {
      if (cluster == 0) continue;
      table[2 * cluster] = 0xFF;  // the end of a one-cluster chain
      table[2 * cluster + 1] = 0xFF;
    }
  }
  for (unsigned copy = 0; copy < boot[16]; ++copy) {
    file.seekp(static_cast<std::streamoff>(fat + copy * fat_bytes));
    file.write(reinterpret_cast<const char*>(table.data()), static_cast<std::streamsize>(table.size()));
  }
  return static_cast<bool>(file.flush());
}

// Makes the nested tree of depth n in the existing empty folder top. Each file A<i> and F<i>
// holds i bytes (sparse). Returns false when a folder or file cannot be made.
inline bool make_nested_host_tree(const std::string& top, int depth) {
  int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool made = fd >= 0;
  auto file = [](int in, const std::string& name, off_t size) {
    int out = ::openat(in, name.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    bool done = out >= 0 && ::ftruncate(out, size) == 0;
    if (out >= 0) ::close(out);
    return done;
  };
  for (int i = 0; made && i <= depth; ++i) {
    made = file(fd, "a" + std::to_string(i), i) && ::mkdirat(fd, "e", 0755) == 0;
    int e = made ? ::openat(fd, "e", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    made = e >= 0 && file(e, "f" + std::to_string(i), i);
    if (e >= 0) ::close(e);
    if (made && i < depth) {
      made = ::mkdirat(fd, "d", 0755) == 0;
      int below = made ? ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
      ::close(fd);
      fd = below;
      made = fd >= 0;
    }
  }
  if (fd >= 0) ::close(fd);
  return made;
}

// Removes the folder top and everything in it, however deep, one open folder at a time (a
// path per folder would pass the system's path length).
inline void remove_tree(const std::string& top) {
  int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::vector<std::string> way;  // folder names below top to fd
  while (fd >= 0) {
    std::string folder;
    int copy = ::dup(fd);
    DIR* dir = copy >= 0 ? ::fdopendir(copy) : nullptr;
    while (dirent* entry = dir != nullptr ? ::readdir(dir) : nullptr) {
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      struct stat info {};
      if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode)) {
        if (folder.empty()) folder = name;
      } else {
        ::unlinkat(fd, name.c_str(), 0);
      }
    }
    if (dir != nullptr) ::closedir(dir);
    if (!folder.empty()) {
      int below = ::openat(fd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      ::close(fd);
      fd = below;  // a folder that cannot be opened stays, and so does what holds it
      way.push_back(folder);
      continue;
    }
    if (way.empty()) {
      ::close(fd);
      break;
    }
    int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = up;
    if (fd >= 0 && ::unlinkat(fd, way.back().c_str(), AT_REMOVEDIR) != 0) {
      ::close(fd);  // something stays: give up rather than loop
      fd = -1;
    }
    way.pop_back();
  }
  ::rmdir(top.c_str());
}

}  // namespace talvor::test
