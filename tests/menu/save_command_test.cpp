// "B": the dialogue, the overwrite question, and a failed write that keeps the previous file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "process/termination.h"
#include "menu/index_dialogues.h"
#include "indexfile/index_test_support.h"
#include "support/test_console.h"

namespace talvor {
namespace {

using Lines = std::vector<std::string>;

const std::string name_line = "Index file? (* voor directory) cat";
const Lines dialogue_start = {"", "Plaats index disk en druk op RETURN"};

Lines screen(Lines tail) {
  Lines all = dialogue_start;
  all.insert(all.end(), tail.begin(), tail.end());
  return all;
}

// Writes to regular files fail with EFBIG beyond this many bytes while the object lives; the
// signal that would end the process is ignored. Needs no privileges.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    active_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previous_handler_);
  }
  bool active() const { return active_; }

 private:
  rlimit saved_{};
  sighandler_t previous_handler_ = SIG_DFL;
  bool active_ = false;
};

// A store of `entries` file entries: about 30 bytes each in the index file.
void fill_entries(IndexStore& store, int entries) {
  EntryPosition position = store.begin_position();
  for (int i = 0; i < entries; ++i) {
    store.insert_entry_at(test::make_entry(store, "F" + std::to_string(100000 + i), "DAT", "A01", 1, 2, 3),
                          position);
  }
  store.count_loaded(0, static_cast<std::int16_t>(entries));
  test::mark_unsaved(store);
}

TEST(SaveIndexCommand, SavesUnderANewNameWithoutAQuestion) {
  test::ScratchFolder folder;
  test::TestSession t("\rcat\r\r");
  test::fill_worked_example(t.store());
  test::mark_unsaved(t.store());
  save_index_command(t.session());

  EXPECT_EQ(t.text(), screen({name_line, "Index file geschreven", "", "Druk op RETURN"}));
  EXPECT_EQ(test::read_bytes("CAT.INX"), test::worked_example_bytes);
  EXPECT_EQ(folder.names(), (Lines{".CAT.INX.lock", "CAT.INX"})) << "no temporary file is left, the lock file stays";
  EXPECT_TRUE(t.store().saved());
  EXPECT_EQ(t.session().current_index_name, " ") << "saving does not change the index name";
  EXPECT_EQ(t.keys_left(), 0u);
}

