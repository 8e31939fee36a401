// Two programs writing one index file: the shell's writers take turns, so every change lands;
// one that waits says so once and still ends at once on a signal; the menu's "B" asks before it
// writes over a file another program changed since the menu read or wrote it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e_support.h"

namespace talvor {
namespace {

namespace fs = std::filesystem;

using test::demo_index_bytes;
using test::file_bytes;
using test::menu_is_drawn;
using test::put_file;
using test::PtyOptions;
using test::PtySession;

const std::string waiting_message = "talvor: wacht op R.INX: een ander programma schrijft erin\n";

class WriteLockE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.empty());
    // A large index, so that a read and a save take long enough to overlap.
    std::string bytes = "T A L V O R V2.1\r\n1\r\nA01 20000 20000 Groot\r\n";
    for (int i = 0; i < 20000; ++i) bytes += "F" + std::to_string(1000000 + i) + "TXTA01 1 33 18\r\n";
    put_file(folder_ / "R.INX", bytes);
    for (const char* disk : {"d1", "d2", "d3"}) {
      fs::create_directory(folder_ / disk);
      for (int i = 0; i < 30; ++i) put_file(folder_ / disk / (std::string(disk) + "_" + std::to_string(i) + ".TXT"), "x");
    }
  }

  // Starts the program in the folder with args; its standard error goes to `err_name`.
  pid_t start(const std::vector<std::string>& args, const std::string& err_name = ".stderr") const {
    pid_t child = ::fork();
    if (child == 0) {
      if (::chdir(folder_.c_str()) != 0) ::_exit(120);
      ::setenv("LC_ALL", "C", 1);
      int null_fd = ::open("/dev/null", O_RDWR);
      int err = ::open(err_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (null_fd < 0 || err < 0) ::_exit(121);
      ::dup2(null_fd, 0);
      ::dup2(null_fd, 1);
      ::dup2(err, 2);
      std::vector<char*> argv = {const_cast<char*>(TALVOR_BINARY)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(TALVOR_BINARY, argv.data());
      ::_exit(122);
    }
    return child;
  }
  static int finish(pid_t child) {
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
  }
  // The codes of the index's directory lines.
  std::vector<std::string> codes() const {
    std::vector<std::string> result;
    std::string bytes = file_bytes(folder_ / "R.INX");
    for (const char* code : {"A01", "X1 ", "Y1 ", "Z1 "})
      if (bytes.find(std::string("\r\n") + code + " ") != std::string::npos) result.emplace_back(code);
    return result;
  }
  bool temporary_file_left() const {
    for (const auto& entry : fs::directory_iterator(folder_))
      if (entry.path().filename().string().starts_with(".talvor-")) return true;
    return false;
  }

  test::ScratchFolder scratch_{"talvor-lock"};
  const fs::path& folder_ = scratch_.path();
};

std::vector<std::string> with(std::vector<std::string> codes) { return codes; }

TEST_F(WriteLockE2e, ConcurrentWritersBothLandEveryTime) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    pid_t x = start({"-i", "R", "--add", "X1", "d1"}, ".err_x");
    pid_t y = start({"-i", "R", "--add", "Y1", "d2"}, ".err_y");
    int x_status = finish(x);
    int y_status = finish(y);
    ASSERT_TRUE(WIFEXITED(x_status) && WEXITSTATUS(x_status) == 0) << file_bytes(folder_ / ".err_x");
    ASSERT_TRUE(WIFEXITED(y_status) && WEXITSTATUS(y_status) == 0) << file_bytes(folder_ / ".err_y");
    ASSERT_EQ(codes(), with({"A01", "X1 ", "Y1 "}));

    // An add racing a remove: both changes land.
    pid_t z = start({"-i", "R", "--add", "Z1", "d3"}, ".err_z");
    pid_t gone = start({"-i", "R", "--remove", "X1"}, ".err_r");
    int z_status = finish(z);
    int gone_status = finish(gone);
    ASSERT_TRUE(WIFEXITED(z_status) && WEXITSTATUS(z_status) == 0) << file_bytes(folder_ / ".err_z");
    ASSERT_TRUE(WIFEXITED(gone_status) && WEXITSTATUS(gone_status) == 0) << file_bytes(folder_ / ".err_r");
    ASSERT_EQ(codes(), with({"A01", "Y1 ", "Z1 "}));

    for (const char* code : {"Y1", "Z1"}) ASSERT_EQ(finish(start({"-i", "R", "--remove", code})), 0);
  }
  EXPECT_TRUE(fs::exists(folder_ / ".R.INX.lock"));
  EXPECT_FALSE(temporary_file_left());
}

