// The scan chain: appending keeps the order found, and moving it into the store in one merged
// pass leaves exactly the list that inserting entry by entry from the head leaves.
#include "catalogue/scan_chain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/store_builders.h"

namespace talvor {
namespace {

using ::testing::ElementsAre;

// The file list as key + tag, the tag (size_k) telling equal keys apart.
std::vector<std::string> tagged(const IndexStore& store) {
  std::vector<std::string> list;
  for (FileEntry* e = store.first_entry(); !store.is_entry_tail(e); e = e->next) {
    list.push_back(std::string(e->key.data(), key_width) + "#" + std::to_string(e->size_k));
  }
  return list;
}

struct Planned {
  std::string name;
  std::string code;
};

// Fills a store's list with the planned entries, in the given order, through insert_entry_at (which keeps an
// unsorted order as given, as a hand-made index file can).
void fill_list(IndexStore& store, const std::vector<Planned>& planned, int first_tag) {
  EntryPosition position = store.begin_position();
  int tag = first_tag;
  for (const Planned& s : planned) store.insert_entry_at(test::make_entry(store, s.name, "TXT", s.code, static_cast<std::int16_t>(tag++)), position);
}

std::vector<Planned> random_entries(std::mt19937& random, int count) {
  // Few distinct names, so equal keys are common.
  std::uniform_int_distribution<int> letter(0, 3);
  std::uniform_int_distribution<int> code(0, 1);
  std::vector<Planned> planned;
  for (int i = 0; i < count; ++i) {
    planned.push_back({std::string(1, static_cast<char>('A' + letter(random))) + static_cast<char>('A' + letter(random)),
                     code(random) == 0 ? "NEW" : "OLD"});
  }
  return planned;
}

TEST(ScanChain, AppendKeepsTheOrderFoundAndTheTail) {
  IndexStore store;
  ScanChain chain(store);
  EXPECT_TRUE(chain.empty());
  for (const char* name : {"C", "A", "B"}) test::append_entry(chain, name, "", "X");
  std::vector<std::string> names;
  for (const FileEntry* e = chain.first(); e != nullptr; e = e->next) names.emplace_back(e->name().substr(0, 1));
  EXPECT_THAT(names, ElementsAre("C", "A", "B"));
  EXPECT_EQ(store.entries_in_use(), 3u);

  chain.release();
  EXPECT_TRUE(chain.empty());
  EXPECT_EQ(store.entries_in_use(), 0u);
}

TEST(ScanChain, GivesItsEntriesBackWhenItEnds) {
  IndexStore store;
  {
    ScanChain chain(store);
    test::append_entry(chain, "A", "", "X");
    ScanChain moved(std::move(chain));
    test::append_entry(moved, "B", "", "X");
    EXPECT_TRUE(chain.empty());  // NOLINT: the moved-from chain holds nothing
    EXPECT_EQ(store.entries_in_use(), 2u);
  }
  EXPECT_EQ(store.entries_in_use(), 0u);
}

TEST(ScanChain, MergedInsertEqualsEntryByEntryInsert) {
  std::mt19937 random(20240611);
  for (int round = 0; round < 200; ++round) {
    std::vector<Planned> existing = random_entries(random, round % 13);
    std::vector<Planned> found = random_entries(random, round % 17);
    if (round % 5 == 0 && existing.size() > 1) std::swap(existing.front(), existing.back());  // unsorted

    IndexStore by_entry;
    IndexStore merged;
    fill_list(by_entry, existing, 1000);
    fill_list(merged, existing, 1000);
    ScanChain chain(merged);
    int tag = 0;
    for (const Planned& s : found) {
      by_entry.insert_entry(test::make_entry(by_entry, s.name, "TXT", s.code, static_cast<std::int16_t>(tag)));
      test::append_entry(chain, s.name, "TXT", s.code, static_cast<std::int16_t>(tag));
      ++tag;
    }
    merged.mark_saved();
    chain.insert_into_store();

    ASSERT_EQ(tagged(merged), tagged(by_entry)) << "round " << round;
    EXPECT_TRUE(chain.empty());
    EXPECT_EQ(merged.saved(), found.empty());
  }
}

TEST(ScanChain, LaterEqualEntriesStandFirst) {
  IndexStore store;
  store.insert_entry(test::make_entry(store, "SAME", "TXT", "NEW", 100));
  ScanChain chain(store);
  test::append_entry(chain, "SAME", "TXT", "NEW", 1);
  test::append_entry(chain, "OTHER", "TXT", "NEW", 2);
  test::append_entry(chain, "SAME", "TXT", "NEW", 3);
  chain.insert_into_store();
  EXPECT_THAT(tagged(store), ElementsAre("OTHER   TXTNEW#2", "SAME    TXTNEW#3", "SAME    TXTNEW#1", "SAME    TXTNEW#100"));
}

}  // namespace
}  // namespace talvor
