// The rescue file in the real program: ended from outside or by a crash with unsaved changes,
// it leaves RESCUE.INX (or the next free name) that "L" loads back; saved, it leaves nothing.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/e2e_support.h"

namespace talvor {
namespace {

using test::demo_index_bytes;
using test::file_bytes;
using test::menu_is_drawn;
using test::PtyOptions;
using test::PtySession;
using test::trimmed;

// The demo index after "W" removed B2.
const std::string without_b2_bytes =
    "T A L V O R V2.1\r\n1\r\nA01 57 2 Tekstverwerking\r\n"
    "BRIEF   TXTA01 5 110 18\r\nEDIT    EXEA01 52 98 17\r\n";
const std::string told = "talvor: de onbewaarde index staat in ";

class RescueE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.empty());
    ::chmod(folder_.c_str(), 0755);
    test::put_file(folder_ / "DEMO.INX", demo_index_bytes);
    ::chmod((folder_ / "DEMO.INX").c_str(), 0644);
  }
  std::vector<std::string> names() const {
    std::vector<std::string> result;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      std::string name = entry.path().filename();
      if (!name.starts_with("core")) result.push_back(name);  // a crash may leave a core dump
    }
    std::sort(result.begin(), result.end());
    return result;
  }
  PtyOptions options() const {
    PtyOptions result;
    result.args = {"demo"};
    result.working_directory = folder_.string();
    return result;
  }
  // Past the start-up pause, then (when asked) an unsaved change: "W" removes B2.
  void start(PtySession& pty, bool change) {
    ASSERT_TRUE(pty.wait_for_text("Druk op RETURN ")) << pty.screen_text();
    pty.send("\r");
    ASSERT_TRUE(pty.wait_until([&] { return menu_is_drawn(pty); })) << pty.screen_text();
    if (!change) return;
    pty.send("WB2\r");
    ASSERT_TRUE(pty.wait_for_text("Druk op RETURN ")) << pty.screen_text();
    pty.send("\r");
    ASSERT_TRUE(pty.wait_until([&] { return menu_is_drawn(pty); })) << pty.screen_text();
  }
  static void expect_signalled(PtySession& pty, int signal_number) {
    int status = pty.wait_exit();
    ASSERT_TRUE(WIFSIGNALED(status)) << pty.screen_text();
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_TRUE(pty.terminal_is_sane());
  }

  test::ScratchFolder scratch_;
  const std::filesystem::path folder_ = scratch_.path();
};

TEST_F(RescueE2e, AHangUpWithUnsavedChangesLeavesARescueFileThatLoadsBack) {
  {
    PtySession pty(TALVOR_BINARY, options());
    start(pty, /*change=*/true);
    ::kill(pty.pid(), SIGHUP);
    expect_signalled(pty, SIGHUP);
    EXPECT_TRUE(pty.find_text(told + (folder_ / "RESCUE.INX").string())) << pty.screen_text();
  }
  EXPECT_EQ(file_bytes(folder_ / "RESCUE.INX"), without_b2_bytes);

  PtyOptions again = options();
  again.args = {"rescue"};
  PtySession pty(TALVOR_BINARY, again);
  ASSERT_TRUE(pty.wait_for_text("Index file gelezen")) << pty.screen_text();
  pty.send("\r");
  ASSERT_TRUE(pty.wait_until([&] { return menu_is_drawn(pty); })) << pty.screen_text();
  EXPECT_EQ(trimmed(pty.row(2)), "  T A L V O R V2.1                 directory  1  files    2");
  EXPECT_EQ(pty.row(4).substr(35, 17), "Index: RESCUE.INX");
}

// The end of keyboard input (runtime error 161) rescues too, and keeps its exit status.
TEST_F(RescueE2e, TheEndOfKeyboardInputRescuesAndKeepsItsStatus) {
  PtyOptions piped;
  piped.working_directory = folder_.string();
  piped.args = {"-c", std::string("printf '\\rWB2\\r\\r' | exec '") + TALVOR_BINARY + "' demo"};
  PtySession pty("/bin/sh", piped);
  int status = pty.wait_exit();
  ASSERT_TRUE(WIFEXITED(status)) << pty.screen_text();
  EXPECT_EQ(WEXITSTATUS(status), 161);
  EXPECT_TRUE(pty.find_text("Runtime error 161")) << pty.screen_text();
  EXPECT_EQ(file_bytes(folder_ / "RESCUE.INX"), without_b2_bytes);
}

// A screen that can no longer be written (runtime error 160) rescues too: here the output is a
// FIFO whose reader goes away after the change.
TEST_F(RescueE2e, AScreenThatCannotBeWrittenRescuesAndKeepsItsStatus) {
  const auto fifo = folder_ / "SCHERM";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  int screen = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // the program must not hold it
  ASSERT_GE(screen, 0);
  PtyOptions to_fifo;
  to_fifo.working_directory = folder_.string();
  to_fifo.args = {"-c", std::string("exec '") + TALVOR_BINARY + "' demo > SCHERM"};
  PtySession pty("/bin/sh", to_fifo);
  std::string shown;
  // Reads the output until text appears after position `from`.
  auto read_until = [&](const std::string& text, std::size_t from = 0) {
    for (int i = 0; i < 1000 && shown.find(text, from) == std::string::npos; ++i) {
      pollfd ready{screen, POLLIN, 0};
      if (::poll(&ready, 1, 10) > 0) {
        char buffer[4096];
        ssize_t n = ::read(screen, buffer, sizeof buffer);
        if (n > 0) shown.append(buffer, static_cast<std::size_t>(n));
      }
    }
    return shown.find(text, from) != std::string::npos;
  };
  ASSERT_TRUE(read_until("Druk op RETURN")) << shown;
  pty.send("\rWB2\r\r");
  ASSERT_TRUE(read_until("Directory is verwijderd")) << shown;
  ASSERT_TRUE(read_until("Keuze?", shown.find("Directory is verwijderd"))) << shown;
  ::close(screen);
  pty.send("F");  // the next output finds no reader
  int status = pty.wait_exit();
  ASSERT_TRUE(WIFEXITED(status)) << pty.screen_text();
  EXPECT_EQ(WEXITSTATUS(status), 160);
  EXPECT_EQ(file_bytes(folder_ / "RESCUE.INX"), without_b2_bytes);
  EXPECT_TRUE(pty.find_text(told)) << pty.screen_text();
}

