#pragma once
// What every container fuzz target does with the disk it decoded: reads it (its start, its
// end and a few places between, as the FAT and ISO readers do), then walks it as a disk
// source. Whatever the bytes, nothing may crash, hang, read outside what it holds or allocate
// beyond libFuzzer's limit; every folder opened must be closed again.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "disk/container.h"
#include "disk/disk_walk.h"
#include "disk/image_source.h"

namespace talvor::fuzz {

class CheckingSink : public WalkSink {
 public:
  void enter_folder(const FoundEntry&) override { ++depth_; }
  void leave_folder() override {
    if (depth_-- == 0) std::abort();
  }
  void file(const FoundEntry& found) override {
    if (found.name_length > short_name_length) std::abort();
  }
  void check_ended() const {
    if (depth_ != 0) std::abort();
  }

 private:
  long depth_ = 0;
};

inline void exercise(OpenedImage opened) {
  const ImageReader& image = opened.image;
  if (image.is_open()) {
    std::vector<std::uint8_t> part(64 * 1024);
    const std::uint64_t size = image.size();
    for (std::uint64_t at : {std::uint64_t{0}, size / 3, size / 2, size > part.size() ? size - part.size() : 0}) {
      const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(part.size(), size - std::min(at, size)));
      (void)image.read(at, std::span(part).first(count));
      (void)image.read(at + 1, std::span(part).first(count / 2));
    }
  }
  std::unique_ptr<DiskSource> source = source_for_image(std::move(opened), 0);
  CheckingSink sink;
  (void)walk_disk(*source, sink);
  sink.check_ended();
  if (source->open_depth() != 0) std::abort();
}

}  // namespace talvor::fuzz
