#include "store/entry_runs.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace talvor {
namespace {

// One entry's contents as the sort sees them, 24 bytes: the key as two big-endian numbers (so
// comparing numbers compares the bytes unsigned), the date in the low bits of the second, which
// the comparison leaves out, and the size.
struct RunItem {
  std::uint64_t key_high;  // key bytes 0-7
  std::uint64_t key_low;   // key bytes 8-13, then the two date bytes
  std::int64_t size_k;
};

constexpr std::size_t high_bytes = 8;
// A large chain's items are first placed by their first two key bytes, and only each bucket
// is sorted.
constexpr std::size_t bucket_count = 1 << 16;

std::size_t bucket_of(const FileEntry& entry) {
  return static_cast<std::size_t>(static_cast<unsigned char>(entry.key[0])) << 8 |
         static_cast<unsigned char>(entry.key[1]);
}

std::uint64_t big_endian(const char* bytes, std::size_t count) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < count; ++i) value = value << 8 | static_cast<unsigned char>(bytes[i]);
  return value;
}

void put_big_endian(std::uint64_t value, char* bytes, std::size_t count) {
  for (std::size_t i = count; i-- > 0; value >>= 8) bytes[i] = static_cast<char>(value & 0xFF);
}

}  // namespace

void sort_entry_runs(FileEntry* first) {
  // A chain in order (any file a writer made) costs one look at each key, nothing more.
  std::size_t run_count = 0;
  RunBreaks breaks;
  for (const FileEntry* entry = first; entry != nullptr && run_count < 2; entry = entry->next)
    if (breaks.begins_run(entry->key.data())) ++run_count;
  if (run_count < 2) return;

  std::vector<FileEntry*> runs;
  RunBreaks again;
  for (FileEntry* entry = first; entry != nullptr; entry = entry->next)
    if (again.begins_run(entry->key.data())) runs.push_back(entry);
  sort_entry_runs(first, runs);
}

void sort_entry_runs(FileEntry* first, const std::vector<FileEntry*>& runs) {
  if (runs.size() < 2) return;  // one run is in order already

  std::size_t count = 0;
  for (const FileEntry* entry = first; entry != nullptr; entry = entry->next) ++count;
  // The runs go in last first, each in its own order, so that equal keys meet in the order the
  // result wants them; a stable sort keeps that order.
  auto item_of = [](const FileEntry& entry) {
    std::uint64_t low = big_endian(entry.key.data() + high_bytes, key_width - high_bytes);
    return RunItem{big_endian(entry.key.data(), high_bytes), low << 16 | entry.date[0] << 8 | entry.date[1],
                   entry.size_k};
  };
  auto before = [](const RunItem& a, const RunItem& b) {
    if (a.key_high != b.key_high) return a.key_high < b.key_high;
    return a.key_low >> 16 < b.key_low >> 16;
  };
  std::vector<RunItem> items(count);
  if (count < bucket_count) {
    // Few entries: one sort, without passes over every bucket.
    std::size_t at = 0;
    for (std::size_t r = runs.size(); r-- > 0;) {
      const FileEntry* end = r + 1 < runs.size() ? runs[r + 1] : nullptr;
      for (const FileEntry* entry = runs[r]; entry != end; entry = entry->next) items[at++] = item_of(*entry);
    }
    std::stable_sort(items.begin(), items.end(), before);
  } else {
    // Many: first placed by their first two key bytes, and only each bucket sorted.
    std::vector<std::size_t> bucket_starts(bucket_count + 1, 0);
    for (FileEntry* entry = first; entry != nullptr; entry = entry->next) ++bucket_starts[bucket_of(*entry) + 1];
    for (std::size_t b = 1; b <= bucket_count; ++b) bucket_starts[b] += bucket_starts[b - 1];
    std::vector<std::size_t> next_slot(bucket_starts.begin(), bucket_starts.end() - 1);
    for (std::size_t r = runs.size(); r-- > 0;) {
      const FileEntry* end = r + 1 < runs.size() ? runs[r + 1] : nullptr;
      for (const FileEntry* entry = runs[r]; entry != end; entry = entry->next)
        items[next_slot[bucket_of(*entry)]++] = item_of(*entry);
    }
    for (std::size_t b = 0; b < bucket_count; ++b) {
      auto from = items.begin() + static_cast<std::ptrdiff_t>(bucket_starts[b]);
      auto to = items.begin() + static_cast<std::ptrdiff_t>(bucket_starts[b + 1]);
      if (to - from > 1) std::stable_sort(from, to, before);
    }
  }

  FileEntry* entry = first;
  for (const RunItem& item : items) {
    put_big_endian(item.key_high, entry->key.data(), high_bytes);
    put_big_endian(item.key_low >> 16, entry->key.data() + high_bytes, key_width - high_bytes);
    entry->date = {static_cast<std::uint8_t>(item.key_low >> 8), static_cast<std::uint8_t>(item.key_low)};
    entry->size_k = item.size_k;
    entry = entry->next;
  }
}

}  // namespace talvor
