// A rescue in the middle of "V": the disk being added is not yet accepted, so the rescue file
// holds the catalogue as accepted so far and loads whole.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>

#include "support/e2e_support.h"
#include "support/pty_session.h"

namespace talvor {
namespace {

using test::PtyOptions;
using test::PtySession;

TEST(RescueOffered, ADiskNotYetAcceptedStaysOutAndTheFileLoads) {
  test::ScratchFolder scratch;
  const std::filesystem::path& folder = scratch.path();
  ASSERT_FALSE(folder.empty());
  std::filesystem::create_directories(folder / "disk");
  test::put_file(folder / "disk" / "brief.txt", "hallo");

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

  std::string bytes = test::file_bytes(folder / "RESCUE.INX");
  ASSERT_NE(bytes.find("BRIEF"), std::string::npos) << bytes;
  EXPECT_EQ(bytes, "T A L V O R V2.1\r\n1\r\nA01 1 1 Een\r\n" + bytes.substr(bytes.find("BRIEF")));
  // The command line's reader takes it whole.
  test::Outcome found = test::run_program(folder, {"-i", "RESCUE.INX", "-f", "*.*", "--raw"});
  EXPECT_EQ(found.status, 0) << found.err;
  EXPECT_EQ(found.out.substr(0, 16), "A01:BRIEF   .TXT");
}

}  // namespace
}  // namespace talvor
