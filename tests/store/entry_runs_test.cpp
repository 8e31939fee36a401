// Sorting a chain of entries by its ascending runs, held against merging the runs one by one
// with a fresh walk from the head for each (the loader's rule for entries out of order).
#include "store/entry_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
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
// from a small alphabet (so many keys are equal), each with its own size marker. With runs
// given, the chain is that many ascending runs of about equal length instead of many short
// ones, and the names are three letters.
struct Fixture {
  IndexStore store;
  FileEntry* chain = nullptr;

  Fixture(unsigned seed, int n, int runs = 0) {
    std::mt19937 random(seed);
    auto letter = [&] { return static_cast<char>('A' + random() % (runs == 0 ? 5 : 26)); };
    auto name = [&] { return runs == 0 ? std::string(1, letter()) : std::string{letter(), letter(), letter()}; };
    for (int i = 0; i < 6; ++i) store.insert_entry(make_entry(store, name(), "", "X01", -1 - i));
    // Keys as name and code; with runs, each run sorted (a blank-padded name sorts as it is).
    std::vector<std::pair<std::string, std::string>> keys(static_cast<std::size_t>(n));
    for (auto& key : keys) key = {name(), random() % 2 ? "X01" : "\xFF\xFF\xFF"};
    for (int r = 0; r < runs; ++r)
      std::sort(keys.begin() + static_cast<std::ptrdiff_t>(n) * r / runs,
                keys.begin() + static_cast<std::ptrdiff_t>(n) * (r + 1) / runs);
    FileEntry** link = &chain;
    for (int i = 0; i < n; ++i) {
      const auto& [key_name, code] = keys[static_cast<std::size_t>(i)];
      *link = make_entry(store, key_name, "", code, i, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i));
      link = &(*link)->next;
    }
  }
};

// The reference: the chain merged through a carried position, restarted from the head at every
// smaller key.
Picture merged_run_by_run(Fixture& f) {
  EntryPosition position = f.store.begin_position();
  const FileEntry* previous = nullptr;
  for (FileEntry* entry = f.chain; entry != nullptr;) {
    FileEntry* next = entry->next;
    if (previous != nullptr && compare_keys(entry->key, previous->key) < 0) position = f.store.begin_position();
    f.store.insert_entry_at(entry, position);
    previous = entry;
    entry = next;
  }
  return picture(f.store);
}

// The chain sorted by its runs, then merged in one forward pass.
Picture merged_after_sort(Fixture& f) {
  EntryPosition one_pass = f.store.begin_position();
  sort_entry_runs(f.chain);
  for (FileEntry* entry = f.chain; entry != nullptr;) {
    FileEntry* next = entry->next;
    f.store.insert_entry_at(entry, one_pass);
    entry = next;
  }
  return picture(f.store);
}

TEST(SortEntryRuns, GivesTheListThatMergingRunByRunGives) {
  for (unsigned seed = 1; seed <= 60; ++seed) {
    const int n = static_cast<int>(seed % 7 == 0 ? 0 : seed * 3);
    SCOPED_TRACE(seed);
    Fixture reference(seed, n);
    Fixture sorted(seed, n);
    EXPECT_EQ(merged_after_sort(sorted), merged_run_by_run(reference));
  }
}

// Past 65,536 entries the sort places them by their first two bytes first: the same order.
TEST(SortEntryRuns, ALargeChainGivesTheListThatMergingRunByRunGives) {
  const int n = 70000;
  for (int runs : {2, 5}) {
    SCOPED_TRACE(runs);
    Fixture reference(7, n, runs);
    Fixture sorted(7, n, runs);
    EXPECT_EQ(merged_after_sort(sorted), merged_run_by_run(reference));
  }
}

// Contents move between records as the chain is sorted; what the details know of an entry
// (its long name here, its exact size beyond 4 GiB, its time) moves with it.
TEST(SortEntryRuns, DetailsMoveWithTheirEntries) {
  for (int n : {5, 40, 70000}) {
    SCOPED_TRACE(n);
    Fixture f(11, n, n > 1000 ? 3 : 0);
    int known = 0;
    for (FileEntry* e = f.chain; e != nullptr; e = e->next) {
      if (e->size_k % 3 == 2) continue;  // some entries know nothing
      const std::uint64_t bytes = e->size_k % 3 == 0 ? (std::uint64_t{5} << 32) + static_cast<std::uint64_t>(e->size_k)
                                                     : static_cast<std::uint64_t>(e->size_k);
      f.store.set_detail(e, bytes, EntryDetails::root_folder, "naam " + std::to_string(e->size_k),
                         {2019, 7, 14, 10, 22, static_cast<std::uint8_t>(e->size_k % 60)});
      ++known;
    }
    sort_entry_runs(f.chain, &f.store);
    int seen = 0;
    for (FileEntry* e = f.chain; e != nullptr; e = e->next) {
      const EntryDetails::View detail = f.store.detail(e);
      ASSERT_EQ(detail.known, e->size_k % 3 != 2) << e->size_k;
      if (!detail.known) continue;
      ++seen;
      EXPECT_EQ(detail.long_name, "naam " + std::to_string(e->size_k));
      EXPECT_EQ(detail.bytes % (std::uint64_t{1} << 32), static_cast<std::uint64_t>(e->size_k));
      EXPECT_EQ(detail.modified.second, e->size_k % 60);
    }
    EXPECT_EQ(seen, known);
    EXPECT_EQ(f.store.details().known_count(), static_cast<std::size_t>(known));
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
