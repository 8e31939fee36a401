// libFuzzer target: fuzzed bytes as a disk image file, walked the way the scanner walks it,
// whole and as partitions 1 and 2. The sources must end every walk, never read outside the
// file and never crash, whatever the bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "disk/disk_source.h"

namespace {

void walk(talvor::DosEnumeration& source, const std::string& path) {
  talvor::TransferArea area;
  source.set_transfer_area(area);
  for (bool more = source.find_first(path + "\\*.*", talvor::attribute_directory); more; more = source.find_next()) {
    std::string name(area.name_text());
    if (!name.empty() && name[0] != '.' && (area.attribute & talvor::attribute_directory) != 0) {
      walk(source, path + "\\" + name);
      source.set_transfer_area(area);
    }
  }
}

const std::string& image_path() {
  static const std::string path = [] {
    char pattern[] = "/tmp/talvor-disk-fuzz-XXXXXX";
    int fd = ::mkstemp(pattern);
    if (fd < 0) std::abort();
    ::close(fd);
    return std::string(pattern);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = image_path();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
  for (const char* suffix : {"", "@1", "@2"}) {
    std::string named = path + suffix;
    std::unique_ptr<talvor::DosEnumeration> source = talvor::open_disk_source(named);
    walk(*source, named);
  }
  return 0;
}
