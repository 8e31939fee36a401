// Comparing a fresh scan with the catalogued disk: the four kinds of difference through real
// scans of in-memory disks, equal names on one disk as a multiset, and the printed lines.
#include "catalogue/disk_changes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "catalogue/scanner.h"
#include "disk/memory_source.h"
#include "support/store_builders.h"

namespace talvor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::uint16_t july_22_1987 = 3830;
constexpr std::uint16_t january_5_1988 = 4133;

// A store holding disk "A01" as an add of `old_disk` leaves it, and a second disk "B01".
class DiskChangesTest : public ::testing::Test {
 protected:
  // keep_locations false: as an index file without its companion leaves the disk.
  void catalogue(MemorySource& disk, std::string_view code, bool keep_locations = true) {
    DirectoryRecord* record = test::make_directory(store, code);
    ASSERT_EQ(store.insert_directory(record), DirectoryInsert::inserted);
    ScanChain chain(store);
    ScanSink quiet;
    (void)scan_disk(disk, *record, chain, quiet);
    if (!keep_locations)
      for (const FileEntry* e = chain.first(); e != nullptr; e = e->next) store.forget_detail(e);
    chain.insert_into_store();
  }
  // Scans new_disk for "A01" into `scanned` and compares it with the store.
  DiskChanges compare(MemorySource& new_disk) {
    DirectoryRecord record;
    record.code = "A01";
    scanned.release();
    ScanSink quiet;
    (void)scan_disk(new_disk, record, scanned, quiet);
    return compare_disk(store, "A01", scanned);
  }
  static std::vector<std::string> lines(const DiskChanges& changes) {
    std::vector<std::string> result;
    for (const DiskChange& change : changes.changes) {
      std::string line;
      append_change_line(line, change);
      result.push_back(line);
    }
    return result;
  }
  void TearDown() override { scanned.release(); }

  IndexStore store;
  ScanChain scanned{store};
};

TEST_F(DiskChangesTest, OneAddedOneRemovedOneGrownOneRedated) {
  MemorySource old_disk;
  old_disk.add_file("", "KEEP.TXT", 2048, july_22_1987);
  old_disk.add_file("", "GONE.DOC", 1000, july_22_1987);
  old_disk.add_folder("", "SUB");
  old_disk.add_file("SUB", "GROWS.DAT", 3000, july_22_1987);
  old_disk.add_file("SUB", "REDATED", 500, july_22_1987);
  catalogue(old_disk, "A01");
  MemorySource other;  // the same names on another disk play no part
  other.add_file("", "GONE.DOC", 1000, july_22_1987);
  other.add_file("", "NEW.TXT", 1, july_22_1987);
  catalogue(other, "B01");

  MemorySource new_disk;  // other found order
  new_disk.add_folder("", "SUB");
  new_disk.add_file("SUB", "REDATED", 500, january_5_1988);
  new_disk.add_file("", "NEW.TXT", 0, 0);
  new_disk.add_file("SUB", "GROWS.DAT", 5000, july_22_1987);
  new_disk.add_file("", "KEEP.TXT", 2048, july_22_1987);

  DiskChanges changes = compare(new_disk);
  EXPECT_THAT(lines(changes), ElementsAre("- A01:GONE    .DOC    1K  22-Jul-1987",
                                          "~ A01:GROWS   .DAT    5K  22-Jul-1987",
                                          "+ A01:NEW     .TXT    0K",
                                          "~ A01:REDATED .       1K   5-Jan-1988"));
  EXPECT_EQ(changes.changes[1].previous->size_k, 3);
  EXPECT_EQ(changes.changes[0].previous, nullptr);
  EXPECT_EQ(changes.added, 1);
  EXPECT_EQ(changes.removed, 1);
  EXPECT_EQ(changes.changed, 2);
  std::string counts;
  append_change_counts(counts, changes);
  EXPECT_EQ(counts, "1 toegevoegd, 1 verwijderd, 2 veranderd");
}

TEST_F(DiskChangesTest, ADiskAsCataloguedHasNoChanges) {
  MemorySource disk;
  disk.add_file("", "B.TXT", 10, july_22_1987);
  disk.add_folder("", "X");
  disk.add_file("X", "B.TXT", 20, july_22_1987);  // the same name twice
  disk.add_file("X", "A.TXT", 30);
  catalogue(disk, "A01");
  DiskChanges changes = compare(disk);
  EXPECT_FALSE(changes.any());
  EXPECT_EQ(changes.added + changes.removed + changes.changed, 0);
}

