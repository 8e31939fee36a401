/*
 * Tests for IndexStore: a key-sorted entry list closed by a tail record, a code-sorted directory
 * list, two counters, a saved flag and one offered directory. The test builders create each record
 * from the store's own pool, so each record either ends up in a list or is handed back with
 * release_directory. Inserts never touch the counters. count_loaded adds to them, and removing or
 * accepting a directory moves them by its stored file_count. Any insert or removal clears the
 * saved flag, even a refused or fruitless one, while mark_saved and clear_index set it.
 */
#include "store/index_store.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/store_builders.h"

namespace talvor {
namespace {

using test::directory_codes;
using test::entry_keys;
using test::make_directory;
using test::make_entry;

// Size markers tell entries with equal keys apart.
std::vector<int> sizes(const IndexStore& store) {
  // Walks from first_entry up to the tail and collects each size_k, so entries with equal keys can
  // be told apart by the order they were linked in.
  std::vector<int> result;
  for (FileEntry* e = store.first_entry(); !store.is_entry_tail(e); e = e->next) result.push_back(e->size_k);
  return result;
}

TEST(IndexStore, StartsEmptyAndSaved) {
  IndexStore store;
  EXPECT_TRUE(store.is_entry_tail(store.first_entry()));
  EXPECT_TRUE(store.is_directory_tail(store.first_directory()));
  EXPECT_EQ(store.directory_count(), 0);
  EXPECT_EQ(store.entry_count(), 0);
  EXPECT_TRUE(store.saved());
}

TEST(IndexStore, InsertEntryKeepsKeyOrderAndPutsEqualKeysInFront) {
  IndexStore store;
  store.insert_entry(make_entry(store, "README", "", "A01", 1));
  store.insert_entry(make_entry(store, "COMMAND", "COM", "A01", 2));
  store.insert_entry(make_entry(store, "COMMAND", "COM", "A01", 3));
  store.insert_entry(make_entry(store, "COMMAND", "COM", "A00", 4));
  store.insert_entry(make_entry(store, "ZZ", "", "A01", 5));
  // Keys are name, extension and code padded to fixed width. Entry 4's code "A00" sorts before
  // "A01", so it comes first. Entry 3 has the same key as 2 and was inserted later, so it lands in
  // front of 2. README and ZZ fall where their names place them.
  EXPECT_EQ(sizes(store), (std::vector<int>{4, 3, 2, 1, 5}));
  EXPECT_FALSE(store.saved());
  // entry_count stays 0 even though five entries are linked.
  EXPECT_EQ(store.entry_count(), 0) << "inserts leave the counters to the caller";
}

TEST(IndexStore, KeysCompareAsUnsignedBytes) {
  IndexStore store;
  store.insert_entry(make_entry(store, "\xE9T", "", "A01", 1));  // é in the code page, above 'Z'
  store.insert_entry(make_entry(store, "ZT", "", "A01", 2));
  store.insert_entry(make_entry(store, "A T", "", "A01", 3));  // a blank sorts before letters
  store.insert_entry(make_entry(store, "AT", "", "A01", 4));
  // The comparison is byte by byte and unsigned. In "A T" the blank (0x20) sorts below the 'T' of
  // "AT". 0xE9 sorts above 'Z', whereas a signed char comparison would have put it first.
  EXPECT_EQ(sizes(store), (std::vector<int>{3, 4, 2, 1}));
}

TEST(IndexStore, CarriedPositionKeepsTheOrderOfAnAscendingRun) {
  IndexStore store;
  store.insert_entry(make_entry(store, "B", "", "A01", 1));
  store.insert_entry(make_entry(store, "D", "", "A01", 2));
  EntryPosition position = store.begin_position();
  store.insert_entry_at(make_entry(store, "B", "", "A01", 10), position);
  store.insert_entry_at(make_entry(store, "B", "", "A01", 11), position);  // behind 10, in front of 1
  store.insert_entry_at(make_entry(store, "C", "", "A01", 12), position);
  store.insert_entry_at(make_entry(store, "E", "", "A01", 13), position);
  // The position carried between calls moves past each inserted entry. So 11 lands behind 10, in
  // the order the run gave, unlike insert_entry, which puts a later equal key in front. 12 (C)
  // then falls between 1 (B) and 2 (D), and 13 after 2.
  EXPECT_EQ(sizes(store), (std::vector<int>{10, 11, 1, 12, 2, 13}));
}

TEST(IndexStore, CarriedPositionNeverWalksBack) {
  IndexStore store;
  EntryPosition position = store.begin_position();
  store.insert_entry_at(make_entry(store, "M", "", "A01", 1), position);
  // The position already stands past M, so A is linked right there, behind M and out of key order.
  // Callers restart with begin_position when a key drops.
  store.insert_entry_at(make_entry(store, "A", "", "A01", 2), position);  // smaller: linked right here
  EXPECT_EQ(sizes(store), (std::vector<int>{1, 2}));
}

TEST(IndexStore, AllOnesKeyGoesInFrontOfTheTail) {
  IndexStore store;
  std::string ones(14, '\xFF');
  // A key made entirely of 0xFF bytes still links before the tail. The second of the two equal
  // keys goes in front of the first, as in the first ordering test.
  FileEntry* first = make_entry(store, ones.substr(0, 8), ones.substr(0, 3), ones.substr(0, 3), 1);
  FileEntry* second = make_entry(store, ones.substr(0, 8), ones.substr(0, 3), ones.substr(0, 3), 2);
  store.insert_entry(first);
  store.insert_entry(second);
  store.insert_entry(make_entry(store, "A", "", "A01", 3));
  EXPECT_EQ(sizes(store), (std::vector<int>{3, 2, 1}));
}

TEST(IndexStore, InsertDirectoryKeepsCodesUniqueAndSorted) {
  IndexStore store;
  EXPECT_EQ(store.insert_directory(make_directory(store, "B2 ")), DirectoryInsert::inserted);
  EXPECT_EQ(store.insert_directory(make_directory(store, "A01")), DirectoryInsert::inserted);
  EXPECT_EQ(store.insert_directory(make_directory(store, "A1")), DirectoryInsert::inserted);  // a prefix sorts first
  store.mark_saved();
  DirectoryRecord* duplicate = make_directory(store, "A01", "other");
  EXPECT_EQ(store.insert_directory(duplicate), DirectoryInsert::already_present);
  // mark_saved set the flag just before, so it is the refused insert that cleared it.
  EXPECT_FALSE(store.saved()) << "also a refused insert clears the saved flag";
  EXPECT_EQ(directory_codes(store), (std::vector<std::string>{"A01", "A1", "B2 "}));
  // Inserts do not count directories; only count_loaded and accept_offered raise directory_count.
  EXPECT_EQ(store.directory_count(), 0);
  // The record found is the first A01, with its empty description, not the refused one with
  // "other".
  EXPECT_EQ(store.find_directory("A01")->description.view(), "");
  EXPECT_EQ(store.find_directory("C"), nullptr);
  // A refused record never entered the list, so the test hands it back to the pool itself.
  store.release_directory(duplicate);
}

// Codes of every length up to 3, zero bytes and bytes above 127 among them, inserted and
// removed in a scrambled order: the list stays in code order (unsigned bytes, a proper prefix
// first) and every code is found exactly while it is in the list.
TEST(IndexStore, DirectoryListKeepsCodeOrderThroughInsertsAndRemovals) {
  using namespace std::string_literals;
  // The s literals keep the embedded zero bytes. Since a proper prefix sorts first, the order runs
  // "A" < "A\0" < "A\0\0" < "A\x01".
  const std::vector<std::string> codes = {"B"s,    ""s,      "A\0"s, "\xFF\xFF\xFF"s, "A"s, "A\0\0"s, "AB"s,
                                          "A\x01"s, "\x80"s, "ABC"s,  "AB "s,         "a"s, "\0"s,    "Z9"s};
  IndexStore store;
  for (const std::string& code : codes) ASSERT_EQ(store.insert_directory(make_directory(store, code)), DirectoryInsert::inserted);
  std::vector<std::string> sorted = codes;
  // The expected order comes from compare_codes itself, so the test checks that the list follows
  // that comparison.
  std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) { return compare_codes(a, b) < 0; });
  EXPECT_EQ(directory_codes(store), sorted);