TEST(SaveIndexCommand, AsksBeforeReplacingAnExistingFile) {
  struct Case {
    std::string answer;
    bool replaced;
    std::string answer_shown;
  };
  const Case cases[] = {{"\r", true, "J"}, {"j", true, "J"}, {"n", false, "N"}, {"xN", false, "N"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    test::ScratchFolder folder;
    const std::string previous = "T A L V O R V2.1\r\n0\r\n";
    test::write_bytes("cat.inx", previous);  // found without regard to case
    test::TestSession t("\rcat\r" + c.answer + "\r");
    test::fill_worked_example(t.store());
    test::mark_unsaved(t.store());
    save_index_command(t.session());

    Lines expected = {name_line, "", "File bestaat al, overschrijven? [J/n] " + c.answer_shown};
    expected.push_back(c.replaced ? "Index file geschreven" : "File niet overschreven");
    expected.insert(expected.end(), {"", "Druk op RETURN"});
    EXPECT_EQ(t.text(), screen(expected));
    EXPECT_EQ(test::read_bytes("cat.inx"), c.replaced ? test::worked_example_bytes : previous);
    EXPECT_EQ(folder.names(), c.replaced ? (Lines{".cat.inx.lock", "cat.inx"}) : Lines{"cat.inx"});
    EXPECT_EQ(t.store().saved(), c.replaced);
  }
}

// A save that cannot be completed shows "File niet te benaderen", leaves the previous file as
// it was and no temporary file behind, and leaves the index unsaved.
TEST(SaveIndexCommand, AFailedWriteKeepsThePreviousFile) {
  struct Case {
    const char* label;
    int entries;  // a large index fails while its lines are written, a small one at the end
    rlim_t limit;
  };
  const Case cases[] = {{"fails while writing lines", 20000, 4096}, {"fails on the final write", 3, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    test::ScratchFolder folder;
    const std::string previous = test::worked_example_bytes;
    test::write_bytes("CAT.INX", previous);
    test::TestSession t("\rcat\r\r\r");
    IndexStore& store = t.store();
    fill_entries(store, c.entries);
    {
      FileSizeLimit limit(c.limit);
      ASSERT_TRUE(limit.active());
      save_index_command(t.session());
    }
    EXPECT_EQ(t.text(), screen({name_line, "", "File bestaat al, overschrijven? [J/n] J", "",
                                "File niet te benaderen", "", "Druk op RETURN"}));
    EXPECT_EQ(test::read_bytes("CAT.INX"), previous);
    EXPECT_EQ(folder.names(), (Lines{".CAT.INX.lock", "CAT.INX"}));
    EXPECT_FALSE(store.saved());
  }
}

TEST(SaveIndexCommand, ReportsANameThatCannotBeWritten) {
  struct Case {
    const char* label;
    std::string name;
  };
  const Case cases[] = {{"a folder that does not exist", "nergens\\cat"}, {"a folder of that name", "sub.inx"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    test::ScratchFolder folder;
    std::filesystem::create_directory("SUB.INX");
    test::TestSession t("\r" + c.name + "\r\r");
    test::fill_worked_example(t.store());
    test::mark_unsaved(t.store());
    save_index_command(t.session());

    Lines shown = t.text();
    ASSERT_GE(shown.size(), 4u);
    EXPECT_EQ(Lines(shown.end() - 4, shown.end()), (Lines{"", "File niet te benaderen", "", "Druk op RETURN"}));
    EXPECT_EQ(folder.names(), Lines{"SUB.INX"});
    EXPECT_TRUE(std::filesystem::is_directory("SUB.INX"));
    EXPECT_FALSE(t.store().saved());
  }
}

TEST(SaveIndexCommand, AnEmptyNameCancelsAfterThePause) {
  test::ScratchFolder folder;
  test::TestSession t("\r\r\r");
  test::mark_unsaved(t.store());
  save_index_command(t.session());
  EXPECT_EQ(t.text(), screen({"Index file? (* voor directory)", "", "Druk op RETURN"}));
  EXPECT_TRUE(folder.names().empty());
  EXPECT_FALSE(t.store().saved());
  EXPECT_EQ(t.keys_left(), 0u);
}

TEST(SaveIndexCommand, AnEmptyStoreIsSavedAsTitleAndZero) {
  test::ScratchFolder folder;
  test::TestSession t("\rleeg.inx\r\r");
  save_index_command(t.session());
  EXPECT_EQ(test::read_bytes("LEEG.INX"), "T A L V O R V2.1\r\n0\r\n");
  EXPECT_TRUE(t.store().saved());
}

// The replacement takes the place of the previous file as the user knew it: its permissions
// stay, and a link keeps pointing at the (new) file.
TEST(SaveIndexCommand, ReplacesTheFileItselfKeepingItsPermissionsAndLinks) {
  test::ScratchFolder folder;
  std::filesystem::create_directory("echt");
  test::write_bytes("echt/CAT.INX", "oud");
  ::chmod("echt/CAT.INX", 0640);
  std::filesystem::create_symlink("echt/CAT.INX", "CAT.INX");
  test::TestSession t("\rcat\r\r\r");
  test::fill_worked_example(t.store());
  save_index_command(t.session());

  EXPECT_TRUE(std::filesystem::is_symlink("CAT.INX"));
  EXPECT_EQ(test::read_bytes("echt/CAT.INX"), test::worked_example_bytes);
  struct stat info {};
  ASSERT_EQ(::stat("echt/CAT.INX", &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(folder.names(), (Lines{"CAT.INX", "echt"}));
}

// A link whose file does not exist yet: the file is created where the link points.
TEST(SaveIndexCommand, ADanglingLinkGetsItsFileCreated) {
  test::ScratchFolder folder;
  std::filesystem::create_directory("echt");
  std::filesystem::create_symlink("echt/NIEUW.INX", "LINK.INX");
  test::TestSession t("\rlink\r\r");
  test::fill_worked_example(t.store());
  save_index_command(t.session());

  EXPECT_EQ(t.text(), screen({"Index file? (* voor directory) link", "Index file geschreven", "", "Druk op RETURN"}));
  EXPECT_TRUE(std::filesystem::is_symlink("LINK.INX"));
  EXPECT_EQ(test::read_bytes("echt/NIEUW.INX"), test::worked_example_bytes);
}

// A full disk. The file is rewritten in place when it has a second name, and also when its
// replacement does not fit beside it; either way the space is reserved before the old content
// is touched, so an index that does not fit leaves the old one whole, and one that fits is
// written.
TEST(SaveIndexCommand, AFullDiskKeepsTheOldIndexOrTakesTheNewOneInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs as a full disk needs root";
  struct Case {
    const char* label;
    bool second_name;
    int entries;
    bool written;
  };
  const Case cases[] = {{"linked, too big", true, 20000, false},
                        {"alone, too big", false, 20000, false},
                        {"linked, fits in the old space", true, 0, true},
                        {"alone, fits in the old space", false, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    test::ScratchFolder folder;
    std::filesystem::create_directory("vol");
    if (::mount("tmpfs", "vol", "tmpfs", 0, "size=64k") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here (a container without CAP_SYS_ADMIN)";
    }
    const std::string previous = test::worked_example_bytes;
    test::write_bytes("vol/CAT.INX", previous);
    if (c.second_name) std::filesystem::create_hard_link("vol/CAT.INX", "vol/ANDER.INX");
    {
      // Fill the disk to the last byte.
      std::ofstream filler("vol/VOL", std::ios::binary);
      std::string block(4096, 'x');
      while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
      }
    }
    std::filesystem::resize_file("vol/VOL", std::filesystem::file_size("vol/VOL"));

    test::TestSession t("\rvol/cat\r\r\r");
    fill_entries(t.store(), c.entries);
    save_index_command(t.session());

    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("vol")) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    std::string written = test::read_bytes("vol/CAT.INX");
    (void)::umount("vol");

    Lines shown = t.text();
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown[shown.size() - 3], c.written ? "Index file geschreven" : "File niet te benaderen");
    EXPECT_EQ(written, c.written ? "T A L V O R V2.1\r\n0\r\n" : previous);
    // The lock file is made before the disk is full: it takes an inode, no data block.
    EXPECT_EQ(names, c.second_name ? (Lines{".CAT.INX.lock", "ANDER.INX", "CAT.INX", "VOL"})
                                   : (Lines{".CAT.INX.lock", "CAT.INX", "VOL"}))
        << "no temporary file is left";
    EXPECT_EQ(t.store().saved(), c.written);
  }
}

struct TerminationRaised {
  int signal_number;
};

// A signal to end the program that arrives while the new file is written: the unfinished file
// is removed, the old one stays, and the program ends (here the handler throws instead).
TEST(SaveIndexCommand, ASignalWhileWritingRemovesTheUnfinishedFile) {
  test::ScratchFolder folder;
  const std::string previous = test::worked_example_bytes;
  test::write_bytes("CAT.INX", previous);
  test::TestSession t("\rcat\r\r\r");
  fill_entries(t.store(), 20000);
  set_termination_handler([](int signal_number) { throw TerminationRaised{signal_number}; });
  record_termination_signal(SIGTERM);
  int ended_by = 0;
  try {
    save_index_command(t.session());
  } catch (const TerminationRaised& raised) {
    ended_by = raised.signal_number;
  }
  clear_termination_signal();
  set_termination_handler(nullptr);

  EXPECT_EQ(ended_by, SIGTERM);
  EXPECT_EQ(folder.names(), (Lines{".CAT.INX.lock", "CAT.INX"}));
  EXPECT_EQ(test::read_bytes("CAT.INX"), previous);
  EXPECT_FALSE(t.store().saved());
}

}  // namespace
}  // namespace talvor
