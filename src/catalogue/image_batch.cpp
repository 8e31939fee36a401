/*
 * Gives a batch of disk images three-character codes, scans the images on worker threads, and
 * moves each scan into the catalogue's store. batch_codes counts through next_batch_code from a
 * first code and skips the codes the store already holds. In scan_images, the workers and the
 * calling thread share one slot per path, a next-to-scan counter, a taken count and a stop flag,
 * all under one mutex. Workers fill slots out of order, while the caller hands them to the sink
 * strictly in path order. move_scanned_image copies a scan's record and entries and rebuilds its
 * folders by path through FolderCopier.
 */
#include "catalogue/image_batch.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>

#include "catalogue/directories.h"
#include "catalogue/scanner.h"
#include "text/codepage.h"

namespace talvor {
namespace {

// A character's position here is its value, so 0-9 count before A-Z and each place has 36 values.
constexpr std::string_view code_digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// The code of an image's record while it sits in its own store; move_scanned_image gives the real
// one.
constexpr std::string_view blank_code = "   ";
constexpr auto progress_interval = std::chrono::milliseconds(100);

// The folders of one scanned image made again in the target store, found by their names from
// the root down: the companion file keeps paths, not folder numbers.
class FolderCopier {
 public:
  FolderCopier(const EntryDetails& from, EntryDetails& to) : from_(from), to_(to) {}

  // Folders are rebuilt by name from the root down, making each (parent, name) pair once, so
  // folders of one image that share a path prefix share the target folders; copied_ skips the walk
  // for a folder already done.
  EntryDetails::FolderId copy(EntryDetails::FolderId folder) {
    auto known = copied_.find(folder);
    if (known != copied_.end()) return known->second;
    from_.folder_names(folder, names_);
    EntryDetails::FolderId at = EntryDetails::root_folder;
    for (std::string_view name : names_) {
      auto [child, added] = children_.try_emplace({at, std::string(name)}, 0);
      if (added) child->second = to_.add_folder(at, name);
      at = child->second;
    }
    copied_.emplace(folder, at);
    return at;
  }

