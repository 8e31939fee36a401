// The disk scanner through an in-memory disk: the listing cell by cell, the entries it makes and
// the totals it writes into the record.
#include "catalogue/scanner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "process/termination.h"
#include "disk/host_source.h"
#include "disk/memory_source.h"
#include "support/store_builders.h"
#include "support/scan_support.h"
#include "support/test_console.h"

namespace talvor {
namespace {

using ::testing::ElementsAre;

class Scan : public ::testing::Test {
 protected:
  // Scans the tree at "A:" for a record with code "AB " and returns the screen text.
  std::vector<std::string> scan() {
    record = make_directory_record();
    test::scan_on_console(screen.console(), tree, *record, chain);
    return screen.text();
  }
  std::vector<std::string> chain_keys() const {
    std::vector<std::string> keys;
    for (const FileEntry* e = chain.first(); e != nullptr; e = e->next) keys.emplace_back(e->key.data(), key_width);
    return keys;
  }
  std::vector<std::int64_t> chain_sizes() const {
    std::vector<std::int64_t> sizes;
    for (const FileEntry* e = chain.first(); e != nullptr; e = e->next) sizes.push_back(e->size_k);
    return sizes;
  }
  DirectoryRecord* make_directory_record() { return test::make_directory(store, "AB ", "kept", 7, 7); }

