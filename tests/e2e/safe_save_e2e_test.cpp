// "B" in the real program wherever the chosen file may be written: a folder the user may not
// write, a file with a second name, a FIFO and a device, someone else's file saved by root.

#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/e2e_support.h"

namespace talvor {
namespace {

using test::demo_index_bytes;
using test::file_bytes;
using test::menu_is_drawn;
using test::PtyOptions;
using test::PtySession;
using test::trimmed;

constexpr uid_t nobody = 65534;

struct stat status_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

class SafeSaveE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.empty());
    ::chmod(folder_.c_str(), 0755);  // others may enter and read, only the owner may write
    test::put_file(folder_ / "DEMO.INX", demo_index_bytes);
    ::chmod((folder_ / "DEMO.INX").c_str(), 0644);
  }
  // The program with DEMO.INX loaded, run as this user or (unprivileged) as nobody.
  PtyOptions options(bool as_nobody) const {
    PtyOptions result;
    result.working_directory = folder_.string();
    if (as_nobody) {
      result.args = {"--reuid=65534", "--regid=65534", "--clear-groups", TALVOR_BINARY, "demo"};
    } else {
      result.args = {"demo"};
    }
    return result;
  }
  // Saves under `name`, answering J to the overwrite question when it comes; returns the
  // message shown after the dialogue, then ends the program.
  std::string save_as(bool as_nobody, const std::string& name) {
    PtySession pty(as_nobody ? "setpriv" : TALVOR_BINARY, options(as_nobody));
    EXPECT_TRUE(pty.wait_for_text("Druk op RETURN ")) << pty.screen_text();
    pty.send("\r");
    EXPECT_TRUE(pty.wait_until([&] { return menu_is_drawn(pty); })) << pty.screen_text();
    pty.send("B\r" + name + "\r");
    EXPECT_TRUE(pty.wait_until([&] {
      return pty.find_text("overschrijven?") || pty.find_text("geschreven") || pty.find_text("benaderen");
    })) << pty.screen_text();
    if (pty.find_text("overschrijven?")) pty.send("j");
    EXPECT_TRUE(pty.wait_until([&] { return pty.find_text("geschreven") || pty.find_text("benaderen"); }))
        << pty.screen_text();
    std::string shown = pty.find_text("Index file geschreven") ? "Index file geschreven" : "File niet te benaderen";
    pty.send("\rE");
    int status = pty.wait_exit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << pty.screen_text();
    return shown;
  }
  void require_root() {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to set up files of another user";
    if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv (util-linux) is not installed";
  }

  test::ScratchFolder scratch_;
  const std::filesystem::path folder_ = scratch_.path();
};

// A shared catalogue in a folder the user may not write: rewritten in place.
TEST_F(SafeSaveE2e, AWritableFileInAFolderOnlyRootMayWrite) {
  require_root();
  if (IsSkipped()) return;
  const auto shared = folder_ / "SHARED.INX";
  std::ofstream(shared, std::ios::binary) << "oud";
  ::chmod(shared.c_str(), 0666);
  ino_t inode = status_of(shared).st_ino;

  EXPECT_EQ(save_as(/*as_nobody=*/true, "shared"), "Index file geschreven");
  EXPECT_EQ(file_bytes(shared), demo_index_bytes);
  EXPECT_EQ(status_of(shared).st_ino, inode);
  EXPECT_EQ(status_of(shared).st_uid, 0u) << "the owner stays";

  // A file the user may not write stays as it was, also in a folder the user could write.
  ::chmod(folder_.c_str(), 0777);
  std::ofstream(shared, std::ios::binary) << "oud";
  ::chmod(shared.c_str(), 0644);
  EXPECT_EQ(save_as(/*as_nobody=*/true, "shared"), "File niet te benaderen");
  EXPECT_EQ(file_bytes(shared), "oud");
  ::chmod(folder_.c_str(), 0755);
}

TEST_F(SafeSaveE2e, EveryNameOfAHardLinkedFileGetsTheNewIndex) {
  const auto first = folder_ / "CAT.INX";
  const auto second = folder_ / "ANDER.INX";
  std::ofstream(first, std::ios::binary) << "oud";
  std::filesystem::create_hard_link(first, second);

  EXPECT_EQ(save_as(/*as_nobody=*/false, "cat"), "Index file geschreven");
  EXPECT_EQ(file_bytes(first), demo_index_bytes);
  EXPECT_EQ(file_bytes(second), demo_index_bytes);
  EXPECT_EQ(status_of(first).st_nlink, 2u);
}

TEST_F(SafeSaveE2e, AFifoAndADeviceAreWrittenIntoAsTheyAre) {
  // A FIFO with a reader gets the index through it and stays a FIFO.
  const auto fifo = folder_ / "PIJP.INX";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // the program must not hold it
  ASSERT_GE(reader, 0);
  EXPECT_EQ(save_as(/*as_nobody=*/false, "pijp"), "Index file geschreven");
  std::string received(demo_index_bytes.size() + 10, '\0');
  ssize_t n = ::read(reader, received.data(), received.size());
  ::close(reader);
  received.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  EXPECT_EQ(received, demo_index_bytes);
  EXPECT_TRUE(S_ISFIFO(status_of(fifo).st_mode));

  // Without a reader the FIFO cannot be written, and the program does not hang on it.
  EXPECT_EQ(save_as(/*as_nobody=*/false, "pijp"), "File niet te benaderen");
  EXPECT_TRUE(S_ISFIFO(status_of(fifo).st_mode));

  // A character device like /dev/null (making one needs root).
  const auto device = folder_ / "NUL.INX";
  if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "cannot make a device node here (needs root and a file system that allows it)";
  }
  EXPECT_EQ(save_as(/*as_nobody=*/false, "nul"), "Index file geschreven");
  EXPECT_TRUE(S_ISCHR(status_of(device).st_mode));
  EXPECT_EQ(status_of(device).st_rdev, makedev(1, 3));
}

