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
// The items are first placed by their first two key bytes, and only each bucket is sorted.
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
  bool one_run = true;
  for (const FileEntry* entry = first; entry != nullptr && one_run; entry = entry->next) {
    one_run = entry->next == nullptr || compare_keys(entry->next->key, entry->key) >= 0;
  }
  if (one_run) return;

  // Where each run starts: at every key smaller than the one before it.
  std::vector<FileEntry*> runs;
  const FileEntry* previous = nullptr;
  for (FileEntry* entry = first; entry != nullptr; entry = entry->next) {
    if (previous == nullptr || compare_keys(entry->key, previous->key) < 0) runs.push_back(entry);
    previous = entry;
  }
  sort_entry_runs(first, runs);
}

void sort_entry_runs(FileEntry* first, const std::vector<FileEntry*>& runs) {
  if (runs.size() < 2) return;  // one run is in order already

  // First pass: how many entries each bucket holds.
  std::size_t count = 0;
  std::vector<std::size_t> bucket_starts(bucket_count + 1, 0);
  for (FileEntry* entry = first; entry != nullptr; entry = entry->next) {
    ++bucket_starts[bucket_of(*entry) + 1];
    ++count;
  }
  for (std::size_t b = 1; b <= bucket_count; ++b) bucket_starts[b] += bucket_starts[b - 1];

  // Second pass: the runs last first, each in its own order, so each bucket receives equal
  // keys in the order the result wants them; a stable sort of each bucket keeps that order.
  std::vector<RunItem> items(count);
  std::vector<std::size_t> next_slot(bucket_starts.begin(), bucket_starts.end() - 1);
  for (std::size_t r = runs.size(); r-- > 0;) {
    const FileEntry* end = r + 1 < runs.size() ? runs[r + 1] : nullptr;
    for (const FileEntry* entry = runs[r]; entry != end; entry = entry->next) {
      std::uint64_t low = big_endian(entry->key.data() + high_bytes, key_width - high_bytes);
      items[next_slot[bucket_of(*entry)]++] = {big_endian(entry->key.data(), high_bytes),
                                               low << 16 | entry->date[0] << 8 | entry->date[1], entry->size_k};
    }
  }
  auto before = [](const RunItem& a, const RunItem& b) {
    if (a.key_high != b.key_high) return a.key_high < b.key_high;
    return a.key_low >> 16 < b.key_low >> 16;
  };
  for (std::size_t b = 0; b < bucket_count; ++b) {
    auto from = items.begin() + static_cast<std::ptrdiff_t>(bucket_starts[b]);
    auto to = items.begin() + static_cast<std::ptrdiff_t>(bucket_starts[b + 1]);
    if (to - from > 1) std::stable_sort(from, to, before);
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