  test::TestConsole screen;
  IndexStore store;
  MemorySource tree;
  DirectoryRecord* record = nullptr;
  ScanChain chain{store};
};

TEST_F(Scan, TheExampleDisk) {
  tree.add_file("", "COMMAND.COM", 25307, 0x1234);
  tree.add_folder("", "UTILS");
  tree.add_file("UTILS", "A.EXE", 10000);
  tree.add_file("UTILS", "B.TXT", 1);
  tree.add_file("", "README", 3000);

  EXPECT_THAT(scan(), ElementsAre("COMMAND .COM  25K",
                                  "",
                                  "UTILS.<dir>",
                                  "",
                                  "A       .EXE  10K : B       .TXT   1K : README  .      3K",
                                  "",
                                  "4 files  totaal  39K"));
  EXPECT_EQ(record->file_count, 4);
  EXPECT_EQ(record->total_k, 39);
  EXPECT_EQ(record->description.view(), "kept");
  // In the order found, each with the record's code and the file's date.
  EXPECT_THAT(chain_keys(), ElementsAre("COMMAND COMAB ", "A       EXEAB ", "B       TXTAB ", "README     AB "));
  EXPECT_EQ(chain.first()->date[0], 0x34);
  EXPECT_EQ(chain.first()->date[1], 0x12);
  const FileEntry* last = chain.first();
  while (last->next != nullptr) last = last->next;
  EXPECT_EQ(last->key, test::make_key("README", "", "AB "));
  EXPECT_EQ(store.entries_in_use(), 4u);
  EXPECT_TRUE(test::entry_keys(store).empty());  // outside the store's lists
}

TEST_F(Scan, LineBreaksAroundFullLinesAndSubfolders) {
  struct Case {
    const char* what;
    std::vector<const char*> root;  // a name ending in "\" is a folder holding one file X.C
    std::vector<std::string> screen;
  };
  const std::string four = "F1      .      0K : F2      .      0K : F3      .      0K : F4      .      0K";
  const std::vector<Case> cases = {
      {"four files fill one line", {"F1", "F2", "F3", "F4"}, {four, "", "", "4 files  totaal   0K"}},
      {"a fifth starts a line", {"F1", "F2", "F3", "F4", "F5"},
       {four, "F5      .      0K", "", "5 files  totaal   0K"}},
      {"a folder at the start of a line", {"F1", "F2", "F3", "F4", "SUB\\"},
       {four, "", "SUB.<dir>", "", "X       .C     0K", "", "5 files  totaal   0K"}},
      {"a folder in the middle of a line, the parent going on behind its files", {"F1", "SUB\\", "F2"},
       {"F1      .      0K", "", "SUB.<dir>", "", "X       .C     0K : F2      .      0K", "", "3 files  totaal   0K"}},
      {"an empty folder", {"EMPTY"}, {"", "EMPTY.<dir>", "", "", "", "0 files  totaal   0K"}},
      {"no disk", {}, {"", "", "0 files  totaal   0K"}},
  };
  for (const Case& c : cases) {
    test::TestConsole fresh_screen;
    MemorySource disk;  // no entries stands for no disk as well
    for (std::string name : c.root) {
      if (name.back() == '\\') {
        name.pop_back();
        disk.add_folder("", name);
        disk.add_file(name, "X.C", 0);
      } else if (name == "EMPTY") {
        disk.add_folder("", name);
      } else {
        disk.add_file("", name, 0);
      }
    }
    DirectoryRecord* fresh_record = make_directory_record();
    ScanChain fresh_chain(store);
    test::scan_on_console(fresh_screen.console(), disk, *fresh_record, fresh_chain);
    EXPECT_EQ(fresh_screen.text(), c.screen) << c.what;
    fresh_chain.release();
  }
}

TEST_F(Scan, NamesAreCleanedAndSplitAsTheNameFieldHoldsThem) {
  tree.add_file("", "ABCDEFGH.TXT", 0);
  tree.add_file("", "README", 0);                // behind its zero byte the field still holds "H.TXT"
  tree.add_file("", "\xC1\xC2" "C.T\xD8T", 0);   // code-page bytes are kept as they are
  tree.add_file("", "A\x01" "B\x7F.\x1F", 0);   // control characters become blanks
  tree.add_file("", "NOEXT.", 0);

  std::vector<std::string> shown = scan();
  EXPECT_THAT(chain_keys(), ElementsAre("ABCDEFGHTXTAB ", "README     AB ", "\xC1\xC2" "C     T\xD8TAB ",
                                        "A B        AB ", "NOEXT      AB "));
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown[0], "ABCDEFGH.TXT   0K : README  .      0K : \xC1\xC2" "C     .T\xD8T   0K : A B     .      0K");
  EXPECT_EQ(shown[1], "NOEXT   .      0K");
}

TEST_F(Scan, AccentedFoldersAreWalkedAndOddFoldersAreNot) {
  // A name with a code-page letter is shown and walked as it is.
  tree.add_folder("", "\xD5TILS");
  tree.add_file("\xD5TILS", "LOST.TXT", 100);
  // A folder with a further attribute bit is walked as a folder all the same.
  tree.add("", "ODD", attribute_directory | attribute_archive);
  tree.add_file("ODD", "INSIDE.TXT", 100);
  tree.add_file("", "LAST", 2048);
  // An unreadable folder ends its own level only.
  tree.add_folder("", "SHUT");
  tree.add_file("SHUT", "NEVER", 1);
  tree.make_unreadable("SHUT");
  tree.add_file("", "AFTER", 1);

  EXPECT_THAT(scan(), ElementsAre("", "\xD5TILS.<dir>", "", "LOST    .TXT   1K", "", "ODD.<dir>", "",
                                  "INSIDE  .TXT   1K : LAST    .      2K", "", "SHUT.<dir>", "", "AFTER   .      1K", "",
                                  "4 files  totaal   5K"));
  EXPECT_THAT(chain_keys(), ElementsAre("LOST    TXTAB ", "INSIDE  TXTAB ", "LAST       AB ", "AFTER      AB "));
}

// Sizes around every old limit: 16 bits of K, 32 bits of bytes, and far beyond.
TEST_F(Scan, SizesRoundUpToWholeKilobytesWithoutWrapping) {
  constexpr std::uint64_t KiB = 1024, MiB = KiB * KiB, GiB = MiB * KiB, TiB = GiB * KiB;
  struct Case {
    std::uint64_t bytes;
    std::int64_t k;
  };
  const Case cases[] = {
      {0, 0},
      {1, 1},
      {1024, 1},
      {1025, 2},
      {32 * MiB, 32768},  // one past the old 16-bit range, once -32768
      {64 * MiB, 65536},  // once 0
      {4 * GiB - 1, 4194304},
      {4 * GiB, 4194304},  // once 0: the size's low 32 bits are 0
      {4 * GiB + 1, 4194305},
      {5 * GiB, 5242880},
      {8 * TiB, 8589934592},  // beyond 32 bits of K as well
      {(std::uint64_t{1} << 63) - 1, std::int64_t{1} << 53},
  };
  for (const Case& c : cases) tree.add_file("", "F", c.bytes);
  std::vector<std::string> shown = scan();

  std::vector<std::int64_t> expected;
  std::int64_t total = 0;
  for (const Case& c : cases) {
    expected.push_back(c.k);
    total += c.k;
  }
  EXPECT_EQ(chain_sizes(), expected);
  EXPECT_EQ(record->total_k, total);
  EXPECT_EQ(record->file_count, 12);
  // A number wider than 3 widens its cell; the totals line shows the true total. (The screen
  // wraps the wide lines and trims blanks at the wrap, so the cells are compared without blanks.)
  EXPECT_EQ(shown[0], "F       .      0K : F       .      1K : F       .      1K : F       .      2K");
  std::string listing;
  for (std::size_t row = 1; row + 2 < shown.size(); ++row) listing += shown[row];
  std::erase(listing, ' ');
  EXPECT_EQ(listing, "F.32768K:F.65536K:F.4194304K:F.4194304KF.4194305K:F.5242880K:F.8589934592K:F.9007199254740992K");
  EXPECT_EQ(shown.back(), "12 files  totaal " + std::to_string(total) + "K");
}

TEST_F(Scan, TotalAndCountGoPastSixteenBits) {
  tree.add_file("", "BIG1", 20000 * 1024);
  tree.add_file("", "BIG2", 20000 * 1024);
  EXPECT_EQ(scan().back(), "2 files  totaal 40000K");
  EXPECT_EQ(record->total_k, 40000);
  EXPECT_EQ(record->file_count, 2);
}

// A signal to end the program does not wait for the end of a long scan: the walk looks for it
// at every entry (here the ending throws instead of ending the test program).
TEST_F(Scan, ASignalToEndIsActedOnDuringTheWalk) {
  struct Ended {};
  for (int i = 0; i < 10; ++i) tree.add_file("", "F" + std::to_string(i) + ".TXT", 1);
  set_termination_handler([](int) { throw Ended{}; });
  record_termination_signal(SIGHUP);
  EXPECT_THROW(scan(), Ended);
  clear_termination_signal();
  set_termination_handler(nullptr);
  EXPECT_TRUE(chain.empty());
}

TEST(ScanHostFolder, GoesDownByAliasesPastEightyCharactersAndNotThroughLinks) {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "talvor-scan-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path base = pattern;
  // The root alone is over 80 characters; the file lies two folders deeper.
  const fs::path root = base / "a disk folder whose name alone makes the path longer than eighty characters";
  const fs::path deep = root / "a long folder name 01" / "a long folder name 02";
  fs::create_directories(deep);
  auto write = [](const fs::path& file, std::size_t bytes) {
    int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(bytes)), 0);
    ::close(fd);
  };
  write(deep / "deep file.txt", 2000);
  write(root / "readme.txt", 1);
  write(root / ".hidden", 1);
  fs::create_directory_symlink(".", root / "loop");
  fs::create_directory_symlink("..", deep / "up");

  test::TestConsole screen;
  IndexStore store;
  HostSource host(root.string());
  DirectoryRecord* record = test::make_directory(store, "USB");
  ScanChain chain{store};
  ASSERT_GT(root.string().size(), 80u);
  test::scan_on_console(screen.console(), host, *record, chain);
  fs::remove_all(base);

  EXPECT_THAT(screen.text(), ElementsAre("", "ALONGF~1.<dir>", "", "", "ALONGF~1.<dir>", "",
                                         "DEEPFI~1.TXT   2K : README  .TXT   1K", "", "2 files  totaal   3K"));
  EXPECT_EQ(record->file_count, 2);
  ASSERT_FALSE(chain.empty());
  EXPECT_EQ(chain.first()->key, test::make_key("DEEPFI~1", "TXT", "USB"));
}

