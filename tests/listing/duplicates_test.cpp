// Files on several disks: groups across disks, near misses, by name only, and the restriction
// to file specifications and filters.
#include "listing/duplicates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listing/listing_lines.h"
#include "support/store_builders.h"

namespace talvor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Each date value is split by fill into a low and a high byte; the filter checks below compare
// with it directly, so july_22_1987 must sort before january_5_1988 for the expected group orders
// to hold.
constexpr std::uint16_t july_22_1987 = 3830;
constexpr std::uint16_t january_5_1988 = 4133;

// One entry to insert, in the terms make_entry takes; a date of 0 gives an entry whose listing
// line shows no date, as the NOTES lines below do.
struct Planned {
  const char* name;
  const char* ext;
  const char* code;
  std::int16_t size_k;
  std::uint16_t date;
};

class DuplicatesTest : public ::testing::Test {
 protected:
  // Inserts entry by entry from the head, so the list is sorted as the store keeps it.
  void fill(const std::vector<Planned>& planned) {
    // The date's low byte becomes the entry's first date byte and its high byte the second.
    for (const Planned& p : planned) {
      store.insert_entry(test::make_entry(store, p.name, p.ext, p.code, p.size_k, static_cast<std::uint8_t>(p.date & 0xFF),
                                          static_cast<std::uint8_t>(p.date >> 8)));
    }
  }
  // Each group as its entry lines, as the listing prints them.
  std::vector<std::vector<std::string>> groups(const DuplicateSelection& selection) {
    std::vector<std::vector<std::string>> result;
    // find_duplicate_groups calls the callback once per group and returns how many groups it
    // found; the check below holds the two to each other.
    std::int64_t count = find_duplicate_groups(store, selection, [&result](DuplicateGroup group) {
      std::vector<std::string> lines;
      // Entries come in store order, which is why the expected lines run A01, B01, C01 although
      // C01 was inserted first.
      for (const FileEntry* e : group) {
        std::string line;
        append_entry_line(line, *e);
        lines.push_back(line);
      }
      result.push_back(lines);
    });
    EXPECT_EQ(count, static_cast<std::int64_t>(result.size()));
    return result;
  }
  // Fails the test on any outcome other than valid, but still hands back the compiled pattern.
  static FilePattern pattern(const char* specification) {
    FileSpecification compiled = compile_file_specification(specification);
    EXPECT_EQ(compiled.outcome, SpecificationOutcome::valid) << specification;
    return compiled.pattern;
  }

  IndexStore store;
};

// Three disks; a near miss of the same name with another size; two copies on one disk alone.
const std::vector<Planned> three_disks = {
    {"BRIEF", "TXT", "C01", 5, july_22_1987},  {"BRIEF", "TXT", "A01", 5, july_22_1987},
    {"BRIEF", "TXT", "B01", 5, july_22_1987},  {"BRIEF", "TXT", "B02", 6, july_22_1987},
    {"GAME", "EXE", "A01", 90, january_5_1988}, {"GAME", "EXE", "A01", 90, january_5_1988},
    {"NOTES", "", "A01", 1, 0},                 {"NOTES", "", "B01", 1, 0},
    {"OLD", "DOC", "A01", 2, july_22_1987},     {"OLD", "DOC", "B01", 2, january_5_1988},
};

// BRIEF's 6K copy on B02 stays out of the BRIEF group, GAME's two copies share disk A01 and make
// no group, and OLD's copies differ in date.
TEST_F(DuplicatesTest, GroupsOfEqualNameSizeAndDateAcrossDisks) {
  fill(three_disks);
  EXPECT_THAT(groups({}), ElementsAre(ElementsAre("A01:BRIEF   .TXT    5K  22-Jul-1987",
                                                  "B01:BRIEF   .TXT    5K  22-Jul-1987",
                                                  "C01:BRIEF   .TXT    5K  22-Jul-1987"),
                                      ElementsAre("A01:NOTES   .       1K", "B01:NOTES   .       1K")));
}

// By name, B02's 6K BRIEF and both OLD copies now group; GAME still does not, since both its
// copies are on A01.
TEST_F(DuplicatesTest, ByNameIgnoresSizeAndDate) {
  fill(three_disks);
  DuplicateSelection selection;
  selection.by_name = true;
  EXPECT_THAT(groups(selection),
              ElementsAre(ElementsAre("A01:BRIEF   .TXT    5K  22-Jul-1987", "B01:BRIEF   .TXT    5K  22-Jul-1987",
                                      "B02:BRIEF   .TXT    6K  22-Jul-1987", "C01:BRIEF   .TXT    5K  22-Jul-1987"),
                          ElementsAre("A01:NOTES   .       1K", "B01:NOTES   .       1K"),
                          ElementsAre("A01:OLD     .DOC    2K  22-Jul-1987", "B01:OLD     .DOC    2K   5-Jan-1988")));
}

