// Cataloguing a real folder with the real program in a pseudo-terminal: "V" over a small folder
// named by INDEX, the menu counters afterwards, then "W".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/e2e_support.h"

namespace {

namespace fs = std::filesystem;
using talvor::test::PtyOptions;
using talvor::test::PtySession;
using talvor::test::trimmed;

// The folder the Part's example describes, in host byte order: COMMAND.COM, README, UTILS.
class ExampleDisk {
 public:
  // Builds the tree the menu scan must list: file sizes in bytes become the K values of the
  // expected rows, each rounded up, so 25307 shows as 25K, 3000 as 3K, 10000 as 10K and 1 as 1K,
  // totalling 39K.
  ExampleDisk() {
    fs::create_directory(path_ / "UTILS");
    file("COMMAND.COM", 25307);
    file("README", 3000);
    file("UTILS/A.EXE", 10000);
    file("UTILS/b.txt", 1);
  }
  std::string path() const { return path_.string(); }

 private:
  // ftruncate gives the file its size without writing any data; an ASSERT failure here returns
  // from this helper only, not from the test.
  void file(const std::string& name, off_t size) {
    int fd = ::open((path_ / name).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << name;
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
  }
  // Declared before path_ so it is constructed first; path_ copies its path in its initializer,
  // and swapping the two would read an unbuilt scratch folder.
  talvor::test::ScratchFolder scratch_{"talvor-e2e-disk"};
  const fs::path path_ = scratch_.path();
};


TEST(CatalogueEndToEnd, AddAFolderCountItThenRemoveIt) {
  ExampleDisk disk;
  PtyOptions options;
  options.env = {{"INDEX", disk.path()}};
  PtySession talvor(TALVOR_BINARY, options);
  ASSERT_TRUE(talvor.wait_for_text("Keuze?")) << talvor.screen_text();

  talvor.send("v");
  ASSERT_TRUE(talvor.wait_for_text("Directory? ")) << talvor.screen_text();
  // The code is typed in small letters; "W" later removes it by the same "ab".
  talvor.send("ab\r");
  ASSERT_TRUE(talvor.wait_for_text("Plaats disk en druk op RETURN")) << talvor.screen_text();
  talvor.send("\r");
  ASSERT_TRUE(talvor.wait_for_text("Verwijder disk en druk op RETURN")) << talvor.screen_text();
  const char* expected[] = {
      "Voeg directory toe",
      "",
      "Directory? ab",
      "",
      "Plaats disk en druk op RETURN",
      "",
      "COMMAND .COM  25K : README  .      3K",
      "",
      "UTILS.<dir>",
      "",
      "A       .EXE  10K : B       .TXT   1K",
      "",
      "4 files  totaal  39K",
      "",
      "Verwijder disk en druk op RETURN",
  };
  // The screen's rows are numbered from 1, so row r is checked against expected[r - 1]; trimming
  // drops the padding each row carries to its right.
  for (int row = 1; row <= 15; ++row) {
    EXPECT_EQ(trimmed(talvor.row(row)), expected[row - 1]) << "row " << row << "\n" << talvor.screen_text();
  }

  talvor.send("\r");
  ASSERT_TRUE(talvor.wait_for_text("Toevoegen aan index [J/n] ")) << talvor.screen_text();
  talvor.send("j");
  ASSERT_TRUE(talvor.wait_for_text("Beschrijving: ")) << talvor.screen_text();
  talvor.send("Mijn disk\r");
  ASSERT_TRUE(talvor.wait_for_text("Nog een directory? [J/n] ")) << talvor.screen_text();
  talvor.send("n");
  ASSERT_TRUE(talvor.wait_for_text(" directory  1  files    4")) << talvor.screen_text();
  // Pins the exact spot where the counter line stands after one directory of four files was added.
  EXPECT_EQ(talvor.find_text(" directory  1  files    4"), std::make_pair(35, 2));

  talvor.send("w");
  ASSERT_TRUE(talvor.wait_for_text("Verwijder directory")) << talvor.screen_text();
  talvor.send("ab\r");
  ASSERT_TRUE(talvor.wait_for_text("Druk op RETURN")) << talvor.screen_text();
  EXPECT_EQ(trimmed(talvor.row(5)), "Directory is verwijderd") << talvor.screen_text();
  talvor.send("\r");
  ASSERT_TRUE(talvor.wait_for_text(" directory  0  files    0")) << talvor.screen_text();

  // Quitting after a change asks for confirmation before the program exits with status 0.
  talvor.send("e");
  ASSERT_TRUE(talvor.wait_for_text("Index database veranderd, stoppen [J/n] ")) << talvor.screen_text();
  talvor.send("j");
  int status = talvor.wait_exit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(talvor.terminal_is_sane());
}

}  // namespace