// Real files past 4 GiB, sparse so they cost no disk space: their whole size reaches the scan.
TEST(ScanHostFolder, SparseFilesOfTerabytesKeepTheirWholeSize) {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "talvor-sparse-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path root = pattern;
  struct Case {
    const char* name;
    off_t bytes;
    const char* shown;
  };
  const Case cases[] = {
      {"a.dat", (off_t{1} << 32) + 1, "A       .DAT 4194305K"},
      {"b.dat", off_t{5} << 30, "B       .DAT 5242880K"},
      {"c.dat", off_t{8} << 40, "C       .DAT 8589934592K"},
  };
  for (const Case& c : cases) {
    int fd = ::open((root / c.name).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    int made = ::ftruncate(fd, c.bytes);
    ::close(fd);
    if (made != 0) {
      fs::remove_all(root);
      GTEST_SKIP() << "the file system of " << root << " holds no file of " << c.bytes << " bytes";
    }
  }
  test::TestConsole screen;
  IndexStore store;
  HostSource host(root.string());
  DirectoryRecord* record = test::make_directory(store, "BIG");
  ScanChain chain{store};
  test::scan_on_console(screen.console(), host, *record, chain);
  fs::remove_all(root);

  std::string listing;
  for (const std::string& row : screen.text()) listing += row;
  for (const Case& c : cases) EXPECT_NE(listing.find(c.shown), std::string::npos) << c.shown;
  EXPECT_EQ(record->total_k, 4194305 + 5242880 + 8589934592);
  EXPECT_EQ(screen.text().back(), "3 files  totaal 8599371777K");
}

// Deeper than the folders the enumeration keeps open: after the bottom, the walk comes back
// to folders whose parents were closed on the way down, and still finds every file.
TEST(ScanHostFolder, ComesBackUpFromBelowTheOpenFolders) {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "talvor-scan-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path root = pattern;
  fs::path at = root;
  int files = 0;
  for (int level = 1; level <= 60; ++level) {
    at /= "d";
    fs::create_directories(at);
    // A sibling folder after "d" at every level, with a file: read after the deeper walk.
    fs::create_directory(at.parent_path() / "e");
    ::close(::open((at.parent_path() / "e" / "f.txt").c_str(), O_CREAT | O_WRONLY, 0644));
    ++files;
  }
  test::TestConsole screen;
  IndexStore store;
  HostSource host(root.string());
  DirectoryRecord* record = test::make_directory(store, "DIP");
  ScanChain chain{store};
  test::scan_on_console(screen.console(), host, *record, chain);
  fs::remove_all(root);

  EXPECT_EQ(record->file_count, files);
  EXPECT_EQ(host.read_problems().unreadable_folders, 0);
}

TEST(DiskPath, IndexOrDriveA) {
  const char* saved = std::getenv("INDEX");
  std::string previous = saved == nullptr ? "" : saved;
  ::unsetenv("INDEX");
  EXPECT_EQ(disk_path(), "A:");
  ::setenv("INDEX", "", 1);
  EXPECT_EQ(disk_path(), "A:");
  std::string long_path = "/media/usb/" + std::string(100, 'x');
  ::setenv("INDEX", long_path.c_str(), 1);
  EXPECT_EQ(disk_path(), long_path);  // not cut
  // A drive letter names its drive in either case; other paths keep theirs.
  const std::pair<const char*, const char*> letters[] = {{"a:", "A:"}, {"b:\\games", "B:\\games"}, {"ab:", "ab:"}, {"images/a:", "images/a:"}};
  for (const auto& [typed, walked] : letters) {
    ::setenv("INDEX", typed, 1);
    EXPECT_EQ(disk_path(), walked) << typed;
  }
  if (saved != nullptr) {
    ::setenv("INDEX", previous.c_str(), 1);
  } else {
    ::unsetenv("INDEX");
  }
}

}  // namespace
}  // namespace talvor
