// The add ("V") and remove ("W") commands on a session whose disk is an in-memory tree.
#include "menu/catalogue_dialogues.h"
#include "catalogue/directories.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "disk/memory_source.h"
#include "support/store_builders.h"
#include "support/test_console.h"

namespace talvor {
namespace {

using ::testing::ElementsAre;

// The disk is "A:" (INDEX unset) for the length of a test.
class WithoutIndex : public ::testing::Test {
 protected:
  // The variable is saved before it is cleared so TearDown can put it back. When it was unset,
  // nothing is restored and it stays unset.
  void SetUp() override {
    if (const char* index = std::getenv("INDEX")) saved_index_ = index;
    ::unsetenv("INDEX");
  }
  void TearDown() override {
    if (saved_index_) ::setenv("INDEX", saved_index_->c_str(), 1);
  }

 private:
  std::optional<std::string> saved_index_;
};

// A catalogue holding OLD (3 files, described) and ZZZ (1 file), just loaded (saved); a disk of
// two files.
class Commands : public WithoutIndex {
 protected:
  void SetUp() override {
    WithoutIndex::SetUp();
    // Files of 1024 and 2048 bytes show in the dialogue as 1K and 2K, 3K in total.
    disk.add_file("", "NEW1.TXT", 1024);
    disk.add_file("", "NEW2.TXT", 2048);
  }

  // Each call replaces any earlier session, so every case in a loop starts from the same fresh
  // catalogue. The disk member is shared and keeps whatever a test added to it. count_loaded(2, 4)
  // and mark_saved make the store look freshly read, so a test can see a command clear saved().
  test::TestSession& start(const std::string& keys) {
    run.emplace(keys);
    IndexStore& store = run->store();
    run->session().disk = &disk;
    EXPECT_EQ(store.insert_directory(test::make_directory(store, "OLD", "oude beschrijving", 30, 3)), DirectoryInsert::inserted);
    EXPECT_EQ(store.insert_directory(test::make_directory(store, "ZZZ", "", 1, 1)), DirectoryInsert::inserted);
    for (const char* name : {"X1", "X2", "X3"}) store.insert_entry(test::make_entry(store, name, "TXT", "OLD"));
    store.insert_entry(test::make_entry(store, "Z", "TXT", "ZZZ"));
    store.count_loaded(2, 4);
    store.mark_saved();
    return *run;
  }

