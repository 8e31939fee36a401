#pragma once
// Cataloguing many disk images at once: the codes they get, counting up from a first code, and
// their scans on several threads. Each thread scans an image into a store of its own (a store
// is not shared between threads); the calling thread takes the results in the images' order
// and moves them into the catalogue's store, so what ends up there does not depend on timing.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/scan_chain.h"
#include "catalogue/scanner.h"
#include "disk/found_entry.h"
#include "store/index_store.h"

namespace talvor {

// Whether code is three characters of 0-9 and A-Z, the codes a batch counts through.
[[nodiscard]] bool is_batch_code(std::string_view code);
// The code after code: the last character counts through 0-9 then A-Z and carries into the
// one before it, that one into the first (A09, A0A; A0Z, A10; AZZ, B00). Nothing after ZZZ,
// nor for a code that is not a batch code.
[[nodiscard]] std::optional<std::string> next_batch_code(std::string_view code);
// count codes from first on (first included when free), leaving out the codes of the store's
// directories, in counting order; nothing when they run out before count are found.
[[nodiscard]] std::optional<std::vector<std::string>> batch_codes(std::string_view first, std::size_t count,
                                                                  const IndexStore& store);

// One image scanned into a store of its own.
struct ScannedImage {
  std::unique_ptr<IndexStore> store;  // declared first: the chain gives its entries back to it
  DirectoryRecord* record = nullptr;  // of store; file_count and total_k as the scan found them
  std::optional<ScanChain> chain;     // the entries, in the order found
  ReadProblems problems;
};

// Scans the disk at path (through open_disk) into a new store; the record's code is blank.
[[nodiscard]] ScannedImage scan_image(const std::string& path, const ScanOptions& options = {});

// What scan_images reports, always on the thread that called it.
class ImageBatchSink {
 public:
  virtual ~ImageBatchSink() = default;
  // Image index, scanned, in the order of the paths; the sink may take what it holds.
  virtual void scanned(std::size_t index, ScannedImage& image) = 0;
  // While it waits for image done (about ten times a second) and before each image is taken.
  virtual void progress(std::size_t /*done*/, std::size_t /*total*/) {}
  // Asked while it waits and between images: true stops the batch there.
  virtual bool stop_requested() { return false; }
};

enum class BatchEnd { finished, stopped };

// Scans every path on up to jobs threads and hands the results to the sink one by one in path
// order. Scans run at most a few images ahead of the sink, so memory stays bounded whatever
// the number of images. stopped: the sink asked to stop; the images after the last one handed
// over are dropped and every thread has ended.
[[nodiscard]] BatchEnd scan_images(const std::vector<std::string>& paths, unsigned jobs, ImageBatchSink& sink,
                                   const ScanOptions& options = {});

// Moves a scanned image into store as the directory code with description, as
// put_scanned_directory puts a disk scanned in the store itself: the record counted, its
// entries (their code made code) with what is known of each (folder, long name, bytes, time).
// code is a free code of three characters; description (an image's file name, say) is kept
// with each control character a blank, as a scan keeps names. Returns the store's record;
// image is not changed (drop it afterwards).
DirectoryRecord* move_scanned_image(IndexStore& store, const ScannedImage& image, std::string_view code,
                                    std::string_view description);

}  // namespace talvor
