// "S", "L" and the start-up load: the echo, the replacing of directories, the counters by the
// loader's arithmetic, saved and the index name.
#include <gtest/gtest.h>

#include "menu/index_dialogues.h"
#include "indexfile/index_test_support.h"
#include "support/test_console.h"

namespace talvor {
namespace {

using Lines = std::vector<std::string>;
using test::fill_worked_example;
using test::make_directory;
using test::make_entry;
using test::store_picture;

// Header line of each hand-built index file. A count line follows it, then directory lines such as
// "A01 57 2 nieuw" and entry lines such as "BRIEF   TXTA01 5 1 2", whose fields reappear in
// store_picture.
const std::string title = "T A L V O R V2.1\r\n";
// The opening rows of every index dialogue: an empty row, then the index-disk pause.
const Lines dialogue_start = {"", "Plaats index disk en druk op RETURN"};

Lines concat(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Merges the bytes as "DEMO.INX" with "S" into the session's store.
void merge_file(test::TestSession& t, const std::string& bytes) {
  test::write_bytes("DEMO.INX", bytes);
  // Keys: Enter for the disk pause, the name, then Enter for the pause after the echo.
  t.type("\rdemo\r\r");
  merge_index_command(t.session());
  EXPECT_EQ(t.keys_left(), 0u);
}

// Each test gets a fresh scratch folder and session.
class MergeIndexCommand : public ::testing::Test {
 protected:
  test::ScratchFolder folder;
  test::TestSession t;
};

// Merging into an empty store gives the same picture as filling the worked example directly, names
// the index and leaves the store unsaved.
TEST_F(MergeIndexCommand, IntoAnEmptyStoreGivesTheFileAndNamesIt) {
  merge_file(t, test::worked_example_bytes);
  EXPECT_EQ(t.text(), concat({dialogue_start, {"Index file? (* voor directory) demo", ""}, test::worked_example_echo,
                              {"", "Druk op RETURN"}}));
  IndexStore expected;
  fill_worked_example(expected);
  EXPECT_EQ(store_picture(t.store()), store_picture(expected));
  EXPECT_EQ(t.session().current_index_name, "DEMO.INX");
  EXPECT_FALSE(t.store().saved());
}

// Merging the same bytes again reports each directory as overwritten and ends with exactly the
// picture of the first merge.
TEST_F(MergeIndexCommand, TheSameFileTwiceReplacesEveryDirectory) {
  merge_file(t, test::worked_example_bytes);
  std::vector<std::string> once = store_picture(t.store());
  t.console().clear();
  merge_file(t, test::worked_example_bytes);
  EXPECT_EQ(t.text(), concat({dialogue_start,
                              {"Index file? (* voor directory) demo", "", "Directory: A01 totaal  57K 2 files",
                               "Tekstverwerking", "Aanwezige informatie overschreven",
                               "Directory: B2  totaal  3K 1 files", "Backup januari",
                               "Aanwezige informatie overschreven", "", "Index file gelezen", "", "Druk op RETURN"}}));
  EXPECT_EQ(store_picture(t.store()), once);
}

TEST_F(MergeIndexCommand, ASharedCodeReplacesThatDirectoryOnly) {
  IndexStore& store = t.store();
  (void)store.insert_directory(make_directory(store, "A01", "oud", 100, 3));
  (void)store.insert_directory(make_directory(store, "C03", "blijft", 7, 1));
  store.insert_entry(make_entry(store, "OUD", "TXT", "A01", 50));
  store.insert_entry(make_entry(store, "ZZZ", "TXT", "A01", 50));
  store.insert_entry(make_entry(store, "EDIT", "EXE", "C03", 7));
  store.count_loaded(2, 3);

  merge_file(t, title + "1\r\nA01 57 2 nieuw\r\nBRIEF   TXTA01 5 1 2\r\nEDIT    EXEA01 52 3 4\r\n");
  // A01's old entries OUD and ZZZ go with it, while C03 and its EDIT stay. The new EDIT of A01
  // sorts before C03's because the code follows the name and extension in the key.
  EXPECT_EQ(store_picture(store), (Lines{"dir A01|57|2|nieuw", "dir C03|7|1|blijft", "BRIEF   TXTA01|5|1|2",
                                         "EDIT    EXEA01|52|3|4", "EDIT    EXEC03|7|0|0",
                                         // 2 + 1 - 1 directories; 3 - 3 (the old file_count) + 2 entries
                                         "counts 2 2"}));
}

// Each case starts at 1 directory and 1 entry. Two entries under count 0 give 1 and 3. One
// directory and two entries give 2 and 3, with the ZZZ entry kept without a directory. Replacing
// Q01 leaves 1 directory and 1 - 9 = -8 entries.
TEST_F(MergeIndexCommand, CountersFollowTheFileNotTheLists) {
  struct Case {
    const char* label;
    std::string bytes;
    Lines picture;
  };
  const Case cases[] = {
      {"count 0 with entry lines", title + "0\r\nB       TXTA01 1 0 0\r\nA       TXTA01 1 0 0\r\n",
       {"dir Q01|9|9|bestaand", "A       TXTA01|1|0|0", "B       TXTA01|1|0|0", "Q       TXTQ01|9|0|0",
        "counts 1 3"}},
      {"entries whose code has no directory line",
       title + "1\r\nA01 1 1 x\r\nA       TXTA01 1 0 0\r\nB       TXTZZZ 2 0 0\r\n",
       {"dir A01|1|1|x", "dir Q01|9|9|bestaand", "A       TXTA01|1|0|0", "B       TXTZZZ|2|0|0",
        "Q       TXTQ01|9|0|0", "counts 2 3"}},
      {"a replaced directory lowers entry_count by its stored file_count",
       title + "1\r\nQ01 1 1 nieuw\r\n",
       {"dir Q01|1|1|nieuw", "counts 1 -8"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    test::TestSession session;
    IndexStore& store = session.store();
    (void)store.insert_directory(make_directory(store, "Q01", "bestaand", 9, 9));
    store.insert_entry(make_entry(store, "Q", "TXT", "Q01", 9));
    store.count_loaded(1, 1);
    merge_file(session, c.bytes);
    EXPECT_EQ(store_picture(store), c.picture);
  }
}

// Entries of the file go in front of equal keys already in the list, in one forward pass.
TEST_F(MergeIndexCommand, InterleavesWithTheListAndPutsEqualKeysInFront) {
  IndexStore& store = t.store();
  store.insert_entry(make_entry(store, "B", "", "A01", 1));
  store.insert_entry(make_entry(store, "D", "", "A01", 1));
  merge_file(t, title + "0\r\nA          A01 2 0 0\r\nB          A01 2 0 0\r\nC          A01 2 0 0\r\n"
                        "E          A01 2 0 0\r\nA          A01 3 0 0\r\n");
  // The size-3 A from the file ends before the size-2 A although it came last. The counts read 0
  // and 5 because the two entries inserted directly were never counted.
  EXPECT_EQ(store_picture(store), (Lines{"A          A01|3|0|0", "A          A01|2|0|0", "B          A01|2|0|0",
                                         "B          A01|1|0|0", "C          A01|2|0|0", "D          A01|1|0|0",
                                         "E          A01|2|0|0", "counts 0 5"}));
}

// Enter at the pause and then an empty name end the command with no closing pause, and the saved
// flag stays set.
TEST_F(MergeIndexCommand, CancelReturnsAtOnceWithoutAPause) {
  fill_worked_example(t.store());
  t.store().mark_saved();
  t.type("\r\r");
  merge_index_command(t.session());
  EXPECT_EQ(t.text(), concat({dialogue_start, {"Index file? (* voor directory)"}}));
  EXPECT_EQ(t.keys_left(), 0u);
  EXPECT_TRUE(t.store().saved());
}

TEST_F(MergeIndexCommand, AFileThatCannotBeReadChangesNothing) {
  struct Case {
    const char* label;
    std::string name;
    std::string bytes;  // written as DEMO.INX when not empty
    std::string message;
  };
  const Case cases[] = {
      {"missing file", "nergens", "", "File niet te benaderen"},
      {"not an index file", "demo", "Beste Jan,\r\nHierbij de brief.\r\n", "Geen geldige index file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Keys: Enter for the disk pause, the name, then Enter for the pause after the message.
    test::TestSession session("\r" + c.name + "\r\r");
    if (!c.bytes.empty()) test::write_bytes("DEMO.INX", c.bytes);
    fill_worked_example(session.store());
    session.store().mark_saved();
    session.session().current_index_name = "VORIGE.INX";
    Lines before = store_picture(session.store());
    merge_index_command(session.session());

    EXPECT_EQ(session.text(), concat({dialogue_start, {"Index file? (* voor directory) " + c.name, "", c.message, "",
                                                       "Druk op RETURN"}}));
    // A failed read leaves the store picture, the saved flag and the index name as they were.
    EXPECT_EQ(store_picture(session.store()), before);
    EXPECT_TRUE(session.store().saved());
    EXPECT_EQ(session.session().current_index_name, "VORIGE.INX");
  }
}

// Loading replaces the whole worked example instead of merging into it, and marks the store saved
// although it was unsaved before.
TEST(LoadIndexCommand, ReplacesTheIndexAndCountsAsSaved) {
  test::ScratchFolder folder;
  test::write_bytes("DEMO.INX", title + "1\r\nZ99 1 1 ander\r\nX       TXTZ99 1 0 0\r\n");
  test::TestSession t("\rdemo\r\r");
  fill_worked_example(t.store());
  test::mark_unsaved(t.store());
  load_index_command(t.session());
  EXPECT_EQ(store_picture(t.store()), (Lines{"dir Z99|1|1|ander", "X       TXTZ99|1|0|0", "counts 1 1"}));
  EXPECT_TRUE(t.store().saved());
  EXPECT_EQ(t.session().current_index_name, "DEMO.INX");
}

// Only a file that loads replaces the index: a cancel, a missing file and a file that is no
// index leave the store, its counters, the saved flag and the index name as they were.
TEST(LoadIndexCommand, KeepsTheIndexWhenNothingIsLoaded) {
  struct Case {
    const char* label;
    std::string keys;
    Lines screen_end;
  };
  const Case cases[] = {
      {"cancelled", "\r\r", {"Index file? (* voor directory)"}},
      {"missing file", "\rnergens\r\r", {"File niet te benaderen", "", "Druk op RETURN"}},
      {"not an index file", "\rbrief\r\r", {"Geen geldige index file", "", "Druk op RETURN"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    test::ScratchFolder folder;
    test::write_bytes("BRIEF.INX", "Beste Jan,\r\nHierbij de brief.\r\n");
    test::TestSession t(c.keys);
    fill_worked_example(t.store());
    test::mark_unsaved(t.store());
    t.session().current_index_name = "VORIGE.INX";
    Lines before = store_picture(t.store());
    load_index_command(t.session());
    EXPECT_EQ(store_picture(t.store()), before);
    EXPECT_FALSE(t.store().saved());
    EXPECT_EQ(t.session().current_index_name, "VORIGE.INX");
    Lines text = t.text();
    ASSERT_GE(text.size(), c.screen_end.size());
    // Only the last rows are compared, since the rows before them are the same dialogue in every
    // case.
    EXPECT_EQ(Lines(text.end() - static_cast<long>(c.screen_end.size()), text.end()), c.screen_end);
    EXPECT_EQ(t.keys_left(), 0u);
  }
}

TEST(LoadFromCommandLine, LoadsTheNormalisedNameWithItsEchoAndCountsAsSaved) {
  test::ScratchFolder folder;
  test::write_bytes("demo.inx", test::worked_example_bytes);  // found without regard to case
  test::TestSession t("\r");
  t.session().first_argument = "demo";
  load_from_command_line(t.session());
  // No disk pause or name prompt appears: the echo is the first thing on the screen, and only the
  // closing Enter is typed.
  EXPECT_EQ(t.text(), concat({test::worked_example_echo, {"", "Druk op RETURN"}}));
  EXPECT_EQ(t.session().current_index_name, "DEMO.INX");
  // The counters come from the loaded file: 2 directories and 3 entries.
  EXPECT_EQ(t.store().directory_count(), 2);
  EXPECT_EQ(t.store().entry_count(), 3);
  EXPECT_TRUE(t.store().saved());
}

TEST(LoadFromCommandLine, ReportsAFileThatCannotBeRead) {
  struct Case {
    std::string argument;
    std::string message;
  };
  const Case cases[] = {{"nergens", "File niet te benaderen"}, {"brief", "Geen geldige index file"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    test::ScratchFolder folder;
    test::write_bytes("BRIEF.INX", "Beste Jan,\r\nHierbij de brief.\r\n");
    test::TestSession t("\r");
    t.session().first_argument = c.argument;
    load_from_command_line(t.session());
    EXPECT_EQ(t.text(), (Lines{"", c.message, "", "Druk op RETURN"}));
    // The index name keeps its start value of a single blank, and the store stays empty with
    // counts 0 0.
    EXPECT_EQ(t.session().current_index_name, " ");
    EXPECT_EQ(store_picture(t.store()), Lines{"counts 0 0"});
    EXPECT_TRUE(t.store().saved());
  }
}

// With no first_argument, nothing is shown and the index name stays unchanged.
TEST(LoadFromCommandLine, WithoutAnArgumentDoesNothing) {
  test::TestSession t;
  load_from_command_line(t.session());
  EXPECT_TRUE(t.text().empty());
  EXPECT_EQ(t.session().current_index_name, " ");
}

}  // namespace
}  // namespace talvor
