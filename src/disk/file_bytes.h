#pragma once
// What a file on a disk holds, read as an ImageReader: a run of an image's bytes (an ISO
// 9660 file's extent) or the clusters of a FAT file's chain. The readers made here refer to
// the image they read from without owning it: it must outlive them.

#include <cstdint>
#include <vector>

#include "disk/image_reader.h"

namespace talvor {

// size bytes of image from offset on (the bounds checked by image's own reads).
ImageReader image_slice(const ImageReader& image, std::uint64_t offset, std::uint64_t size);

// A run of clusters that follow each other on the disk.
struct ClusterRun {
  std::uint64_t offset = 0;  // of its first cluster in the image
  std::uint64_t count = 0;   // clusters
};
// size bytes held by runs of clusters of cluster_bytes each, read in order; bytes the runs do
// not reach cannot be read.
ImageReader cluster_chain(const ImageReader& image, std::vector<ClusterRun> runs, std::uint32_t cluster_bytes,
                          std::uint64_t size);

}  // namespace talvor
