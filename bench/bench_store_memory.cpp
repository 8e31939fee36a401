// Memory per FileEntry when the store holds one million entries inserted as an ascending run.

#include <malloc.h>

#include <cstdio>
#include <cstring>

#include "store/index_store.h"

using namespace talvor;

int main() {
  constexpr int entries = 1'000'000;
  // Heap use is read before the store exists, so the difference counts only what the store and its
  // entries take; uordblks covers ordinary allocations and hblkhd large mapped blocks.
  struct mallinfo2 before = mallinfo2();
  {
    IndexStore store;
    EntryPosition position = store.begin_position();
    char key[15];
    for (int i = 0; i < entries; ++i) {
      FileEntry* entry = store.new_entry();
      // The zero-padded number leads the key, so keys rise with i: i = 42 gives "F0000042EXEA42".
      std::snprintf(key, sizeof key, "F%07dEXEA%02d", i, i % 100);
      std::memcpy(entry->key.data(), key, key_width);
      entry->size_k = static_cast<std::int64_t>(i % 1000);
      store.insert_entry_at(entry, position);
    }
    // Read while the store is still alive, before its scope frees it.
    struct mallinfo2 after = mallinfo2();
    double used = static_cast<double>((after.uordblks + after.hblkhd) - (before.uordblks + before.hblkhd));
    std::printf("store of %d entries: %.1f bytes per FileEntry (record %zu bytes; payload 18; goal <= 32)\n",
                entries, used / entries, sizeof(FileEntry));
  }
  return 0;
}