  for (std::size_t i = 0; i < codes.size(); i += 2) EXPECT_TRUE(store.remove_directory(codes[i]));
  std::vector<std::string> left;
  for (const std::string& code : sorted) {
    // The codes are unique, so each one's index in codes tells whether the removal loop took it
    // (even) or left it (odd).
    auto at = static_cast<std::size_t>(std::find(codes.begin(), codes.end(), code) - codes.begin());
    if (at % 2 == 1) left.push_back(code);
    DirectoryRecord* found = store.find_directory(code);
    if (at % 2 == 1) {
      ASSERT_NE(found, nullptr) << code;
      EXPECT_EQ(found->code.view(), code);
    } else {
      EXPECT_EQ(found, nullptr) << code;
    }
  }
  EXPECT_EQ(directory_codes(store), left);
  // A four-byte code is neither found nor removed.
  EXPECT_EQ(store.find_directory("ABCD"), nullptr);
  EXPECT_FALSE(store.remove_directory("ABCD"));
  // Re-inserted codes go back to their places.
  for (std::size_t i = 0; i < codes.size(); i += 2) ASSERT_EQ(store.insert_directory(make_directory(store, codes[i])), DirectoryInsert::inserted);
  EXPECT_EQ(directory_codes(store), sorted);
}

TEST(IndexStore, RemoveDirectoryTakesItsEntriesAndLowersByStoredFileCount) {
  IndexStore store;
  // A01 carries a file_count of 5. After count_loaded(2, 3), removing it gives entry_count 3 - 5 =
  // -2.
  ASSERT_EQ(store.insert_directory(make_directory(store, "A01", "", 10, 5)), DirectoryInsert::inserted);
  ASSERT_EQ(store.insert_directory(make_directory(store, "B01", "", 1, 1)), DirectoryInsert::inserted);
  store.insert_entry(make_entry(store, "X", "", "A01", 1));
  store.insert_entry(make_entry(store, "Y", "", "B01", 2));
  store.insert_entry(make_entry(store, "Z", "", "A01", 3));
  store.count_loaded(2, 3);
  store.mark_saved();

  EXPECT_TRUE(store.remove_directory("A01"));
  EXPECT_EQ(entry_keys(store), (std::vector<std::string>{"Y          B01"}));
  EXPECT_EQ(directory_codes(store), (std::vector<std::string>{"B01"}));
  EXPECT_EQ(store.directory_count(), 1);
  EXPECT_EQ(store.entry_count(), -2) << "lowered by file_count 5, not by the 2 entries released";
  EXPECT_FALSE(store.saved());
  // Both A01 entries went back to the pool, so only B01's entry is still drawn from it.
  EXPECT_EQ(store.entries_in_use(), 1u);
}

