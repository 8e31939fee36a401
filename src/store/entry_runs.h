#pragma once
// Putting a chain of file entries in key order before it is merged into the file list, so an
// index file whose entry lines are out of order loads in n log n instead of n * N.

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "store/records.h"

namespace talvor {
class IndexStore;
}

namespace talvor {

// Finds where the ascending runs of a sequence of keys begin, key by key as they come: the
// first key begins one, and so does every key smaller than the one before it.
class RunBreaks {
 public:
  // Whether the 14 key characters at key begin a run. Runs on every line of a file, so it
  // compares two big-endian 8-byte words (bytes 0-7, then 6-13) instead of calling memcmp.
  bool begins_run(const char* key) {
    std::uint64_t high = word(key);
    std::uint64_t low = word(key + key_width - sizeof low);
    bool begins = first_ || high < high_ || (high == high_ && low < low_);
    first_ = false;
    high_ = high;
    low_ = low;
    return begins;
  }

 private:
  static std::uint64_t word(const char* bytes) {
    std::uint64_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
    return value;
  }
  bool first_ = true;
  std::uint64_t high_ = 0;
  std::uint64_t low_ = 0;
};

// Puts the chain that starts at first (linked through next, the last next null) in key order.
// The chain is cut into ascending runs where a key is smaller than the one before it; among
// equal keys, the entries of a later run come in front of those of an earlier one, and within
// a run they keep the chain's order. That is exactly the order that inserting each run through
// a carried position, starting afresh from the head of the list for each run, leaves them in.
// The records stay where they are, linked as before: their contents (key, size, date) move, so
// the chain ends up in order in memory too and is merged without jumping about; with store, the
// details its records have move with them (as below). A chain that is one run (every chain a
// writer produced) is left untouched, without any allocation.
void sort_entry_runs(FileEntry* first, IndexStore* store = nullptr);

// The same order for a chain whose runs are given rather than found: run_starts holds the
// first record of each run, in chain order, the chain's first record first; within a run the
// keys ascend. A search that keeps only some entries of a file passes the runs its lines formed
// (each run's first kept entry), so the kept entries end up in the order loading gives them.
// With store (whose pool the records are of), what its details know of a record moves with the
// record's contents, so each entry keeps its folder, long name and exact size.
void sort_entry_runs(FileEntry* first, const std::vector<FileEntry*>& run_starts, IndexStore* store = nullptr);

}  // namespace talvor
