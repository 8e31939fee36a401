// The companion file beside an index file: saved with it, attached to the entries when the index
// file is read, dropped line by line where the index file no longer holds the entry, and as a
// whole (with one line saying so) where it is damaged; the index file stays what it was.
#include "indexfile/companion_load.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <sstream>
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
    if (name == "BRIEF") store.set_detail(e, 4100, letters, "Brief aan Jan.txt", {1989, 3, 14, 10, 22, 4});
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

// Saves an index file of one disk A01 (another than the worked example's) whose one file,
// LEESMIJ.TXT, has a place: \DOC\Lees mij.txt.
void save_new_disk_a01(const std::string& name) {
  IndexStore store;
  (void)store.insert_directory(test::make_directory(store, "A01", "Nieuw", 1, 1));
  FileEntry* entry = test::make_entry(store, "LEESMIJ", "TXT", "A01", 1, 98, 17);
  store.set_detail(entry, 10, store.details().add_folder(EntryDetails::root_folder, "DOC"), "Lees mij.txt", {});
  store.insert_entry(entry);
  store.count_loaded(1, 1);
  ASSERT_EQ(save_index_file(store, name, SaveMode::replace), 0);
}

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
  EXPECT_EQ(brief.modified, (WallClock{1989, 3, 14, 10, 22, 4}));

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

