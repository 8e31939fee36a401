// The companion file beside an index file: saved with it, attached to the entries when the index
// file is read, dropped line by line where the index file no longer holds the entry, and as a
// whole (with one line saying so) where it is damaged; the index file stays what it was.
#include "indexfile/companion_load.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/textfile.h"
#include "indexfile/companion_format.h"
#include "indexfile/index_save.h"
#include "indexfile/index_stream.h"
#include "indexfile/rescue.h"
#include "index_test_support.h"

namespace talvor {
namespace {

using test::fill_worked_example;
using test::read_bytes;
using test::ScratchFolder;
using test::write_bytes;

class CompanionProblems final : public LoadSink {
 public:
  void companion_damaged(const std::string& line) override { lines.push_back(line); }
  std::vector<std::string> lines;
};

// The worked example with the places a scan would have given its entries.
void fill_with_places(IndexStore& store) {
  fill_worked_example(store);
  EntryDetails& details = store.details();
  const auto letters = details.add_folder(EntryDetails::root_folder, "Brieven 2019");
  const auto tools = details.add_folder(EntryDetails::root_folder, "TOOLS");
  for (FileEntry* e = store.first_entry(); !store.is_entry_tail(e); e = e->next) {
    const std::string name(e->name().substr(0, e->name().find(' ')));
    if (name == "BRIEF") store.set_detail(e, 4100, letters, "Brief aan Jan.txt", {2019, 7, 14, 10, 22, 4});
    if (name == "EDIT") store.set_detail(e, 52 * 1024, tools, "edit.exe", {});
    // NOTES has no place: an entry of an old index file.
  }
}

// Every entry as "NAME    EXTCOD place bytes" where a place is known, else its key alone.
std::vector<std::string> places(const IndexStore& store) {
  std::vector<std::string> result;
  for (const FileEntry* e = store.first_entry(); !store.is_entry_tail(e); e = e->next) {
    std::string line(e->key.data(), key_width);
    const EntryDetails::View view = store.detail(e);
    if (view.known) {
      line += " ";
      store.details().append_location(line, view);
      line += " " + std::to_string(view.bytes);
    }
    result.push_back(line);
  }
  return result;
}

const std::vector<std::string> example_places = {"BRIEF   TXTA01 \\Brieven 2019\\Brief aan Jan.txt 4100",
                                                 "EDIT    EXEA01 \\TOOLS\\edit.exe 53248", "NOTES   DOCB2 "};

IndexReadResult load(IndexStore& store, const std::string& name, LoadSink& sink, IndexMerge how = IndexMerge::add) {
  TextFile file;
  EXPECT_EQ(open_path_for_reading(file, name), 0);
  return load_index_file(store, file, sink, how);
}

TEST(CompanionFile, SavedBesideTheIndexFileAndReadBackWithIt) {
  ScratchFolder folder;
  IndexStore with_places;
  fill_with_places(with_places);
  IndexStore without;
  fill_worked_example(without);
  ASSERT_EQ(save_index_file(with_places, "DISKS.INX", SaveMode::replace), 0);
  ASSERT_EQ(save_index_file(without, "OLD.INX", SaveMode::replace), 0);
  EXPECT_EQ(read_bytes("DISKS.INX"), test::worked_example_bytes) << "the index file holds nothing of the places";
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"DISKS.INL", "DISKS.INX", "OLD.INX"}))
      << "a store without places writes no companion";

  IndexStore loaded;
  CompanionProblems problems;
  ASSERT_EQ(load(loaded, "DISKS.INX", problems), IndexReadResult::read);
  EXPECT_EQ(places(loaded), example_places);
  EXPECT_TRUE(problems.lines.empty());
  const EntryDetails::View brief = loaded.detail(loaded.first_entry());
  EXPECT_EQ(brief.modified, (WallClock{2019, 7, 14, 10, 22, 4}));

  // Read again by the shell's streamed search, which keeps only what it wants.
  StreamedIndex streamed = read_wanted_entries({"DISKS.INX"}, {}, CompanionUse::attach);
  ASSERT_EQ(streamed.result, StreamResult::read);
  ASSERT_EQ(streamed.entries.size(), 3u);
  EXPECT_EQ(streamed.detail(streamed.entries[1]).long_name, "edit.exe");
  EXPECT_FALSE(read_wanted_entries({"DISKS.INX"}, {}).detail(streamed.entries[1]).known) << "not asked for";
}

// Another program changed the index file: lines whose entry is gone, or whose size no longer
// fits, are dropped; the rest still find their entries.
TEST(CompanionFile, LinesWithoutTheirEntryAreDropped) {
  ScratchFolder folder;
  IndexStore store;
  fill_with_places(store);
  ASSERT_EQ(save_index_file(store, "DISKS.INX", SaveMode::replace), 0);
  const std::string edited = "T A L V O R V2.1\r\n2\r\nA01 57 2 Tekstverwerking\r\nB2  3 1 Backup januari\r\n"
                             "BRIEF   TXTA01 6 110 18\r\n"  // grew: no longer the file the line describes
                             "EDIT    EXEA01 52 98 17\r\n"
                             "NOTES   DOCB2  3 52 18\r\n";
  write_bytes("DISKS.INX", edited);
  IndexStore loaded;
  CompanionProblems problems;
  ASSERT_EQ(load(loaded, "DISKS.INX", problems), IndexReadResult::read);
  EXPECT_EQ(places(loaded), (std::vector<std::string>{"BRIEF   TXTA01", example_places[1], example_places[2]}));
  EXPECT_TRUE(problems.lines.empty()) << "a dropped line is no damage";
}