TEST_F(DiskChangesTest, EmptyScanAndUncataloguedCode) {
  MemorySource disk;
  disk.add_file("", "A.TXT", 10240);
  disk.add_file("", "B.TXT", 10240);
  catalogue(disk, "A01");
  MemorySource empty;
  EXPECT_THAT(lines(compare(empty)), ElementsAre("- A01:A       .TXT   10K", "- A01:B       .TXT   10K"));
  EXPECT_THAT(lines(compare_disk(store, "ZZZ", scanned)), IsEmpty());
  (void)compare(disk);
  EXPECT_THAT(lines(compare_disk(store, "ZZZ", scanned)), ElementsAre("+ A01:A       .TXT   10K", "+ A01:B       .TXT   10K"));
}

// Where both sides know the folders, a file is matched by its place: moved is "-" and "+",
// changed in place "~"; entries catalogued without a place meet what is left by name.
TEST_F(DiskChangesTest, PlacesDecideWhereBothSidesKnowThem) {
  MemorySource old_disk;
  old_disk.add_folder("", "OLD");
  old_disk.add_file("OLD", "MOVED.TXT", 1024, july_22_1987);
  old_disk.add_file("", "SAME.TXT", 1024, july_22_1987);
  old_disk.add_folder("", "B");
  old_disk.add_file("B", "SAME.TXT", 2048, july_22_1987);
  catalogue(old_disk, "A01");
  MemorySource new_disk;
  new_disk.add_folder("", "NEW");
  new_disk.add_file("NEW", "MOVED.TXT", 1024, july_22_1987);
  new_disk.add_folder("", "B");
  new_disk.add_file("B", "SAME.TXT", 1024, july_22_1987);  // the two SAME.TXT swapped sizes
  new_disk.add_file("", "SAME.TXT", 2048, july_22_1987);
  EXPECT_THAT(lines(compare(new_disk)), ElementsAre("- A01:MOVED   .TXT    1K  22-Jul-1987",
                                                    "+ A01:MOVED   .TXT    1K  22-Jul-1987",
                                                    "~ A01:SAME    .TXT    1K  22-Jul-1987",
                                                    "~ A01:SAME    .TXT    2K  22-Jul-1987"));

  store.clear_index();
  catalogue(old_disk, "A01", /*keep_locations=*/false);  // an index file without its companion
  EXPECT_THAT(lines(compare(new_disk)), IsEmpty()) << "by name, size and date alone nothing changed";

  // Where both know the size in bytes, a file that grew within its K is changed.
  store.clear_index();
  MemorySource small;
  small.add_file("", "NOTES.TXT", 1, july_22_1987);
  catalogue(small, "A01");
  MemorySource grown;
  grown.add_file("", "NOTES.TXT", 2, july_22_1987);
  EXPECT_THAT(lines(compare(grown)), ElementsAre("~ A01:NOTES   .TXT    1K  22-Jul-1987"));
  EXPECT_THAT(lines(compare(small)), IsEmpty());
}

// One name in several folders of one disk, catalogued without places: sizes in the order the
// folders are found.
struct MultisetCase {
  std::vector<int> catalogued;
  std::vector<int> scanned;
  std::vector<std::string> expected;  // marker and new size ("~" also the old: "~20>21")
};

TEST_F(DiskChangesTest, EqualNamesOnOneDiskAreAMultiset) {
  const MultisetCase cases[] = {
      {{10, 20}, {20, 10}, {}},                    // moved between folders: nothing changed
      {{10}, {10, 10}, {"+10"}},                   // copied into a second folder
      {{10, 20, 30}, {20}, {"-30", "-10"}},      // the later found first, as listed
      {{10, 20}, {20, 30}, {"~10>30"}},            // the equal pair first, then the rest
      {{10, 20}, {11, 21}, {"~20>21", "~10>11"}},  // folder by folder (the later found first)
      {{10, 20}, {11, 21, 31}, {"~20>31", "~10>21", "+11"}},
  };
  for (const MultisetCase& c : cases) {
    store.clear_index();
    MemorySource old_disk;
    MemorySource new_disk;
    for (std::size_t i = 0; i < std::max(c.catalogued.size(), c.scanned.size()); ++i) {
      std::string folder = "D" + std::to_string(i);
      old_disk.add_folder("", folder);
      new_disk.add_folder("", folder);
      if (i < c.catalogued.size()) old_disk.add_file(folder, "SAME.TXT", static_cast<std::uint32_t>(c.catalogued[i]) * 1024);
      if (i < c.scanned.size()) new_disk.add_file(folder, "SAME.TXT", static_cast<std::uint32_t>(c.scanned[i]) * 1024);
    }
    catalogue(old_disk, "A01", /*keep_locations=*/false);
    DiskChanges changes = compare(new_disk);
    std::vector<std::string> got;
    for (const DiskChange& change : changes.changes) {
      std::string text(1, static_cast<char>(change.kind));
      if (change.previous != nullptr) text += std::to_string(change.previous->size_k) + ">";
      text += std::to_string(change.entry->size_k);
      got.push_back(text);
    }
    EXPECT_EQ(got, c.expected) << ::testing::PrintToString(c.catalogued) << " -> " << ::testing::PrintToString(c.scanned);
  }
}