// The test holds the lock as another writer would. Every shell write waits, says so once after
// a second, and goes on when the lock is free; a signal to end while waiting ends it at once,
// leaving the file as it was.
TEST_F(WriteLockE2e, AWriterWaitsForTheLockAndASignalEndsTheWait) {
  const std::string before = file_bytes(folder_ / "R.INX");
  int held = ::open((folder_ / ".R.INX.lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  auto wait_for_message = [&] {
    for (int i = 0; i < 500 && file_bytes(folder_ / ".stderr").empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return file_bytes(folder_ / ".stderr");
  };

  struct Case {
    std::vector<std::string> args;
    int signal_number;  // 0: the lock is given up instead
  };
  const Case cases[] = {
      {{"-i", "R", "--add", "X1", "d1"}, SIGTERM},
      {{"-i", "R", "--remove", "A01"}, SIGINT},
      {{"-i", "R", "--changes", "A01", "d1", "--replace"}, SIGHUP},
      {{"-i", "R", "--add", "X1", "d1"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[2]);
    fs::remove(folder_ / ".stderr");
    const auto started = std::chrono::steady_clock::now();
    pid_t child = start(c.args);
    EXPECT_EQ(wait_for_message(), waiting_message);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(file_bytes(folder_ / ".stderr"), waiting_message) << "said once";
    EXPECT_EQ(file_bytes(folder_ / "R.INX"), before) << "nothing read or written while waiting";
    if (c.signal_number != 0) {
      ::kill(child, c.signal_number);
      int status = finish(child);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number) << status;
      EXPECT_EQ(file_bytes(folder_ / "R.INX"), before);
    } else {
      ::close(held);
      int status = finish(child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << file_bytes(folder_ / ".stderr");
      EXPECT_EQ(codes(), with({"A01", "X1 "}));
    }
    EXPECT_FALSE(temporary_file_left());
  }
}

// "B" over a file another program wrote since the menu read it: a second question; N leaves
// the other program's file, J writes over it. Without such a change there is no second question.
TEST_F(WriteLockE2e, TheMenuAsksBeforeWritingOverAFileChangedMeanwhile) {
  struct Case {
    const char* label;
    bool changed_outside;
    char answer;  // to the second question
    bool written;
  };
  const Case cases[] = {{"changed, N", true, 'n', false}, {"changed, J", true, 'j', true}, {"unchanged", false, 0, true}};
  const std::string theirs = "T A L V O R V2.1\r\n0\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    put_file(folder_ / "DEMO.INX", demo_index_bytes);
    PtyOptions options;
    options.working_directory = folder_.string();
    options.args = {"demo"};
    PtySession pty(TALVOR_BINARY, options);
    ASSERT_TRUE(pty.wait_for_text("Druk op RETURN ")) << pty.screen_text();
    pty.send("\r");
    ASSERT_TRUE(pty.wait_until([&] { return menu_is_drawn(pty); })) << pty.screen_text();
    // Another program saves the file as the safe save does, and within the same second.
    if (c.changed_outside) {
      put_file(folder_ / "ANDER.TMP", theirs);
      fs::rename(folder_ / "ANDER.TMP", folder_ / "DEMO.INX");
    }
    pty.send("B\rdemo\r");
    ASSERT_TRUE(pty.wait_for_text("File bestaat al, overschrijven? [J/n] ")) << pty.screen_text();
    pty.send("j");
    if (c.changed_outside) {
      ASSERT_TRUE(pty.wait_for_text("De index file is intussen veranderd, toch overschrijven? [J/n] "))
          << pty.screen_text();
      pty.send(std::string(1, c.answer));
    }
    const char* result = c.written ? "Index file geschreven" : "File niet overschreven";
    ASSERT_TRUE(pty.wait_for_text(result)) << pty.screen_text();
    EXPECT_FALSE(pty.find_text("intussen veranderd") && !c.changed_outside) << pty.screen_text();
    EXPECT_EQ(file_bytes(folder_ / "DEMO.INX"), c.written ? demo_index_bytes : theirs);

    pty.send("\r");
    ASSERT_TRUE(pty.wait_until([&] { return menu_is_drawn(pty); })) << pty.screen_text();
    ASSERT_FALSE(pty.find_text("File bestaat al")) << pty.screen_text();
    if (c.written) {
      // After its own save the menu knows the file again: "B" asks the first question only.
      pty.send("B\rdemo\r");
      ASSERT_TRUE(pty.wait_for_text("File bestaat al, overschrijven? [J/n] ")) << pty.screen_text();
      pty.send("j");
      ASSERT_TRUE(pty.wait_for_text("Index file geschreven")) << pty.screen_text();
      EXPECT_FALSE(pty.find_text("intussen veranderd")) << pty.screen_text();
      pty.send("\r");
      ASSERT_TRUE(pty.wait_until([&] { return menu_is_drawn(pty); })) << pty.screen_text();
    }
    pty.send("E");
    int status = pty.wait_exit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << pty.screen_text();
  }
}

}  // namespace
}  // namespace talvor