// Groups come out by size, smallest first, then by the smaller date value: size 3 (E01, F01), then
// size 7 split by date, july_22_1987 (C01, D01) before january_5_1988 (A01, B01); G01 alone at
// size 9 forms no group.
TEST_F(DuplicatesTest, OneNameSplitsIntoGroupsBySizeThenDate) {
  fill({{"X", "", "A01", 7, january_5_1988}, {"X", "", "B01", 7, january_5_1988}, {"X", "", "C01", 7, july_22_1987},
        {"X", "", "D01", 7, july_22_1987}, {"X", "", "E01", 3, january_5_1988}, {"X", "", "F01", 3, january_5_1988},
        {"X", "", "G01", 9, january_5_1988}});
  std::vector<std::string> codes;
  (void)find_duplicate_groups(store, {}, [&codes](DuplicateGroup group) {
    std::string text;
    for (const FileEntry* e : group) text += std::string(e->dir_code());
    codes.push_back(text);
  });
  EXPECT_THAT(codes, ElementsAre("E01F01", "C01D01", "A01B01"));
}

TEST_F(DuplicatesTest, SpecificationsAndFiltersChooseTheEntriesThatTakePart) {
  fill(three_disks);
  DuplicateSelection selection;
  // An entry takes part when it matches any one of the patterns.
  selection.patterns = {pattern("*.DOC"), pattern("NOTES.")};
  selection.by_name = true;
  EXPECT_THAT(groups(selection), ElementsAre(ElementsAre("A01:NOTES   .       1K", "B01:NOTES   .       1K"),
                                             ElementsAre("A01:OLD     .DOC    2K  22-Jul-1987",
                                                         "B01:OLD     .DOC    2K   5-Jan-1988")));

  // The part before the colon matches the directory code, so this keeps all three equal BRIEF
  // copies as one group.
  selection.patterns = {pattern("?0?:BRIEF.TXT")};
  selection.by_name = false;
  EXPECT_EQ(groups(selection).size(), 1u);
  selection.patterns = {pattern("A0?:*.*"), pattern("C0?:*.*")};  // B01's copy left out
  EXPECT_THAT(groups(selection), ElementsAre(ElementsAre("A01:BRIEF   .TXT    5K  22-Jul-1987",
                                                         "C01:BRIEF   .TXT    5K  22-Jul-1987")));
  selection.patterns = {pattern("A01:*.*")};  // one disk alone has no group
  EXPECT_THAT(groups(selection), IsEmpty());

  selection.patterns.clear();
  selection.filter.min_size_k = 5;  // inclusive: BRIEF stays, NOTES goes
  EXPECT_THAT(groups(selection), ElementsAre(testing::SizeIs(3)));
  selection.filter = {};
  selection.filter.since = july_22_1987;  // undated NOTES never passes
  EXPECT_THAT(groups(selection), ElementsAre(testing::SizeIs(3)));
  // One past BRIEF's date drops every BRIEF and the older OLD; what passes is GAME, which sits on
  // one disk only, and a single OLD, so no group is left.
  selection.filter.since = july_22_1987 + 1;
  EXPECT_THAT(groups(selection), IsEmpty());
}

// The overload over a plain vector must give the same groups in the same order as the store,
// pointing into that vector.
TEST_F(DuplicatesTest, EntriesReadWithoutTheStoreGroupAsTheStoreDoes) {
  fill(three_disks);
  std::vector<FileEntry> copied;
  // Copied in store order, so both calls see the entries in the same sequence.
  for (const FileEntry* e = store.first_entry(); !store.is_entry_tail(e); e = e->next) copied.push_back(*e);
  for (bool by_name : {false, true}) {
    DuplicateSelection selection;
    selection.by_name = by_name;
    std::vector<std::vector<const FileEntry*>> from_store;
    std::vector<std::vector<const FileEntry*>> from_list;
    (void)find_duplicate_groups(store, selection, [&](DuplicateGroup g) { from_store.emplace_back(g.begin(), g.end()); });
    (void)find_duplicate_groups(copied, selection, [&](DuplicateGroup g) { from_list.emplace_back(g.begin(), g.end()); });
    ASSERT_EQ(from_store.size(), from_list.size());
    ASSERT_FALSE(from_list.empty());
    for (std::size_t g = 0; g < from_store.size(); ++g) {
      ASSERT_EQ(from_store[g].size(), from_list[g].size());
      for (std::size_t i = 0; i < from_store[g].size(); ++i) {
        EXPECT_EQ(from_store[g][i]->key, from_list[g][i]->key);
        EXPECT_GE(from_list[g][i], copied.data());  // the list's own entries, not copies
        EXPECT_LT(from_list[g][i], copied.data() + copied.size());
      }
    }
  }
}

// No group comes from an empty store, nor from entries whose names all differ.
TEST_F(DuplicatesTest, EmptyStoreAndSingleEntries) {
  EXPECT_THAT(groups({}), IsEmpty());
  fill({{"A", "TXT", "A01", 1, july_22_1987}, {"B", "TXT", "B01", 1, july_22_1987}});
  EXPECT_THAT(groups({}), IsEmpty());
}

}  // namespace
}  // namespace talvor