// Damage of every kind costs the places of that file, never its catalogue, and is told once.
TEST(CompanionFile, ADamagedCompanionCostsItsPlacesOnly) {
  ScratchFolder folder;
  IndexStore store;
  fill_with_places(store);
  ASSERT_EQ(save_index_file(store, "DISKS.INX", SaveMode::replace), 0);
  const std::string good = read_bytes("DISKS.INL");
  const std::string damaged[] = {
      good.substr(0, good.size() - 5),                       // cut short
      "TALVOR INL 1\t2\t3\n" + good.substr(good.find('\n') + 1),  // counts a line it lacks
      "T A L V O R V2.1\r\n" + good,                         // another file's header
      good.substr(0, good.size() - 3) + "\xC3\x28\n",         // not UTF-8
      good + "extra\tline\n",                                // more lines than announced
  };
  for (const std::string& bytes : damaged) {
    write_bytes("DISKS.INL", bytes);
    IndexStore loaded;
    CompanionProblems problems;
    ASSERT_EQ(load(loaded, "DISKS.INX", problems), IndexReadResult::read);
    EXPECT_EQ(test::store_picture(loaded), test::store_picture(store)) << "the catalogue is whole";
    EXPECT_EQ(places(loaded), (std::vector<std::string>{"BRIEF   TXTA01", "EDIT    EXEA01", "NOTES   DOCB2 "}));
    ASSERT_EQ(problems.lines.size(), 1u);
    EXPECT_EQ(problems.lines[0].rfind("DISKS.INL is beschadigd (", 0), 0u) << problems.lines[0];
  }
}

// "S" of a second file: its directory replaces the first's, and the new disk's places come with
// its entries; the first file's other entries keep theirs. A save drops the removed lines.
TEST(CompanionFile, MergingCarriesPlacesAndAReplacedDiskGetsTheNewOnes) {
  ScratchFolder folder;
  IndexStore first;
  fill_with_places(first);
  ASSERT_EQ(save_index_file(first, "ONE.INX", SaveMode::replace), 0);
  IndexStore second;
  (void)second.insert_directory(test::make_directory(second, "A01", "Nieuw", 1, 1));
  FileEntry* entry = test::make_entry(second, "LEESMIJ", "TXT", "A01", 1, 98, 17);
  second.set_detail(entry, 10, second.details().add_folder(EntryDetails::root_folder, "DOC"), "Lees mij.txt", {});
  second.insert_entry(entry);
  second.count_loaded(1, 1);
  ASSERT_EQ(save_index_file(second, "TWO.INX", SaveMode::replace), 0);

  IndexStore merged;
  CompanionProblems problems;
  ASSERT_EQ(load(merged, "ONE.INX", problems), IndexReadResult::read);
  ASSERT_EQ(load(merged, "TWO.INX", problems), IndexReadResult::read);
  EXPECT_EQ(places(merged), (std::vector<std::string>{"LEESMIJ TXTA01 \\DOC\\Lees mij.txt 10", "NOTES   DOCB2 "}));

  ASSERT_EQ(save_index_file(merged, "BOTH.INX", SaveMode::replace), 0);
  CompanionReader reader(read_bytes("BOTH.INL"));
  EXPECT_EQ(reader.expected_lines(), 1u) << "the replaced disk's lines are gone";

  // "L" replaces the whole catalogue, places included.
  ASSERT_EQ(load(merged, "ONE.INX", problems, IndexMerge::replace), IndexReadResult::read);
  EXPECT_EQ(places(merged), example_places);
}

// A companion that stayed from before is rewritten even by a store that knows no places, so it
// cannot describe entries it no longer matches; the rescue file gets one too.
TEST(CompanionFile, AStaleCompanionIsReplacedAndTheRescueFileHasOne) {
  ScratchFolder folder;
  IndexStore with_places;
  fill_with_places(with_places);
  ASSERT_EQ(save_index_file(with_places, "DISKS.INX", SaveMode::replace), 0);
  IndexStore without;
  fill_worked_example(without);
  ASSERT_EQ(save_index_file(without, "DISKS.INX", SaveMode::replace), 0);
  EXPECT_EQ(read_bytes("DISKS.INL"), companion_header_line(0, 0));

  const std::string rescue = write_rescue_file(with_places, "");
  ASSERT_FALSE(rescue.empty());
  IndexStore loaded;
  CompanionProblems problems;
  ASSERT_EQ(load(loaded, rescue, problems), IndexReadResult::read);
  EXPECT_EQ(places(loaded), example_places);
}

}  // namespace
}  // namespace talvor
