// A rescue in the middle of "V": the disk being added is not yet accepted, so the rescue file
// holds the catalogue as accepted so far and loads whole.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/pty_session.h"

namespace talvor {
namespace {

using test::PtyOptions;
using test::PtySession;

TEST(RescueOffered, ADiskNotYetAcceptedStaysOutAndTheFileLoads) {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "talvor-e2e-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path folder = pattern;
  fs::create_directories(folder / "disk");
  std::ofstream(folder / "disk" / "brief.txt") << "hallo";

  PtyOptions options;
  options.working_directory = folder.string();
  options.env = {{"INDEX", (folder / "disk").string()}};
  PtySession pty(TALVOR_BINARY, options);
  // One disk accepted (the catalogue is now unsaved), then a second one offered: the hang-up
  // comes while the program waits for that disk.
  ASSERT_TRUE(pty.wait_for_text("Keuze?")) << pty.screen_text();
  pty.send("VA01\r");
  ASSERT_TRUE(pty.wait_for_text("Plaats disk")) << pty.screen_text();
  pty.send("\r");
  ASSERT_TRUE(pty.wait_for_text("Verwijder disk")) << pty.screen_text();
  pty.send("\rjEen\r");
  ASSERT_TRUE(pty.wait_for_text("Nog een directory?")) << pty.screen_text();
  pty.send("jB02\r");
  ASSERT_TRUE(pty.wait_until([&] { return pty.screen_text().find("B02") != std::string::npos &&
                                           pty.screen_text().find("Plaats disk") != std::string::npos; }))
      << pty.screen_text();
  ::kill(pty.pid(), SIGHUP);
  int status = pty.wait_exit(std::chrono::seconds(30));
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP);

  std::ifstream in(folder / "RESCUE.INX", std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(bytes, "T A L V O R V2.1\r\n1\r\nA01 1 1 Een\r\n" + bytes.substr(bytes.find("BRIEF")));
  // The command line's reader takes it whole.
  std::string command = std::string(TALVOR_BINARY) + " -i '" + (folder / "RESCUE.INX").string() + "' -f '*.*' --raw";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string found;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) found += buffer;
  EXPECT_EQ(WEXITSTATUS(::pclose(pipe)), 0);
  EXPECT_EQ(found.substr(0, 16), "A01:BRIEF   .TXT");
  fs::remove_all(folder);
}

}  // namespace
}  // namespace talvor