  MemorySource disk;
  std::optional<test::TestSession> run;
};

TEST(DirectoryCode, FirstThreeCharactersPaddedAndFolded) {
  struct Case {
    const char* typed;
    const char* code;
  };
  const Case cases[] = {{"abcd", "ABC"}, {"a", "A  "}, {"x1b", "X1B"}, {"   ", "   "}, {"\x82z", "\x90Z "}, {"A-b", "A-B"}};
  for (const Case& c : cases) EXPECT_EQ(normalise_directory_code(c.typed), c.code) << c.typed;
}

TEST_F(Commands, AddPassForANewCodeShowsTheWholeDialogue) {
  // The keys in order are the code "ab", RETURN to place the disk, RETURN to remove it, RETURN to
  // take the default J for adding, the description, and "n" for no further directory. The answers
  // echo as "J" and "N", and "ab" is stored as "AB ".
  test::TestSession& t = start("ab\r\r\r\rMijn disk\rn");
  add_directory_command(t.session());
  EXPECT_THAT(t.text(), ElementsAre("Voeg directory toe", "", "Directory? ab", "", "Plaats disk en druk op RETURN", "",
                                    "NEW1    .TXT   1K : NEW2    .TXT   2K", "", "2 files  totaal   3K", "",
                                    "Verwijder disk en druk op RETURN", "", "Toevoegen aan index [J/n] J",
                                    "Beschrijving: Mijn disk", "", "Nog een directory? [J/n] N"));
  EXPECT_EQ(t.keys_left(), 0u);
  DirectoryRecord* added = t.store().find_directory("AB ");
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->description.view(), "Mijn disk");
  EXPECT_EQ(added->total_k, 3);
  EXPECT_EQ(added->file_count, 2);
}

TEST_F(Commands, NetEffectOfOnePass) {
  struct Case {
    const char* what;
    const char* keys;
    std::vector<std::string> codes;
    std::vector<std::string> entries;
    int directory_count;
    int entry_count;
  };
  // An entry key is the name padded to eight, then the extension and the code, listed in order. In
  // "old\rJ\r\rJJN" the J after the code agrees to remove the present OLD, and JJ adds it again
  // and keeps its description. In "old\rNN" refusing the removal leads straight to the last
  // question.
  const std::vector<Case> cases = {
      {"new code, added", "new\r\r\rJnieuw\rN", {"NEW", "OLD", "ZZZ"},
       {"NEW1    TXTNEW", "NEW2    TXTNEW", "X1      TXTOLD", "X2      TXTOLD", "X3      TXTOLD", "Z       TXTZZZ"}, 3, 6},
      {"new code, not added", "new\r\r\rNN", {"OLD", "ZZZ"},
       {"X1      TXTOLD", "X2      TXTOLD", "X3      TXTOLD", "Z       TXTZZZ"}, 2, 4},
      {"present, replaced", "old\rJ\r\rJJN", {"OLD", "ZZZ"}, {"NEW1    TXTOLD", "NEW2    TXTOLD", "Z       TXTZZZ"}, 2, 3},
      {"present, removed and not added", "old\rJ\r\rNN", {"ZZZ"}, {"Z       TXTZZZ"}, 1, 1},
      {"present, kept", "old\rNN", {"OLD", "ZZZ"}, {"X1      TXTOLD", "X2      TXTOLD", "X3      TXTOLD", "Z       TXTZZZ"}, 2, 4},
  };
  for (const Case& c : cases) {
    test::TestSession& t = start(c.keys);
    add_directory_command(t.session());
    EXPECT_EQ(t.keys_left(), 0u) << c.what;
    EXPECT_EQ(test::directory_codes(t.store()), c.codes) << c.what;
    EXPECT_EQ(test::entry_keys(t.store()), c.entries) << c.what;
    EXPECT_EQ(t.store().directory_count(), c.directory_count) << c.what;
    EXPECT_EQ(t.store().entry_count(), c.entry_count) << c.what;
    EXPECT_FALSE(t.store().saved()) << c.what;
    EXPECT_EQ(t.store().entries_in_use(), c.entries.size()) << c.what;  // nothing left over
  }
}

// In the second run the N refuses to keep "oude beschrijving", so a new description is asked for.
// OLD ends with two files because the disk holds two.
TEST_F(Commands, AReplacedDirectoryCarriesItsDescriptionUnlessRefused) {
  test::TestSession& kept = start("old\rJ\r\rJJN");
  add_directory_command(kept.session());
  EXPECT_EQ(kept.store().find_directory("OLD")->description.view(), "oude beschrijving");
  EXPECT_EQ(kept.store().find_directory("OLD")->file_count, 2);

  test::TestSession& retyped = start("old\rJ\r\rJNnieuw\rN");
  add_directory_command(retyped.session());
  EXPECT_EQ(retyped.store().find_directory("OLD")->description.view(), "nieuw");
  std::vector<std::string> screen = retyped.text();
  ASSERT_GE(screen.size(), 10u);
  EXPECT_THAT(std::vector<std::string>(screen.end() - 7, screen.end()),
              ElementsAre("Toevoegen aan index [J/n] J", "Beschrijving: oude beschrijving", "",
                          "Laat beschrijving zo? [J/n] N", "Beschrijving: nieuw", "", "Nog een directory? [J/n] N"));
  EXPECT_THAT(std::vector<std::string>(screen.begin(), screen.begin() + 6),
              ElementsAre("Voeg directory toe", "", "Directory? old", "",
                          "Reeds aanwezige directory, verwijderen? [J/n] J", ""));
}

TEST_F(Commands, AnEmptyCodeIsAskedAgainAndALongOneCut) {
  // Two bare RETURNs ask for the code again, on rows 3 and 4, and "abcd" is cut to "ABC". The
  // remaining keys place and remove the disk, add with J, give an empty description and stop.
  test::TestSession& t = start("\r\rabcd\r\r\rJ\rN");
  add_directory_command(t.session());
  EXPECT_EQ(t.row(3), "Directory?");
  EXPECT_EQ(t.row(4), "Directory?");
  EXPECT_EQ(t.row(5), "Directory? abcd");
  EXPECT_THAT(test::directory_codes(t.store()), ElementsAre("ABC", "OLD", "ZZZ"));
}

TEST_F(Commands, AnEmptyDiskAddsADirectoryWithoutFiles) {
  MemorySource empty_disk;
  // A disk with nothing on it still adds a directory, with zero size and count, and the entry
  // count stays at the four loaded entries.
  test::TestSession& t = start("e\r\r\r\r\rN");
  t.session().disk = &empty_disk;
  add_directory_command(t.session());
  DirectoryRecord* added = t.store().find_directory("E  ");
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->total_k, 0);
  EXPECT_EQ(added->file_count, 0);
  EXPECT_EQ(t.store().directory_count(), 3);
  EXPECT_EQ(t.store().entry_count(), 4);
}

