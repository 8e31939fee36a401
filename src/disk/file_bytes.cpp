/*
 * Exposes part of an image as an ImageReader of its own, either one contiguous byte range or a
 * list of cluster runs read one after another as a single stream. Each backing keeps a reference
 * to the image, so the image must outlive the readers made here.
 */
#include "disk/file_bytes.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace talvor {
namespace {

class SliceBacking : public ImageBacking {
 public:
  SliceBacking(const ImageReader& image, std::uint64_t offset, std::uint64_t size)
      : image_(image), offset_(offset), size_(size) {}
  std::uint64_t size() const override { return size_; }
  bool read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    // The first test rejects an offset whose sum with offset_ wraps around; every other bound is
    // left to image_.read.
    return offset_ + offset >= offset_ && image_.read(offset_ + offset, out);
  }

 private:
  const ImageReader& image_;
  std::uint64_t offset_;
  std::uint64_t size_;
};

class ChainBacking : public ImageBacking {
 public:
  ChainBacking(const ImageReader& image, std::vector<ClusterRun> runs, std::uint32_t cluster_bytes, std::uint64_t size)
      : image_(image), runs_(std::move(runs)), cluster_bytes_(cluster_bytes), size_(size) {
    // Where each run begins in the file, for finding the run of an offset by halving.
    std::uint64_t at = 0;
    starts_.reserve(runs_.size());
    for (const ClusterRun& run : runs_) {
      starts_.push_back(at);
      // Example: runs of 3 and 2 clusters of 512 bytes give starts_ 0 and 1536, and reach_ 2560.
      at += run.count * cluster_bytes_;
    }
    reach_ = at;
  }
  std::uint64_t size() const override { return size_; }
  bool read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    // A read that would end past the bytes the runs cover fails as a whole. It is bounded by
    // reach_, not by size_, and the subtraction keeps offset plus length from overflowing.
    if (offset > reach_ || reach_ - offset < out.size()) return false;
    std::size_t done = 0;
    // The run holding offset: the last that begins at or before it.
    auto run = std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin() - 1;
    // Example with the runs above: reading 100 bytes at 1500 takes 36 bytes from the end of run 0,
    // then 64 bytes from the start of run 1, where into comes out as 0.
    while (done < out.size()) {
      const auto index = static_cast<std::size_t>(run);
      const std::uint64_t into = offset + done - starts_[index];
      const std::uint64_t left = runs_[index].count * cluster_bytes_ - into;
      const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(left, out.size() - done));
      if (!image_.read(runs_[index].offset + into, out.subspan(done, part))) return false;
      done += part;
      ++run;
    }
    return true;
  }

 private:
  const ImageReader& image_;
  std::vector<ClusterRun> runs_;
  std::vector<std::uint64_t> starts_;
  std::uint32_t cluster_bytes_;
  std::uint64_t size_;
  std::uint64_t reach_ = 0;
};

}  // namespace

ImageReader image_slice(const ImageReader& image, std::uint64_t offset, std::uint64_t size) {
  return ImageReader(std::make_unique<SliceBacking>(image, offset, size));
}

ImageReader cluster_chain(const ImageReader& image, std::vector<ClusterRun> runs, std::uint32_t cluster_bytes,
                          std::uint64_t size) {
  return ImageReader(std::make_unique<ChainBacking>(image, std::move(runs), cluster_bytes, size));
}

}  // namespace talvor
