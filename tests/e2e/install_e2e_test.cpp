// What a user installs: the man page as man renders it, `cmake --install` (what `make install`
// runs) into a staging folder, the installed program started from elsewhere, its completion as
// bash-completion loads it, and the Debian package that `make deb` builds, unpacked by dpkg-deb
// and judged by lintian.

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
#include <sstream>
#include <string>

#include "support/e2e_support.h"

namespace talvor {
namespace {

namespace fs = std::filesystem;
using test::file_bytes;
using test::put_file;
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

// The content of a gzip file, as gzip itself unpacks it; empty when it cannot.
std::string gunzipped(const fs::path& path) {
  Outcome unpacked = run_shell("gzip -dc " + shell_quoted(path));
  return unpacked.status == 0 ? unpacked.out : std::string();
}

// Whether a gzip file was packed as Debian asks (gzip -n -9): by the header of RFC 1952, no file
// name stored (FLG bit 3) and no time (MTIME 0), at the best compression (XFL 2).
bool packed_by_gzip_n9(const fs::path& path) {
  std::string bytes = file_bytes(path);
  if (bytes.size() < 10 || bytes.compare(0, 2, "\x1f\x8b") != 0) return false;
  bool no_name = (static_cast<unsigned char>(bytes[3]) & 0x08) == 0;
  bool no_time = bytes.compare(4, 4, std::string(4, '\0')) == 0;
  return no_name && no_time && bytes[8] == 2;
}

// The documents both installations carry beside the program, under share of root.
void expect_documents_under(const fs::path& share) {
  EXPECT_EQ(gunzipped(share / "man" / "man1" / "talvor.1.gz"), file_bytes(man_page));
  EXPECT_TRUE(packed_by_gzip_n9(share / "man" / "man1" / "talvor.1.gz"));
  EXPECT_EQ(gunzipped(share / "doc" / "talvor" / "changelog.gz"), file_bytes(source_dir / "data" / "changelog"));
  EXPECT_TRUE(packed_by_gzip_n9(share / "doc" / "talvor" / "changelog.gz"));
  EXPECT_EQ(file_bytes(share / "doc" / "talvor" / "copyright"), file_bytes(source_dir / "data" / "copyright"));
  EXPECT_EQ(file_bytes(share / "bash-completion" / "completions" / "talvor"),
            file_bytes(source_dir / "data" / "completion" / "talvor"));
  EXPECT_EQ(file_bytes(share / "talvor" / "TALVOR.HLP"), file_bytes(source_dir / "data" / "TALVOR.HLP"));
}

bool installed(const std::string& program) { return run_shell("command -v " + program).status == 0; }

// The package that `make deb` makes from this build, packed into `out`; empty when cpack fails.
fs::path build_package(const fs::path& out, std::string& log) {
  Outcome packed = run_shell("cd " + shell_quoted(out.parent_path()) + " && " + shell_quoted(TALVOR_CPACK) + " -G DEB --config " +
                             shell_quoted(fs::path(TALVOR_BUILD_DIR) / "CPackConfig.cmake") + " -B " + shell_quoted(out));
  log = packed.out + packed.err;
  Outcome arch = run_shell("dpkg --print-architecture");
  fs::path deb = out / ("talvor_" + std::string(TALVOR_VERSION) + "_" +
                        trimmed(arch.out.substr(0, arch.out.find('\n'))) + ".deb");
  return packed.status == 0 && arch.status == 0 && fs::is_regular_file(deb) ? deb : fs::path();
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
                                          "opt/talvor-test/share/man/man1/talvor.1.gz",
                                          "opt/talvor-test/share/bash-completion/completions/talvor",
                                          "opt/talvor-test/share/doc/talvor/copyright",
                                          "opt/talvor-test/share/doc/talvor/changelog.gz"}));
  fs::path root = stage / "opt" / "talvor-test";
  EXPECT_EQ(::access((root / "bin" / "talvor").c_str(), X_OK), 0);
  expect_documents_under(root / "share");
}

