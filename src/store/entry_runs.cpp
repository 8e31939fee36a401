#include "store/entry_runs.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace talvor {
namespace {

// One entry as the sort sees it: its key as two big-endian numbers (so comparing numbers
// compares the bytes unsigned), its run and the entry. 32 bytes, compared without touching
// the entries themselves.
struct RunItem {
  std::uint64_t key_high;  // key bytes 0-7
  std::uint64_t key_low;   // key bytes 8-13, then two zero bytes
  std::uint64_t run;
  FileEntry* entry;
};

std::uint64_t big_endian(const char* bytes, std::size_t count) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    value = value << 8 | (i < count ? static_cast<unsigned char>(bytes[i]) : 0u);
  }
  return value;
}

}  // namespace

FileEntry* sort_entry_runs(FileEntry* first) {
  bool one_run = true;
  std::size_t count = 0;
  for (const FileEntry* entry = first; entry != nullptr; entry = entry->next) {
    if (entry->next != nullptr && compare_keys(entry->next->key, entry->key) < 0) one_run = false;
    ++count;
  }
  if (one_run) return first;

  std::vector<RunItem> items;
  items.reserve(count);
  std::uint64_t run = 0;
  const FileEntry* previous = nullptr;
  for (FileEntry* entry = first; entry != nullptr; entry = entry->next) {
    if (previous != nullptr && compare_keys(entry->key, previous->key) < 0) ++run;
    items.push_back({big_endian(entry->key.data(), 8), big_endian(entry->key.data() + 8, key_width - 8), run, entry});
    previous = entry;
  }
  // Stable: within one key and one run the chain's order stays.
  std::stable_sort(items.begin(), items.end(), [](const RunItem& a, const RunItem& b) {
    if (a.key_high != b.key_high) return a.key_high < b.key_high;
    if (a.key_low != b.key_low) return a.key_low < b.key_low;
    return a.run > b.run;
  });
  for (std::size_t i = 0; i + 1 < items.size(); ++i) items[i].entry->next = items[i + 1].entry;
  items.back().entry->next = nullptr;
  return items.front().entry;
}

}  // namespace talvor