// Root saving over another user's file: the user keeps the file, its group and its mode.
TEST_F(SafeSaveE2e, RootSavingOverAnotherUsersFileKeepsOwnerGroupAndMode) {
  require_root();
  if (IsSkipped()) return;
  const auto theirs = folder_ / "HUN.INX";
  std::ofstream(theirs, std::ios::binary) << "oud";
  ASSERT_EQ(::chown(theirs.c_str(), nobody, nobody), 0);
  ASSERT_EQ(::chmod(theirs.c_str(), 0640), 0);

  EXPECT_EQ(save_as(/*as_nobody=*/false, "hun"), "Index file geschreven");
  EXPECT_EQ(file_bytes(theirs), demo_index_bytes);
  struct stat info = status_of(theirs);
  EXPECT_EQ(info.st_uid, nobody);
  EXPECT_EQ(info.st_gid, nobody);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// TERM, HUP, INT or QUIT while "B" writes: whenever the signal comes, no temporary file is left
// and the file holds either the old or the whole new index.
TEST_F(SafeSaveE2e, ASignalDuringTheSaveLeavesNoTemporaryFile) {
  std::string big = "T A L V O R V2.1\r\n1\r\nA01 0 0 Groot\r\n";
  for (int i = 0; i < 100000; ++i) big += "F" + std::to_string(1000000 + i) + "TXTA01 1 33 18\r\n";
  std::ofstream(folder_ / "GROOT.INX", std::ios::binary) << big;
  const int signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    std::ofstream(folder_ / "DOEL.INX", std::ios::binary) << "oud";
    PtyOptions opts;
    opts.working_directory = folder_.string();
    opts.args = {"groot"};
    PtySession pty(TALVOR_BINARY, opts);
    ASSERT_TRUE(pty.wait_for_text("Index file gelezen", std::chrono::seconds(30))) << pty.screen_text();
    pty.send("\r");
    ASSERT_TRUE(pty.wait_until([&] { return menu_is_drawn(pty); })) << pty.screen_text();
    pty.send("B\rdoel\r");
    ASSERT_TRUE(pty.wait_for_text("overschrijven?")) << pty.screen_text();
    pty.send("j");
    ::usleep(static_cast<useconds_t>(round * 700));  // the signal lands early, midway or late
    ::kill(pty.pid(), signals[round % 4]);
    int status = pty.wait_exit(std::chrono::seconds(30));
    ASSERT_TRUE(WIFSIGNALED(status)) << pty.screen_text();
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(".talvor-")) << entry.path();
    }
    std::string target = file_bytes(folder_ / "DOEL.INX");
    EXPECT_TRUE(target == "oud" || target == big) << target.size() << " bytes";
  }
}

// The same from the shell: --remove of a large index, signalled while its temporary file exists,
// ends without leaving it,
// and the index file holds either the whole old or the whole new index.
TEST_F(SafeSaveE2e, ASignalDuringAShellSaveLeavesNoTemporaryFile) {
  std::string big = "T A L V O R V2.1\r\n2\r\nA01 0 300000 Groot\r\nB01 0 0 Weg\r\n";
  for (int i = 0; i < 300000; ++i) big += "F" + std::to_string(1000000 + i) + "TXTA01 1 33 18\r\n";
  const int signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
  int ended_by_signal = 0;
  // The window is a few milliseconds: try until six signals have landed in it (a loaded
  // machine may let the watch miss some).
  for (int round = 0; round < 40 && ended_by_signal < 6; ++round) {
    SCOPED_TRACE(round);
    std::ofstream(folder_ / "GROOT.INX", std::ios::binary) << big;
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::chdir(folder_.c_str()) != 0) ::_exit(127);
      int null_fd = ::open("/dev/null", O_RDWR);
      ::dup2(null_fd, STDIN_FILENO);
      ::dup2(null_fd, STDOUT_FILENO);
      ::dup2(null_fd, STDERR_FILENO);
      ::execl(TALVOR_BINARY, TALVOR_BINARY, "-i", "GROOT.INX", "--remove", "B01", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // The signal lands while the temporary file exists: watch the folder for it.
    bool seen = false;
    int status = 0;
    while (!seen && ::waitpid(child, &status, WNOHANG) == 0) {
      for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
        if (entry.path().filename().string().starts_with(".talvor-")) seen = true;
      }
    }
    if (seen) {
      ::kill(child, signals[round % 4]);
      ASSERT_EQ(::waitpid(child, &status, 0), child);
    }
    if (WIFSIGNALED(status)) {
      ++ended_by_signal;
    } else {
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(".talvor-")) << entry.path();
    }
    std::string target = file_bytes(folder_ / "GROOT.INX");
    EXPECT_TRUE(target == big || target.find("B01") == std::string::npos) << target.size() << " bytes";
    EXPECT_TRUE(target.size() >= big.size() - 64) << target.size() << " bytes: a cut index";
  }
  EXPECT_GT(ended_by_signal, 0) << "no signal landed while the temporary file existed";
}

}  // namespace
}  // namespace talvor
