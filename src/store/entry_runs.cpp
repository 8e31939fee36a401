#include "store/entry_runs.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "store/index_store.h"

namespace talvor {
namespace {

// One entry's contents as the sort sees them: the key as two big-endian numbers (so comparing
// numbers compares the bytes unsigned), the date in the low bits of the second, which the
// comparison leaves out, the size, and the record the contents came from.
struct RunItem {
  std::uint64_t key_high;  // key bytes 0-7
  std::uint64_t key_low;   // key bytes 8-13, then the two date bytes
  std::int64_t size_k;
  const FileEntry* origin;
};

constexpr std::size_t high_bytes = 8;
// A large chain's items are first placed by their first two key bytes at once.
constexpr std::size_t bucket_count = 1 << 16;
// Below this many items, a part is sorted by inserting each item in turn.
constexpr std::size_t insertion_limit = 32;

std::size_t bucket_of(const FileEntry& entry) {
  return static_cast<std::size_t>(static_cast<unsigned char>(entry.key[0])) << 8 |
         static_cast<unsigned char>(entry.key[1]);
}

// Eight bytes at p as a big-endian number, and back.
std::uint64_t load_big_endian(const char* p) {
  std::uint64_t value = 0;
  std::memcpy(&value, p, sizeof value);
  if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
  return value;
}
void store_big_endian(std::uint64_t value, char* p) {
  if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
  std::memcpy(p, &value, sizeof value);
}

// An entry as the sort sees it. Key bytes 8-13 are read as the low six bytes of the word at 6.
RunItem item_of(const FileEntry& entry) {
  const std::uint64_t low = load_big_endian(entry.key.data() + key_width - sizeof(std::uint64_t)) << 16;
  return RunItem{load_big_endian(entry.key.data()), low | entry.date[0] << 8 | entry.date[1], entry.size_k, &entry};
}
// The item back into an entry; its link is left alone.
void put_item(const RunItem& item, FileEntry& entry) {
  store_big_endian(item.key_high, entry.key.data());
  char low[sizeof(std::uint64_t)];
  store_big_endian(item.key_low, low);
  std::memcpy(entry.key.data() + high_bytes, low, key_width - high_bytes);
  entry.date = {static_cast<std::uint8_t>(item.key_low >> 8), static_cast<std::uint8_t>(item.key_low)};
  entry.size_k = item.size_k;
}

bool key_before(const RunItem& a, const RunItem& b) {
  if (a.key_high != b.key_high) return a.key_high < b.key_high;
  return a.key_low >> 16 < b.key_low >> 16;
}

// Key byte `index` (0 to 13) of an item.
unsigned key_byte(const RunItem& item, std::size_t index) {
  const std::uint64_t word = index < high_bytes ? item.key_high : item.key_low;
  return static_cast<unsigned>(word >> (56 - 8 * (index % high_bytes)) & 0xFF);
}

// Sorts the n items at `items` stably by key, given that their keys agree in the first `index`
// bytes, byte by byte: each pass a stable distribution by one byte into `other` (room for n
// items), the parts then sorted from there by the next byte, so no pass copies back; small
// parts by insertion. The result ends in `other` when in_other, else in `items`; the other
// buffer is used up. Equal keys keep their order throughout. The depth is bounded by the
// key's 14 bytes.
void sort_from_byte(RunItem* items, RunItem* other, std::size_t n, std::size_t index, bool in_other) {
  // Bytes that every item shares need no pass: one look at the keys finds the first that
  // differs (the highest bit where any key differs from the first one).
  if (n > insertion_limit) {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    for (std::size_t i = 1; i < n; ++i) {
      high |= items[i].key_high ^ items[0].key_high;
      low |= items[i].key_low ^ items[0].key_low;
    }
    low >>= 16;  // the date bytes are no part of the key
    const std::size_t differs = high != 0  ? static_cast<std::size_t>(std::countl_zero(high)) / 8
                                : low != 0 ? key_width - static_cast<std::size_t>(std::bit_width(low) + 7) / 8
                                           : key_width;
    index = std::max(index, differs);  // never back: each level starts at least one byte further
  }
  if (index == key_width || n <= insertion_limit) {
    for (std::size_t i = 1; i < n; ++i) {
      const RunItem item = items[i];
      std::size_t j = i;
      for (; j > 0 && key_before(item, items[j - 1]); --j) items[j] = items[j - 1];
      items[j] = item;
    }
    if (in_other) std::copy(items, items + n, other);
    return;
  }
  std::size_t starts[257] = {};
  for (std::size_t i = 0; i < n; ++i) ++starts[key_byte(items[i], index) + 1];
  for (std::size_t b = 1; b <= 256; ++b) starts[b] += starts[b - 1];
  std::size_t next[256];
  std::copy(starts, starts + 256, next);
  for (std::size_t i = 0; i < n; ++i) other[next[key_byte(items[i], index)]++] = items[i];
  // The parts now stand in `other`: for them the roles of the two buffers change.
  for (std::size_t b = 0; b < 256; ++b) {
    const std::size_t size = starts[b + 1] - starts[b];
    if (size > 0) sort_from_byte(other + starts[b], items + starts[b], size, index + 1, !in_other);
  }
}

}  // namespace

void sort_entry_runs(FileEntry* first, IndexStore* store) {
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
  sort_entry_runs(first, runs, store);
}

void sort_entry_runs(FileEntry* first, const std::vector<FileEntry*>& runs, IndexStore* store) {
  if (runs.size() < 2) return;  // one run is in order already

  std::size_t count = 0;
  for (const FileEntry* entry = first; entry != nullptr; entry = entry->next) ++count;
  // The runs go in last first, each in its own order, so that equal keys meet in the order the
  // result wants them; a stable sort keeps that order.
  std::vector<RunItem> items(count);
  if (count < bucket_count) {
    // Few entries: sorted from the first byte, without a pass over every bucket.
    std::size_t at = 0;
    for (std::size_t r = runs.size(); r-- > 0;) {
      const FileEntry* end = r + 1 < runs.size() ? runs[r + 1] : nullptr;
      for (const FileEntry* entry = runs[r]; entry != end; entry = entry->next) items[at++] = item_of(*entry);
    }
    std::vector<RunItem> scratch(count);
    sort_from_byte(items.data(), scratch.data(), count, 0, /*in_other=*/false);
  } else {
    // Many: first placed by their first two key bytes, then each bucket sorted from the third.
    std::vector<std::size_t> bucket_starts(bucket_count + 1, 0);
    for (FileEntry* entry = first; entry != nullptr; entry = entry->next) ++bucket_starts[bucket_of(*entry) + 1];
    std::size_t largest = 0;
    for (std::size_t b = 1; b <= bucket_count; ++b) {
      largest = std::max(largest, bucket_starts[b]);
      bucket_starts[b] += bucket_starts[b - 1];
    }
    std::vector<std::size_t> next_slot(bucket_starts.begin(), bucket_starts.end() - 1);
    for (std::size_t r = runs.size(); r-- > 0;) {
      const FileEntry* end = r + 1 < runs.size() ? runs[r + 1] : nullptr;
      for (const FileEntry* entry = runs[r]; entry != end; entry = entry->next)
        items[next_slot[bucket_of(*entry)]++] = item_of(*entry);
    }
    std::vector<RunItem> scratch(largest);
    for (std::size_t b = 0; b < bucket_count; ++b) {
      const std::size_t size = bucket_starts[b + 1] - bucket_starts[b];
      if (size > 1) sort_from_byte(items.data() + bucket_starts[b], scratch.data(), size, 2, /*in_other=*/false);
    }
  }

  // The details go where the contents go: gathered by the record they came from, put by the
  // record they now stand in.
  if (store != nullptr && store->details().known_count() != 0) {
    std::vector<std::size_t> from(count);
    std::vector<std::size_t> to(count);
    std::size_t from_cursor = 0;
    std::size_t to_cursor = 0;
    const FileEntry* place = first;
    for (std::size_t i = 0; i < count; ++i, place = place->next) {
      from[i] = store->detail_slot(items[i].origin, from_cursor);
      to[i] = store->detail_slot(place, to_cursor);
    }
    store->details().move_slots(from, to);
  }
  FileEntry* entry = first;
  for (const RunItem& item : items) {
    put_item(item, *entry);
    entry = entry->next;
  }
}

}  // namespace talvor