// bash-completion's own loader finds the completion `make install` put under /usr/local, as it
// does when talvor is first completed in an interactive shell.
TEST(InstallE2e, BashCompletionLoadsTheInstalledCompletion) {
  const fs::path loader = "/usr/share/bash-completion/bash_completion";
  if (!fs::exists(loader)) GTEST_SKIP() << "bash-completion is not installed (scripts/install-deps.sh installs it)";
  ScratchFolder scratch("talvor-install-e2e");
  ASSERT_FALSE(scratch.path().empty());
  fs::path stage = scratch.path() / "stage";
  Outcome installed_files = install_into(stage, "/usr/local");
  ASSERT_EQ(installed_files.status, 0) << installed_files.out << installed_files.err;
  // A line of its own, so that no other copy on this machine can pass for the staged one.
  fs::path staged = stage / "usr" / "local" / "share" / "bash-completion" / "completions" / "talvor";
  ASSERT_TRUE(fs::is_regular_file(staged));
  std::ofstream(staged, std::ios::app) << "talvor_staged_copy=yes\n";

  Outcome loaded = run_shell("HOME=" + shell_quoted(scratch.path()) + " XDG_DATA_DIRS=" +
                             shell_quoted(stage / "usr" / "local" / "share") +
                             " bash --norc --noprofile -c '. " + loader.string() +
                             "; __load_completion talvor && complete -p talvor && echo \"$talvor_staged_copy\"'");
  EXPECT_EQ(loaded.status, 0) << loaded.err;
  EXPECT_EQ(loaded.out, "complete -F _talvor talvor\nyes\n") << loaded.err;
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

  std::string page = gunzipped(stage / "usr" / "share" / "man" / "man1" / "talvor.1.gz");
  ASSERT_FALSE(page.empty());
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
  std::string log;
  fs::path deb = build_package(scratch.path() / "out", log);
  ASSERT_FALSE(deb.empty()) << log;

  fs::path root = scratch.path() / "root";
  Outcome unpacked = run_shell("dpkg-deb -x " + shell_quoted(deb) + " " + shell_quoted(root));
  ASSERT_EQ(unpacked.status, 0) << unpacked.err;
  EXPECT_EQ(::access((root / "usr" / "bin" / "talvor").c_str(), X_OK), 0);
  expect_documents_under(root / "usr" / "share");

  Outcome info = run_shell("dpkg-deb -I " + shell_quoted(deb));
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("\n Package: talvor\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("\n Version: " + std::string(TALVOR_VERSION) + "\n"), std::string::npos) << info.out;
  EXPECT_TRUE(std::regex_search(info.out, std::regex("\n Depends: [^\n]*\\blibc6\\b"))) << info.out;
  EXPECT_NE(info.out.find("\n Section: utils\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("\n Maintainer: "), std::string::npos) << info.out;

  // The changelog's latest entry is this version, as dpkg reads it.
  fs::path changelog = scratch.path() / "changelog";
  put_file(changelog, gunzipped(root / "usr" / "share" / "doc" / "talvor" / "changelog.gz"));
  Outcome version = run_shell("dpkg-parsechangelog -l " + shell_quoted(changelog) + " -S Version");
  EXPECT_EQ(version.status, 0) << version.err;
  EXPECT_EQ(version.out, std::string(TALVOR_VERSION) + "\n");
}

// The copyright file is in Debian's machine-readable format, read by python3-debian's strict
// parser (lintian reads that format only in source packages), and every licence it names has
// its text.
TEST(DebianPackage, CopyrightFileIsMachineReadable) {
  if (run_shell("/usr/bin/python3 -c 'import debian.copyright'").status != 0)
    GTEST_SKIP() << "python3-debian is not installed (scripts/install-deps.sh installs it)";
  const std::string check =
      "import sys\n"
      "from debian.copyright import Copyright\n"
      "c = Copyright(open(sys.argv[1], encoding=\"utf-8\"), strict=True)\n"
      "texts = {p.license.synopsis for p in c.all_license_paragraphs() if p.license.text}\n"
      "files = list(c.all_files_paragraphs())\n"
      "assert files and files[0].files == (\"*\",), \"no Files: * paragraph first\"\n"
      "for p in files:\n"
      "    assert p.copyright, p.files\n"
      "    assert p.license.text or p.license.synopsis in texts, p.license.synopsis\n"
      "print(c.header.upstream_name, files[0].license.synopsis)\n";
  Outcome parsed = run_shell("/usr/bin/python3 -c " + shell_quoted(check) + " " +
                             shell_quoted(source_dir / "data" / "copyright"));
  EXPECT_EQ(parsed.status, 0) << parsed.err;
  EXPECT_EQ(parsed.out, "talvor Expat\n") << parsed.err;
}

// Debian's own checker accepts the package: no error, no warning, and none of the hardening
// notes (in a build without the fortified calls, the sanitizers' build, that one note only).
TEST(DebianPackage, LintianFindsNoErrorOrWarning) {
  if (!installed("lintian")) GTEST_SKIP() << "lintian is not installed (scripts/install-deps.sh installs it)";
  ScratchFolder scratch("talvor-install-e2e");
  ASSERT_FALSE(scratch.path().empty());
  std::string log;
  fs::path deb = build_package(scratch.path() / "out", log);
  ASSERT_FALSE(deb.empty()) << log;

  // --no-cfg: no user's profile or suppressions; -I shows the notes too; --debug names on
  // standard error each check run, so a clean report is seen to come from a real check.
  Outcome checked = run_shell("HOME=" + shell_quoted(scratch.path()) +
                              " lintian --no-cfg --debug -I --fail-on error,warning " + shell_quoted(deb));
  EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
  EXPECT_NE(checked.err.find("Running check: binaries/hardening on binary:talvor_"), std::string::npos) << checked.err;
  std::regex objection(TALVOR_FORTIFIED ? "^(E|W): .*|^I: talvor: hardening-.*"
                                        : "^(E|W): .*|^I: talvor: hardening-(?!no-fortify-functions).*");
  std::istringstream lines(checked.out);
  for (std::string line; std::getline(lines, line);) EXPECT_FALSE(std::regex_match(line, objection)) << line;
}

}  // namespace
}  // namespace talvor