TEST(IndexStore, RemovingAnAbsentCodeTouchesNothingButSaved) {
  IndexStore store;
  // This entry has code C01 but no directory record, so removal finds nothing to take even though
  // entries carry the code.
  store.insert_entry(make_entry(store, "X", "", "C01", 1));  // entries without a directory record
  store.count_loaded(0, 1);
  store.mark_saved();
  EXPECT_FALSE(store.remove_directory("C01"));
  EXPECT_EQ(entry_keys(store).size(), 1u);
  EXPECT_EQ(store.entry_count(), 1);
  EXPECT_FALSE(store.saved());
}

TEST(IndexStore, BatchRemovalMatchesRemovingDirectoriesOneByOne) {
  auto fill = [](IndexStore& store) {
    for (const char* code : {"A01", "B01", "C01"}) {
      ASSERT_EQ(store.insert_directory(make_directory(store, code, "", 0, 2)), DirectoryInsert::inserted);
    }
    for (const char* code : {"A01", "B01", "C01", "D01", "A01"}) store.insert_entry(make_entry(store, "X", "", code));
    store.count_loaded(3, 6);
  };
  IndexStore one_by_one;
  fill(one_by_one);
  EXPECT_TRUE(one_by_one.remove_directory("A01"));
  EXPECT_TRUE(one_by_one.remove_directory("C01"));

  IndexStore batched;
  fill(batched);
  // unlink_directory takes only the record. remove_entries_of then drops the entries of all listed
  // codes in one pass. D01 has no record, so unlinking it fails.
  EXPECT_TRUE(batched.unlink_directory("A01"));
  EXPECT_TRUE(batched.unlink_directory("C01"));
  EXPECT_FALSE(batched.unlink_directory("D01"));
  EXPECT_EQ(entry_keys(batched).size(), 5u) << "unlinking leaves the entries";
  // "D0" is shorter than the three-byte code in the keys, so the D01 entry stays.
  batched.remove_entries_of({"A01", "C01", "D0"});  // a short code matches no entry

  EXPECT_EQ(entry_keys(batched), entry_keys(one_by_one));
  EXPECT_EQ(entry_keys(batched), (std::vector<std::string>{"X          B01", "X          D01"}));
  EXPECT_EQ(directory_codes(batched), directory_codes(one_by_one));
  EXPECT_EQ(batched.directory_count(), one_by_one.directory_count());
  // Both stores drop A01 and C01, each with file_count 2, so both arrive at 6 - 2 - 2 = 2.
  EXPECT_EQ(batched.entry_count(), one_by_one.entry_count());
  EXPECT_EQ(batched.entries_in_use(), 2u);
}

