// Archive members: the whole program cataloguing a folder with --archives against GNU tar
// listing the same archives (`tar tvf`, which reads every header as the program does), in the
// same run. Each dimension over two decades: members of one archive (1,000 to 100,000), the
// depth of their paths (1 to 100 folders), the number of archives (10 to 1,000, ten members
// each). The tar files are written here (ustar headers, GNU long names for deep paths).
// Prints figures, never pass/fail.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "process_timing.h"

namespace fs = std::filesystem;

namespace {

constexpr int rounds = 3;

void octal(char* field, std::size_t width, unsigned long long value) {
  std::snprintf(field, width, "%0*llo", static_cast<int>(width - 1), value);
}

// One 512-byte header; a name over 100 bytes goes before it as a GNU long-name record.
void header(std::string& tar, const std::string& name, std::size_t size, char type) {
  if (name.size() >= 100) {
    header(tar, "././@LongLink", name.size() + 1, 'L');
    tar += name;
    tar.append(512 - name.size() % 512, '\0');
  }
  char block[512] = {};
  std::memcpy(block, name.data(), std::min<std::size_t>(name.size(), 99));
  octal(block + 100, 8, 0644);
  octal(block + 108, 8, 0);
  octal(block + 116, 8, 0);
  octal(block + 124, 12, size);
  octal(block + 136, 12, 1300000000);
  block[156] = type;
  std::memcpy(block + 257, "ustar", 6);
  std::memcpy(block + 263, "00", 2);
  std::memset(block + 148, ' ', 8);
  unsigned sum = 0;
  for (unsigned char c : block) sum += c;
  std::snprintf(block + 148, 8, "%06o", sum);
  tar.append(block, 512);
}

// A tar of members files of 100 bytes each, in folders depth deep.
void write_tar(const fs::path& path, int members, int depth) {
  std::string tar;
  std::string folder;
  for (int d = 0; d < depth; ++d) folder += "map" + std::to_string(d) + "/";
  for (int i = 0; i < members; ++i) {
    header(tar, folder + "bestand" + std::to_string(i) + ".txt", 100, '0');
    tar.append(512, 'x');
  }
  tar.append(1024, '\0');
  std::ofstream(path, std::ios::binary) << tar;
}

void compare(const std::string& what, const fs::path& disk, const fs::path& work) {
  talvor::bench::Timing program;
  talvor::bench::Timing tar;
  const std::string index = (work / "B.INX").string();
  for (int r = 0; r < rounds; ++r) {
    fs::remove(index);
    fs::remove(work / "B.INL");
    talvor::bench::time_once(program, {TALVOR_BINARY, "-i", index, "--add", "A01", "--archives", disk.string()});
    talvor::bench::time_once(tar, {"sh", "-c", "for f in '" + disk.string() + "'/*.tar; do tar tvf \"$f\"; done"});
  }
  std::printf("%-34s talvor --add --archives %8.1f ms | tar tvf %8.1f ms | ratio %.2fx\n", what.c_str(), program.wall_ms,
              tar.wall_ms, program.wall_ms / tar.wall_ms);
}

}  // namespace

int main() {
  const fs::path work = fs::temp_directory_path() / "talvor-bench-archives";
  fs::remove_all(work);
  for (int members : {1'000, 10'000, 100'000}) {
    const fs::path disk = work / ("members" + std::to_string(members));
    fs::create_directories(disk);
    write_tar(disk / "a.tar", members, 1);
    compare(std::to_string(members) + " members, depth 1", disk, work);
  }
  for (int depth : {1, 10, 100}) {
    const fs::path disk = work / ("depth" + std::to_string(depth));
    fs::create_directories(disk);
    write_tar(disk / "a.tar", 10'000, depth);
    compare("10000 members, depth " + std::to_string(depth), disk, work);
  }
  for (int archives : {10, 100, 1'000}) {
    const fs::path disk = work / ("archives" + std::to_string(archives));
    fs::create_directories(disk);
    for (int a = 0; a < archives; ++a) write_tar(disk / ("a" + std::to_string(a) + ".tar"), 10, 2);
    compare(std::to_string(archives) + " archives of 10 members", disk, work);
  }
  fs::remove_all(work);
  return 0;
}
