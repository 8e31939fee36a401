// libFuzzer target: fuzzed bytes as a disk image file, walked by handle (disk_walk.h) whole,
// as partitions 1 and 2 and from a folder inside it (after "\\" and after "/"). The sources must
// end every walk, never read outside the file and never crash, whatever the bytes; the walk's
// folders must nest and every folder opened must be closed again; every entry reported has a
// long name a path can hold (not empty, ".", "..", no NUL or "/").
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "disk/disk_source.h"
#include "disk/disk_walk.h"

namespace {

void check_long_name(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos ||
      name.find('/') != std::string::npos) {
    std::abort();
  }
}

// Checks that every folder entered is left, and keeps the first folder's name.
class CheckingSink : public talvor::WalkSink {
 public:
  void enter_folder(const talvor::FoundEntry& folder) override {
    check_long_name(folder.long_name);
    if (depth_++ == 0 && first_folder_.empty()) first_folder_ = std::string(folder.name_text());
  }
  void leave_folder() override {
    if (depth_-- == 0) std::abort();
  }
  void file(const talvor::FoundEntry& found) override {
    if (found.name_length > talvor::short_name_length) std::abort();
    check_long_name(found.long_name);
  }
  void check_ended() const {
    if (depth_ != 0) std::abort();
  }
  const std::string& first_folder() const { return first_folder_; }

 private:
  long depth_ = 0;
  std::string first_folder_;
};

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
    CheckingSink sink;
    std::unique_ptr<talvor::DiskSource> source = talvor::open_disk(named);
    (void)talvor::walk_disk(*source, sink);
    sink.check_ended();
    if (source->open_depth() != 0) std::abort();
    // From the first subfolder met, as INDEX may name a folder inside an image.
    if (!sink.first_folder().empty() && sink.first_folder().find_first_of("\\/") == std::string::npos) {
      for (const char* separator : {"\\", "/"}) {
        CheckingSink inner;
        std::unique_ptr<talvor::DiskSource> below = talvor::open_disk(named + separator + sink.first_folder());
        (void)talvor::walk_disk(*below, inner);
        inner.check_ended();
        if (below->open_depth() != 0) std::abort();
      }
    }
  }
  return 0;
}
