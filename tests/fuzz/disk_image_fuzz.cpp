// libFuzzer target: fuzzed bytes as a disk image file, walked the way the scanner walks it,
// whole and as partitions 1 and 2. The sources must end every walk, never read outside the
// file and never crash, whatever the bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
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

// One in-memory file for every input of this run, named through /proc so that the sources
// open it as they open any image; nothing is left behind.
int image_fd() {
  static const int fd = ::memfd_create("talvor-disk-fuzz", 0);
  if (fd < 0) std::abort();
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = image_fd();
  if (::ftruncate(fd, 0) != 0 || (size > 0 && ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))) std::abort();
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  for (const char* suffix : {"", "@1", "@2"}) {
    std::string named = path + suffix;
    std::unique_ptr<talvor::DosEnumeration> source = talvor::open_disk_source(named);
    walk(*source, named);
  }
  return 0;
}