// Counters hold their true values: no wrap at 16 bits. A file_count read from an old file may
// be negative; removing its directory raises entry_count by as much.
TEST(IndexStore, CountersDoNotWrapAtSixteenBits) {
  IndexStore store;
  ASSERT_EQ(store.insert_directory(make_directory(store, "A01", "", 0, -32768)), DirectoryInsert::inserted);
  ASSERT_EQ(store.insert_directory(make_directory(store, "B01", "", 0, 70000)), DirectoryInsert::inserted);
  store.count_loaded(2, 32767);
  // Removing A01 gives 32767 - (-32768) = 65535, which a 16-bit counter could not hold.
  EXPECT_TRUE(store.remove_directory("A01"));
  EXPECT_EQ(store.entry_count(), 65535);
  // count_loaded adds to the counters, bringing entry_count to 100000. Removing B01 (file_count
  // 70000) then leaves 30000.
  store.count_loaded(0, 100000 - 65535);
  EXPECT_TRUE(store.remove_directory("B01"));
  EXPECT_EQ(store.entry_count(), 30000);
  EXPECT_EQ(store.directory_count(), 0);
}

TEST(IndexStore, ClearEmptiesAndAcceptsInsertsAgain) {
  IndexStore store;
  // Clearing an empty store leaves it saved.
  store.clear_index();
  EXPECT_TRUE(store.saved());
  ASSERT_EQ(store.insert_directory(make_directory(store, "A01")), DirectoryInsert::inserted);
  store.insert_entry(make_entry(store, "X", "", "A01"));
  store.count_loaded(1, 1);
  store.clear_index();
  EXPECT_EQ(store.directory_count(), 0);
  EXPECT_EQ(store.entry_count(), 0);
  EXPECT_TRUE(store.saved());
  EXPECT_EQ(store.entries_in_use(), 0u);
  EXPECT_TRUE(entry_keys(store).empty());
  EXPECT_TRUE(directory_codes(store).empty());
  // After a clear the same code is accepted again.
  ASSERT_EQ(store.insert_directory(make_directory(store, "A01")), DirectoryInsert::inserted);
  store.insert_entry(make_entry(store, "X", "", "A01"));
  EXPECT_EQ(entry_keys(store).size(), 1u);
}

// A disk being catalogued: listed at once, counted only when accepted; abandoned, it leaves the
// store's counters as they were.
TEST(IndexStore, OfferedDirectoryIsCountedOnlyWhenAccepted) {
  IndexStore store;
  ASSERT_EQ(store.insert_directory(make_directory(store, "A01", "", 4, 2)), DirectoryInsert::inserted);
  store.count_loaded(1, 2);

  DirectoryRecord* offered = make_directory(store, "B01", "", 7, 3);
  ASSERT_EQ(store.offer_directory(offered), DirectoryInsert::inserted);
  EXPECT_EQ(store.offered(), offered);
  EXPECT_EQ(directory_codes(store), (std::vector<std::string>{"A01", "B01"}));
  // An offered directory is listed at once, but directory_count still shows only A01.
  EXPECT_EQ(store.directory_count(), 1);
  store.abandon_offered();
  EXPECT_EQ(store.offered(), nullptr);
  EXPECT_EQ(directory_codes(store), (std::vector<std::string>{"A01"}));
  EXPECT_EQ(store.directory_count(), 1);
  EXPECT_EQ(store.entry_count(), 2);

  DirectoryRecord* present = make_directory(store, "A01");
  EXPECT_EQ(store.offer_directory(present), DirectoryInsert::already_present);
  // The refused offer is not held, so the test releases the record itself.
  EXPECT_EQ(store.offered(), nullptr) << "a refused offer is not held";
  store.release_directory(present);

  ASSERT_EQ(store.offer_directory(make_directory(store, "C01", "", 7, 3)), DirectoryInsert::inserted);
  store.accept_offered();
  EXPECT_EQ(store.offered(), nullptr);
  EXPECT_EQ(store.directory_count(), 2);
  // Accepting counts one directory and its file_count: 2 + 3 = 5. Removing C01 then takes both
  // back off.
  EXPECT_EQ(store.entry_count(), 5);
  EXPECT_TRUE(store.remove_directory("C01"));
  EXPECT_EQ(store.directory_count(), 1);
  EXPECT_EQ(store.entry_count(), 2);
}

}  // namespace
}  // namespace talvor
