// Sorting a chain of entries by its ascending runs, held against merging the runs one by one
// with a fresh walk from the head for each (the loader's rule for entries out of order).
#include "store/entry_runs.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "store/index_store.h"
#include "support/store_builders.h"

namespace talvor {
namespace {

using test::make_entry;
using Picture = std::vector<std::string>;  // key|size marker|date bytes

Picture picture(const IndexStore& store) {
  Picture result;
  for (const FileEntry* e = store.first_entry(); !store.is_entry_tail(e); e = e->next)
    result.push_back(std::string(e->key.data(), key_width) + "|" + std::to_string(e->size_k) + "|" +
                     std::to_string(e->date[0]) + "|" + std::to_string(e->date[1]));
  return result;
}

// A store holding a few entries, equal keys among them, and a chain of n entries with keys
// from a small alphabet (so many keys are equal), each with its own size marker.
struct Fixture {
  IndexStore store;
  FileEntry* chain = nullptr;

  Fixture(unsigned seed, int n) {
    std::mt19937 random(seed);
    auto name = [&] { return std::string(1, static_cast<char>('A' + random() % 5)); };
    for (int i = 0; i < 6; ++i) store.insert_entry(make_entry(store, name(), "", "X01", -1 - i));
    FileEntry** link = &chain;
    for (int i = 0; i < n; ++i) {
      *link = make_entry(store, name(), "", random() % 2 ? "X01" : "\xFF\xFF\xFF", i, static_cast<std::uint8_t>(i),
                         static_cast<std::uint8_t>(255 - i));
      link = &(*link)->next;
    }
  }
};

TEST(SortEntryRuns, GivesTheListThatMergingRunByRunGives) {
  for (unsigned seed = 1; seed <= 60; ++seed) {
    const int n = static_cast<int>(seed % 7 == 0 ? 0 : seed * 3);
    SCOPED_TRACE(seed);
    // The reference: a carried position, restarted from the head at every smaller key.
    Fixture reference(seed, n);
    EntryPosition position = reference.store.begin_position();
    const FileEntry* previous = nullptr;
    for (FileEntry* entry = reference.chain; entry != nullptr;) {
      FileEntry* next = entry->next;
      if (previous != nullptr && compare_keys(entry->key, previous->key) < 0) position = reference.store.begin_position();
      reference.store.insert_entry_at(entry, position);
      previous = entry;
      entry = next;
    }

    Fixture sorted(seed, n);
    EntryPosition one_pass = sorted.store.begin_position();
    sort_entry_runs(sorted.chain);
    for (FileEntry* entry = sorted.chain; entry != nullptr;) {
      FileEntry* next = entry->next;
      sorted.store.insert_entry_at(entry, one_pass);
      entry = next;
    }
    EXPECT_EQ(picture(sorted.store), picture(reference.store));
  }
}

TEST(SortEntryRuns, LeavesAnAscendingChainAsItIs) {
  IndexStore store;
  FileEntry* a = make_entry(store, "A", "", "X01", 1);
  FileEntry* b = make_entry(store, "A", "", "X01", 2);  // equal keys: one run still
  FileEntry* c = make_entry(store, "B", "", "X01", 3);
  a->next = b;
  b->next = c;
  sort_entry_runs(a);
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(b->next, c);
  EXPECT_EQ(c->next, nullptr);
  EXPECT_EQ(a->size_k, 1);
  EXPECT_EQ(b->size_k, 2);
  sort_entry_runs(nullptr);
}

}  // namespace
}  // namespace talvor