// A line goes with an entry of its day only: an index file older than its companion (a save cut
// off between the two files, a copy put back) may hold a file of the same name and size from
// another day, which must not get the newer file's place. The day is the one a scan writes:
// before 1980 the first day an index line can hold, after 2107 the last.
TEST(CompanionFile, ALineGoesOnlyWithAFileOfItsDay) {
  struct Case {
    const char* label;
    std::uint8_t date_low, date_high;  // the index line's date
    WallClock modified;                // the companion line's time
    bool kept;
  };
  const Case cases[] = {
      {"the same day", 110, 18, {1989, 3, 14, 23, 59, 59}, true},
      {"another day", 110, 18, {1989, 3, 15, 0, 0, 0}, false},
      {"another year", 110, 18, {2023, 3, 14, 10, 0, 0}, false},
      {"a time not known", 110, 18, {}, true},
      {"a date not known", 0, 0, {2023, 1, 1, 8, 0, 0}, true},
      {"before 1980", 33, 0, {1975, 6, 1, 12, 0, 0}, true},
      {"after 2107", 159, 255, {2200, 1, 1, 0, 0, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchFolder folder;
    IndexStore store;
    (void)store.insert_directory(test::make_directory(store, "A01", "Nieuw", 1, 1));
    FileEntry* entry = test::make_entry(store, "LEESMIJ", "TXT", "A01", 1, c.date_low, c.date_high);
    store.set_detail(entry, 10, EntryDetails::root_folder, "Lees mij.txt", c.modified);
    store.insert_entry(entry);
    store.count_loaded(1, 1);
    ASSERT_EQ(save_index_file(store, "DISKS.INX", SaveMode::replace), 0);
    IndexStore loaded;
    CompanionProblems problems;
    ASSERT_EQ(load(loaded, "DISKS.INX", problems), IndexReadResult::read);
    EXPECT_EQ(loaded.detail(loaded.first_entry()).known, c.kept);
    EXPECT_TRUE(problems.lines.empty()) << "a dropped line is no damage";
  }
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
  // A FIFO in its place is no companion, and is not waited for (nobody writes into it).
  ASSERT_EQ(std::remove("DISKS.INL"), 0);
  ASSERT_EQ(::mkfifo("DISKS.INL", 0600), 0);
  IndexStore loaded;
  CompanionProblems problems;
  ASSERT_EQ(load(loaded, "DISKS.INX", problems), IndexReadResult::read);
  EXPECT_EQ(test::store_picture(loaded), test::store_picture(store));
  EXPECT_EQ(problems.lines, (std::vector<std::string>{
                                "DISKS.INL is beschadigd (niet te lezen): paden en lange namen niet geladen"}));
}

// "S" of a second file: its directory replaces the first's, and the new disk's places come with
// its entries; the first file's other entries keep theirs. A save drops the removed lines.
TEST(CompanionFile, MergingCarriesPlacesAndAReplacedDiskGetsTheNewOnes) {
  ScratchFolder folder;
  IndexStore first;
  fill_with_places(first);
  ASSERT_EQ(save_index_file(first, "ONE.INX", SaveMode::replace), 0);
  save_new_disk_a01("TWO.INX");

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

// What a save that is stopped once its companion is in place (as a signal or a full disk
// stops the index file's save) compares the companion with.
std::string companion_in_place;
bool stop_once_companion_written() { return read_bytes("DISKS.INL") == companion_in_place; }

// A save whose index file fails after its companion was written leaves the pair as it was: the
// old companion put back, or none where there was none.
TEST(CompanionFile, AFailedSaveLeavesTheIndexFileAndItsCompanionAsTheyWere) {
  ScratchFolder folder;
  IndexStore with_places;
  fill_with_places(with_places);
  ASSERT_EQ(save_index_file(with_places, "DISKS.INX", SaveMode::replace), 0);
  const std::string index = read_bytes("DISKS.INX"), companion = read_bytes("DISKS.INL");
  IndexStore other;
  fill_with_places(other);
  ASSERT_TRUE(other.remove_directory(other.first_directory()->code.view()));  // another index and companion
  companion_in_place = render_companion(other);
  ASSERT_NE(companion_in_place, companion);
  SavedFile failed = SavedFile::companion;
  EXPECT_EQ(save_index_file(other, "DISKS.INX", SaveMode::replace, stop_once_companion_written, &failed), EINTR);
  EXPECT_EQ(failed, SavedFile::index);
  EXPECT_EQ(read_bytes("DISKS.INX"), index);
  EXPECT_EQ(read_bytes("DISKS.INL"), companion);

  // An index file that had no companion has none after the failure either.
  std::filesystem::remove("DISKS.INL");
  companion_in_place = companion;
  EXPECT_EQ(save_index_file(with_places, "DISKS.INX", SaveMode::replace, stop_once_companion_written), EINTR);
  EXPECT_EQ(read_bytes("DISKS.INX"), index);
  EXPECT_FALSE(std::filesystem::exists("DISKS.INL"));
}

// An index file reached through a symbolic link has its companion beside the file the link
// leads to, for reading and for writing: one companion, not a second beside the link.
TEST(CompanionFile, BesideTheFileASymbolicLinkLeadsTo) {
  ScratchFolder folder;
  std::filesystem::create_directories("data");
  std::filesystem::create_directories("home");
  IndexStore with_places;
  fill_with_places(with_places);
  ASSERT_EQ(save_index_file(with_places, "data/CAT.INX", SaveMode::replace), 0);
  std::filesystem::create_symlink("../data/CAT.INX", "home/DISKS.INX");
  IndexStore loaded;
  CompanionProblems problems;
  ASSERT_EQ(load(loaded, "home/DISKS.INX", problems), IndexReadResult::read);
  EXPECT_EQ(places(loaded), example_places);
  const std::string companion = read_bytes("data/CAT.INL");
  std::filesystem::remove("data/CAT.INL");
  ASSERT_EQ(save_index_file(loaded, "home/DISKS.INX", SaveMode::replace), 0);
  EXPECT_EQ(read_bytes("data/CAT.INL"), companion);
  EXPECT_FALSE(std::filesystem::exists("home/DISKS.INL"));
  EXPECT_TRUE(std::filesystem::is_symlink("home/DISKS.INX"));

  // Where an earlier version kept it, beside the link, it is used while none stands beside the file.
  std::filesystem::rename("data/CAT.INL", "home/DISKS.INL");
  IndexStore again;
  ASSERT_EQ(load(again, "home/DISKS.INX", problems), IndexReadResult::read);
  EXPECT_EQ(places(again), example_places);
}

// The rescue file and its companion go together: where a name's companion cannot be written
// (here a folder stands in its place), the next name; where no name of the current folder
// takes both, HOME; where no folder does, the index file alone, and that is told.
TEST(CompanionFile, TheRescueFileGoesWithItsCompanionOrSaysItCouldNot) {
  ScratchFolder folder;
  IndexStore with_places;
  fill_with_places(with_places);
  const std::string cwd = std::filesystem::current_path().string();
  auto block_every_companion = [](const std::string& at) {
    std::filesystem::create_directories(at + "/RESCUE.INL");
    for (int n = 1; n <= 99; ++n) std::filesystem::create_directories(at + "/RESCUE" + std::to_string(n) + ".INL");
  };
  std::filesystem::create_directories("here/RESCUE.INL");
  std::filesystem::create_directories("home");
  std::filesystem::current_path("here");
  bool companion_written = false;
  const std::string next_name = write_rescue_file(with_places, cwd + "/home", &companion_written);
  EXPECT_EQ(next_name, cwd + "/here/RESCUE1.INX");
  EXPECT_TRUE(companion_written);
  EXPECT_FALSE(std::filesystem::exists("RESCUE.INX"));  // taken back
  IndexStore loaded;
  CompanionProblems problems;
  ASSERT_EQ(load(loaded, next_name, problems), IndexReadResult::read);
  EXPECT_EQ(places(loaded), example_places);

  std::filesystem::remove(next_name);
  std::filesystem::remove(cwd + "/here/RESCUE1.INL");
  block_every_companion(cwd + "/here");
  EXPECT_EQ(write_rescue_file(with_places, cwd + "/home", &companion_written), cwd + "/home/RESCUE.INX");
  EXPECT_TRUE(companion_written);

  std::filesystem::remove(cwd + "/home/RESCUE.INX");
  std::filesystem::remove(cwd + "/home/RESCUE.INL");
  block_every_companion(cwd + "/home");
  const std::string alone = write_rescue_file(with_places, cwd + "/home", &companion_written);
  EXPECT_EQ(alone, cwd + "/here/RESCUE.INX");
  EXPECT_FALSE(companion_written);
  std::filesystem::current_path(cwd);
}

// A large companion is read in parts side by side while the index file is read. Whatever the
// file holds and wherever the parts begin, what is attached and what is told of damage is what
// reading it in one go gives.
TEST(CompanionFile, ReadInPartsAsInOneGo) {
  ScratchFolder folder;
  // The file: a few folders, then lines of every kind a writer gives, some keys twice (two
  // files of one 8.3 name in different folders), names long and short, escaped and beyond ASCII.
  std::string folders;
  for (std::uint32_t f = 0; f < 5; ++f) append_companion_folder(folders, f / 2, "map " + std::to_string(f));
  std::string lines;
  struct Planned {
    EntryKey key;
    std::uint64_t bytes;
  };
  std::vector<Planned> planned;
  for (int i = 0; i < 300; ++i) {
    char name[9];
    std::snprintf(name, sizeof name, "F%07d", i / 2 * 2);  // pairs of equal keys
    const EntryKey key = test::make_key(name, "TXT", "A01");
    const std::uint64_t bytes = static_cast<std::uint64_t>(i % 7 == 0 ? 123456789012345ull : 1000 + i * 977);
    std::string long_name = "naam " + std::to_string(i);
    if (i % 11 == 0) long_name += " Italië";
    if (i % 13 == 0) long_name += " 100%\tvol";
    if (i == 150) long_name += std::string(3000, 'x');
    const WallClock when = i % 5 == 0 ? WallClock{} : WallClock{2019, 7, static_cast<std::uint8_t>(1 + i % 28), 10, 22, 4};
    append_companion_line(lines, key, bytes, when, static_cast<std::uint32_t>(i % 6), long_name);
    planned.push_back({key, bytes});
  }
  const std::string good = companion_header_line(5, 300) + folders + lines;
  const std::size_t entries_start = good.find("F0000000");
  const std::size_t middle = good.find('\n', good.size() / 2) + 1;
  const std::string variants[] = {
      good,
      good.substr(0, good.size() - 4),                              // cut in the last line
      good.substr(0, middle),                                       // cut between lines
      good + good.substr(entries_start, 200),                       // more lines, the last cut
      good.substr(0, middle) + "onzin\n" + good.substr(middle),     // a line that does not parse
      good.substr(0, middle) + "F\xC3\x28" + good.substr(middle + 3),  // not UTF-8
      good.substr(0, entries_start) + "x" + good.substr(entries_start),  // the first line
      good.substr(0, good.size() - 2) + "%4\n",                     // the last line
      companion_header_line(5, 300) + folders,                      // no entry lines
      companion_header_line(5, 0) + folders,                        // none announced either
      "TALVOR INL 1\t5\t300\n" + folders.substr(0, 10),             // cut in the folders
  };
  // The entries: most lines' own, some missing, one whose size no longer fits its line.
  auto grow_chain = [&planned](IndexStore& store, FileEntry*& first, const std::function<void(FileEntry** link)>& added) {
    first = nullptr;
    FileEntry** link = &first;
    for (std::size_t i = 0; i < planned.size(); ++i) {
      if (i % 17 == 3) continue;  // an entry another program removed
      FileEntry* entry = store.new_entry();
      entry->key = planned[i].key;
      entry->size_k = size_k_of(planned[i].bytes) + (i == 40 ? 1 : 0);
      *link = entry;
      link = &entry->next;
      if (added) added(link);
    }
    *link = nullptr;
  };
  auto chain = [&grow_chain](IndexStore& store) {
    FileEntry* first = nullptr;
    grow_chain(store, first, {});
    return first;
  };
  // In parts, attached as the index file's reader does: what is ready, every so many entries
  // while the chain grows (0: only once it is whole), then the rest.
  auto attach_while_read = [&grow_chain](IndexStore& store, FileEntry*& first, const CompanionReading& how,
                                         std::size_t every) {
    CompanionAhead ahead("DISKS.INX", how);
    std::size_t made = 0;
    grow_chain(store, first, [&](FileEntry** link) {
      if (every != 0 && ++made % every == 0) ahead.attach_ready(store, &first, link);
    });
    return ahead.attach(store, first);
  };
  // A filter as a search by name gives: names with a "1" in them.
  std::vector<bool> passed_over;
  CompanionFilter with_one{nullptr, [](const void*, std::string_view name) { return name.find('1') != name.npos; },
                           &passed_over};
  auto picture = [&passed_over](const IndexStore& store, FileEntry* first, const CompanionLoad& load) {
    std::string out = load.problem + " / " + std::to_string(load.attached) + "\n";
    std::size_t cursor = 0;
    for (FileEntry* e = first; e != nullptr; e = e->next) {
      const std::size_t slot = store.detail_slot(e, cursor);
      const EntryDetails::View view = store.details().get(slot);
      if (!view.known) {
        out += slot < passed_over.size() && passed_over[slot] ? "passed over\n" : "-\n";
        continue;
      }
      store.details().append_location(out, view);
      out += " " + std::to_string(view.bytes) + " " + std::to_string(view.modified.year) + "-" +
             std::to_string(view.modified.day) + "\n";
    }
    return out;
  };
  // In one go, and in parts: with the sizes as they stand, and with sizes so small that every
  // part reads again and again, a line outgrows its buffer, chunks fill and wait for room; with
  // one part or several for each reader (the threads and the attaching).
  auto reading = [](const CompanionFilter& filter, unsigned threads, bool small, unsigned per_reader = 8) {
    CompanionReading how;
    how.filter = filter;
    how.threads = threads;
    how.parts_per_reader = per_reader;
    how.parts_from_bytes = threads == 0 ? UINT64_MAX : 0;
    if (small) how.sizes = {64, 3, 16, 2};
    return how;
  };
  const CompanionReading one_go = reading({}, 0, false);
  for (std::size_t v = 0; v < std::size(variants); ++v) {
    SCOPED_TRACE("variant " + std::to_string(v));
    write_bytes("DISKS.INL", variants[v]);
    IndexStore one_go_store;
    FileEntry* one_go_first = chain(one_go_store);
    const CompanionLoad one_go_load = attach_companion(one_go_store, one_go_first, "DISKS.INX", one_go);
    const std::string expected = picture(one_go_store, one_go_first, one_go_load);
    const char* told[] = {"",
                          "afgebroken",
                          "afgebroken",
                          "meer regels dan aangekondigd",
                          "te weinig velden in regel ",
                          "geen geldige UTF-8 in regel ",
                          "ongeldige sleutel in regel 7",
                          "ongeldige naam in regel 306",
                          "afgebroken",
                          "",
                          "afgebroken"};
    EXPECT_EQ(one_go_load.problem.substr(0, std::string_view(told[v]).size()), told[v]);
    if (v == 0) {
      EXPECT_GT(one_go_load.attached, 250u);
    }
    for (unsigned threads = 1; threads <= 12; ++threads) {
      for (bool small : {false, true}) {
        for (unsigned per_reader : {1u, 3u, 8u}) {
          for (std::size_t every : {0u, 1u, 7u, 100u}) {
            IndexStore store;
            FileEntry* first = nullptr;
            const CompanionLoad in_parts =
                attach_while_read(store, first, reading({}, threads, small, per_reader), every);
            EXPECT_EQ(picture(store, first, in_parts), expected)
                << threads << " threads, " << per_reader << " parts a reader" << (small ? ", small" : "")
                << ", attached every " << every;
          }
        }
      }
    }

    // Filtered, every line still takes its entry: the ones left out are noted, the rest keep
    // their details; in parts as in one go.
    passed_over.assign(1000, true);  // what a search noted before is cleared first
    IndexStore filtered_store;
    FileEntry* filtered_first = chain(filtered_store);
    const CompanionLoad filtered =
        attach_companion(filtered_store, filtered_first, "DISKS.INX", reading(with_one, 0, false));
    const std::string filtered_picture = picture(filtered_store, filtered_first, filtered);
    if (v == 0) {
      EXPECT_NE(filtered_picture.find("passed over"), std::string::npos);
      EXPECT_NE(filtered_picture.find("\\naam 1 "), std::string::npos) << filtered_picture;
      EXPECT_EQ(filtered_picture.find("naam 2 "), std::string::npos);
      // What is kept is what an unfiltered reading gives those entries.
      std::istringstream all(expected), some(filtered_picture);
      std::string a, b;
      std::getline(all, a);  // the verdict and count
      std::getline(some, b);
      while (std::getline(all, a) && std::getline(some, b)) {
        if (b == "passed over") {
          EXPECT_NE(a, "-") << "an entry passed over had its line";
        } else {
          EXPECT_EQ(a, b);
        }
      }
    } else if (!filtered.problem.empty()) {
      EXPECT_EQ(filtered_picture.find("passed over"), std::string::npos) << "a damaged file notes nothing";
    }
    for (unsigned threads : {1u, 2u, 3u, 5u}) {
      for (bool small : {false, true}) {
        for (unsigned per_reader : {1u, 8u}) {
          for (std::size_t every : {0u, 1u, 7u}) {
            passed_over.assign(1000, true);
            IndexStore store;
            FileEntry* first = nullptr;
            const CompanionLoad in_parts =
                attach_while_read(store, first, reading(with_one, threads, small, per_reader), every);
            EXPECT_EQ(picture(store, first, in_parts), filtered_picture)
                << threads << " threads, " << per_reader << " parts a reader, filtered, attached every " << every;
          }
        }
      }
    }
  }
}

// A search by long name reads only the lines it wants: an entry whose line it leaves out is not
// handed out, an entry without a line is (its 8.3 name then stands in), and what one file's
// lines left out says nothing of the entries a later file brings.
TEST(CompanionFile, ASearchByNameKeepsOnlyTheLinesItWants) {
  ScratchFolder folder;
  IndexStore first;
  fill_with_places(first);
  ASSERT_EQ(save_index_file(first, "ONE.INX", SaveMode::replace), 0);
  // A second file replaces disk A01 by one whose file has a place; a third, without a
  // companion, adds a disk of its own.
  save_new_disk_a01("TWO.INX");
  IndexStore third;
  (void)third.insert_directory(test::make_directory(third, "C3", "Zonder plaatsen", 2, 2));
  third.insert_entry(test::make_entry(third, "EDIT", "EXE", "C3", 1, 98, 17));
  third.insert_entry(test::make_entry(third, "ZZZ", "TXT", "C3", 1, 98, 17));
  third.count_loaded(1, 2);
  ASSERT_EQ(save_index_file(third, "THREE.INX", SaveMode::replace), 0);

  auto keys = [](const StreamedIndex& index) {
    std::vector<std::string> out;
    for (const FileEntry& entry : index.entries) {
      out.push_back(std::string(entry.key.data(), key_width) + " " + std::string(index.place(entry).long_name));
    }
    return out;
  };
  const std::string wanted = "e";  // names with a small e: "Brief aan Jan.txt", "edit.exe", "Lees mij.txt"
  CompanionFilter with_e{&wanted, [](const void* context, std::string_view name) {
                           return name.find(*static_cast<const std::string*>(context)) != name.npos;
                         }};
  const StreamedIndex one = read_wanted_entries({"ONE.INX"}, {}, CompanionUse::attach, nullptr, with_e);
  EXPECT_EQ(keys(one), (std::vector<std::string>{"BRIEF   TXTA01 Brief aan Jan.txt", "EDIT    EXEA01 edit.exe",
                                                 "NOTES   DOCB2  "}));
  const std::string jan = "Jan";
  CompanionFilter with_jan{&jan, with_e.keep};
  EXPECT_EQ(keys(read_wanted_entries({"ONE.INX"}, {}, CompanionUse::attach, nullptr, with_jan)),
            (std::vector<std::string>{"BRIEF   TXTA01 Brief aan Jan.txt", "NOTES   DOCB2  "}))
      << "edit.exe is left out; NOTES.DOC has no line";
  const std::string nothing = "~";
  CompanionFilter with_nothing{&nothing, with_e.keep};
  EXPECT_EQ(keys(read_wanted_entries({"ONE.INX", "TWO.INX", "THREE.INX"}, {}, CompanionUse::attach, nullptr,
                                     with_nothing)),
            (std::vector<std::string>{"EDIT    EXEC3  ", "NOTES   DOCB2  ", "ZZZ     TXTC3  "}))
      << "the third file's entries, in the records the replaced disk gave back, have no line";
}

}  // namespace
}  // namespace talvor
