// What a user installs: the man page as man renders it, `cmake --install` (what `make install`
// runs) into a staging folder, the installed program started from elsewhere, and the Debian
// package that `make deb` builds, unpacked by dpkg-deb.

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include "support/e2e_support.h"

namespace talvor {
namespace {

namespace fs = std::filesystem;
using test::file_bytes;
using test::Outcome;
using test::PtyOptions;
using test::PtySession;
using test::run_shell;
using test::ScratchFolder;
using test::trimmed;

const fs::path source_dir = TALVOR_SOURCE_DIR;
const fs::path man_page = source_dir / "man" / "talvor.1";

std::string shell_quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// `cmake --install` of this build into DESTDIR=stage with the given prefix.
Outcome install_into(const fs::path& stage, const std::string& prefix) {
  return run_shell("DESTDIR=" + shell_quoted(stage) + " " + shell_quoted(TALVOR_CMAKE) + " --install " + shell_quoted(TALVOR_BUILD_DIR) +
                 " --prefix " + shell_quoted(prefix));
}

TEST(ManPage, RendersWithoutWarnings) {
  ScratchFolder scratch("talvor-install-e2e");
  ASSERT_FALSE(scratch.path().empty());
  const std::string page = shell_quoted(man_page);
  for (const std::string& command : {"MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l " + page,
                                     "LC_ALL=C.UTF-8 groff -man -ww -Tutf8 " + page}) {
    Outcome result = run_shell(command);
    EXPECT_EQ(result.status, 0) << command;
    EXPECT_EQ(result.err, "") << command;
    EXPECT_NE(result.out.find("offline disk cataloguer for the terminal"), std::string::npos) << command;
  }
}

TEST(InstallE2e, HoldsTheProgramItsHelpFileAndTheManPageUnderDestdirAndPrefix) {
  ScratchFolder scratch("talvor-install-e2e");
  ASSERT_FALSE(scratch.path().empty());
  fs::path stage = scratch.path() / "stage";
  Outcome installed = install_into(stage, "/opt/talvor-test");
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;

  std::set<std::string> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(stage)) {
    if (!entry.is_directory()) files.insert(fs::relative(entry.path(), stage).string());
  }
  EXPECT_EQ(files, (std::set<std::string>{"opt/talvor-test/bin/talvor",
                                          "opt/talvor-test/share/talvor/TALVOR.HLP",
                                          "opt/talvor-test/share/man/man1/talvor.1"}));
  fs::path root = stage / "opt" / "talvor-test";
  EXPECT_EQ(::access((root / "bin" / "talvor").c_str(), X_OK), 0);
  EXPECT_EQ(file_bytes(root / "share" / "talvor" / "TALVOR.HLP"), file_bytes(source_dir / "data" / "TALVOR.HLP"));
  EXPECT_EQ(file_bytes(root / "share" / "man" / "man1" / "talvor.1"), file_bytes(man_page));
}

// "H" started from a folder without a help file: the installed copy in ../share/talvor of the
// program's folder is found, whatever prefix the program was built for.
TEST(InstallE2e, InstalledProgramFindsItsHelpFileFromAnyFolder) {
  ScratchFolder scratch("talvor-install-e2e");
  ASSERT_FALSE(scratch.path().empty());
  fs::path stage = scratch.path() / "stage";
  Outcome installed = install_into(stage, "/opt/talvor-test");
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
  // A help text of its own, so that no other copy on this machine can pass for it.
  const std::string marker = "HELP OF THE STAGED INSTALLATION";
  {
    std::ofstream help(stage / "opt" / "talvor-test" / "share" / "talvor" / "TALVOR.HLP", std::ios::binary);
    help << marker << "\r\n";
  }
  fs::path elsewhere = scratch.path() / "elsewhere";
  fs::create_directory(elsewhere);

  PtyOptions options;
  options.working_directory = elsewhere.string();
  PtySession pty((stage / "opt" / "talvor-test" / "bin" / "talvor").string(), options);
  ASSERT_TRUE(pty.wait_until([&] { return trimmed(pty.row(22)) == "  Keuze?"; })) << pty.screen_text();
  pty.send("h");
  ASSERT_TRUE(pty.wait_for_text("Plaats index disk en druk op RETURN ")) << pty.screen_text();
  pty.send("\r");
  ASSERT_TRUE(pty.wait_until([&] { return trimmed(pty.row(1)) == marker; })) << pty.screen_text();
  EXPECT_EQ(trimmed(pty.row(24)), "<<RETURN om door te gaan, E voor einde >>");
  pty.send("\r");
  ASSERT_TRUE(pty.wait_until([&] { return trimmed(pty.row(22)) == "  Keuze?"; })) << pty.screen_text();
  pty.send("e");
  int status = pty.wait_exit();
  ASSERT_TRUE(WIFEXITED(status)) << pty.screen_text();
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// --help of the installed program: a usage text on standard output, exit status 0, and every
// long option it names is described in the man page.
TEST(InstallE2e, InstalledProgramPrintsItsUsageAndTheManPageKnowsEveryOption) {
  ScratchFolder scratch("talvor-install-e2e");
  ASSERT_FALSE(scratch.path().empty());
  fs::path stage = scratch.path() / "stage";
  Outcome installed = install_into(stage, "/usr");
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;

  Outcome usage = run_shell("cd " + shell_quoted(scratch.path()) + " && timeout 10 " +
                                shell_quoted(stage / "usr" / "bin" / "talvor") + " --help");
  EXPECT_EQ(usage.status, 0) << usage.err;
  EXPECT_EQ(usage.err, "");
  EXPECT_NE(usage.out.find("--find"), std::string::npos) << usage.out;

  std::string page = file_bytes(stage / "usr" / "share" / "man" / "man1" / "talvor.1");
  std::regex long_option("--([a-z][a-z-]*)");
  for (auto it = std::sregex_iterator(usage.out.begin(), usage.out.end(), long_option); it != std::sregex_iterator();
       ++it) {
    // In troff source every hyphen of an option is written \-.
    std::string escaped = "\\-\\-" + std::regex_replace((*it)[1].str(), std::regex("-"), "\\-");
    EXPECT_NE(page.find(escaped), std::string::npos) << (*it)[0] << " is not in the man page";
  }
}

TEST(DebianPackage, HoldsTheInstalledFilesAndDeclaresItsDependencies) {
  ScratchFolder scratch("talvor-install-e2e");
  ASSERT_FALSE(scratch.path().empty());
  fs::path out = scratch.path() / "out";
  Outcome packed = run_shell("cd " + shell_quoted(scratch.path()) + " && " + shell_quoted(TALVOR_CPACK) + " -G DEB --config " +
                                 shell_quoted(fs::path(TALVOR_BUILD_DIR) / "CPackConfig.cmake") + " -B " + shell_quoted(out));
  ASSERT_EQ(packed.status, 0) << packed.out << packed.err;

  Outcome arch = run_shell("dpkg --print-architecture");
  ASSERT_EQ(arch.status, 0);
  fs::path deb = out / ("talvor_" + std::string(TALVOR_VERSION) + "_" + trimmed(arch.out.substr(0, arch.out.find('\n'))) +
                        ".deb");
  ASSERT_TRUE(fs::is_regular_file(deb)) << deb << "\n" << packed.out;

  fs::path root = scratch.path() / "root";
  Outcome unpacked = run_shell("dpkg-deb -x " + shell_quoted(deb) + " " + shell_quoted(root));
  ASSERT_EQ(unpacked.status, 0) << unpacked.err;
  EXPECT_EQ(::access((root / "usr" / "bin" / "talvor").c_str(), X_OK), 0);
  EXPECT_EQ(file_bytes(root / "usr" / "share" / "talvor" / "TALVOR.HLP"), file_bytes(source_dir / "data" / "TALVOR.HLP"));
  EXPECT_EQ(file_bytes(root / "usr" / "share" / "man" / "man1" / "talvor.1"), file_bytes(man_page));

  Outcome info = run_shell("dpkg-deb -I " + shell_quoted(deb));
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("\n Package: talvor\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("\n Version: " + std::string(TALVOR_VERSION) + "\n"), std::string::npos) << info.out;
  EXPECT_TRUE(std::regex_search(info.out, std::regex("\n Depends: [^\n]*\\blibc6\\b"))) << info.out;
  EXPECT_NE(info.out.find("\n Section: utils\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("\n Maintainer: "), std::string::npos) << info.out;
}

}  // namespace
}  // namespace talvor