 private:
  const EntryDetails& from_;
  EntryDetails& to_;
  std::unordered_map<EntryDetails::FolderId, EntryDetails::FolderId> copied_;
  std::map<std::pair<EntryDetails::FolderId, std::string>, EntryDetails::FolderId> children_;
  std::vector<std::string_view> names_;
};

}  // namespace

bool is_batch_code(std::string_view code) {
  return code.size() == 3 && std::all_of(code.begin(), code.end(), [](char c) {
           return code_digits.find(c) != std::string_view::npos;
         });
}

std::optional<std::string> next_batch_code(std::string_view code) {
  if (!is_batch_code(code)) return std::nullopt;
  std::string next(code);
  // Walks from the last character to the first with an unsigned index; for example, "0ZZ" turns
  // both Zs to 0 with carries and then 0 to 1, giving "100".
  for (std::size_t i = next.size(); i-- > 0;) {
    const std::size_t digit = code_digits.find(next[i]);
    if (digit + 1 < code_digits.size()) {
      next[i] = code_digits[digit + 1];
      return next;
    }
    next[i] = code_digits.front();  // carry into the character before
  }
  return std::nullopt;  // ZZZ
}

std::optional<std::vector<std::string>> batch_codes(std::string_view first, std::size_t count, const IndexStore& store) {
  std::set<std::string, std::less<>> taken;
  for (const DirectoryRecord* d = store.first_directory(); !store.is_directory_tail(d); d = d->next)
    taken.emplace(d->code.view());
  std::vector<std::string> codes;
  std::optional<std::string> code;
  // A first code that is not a batch code leaves code empty, so nothing is returned unless count
  // is 0, which gives an empty list.
  if (is_batch_code(first)) code = std::string(first);
  // Each step moves to a later code, and there are 36^3 of them.
  for (; code && codes.size() < count; code = next_batch_code(*code)) {
    if (!taken.contains(*code)) codes.push_back(*code);
  }
  if (codes.size() < count) return std::nullopt;
  return codes;
}

ScannedImage scan_image(const std::string& path, const ScanOptions& options) {
  ScannedImage image;
  image.store = std::make_unique<IndexStore>();
  image.record = image.store->new_directory();
  image.record->code = blank_code;
  image.chain.emplace(*image.store);
  ScanSink quiet;
  image.problems = scan_path(path, *image.record, *image.chain, quiet, options);
  return image;
}

BatchEnd scan_images(const std::vector<std::string>& paths, unsigned jobs, ImageBatchSink& sink,
                     const ScanOptions& options) {
  const std::size_t total = paths.size();
  // At least one thread and never more than there are paths; with no paths no worker starts and
  // the caller's loop does not run.
  const std::size_t threads = std::min<std::size_t>(std::max(jobs, 1U), total);
  // A scan starts only this far ahead of the image the sink takes next.
  const std::size_t window = 2 * threads + 2;

  std::mutex mutex;
  std::condition_variable ready;  // a slot was filled
  std::condition_variable room;   // the sink took an image, or the batch stops
  std::vector<std::optional<ScannedImage>> slots(total);
  // next is the next path a worker claims and taken is how many images the caller has moved out;
  // both change only under mutex.
  std::size_t next = 0;
  std::size_t taken = 0;
  bool stop = false;

  auto work = [&] {
    for (;;) {
      std::size_t index = 0;
      {
        std::unique_lock lock(mutex);
        // A worker waits while next is a full window past taken; for example, with 2 threads the
        // window is 6, so after 3 images are taken, image 9 waits.
        room.wait(lock, [&] { return stop || next >= total || next < taken + window; });
        if (stop || next >= total) return;
        index = next++;
      }
      // The scan runs without the lock, so scans overlap.
      ScannedImage image = scan_image(paths[index], options);
      {
        std::lock_guard lock(mutex);
        slots[index] = std::move(image);
      }
      ready.notify_all();
    }
  };
  std::vector<std::thread> workers;
  for (std::size_t t = 0; t < threads; ++t) workers.emplace_back(work);

  BatchEnd end = BatchEnd::finished;
  for (std::size_t index = 0; index < total && end == BatchEnd::finished; ++index) {
    std::optional<ScannedImage> image;
    for (;;) {
      sink.progress(index, total);
      if (sink.stop_requested()) {
        end = BatchEnd::stopped;
        break;
      }
      std::unique_lock lock(mutex);
      // A timeout returns false and loops back to progress and stop_requested; setting taken
      // widens the workers' window.
      if (ready.wait_for(lock, progress_interval, [&] { return slots[index].has_value(); })) {
        image = std::move(slots[index]);
        slots[index].reset();
        taken = index + 1;
        break;
      }
    }
    room.notify_all();
    // The sink runs without the lock, so workers go on scanning meanwhile.
    if (image) sink.scanned(index, *image);
  }
  {
    std::lock_guard lock(mutex);
    // Set under the lock so no waiting worker misses it; a worker mid-scan finishes its image,
    // whose slot is dropped with slots.
    stop = true;
  }
  room.notify_all();
  for (std::thread& worker : workers) worker.join();
  if (end == BatchEnd::finished) sink.progress(total, total);
  return end;
}

DirectoryRecord* move_scanned_image(IndexStore& store, const ScannedImage& image, std::string_view code,
                                    std::string_view description) {
  DirectoryRecord* record = store.new_directory();
  record->code = code;
  std::string kept(description.substr(0, description_width));
  std::transform(kept.begin(), kept.end(), kept.begin(), blank_if_control);
  record->description = kept;
  record->total_k = image.record->total_k;
  record->file_count = image.record->file_count;

  ScanChain chain(store);
  FolderCopier folders(image.store->details(), store.details());
  for (const FileEntry* from = image.chain->first(); from != nullptr; from = from->next) {
    FileEntry* entry = chain.new_entry();
    entry->size_k = from->size_k;
    entry->date = from->date;
    entry->key = from->key;
    std::memcpy(entry->dir_code_bytes(), code.data(), std::min(code.size(), code_width));
    const EntryDetails::View detail = image.store->detail(from);
    if (detail.known) {
      // A folder id of the image's store has no meaning in this store, so the folder is found
      // again by path through folders.
      store.set_detail(entry, detail.bytes, folders.copy(detail.folder), detail.long_name, detail.modified);
    }
  }
  put_scanned_directory(store, record, chain);
  return record;
}

}  // namespace talvor