TEST_F(DiskChangesTest, TheChainIsLeftAsFound) {
  MemorySource disk;
  for (const char* name : {"C.TXT", "A.TXT", "B.TXT"}) disk.add_file("", name, 1);
  (void)compare(disk);
  std::string names;
  for (const FileEntry* e = scanned.first(); e != nullptr; e = e->next) names += e->name()[0];
  EXPECT_EQ(names, "CAB");
}

// Against a counting model on random disks of few names, sizes and dates: an entry stays
// unchanged exactly as often as the smaller of its two multiplicities for (name, size, date),
// every other entry is in one change, and the changes come in name order.
TEST_F(DiskChangesTest, CountsAgreeWithAMultisetModel) {
  std::mt19937 random(1207);
  std::uniform_int_distribution<int> pick(0, 2);
  for (int round = 0; round < 300; ++round) {
    store.clear_index();
    using Item = std::tuple<std::string, int, int>;
    std::map<Item, std::int64_t> old_count;
    std::map<Item, std::int64_t> new_count;
    MemorySource old_disk;
    MemorySource new_disk;
    std::int64_t old_total = 0;
    std::int64_t new_total = 0;
    for (int folder = 0; folder < 4; ++folder) {
      std::string name = "F" + std::to_string(folder);
      old_disk.add_folder("", name);
      new_disk.add_folder("", name);
      for (int file = 0; file < 3; ++file) {
        Item item{std::string(1, static_cast<char>('A' + pick(random))) + ".TXT", pick(random), 3830 + pick(random)};
        if (pick(random) != 0) {
          (void)old_disk.add_file(name, std::get<0>(item), static_cast<std::uint32_t>(std::get<1>(item)) * 1024,
                                  static_cast<std::uint16_t>(std::get<2>(item)));
          ++old_count[item];
          ++old_total;
        }
        if (pick(random) != 0) {
          (void)new_disk.add_file(name, std::get<0>(item), static_cast<std::uint32_t>(std::get<1>(item)) * 1024,
                                  static_cast<std::uint16_t>(std::get<2>(item)));
          ++new_count[item];
          ++new_total;
        }
      }
    }
    // A file can stand twice in one folder here; the scanner takes both, which is enough for counting.
    catalogue(old_disk, "A01", /*keep_locations=*/false);
    DiskChanges changes = compare(new_disk);

    std::int64_t unchanged = 0;
    for (const auto& [item, n] : old_count) {
      auto found = new_count.find(item);
      if (found != new_count.end()) unchanged += std::min(n, found->second);
    }
    ASSERT_EQ(old_total - unchanged, changes.removed + changes.changed) << round;
    ASSERT_EQ(new_total - unchanged, changes.added + changes.changed) << round;
    ASSERT_EQ(static_cast<std::int64_t>(changes.changes.size()), changes.added + changes.removed + changes.changed);
    for (std::size_t i = 1; i < changes.changes.size(); ++i) {
      ASSERT_LE(changes.changes[i - 1].entry->name(), changes.changes[i].entry->name()) << round;
    }
    for (const DiskChange& change : changes.changes) {
      if (change.kind != ChangeKind::changed) continue;
      ASSERT_EQ(change.entry->name(), change.previous->name());
      ASSERT_TRUE(change.entry->size_k != change.previous->size_k || change.entry->date != change.previous->date);
    }
  }
}

}  // namespace
}  // namespace talvor
