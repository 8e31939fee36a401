// A scan that tells when it could not read everything, in the real program: a tree deeper than
// the system's path limit is walked to its bottom, and folders the user may not open are
// counted after the totals line. `find`, run as the same user, judges both numbers.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/e2e_support.h"

namespace talvor {
namespace {

using test::PtyOptions;
using test::PtySession;
using test::trimmed;

constexpr int deep_levels = 30;
const std::string long_name(150, 'd');  // 30 levels of 151 bytes: over 4,500 bytes of path

// The output of a shell command.
std::string run(const std::string& command) { return test::run_shell(command).out; }

void make_file(int folder_fd, const char* name) {
  int fd = ::openat(folder_fd, name, O_CREAT | O_WRONLY | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << name;
  ::close(fd);
}

class ScanCompletenessE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(root_.empty());
    ::chmod(root_.c_str(), 0755);
  }
  void TearDown() override {
    // rm walks deep trees; std::filesystem stops at the path limit.
    (void)run("chmod -R u+rwx '" + root_ + "' 2>/dev/null; rm -rf '" + root_ + "'");
  }
  // The scan of INDEX=root_ by "V", as `args` runs it; the rows from the totals line to the
  // pause after it.
  std::vector<std::string> scan(const std::string& program, std::vector<std::string> args,
                                const std::string& disk) {
    PtyOptions options;
    options.args = std::move(args);
    options.env = {{"INDEX", disk}};
    options.working_directory = root_;
    PtySession pty(program, options);
    EXPECT_TRUE(pty.wait_for_text("Keuze?")) << pty.screen_text();
    pty.send("vab\r");
    EXPECT_TRUE(pty.wait_for_text("Plaats disk en druk op RETURN")) << pty.screen_text();
    pty.send("\r");
    EXPECT_TRUE(pty.wait_for_text("Verwijder disk en druk op RETURN", std::chrono::seconds(30))) << pty.screen_text();
    auto pause = pty.find_text("Verwijder disk en druk op RETURN");
    auto totals = pty.find_text(" files  totaal ");
    std::vector<std::string> rows;
    if (pause && totals) {
      for (int row = totals->second; row < pause->second; ++row) rows.push_back(trimmed(pty.row(row)));
    }
    pty.send("\rn");
    EXPECT_TRUE(pty.wait_for_text("Nog een directory?")) << pty.screen_text();
    pty.send("nej");  // no further disk; end, and yes to ending with the index unsaved
    EXPECT_TRUE(WIFEXITED(pty.wait_exit())) << pty.screen_text();
    return rows;
  }

  test::ScratchFolder scratch_;
  const std::string root_ = scratch_.path().string();
};

TEST_F(ScanCompletenessE2e, ADeepTreeIsWalkedToTheBottomAndUnreadableFoldersAreCounted) {
  // Root may open every folder: as root, the scan (and find) run as nobody.
  const bool root = ::geteuid() == 0;
  if (root && ::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv (util-linux) is not installed";
  // A file at the top, one at every fifth level of the deep chain and one at its bottom.
  int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  make_file(fd, "top.txt");
  for (int level = 1; level <= deep_levels; ++level) {
    ASSERT_EQ(::mkdirat(fd, long_name.c_str(), 0755), 0);
    int below = ::openat(fd, long_name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = below;
    ASSERT_GE(fd, 0);
    if (level % 5 == 0) make_file(fd, "level.txt");
  }
  make_file(fd, "bottom.txt");
  ::close(fd);
  // Two folders the user may not open, each holding a file; one readable folder beside them.
  for (const char* name : {"dicht", "op-slot", "open"}) {
    std::filesystem::create_directory(root_ + "/" + name);
    make_file(AT_FDCWD, (root_ + "/" + std::string(name) + "/binnen.txt").c_str());
  }
  ::chmod((root_ + "/dicht").c_str(), 0700);
  ::chmod((root_ + "/op-slot").c_str(), 0711);  // may be entered, not listed

  const std::string as_nobody = root ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  int files_found = std::stoi(run("cd '" + root_ + "' && " + as_nobody + "find . -type f 2>/dev/null | wc -l"));
  int refused = std::stoi(run("cd '" + root_ + "' && " + as_nobody + "find . -type f 2>&1 >/dev/null | grep -c 'Permission denied'"));
  ASSERT_EQ(files_found, 1 + deep_levels / 5 + 1 + 1) << "top, every fifth level, bottom, open/binnen.txt";
  ASSERT_EQ(refused, 2);

  std::vector<std::string> rows =
      root ? scan("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", TALVOR_BINARY}, root_)
           : scan(TALVOR_BINARY, {}, root_);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], std::to_string(files_found) + " files  totaal   0K");
  EXPECT_EQ(rows[1], std::to_string(refused) + " directories niet te lezen");
  EXPECT_EQ(rows[2], "");
}

// Everything read: no line after the totals; a disk that is not there: the totals line only.
TEST_F(ScanCompletenessE2e, NoLineWhenEverythingWasReadOrTheDiskIsMissing) {
  make_file(AT_FDCWD, (root_ + "/een.txt").c_str());
  EXPECT_EQ(scan(TALVOR_BINARY, {}, root_), (std::vector<std::string>{"1 files  totaal   0K", ""}));
  EXPECT_EQ(scan(TALVOR_BINARY, {}, root_ + "/nergens"), (std::vector<std::string>{"0 files  totaal   0K", ""}));
}

}  // namespace
}  // namespace talvor