TEST_F(RescueE2e, WhenARescueIsWrittenAndWhere) {
  struct Case {
    const char* label;
    int signal_number;
    bool change;
    std::vector<std::string> files_after;
  };
  std::ofstream(folder_ / "RESCUE.INX", std::ios::binary) << "eerder";
  const Case cases[] = {
      // A rescue on a termination signal has its companion file (.INL); one from a crash has none.
      {"the next free name; nothing is replaced", SIGTERM, true, {"DEMO.INX", "RESCUE.INX", "RESCUE1.INL", "RESCUE1.INX"}},
      {"interrupt, after that", SIGINT, true,
       {"DEMO.INX", "RESCUE.INX", "RESCUE1.INL", "RESCUE1.INX", "RESCUE2.INL", "RESCUE2.INX"}},
      {"saved: nothing to rescue", SIGTERM, false,
       {"DEMO.INX", "RESCUE.INX", "RESCUE1.INL", "RESCUE1.INX", "RESCUE2.INL", "RESCUE2.INX"}},
      {"a crash, after that", SIGSEGV, true,
       {"DEMO.INX", "RESCUE.INX", "RESCUE1.INL", "RESCUE1.INX", "RESCUE2.INL", "RESCUE2.INX", "RESCUE3.INX"}},
      {"a crash, saved: nothing to rescue", SIGSEGV, false,
       {"DEMO.INX", "RESCUE.INX", "RESCUE1.INL", "RESCUE1.INX", "RESCUE2.INL", "RESCUE2.INX", "RESCUE3.INX"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PtySession pty(TALVOR_BINARY, options());
    start(pty, c.change);
    ::kill(pty.pid(), c.signal_number);
    expect_signalled(pty, c.signal_number);
    EXPECT_EQ(names(), c.files_after);
  }
  EXPECT_EQ(file_bytes(folder_ / "RESCUE.INX"), "eerder");
  EXPECT_EQ(file_bytes(folder_ / "RESCUE2.INX"), without_b2_bytes);
  EXPECT_EQ(file_bytes(folder_ / "RESCUE3.INX"), without_b2_bytes);
}

// A crash signal with unsaved work: the rescue file is written from the handler before the
// terminal is put back, it is said where it went, and the signal ends the program. The file
// loads as any index file.
TEST_F(RescueE2e, ACrashSignalWithUnsavedWorkLeavesARescueFile) {
  const int signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
  for (int signal_number : signals) {
    SCOPED_TRACE(signal_number);
    test::put_file(folder_ / "RESCUE.INL", "left by an older rescue");
    {
      PtySession pty(TALVOR_BINARY, options());
      start(pty, /*change=*/true);
      ::kill(pty.pid(), signal_number);
      expect_signalled(pty, signal_number);
      EXPECT_TRUE(pty.find_text(told + (folder_ / "RESCUE.INX").string())) << pty.screen_text();
      // It has no companion, and says so.
      EXPECT_TRUE(pty.find_text("talvor: paden en lange namen konden er niet bij worden weggeschreven."))
          << pty.screen_text();
    }
    EXPECT_EQ(file_bytes(folder_ / "RESCUE.INX"), without_b2_bytes);
    test::Outcome loaded = test::run_program(folder_, {"-i", "RESCUE", "-d", "*.*"});
    EXPECT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_NE(loaded.out.find("Tekstverwerking"), std::string::npos) << loaded.out;
    EXPECT_EQ(names(), (std::vector<std::string>{".stderr", ".stdout", "DEMO.INX", "RESCUE.INX"}))
        << "one rescue, no temporary file, no stale companion";
    std::filesystem::remove(folder_ / "RESCUE.INX");
  }
}

// A current folder the user may not write: the rescue goes to the home folder.
TEST_F(RescueE2e, AFolderThatCannotBeWrittenSendsTheRescueHome) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv (util-linux) is not installed";
  const auto home = folder_ / "thuis";
  std::filesystem::create_directory(home);
  ::chmod(home.c_str(), 0777);
  PtyOptions as_nobody = options();
  as_nobody.args = {"--reuid=65534", "--regid=65534", "--clear-groups", TALVOR_BINARY, "demo"};
  as_nobody.env = {{"HOME", home.string()}};
  PtySession pty("setpriv", as_nobody);
  start(pty, /*change=*/true);
  ::kill(pty.pid(), SIGTERM);
  expect_signalled(pty, SIGTERM);
  EXPECT_EQ(file_bytes(home / "RESCUE.INX"), without_b2_bytes);
  EXPECT_TRUE(pty.find_text(told + (home / "RESCUE.INX").string())) << pty.screen_text();
  EXPECT_FALSE(std::filesystem::exists(folder_ / "RESCUE.INX"));
}

}  // namespace
}  // namespace talvor