// Both SAME.TXT files are kept, and the one from SUB2, added after SUB1, stands first in the
// store's entry list. The walk runs from first_entry until it reaches the tail marker.
TEST_F(Commands, EqualNamesFromOneDiskStandLaterFirst) {
  disk.add_folder("", "SUB1");
  disk.add_file("SUB1", "SAME.TXT", 5 * 1024);
  disk.add_folder("", "SUB2");
  disk.add_file("SUB2", "SAME.TXT", 7 * 1024);
  test::TestSession& t = start("dup\r\r\r\r\rN");
  add_directory_command(t.session());
  std::vector<int> sizes;
  for (FileEntry* e = t.store().first_entry(); !t.store().is_entry_tail(e); e = e->next) {
    if (e->name().substr(0, 4) == "SAME") sizes.push_back(e->size_k);
  }
  EXPECT_THAT(sizes, ElementsAre(7, 5));
}

// The stray entry has code "QQ " but no directory record. Refusing to add QQ removes that entry as
// well, so the counts return to 2 and 4.
TEST_F(Commands, NotAddingANewCodeAlsoDropsStrayEntriesOfThatCode) {
  test::TestSession& t = start("qq\r\r\rNN");
  t.store().insert_entry(test::make_entry(t.store(), "STRAY", "TXT", "QQ "));
  add_directory_command(t.session());
  EXPECT_THAT(test::entry_keys(t.store()),
              ElementsAre("X1      TXTOLD", "X2      TXTOLD", "X3      TXTOLD", "Z       TXTZZZ"));
  EXPECT_EQ(t.store().directory_count(), 2);
  EXPECT_EQ(t.store().entry_count(), 4);
}

TEST_F(Commands, AnotherDirectoryStartsAFreshPass) {
  // The J after "one" starts a second pass on a cleared screen, so row 1 shows the title again and
  // row 3 the code p2. Both passes read the same two-file disk, so the entry count goes from 4 to
  // 8.
  test::TestSession& t = start("p1\r\r\r\rone\rJp2\r\r\r\rtwo\rN");
  add_directory_command(t.session());
  EXPECT_EQ(t.row(1), "Voeg directory toe");
  EXPECT_EQ(t.row(3), "Directory? p2");
  EXPECT_THAT(test::directory_codes(t.store()), ElementsAre("OLD", "P1 ", "P2 ", "ZZZ"));
  EXPECT_EQ(t.store().entry_count(), 8);
}

TEST_F(Commands, RemoveCommand) {
  struct Case {
    const char* keys;
    const char* message;
    std::vector<std::string> codes;
    int directory_count;
    int entry_count;
    bool saved;
  };
  // An empty code leaves the store saved, while the absent code "qq" still clears saved. "oldie"
  // is cut to "OLD", which removes that directory and its three entries.
  const std::vector<Case> cases = {
      {"\r\r", "Directory is niet verwijderd", {"OLD", "ZZZ"}, 2, 4, true},
      {"qq\r\r", "Directory is niet aanwezig", {"OLD", "ZZZ"}, 2, 4, false},
      {"old\r\r", "Directory is verwijderd", {"ZZZ"}, 1, 1, false},
      {"oldie\r\r", "Directory is verwijderd", {"ZZZ"}, 1, 1, false},
  };
  for (const Case& c : cases) {
    test::TestSession& t = start(c.keys);
    remove_directory_command(t.session());
    // typed is the part of the keys before the first RETURN, the text expected to be echoed after
    // "Directory?".
    std::string typed(c.keys, std::string_view(c.keys).find('\r'));
    EXPECT_THAT(t.text(), ElementsAre("Verwijder directory", "", typed.empty() ? "Directory?" : "Directory? " + typed, "",
                                      c.message, "", "Druk op RETURN"))
        << c.keys;
    EXPECT_EQ(t.keys_left(), 0u);
    EXPECT_EQ(test::directory_codes(t.store()), c.codes) << c.keys;
    EXPECT_EQ(t.store().directory_count(), c.directory_count) << c.keys;
    EXPECT_EQ(t.store().entry_count(), c.entry_count) << c.keys;
    EXPECT_EQ(t.store().saved(), c.saved) << c.keys;
  }
}

}  // namespace
}  // namespace talvor
