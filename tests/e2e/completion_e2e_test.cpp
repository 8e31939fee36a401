// The bash completion (data/completion/talvor) driven as bash drives it: the function that
// `complete -p talvor` names is called with COMP_WORDS and COMP_CWORD set, in a folder holding
// index files the program itself wrote, and what it puts in COMPREPLY is compared.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/e2e_support.h"

namespace talvor {
namespace {

namespace fs = std::filesystem;
using test::Outcome;
using test::PtyOptions;
using test::PtySession;
using test::put_file;
using test::run_program;
using test::run_shell;
using test::ScratchFolder;

const fs::path completion_script = fs::path(TALVOR_SOURCE_DIR) / "data" / "completion" / "talvor";

std::string quoted(const std::string& word) {
  return "'" + std::regex_replace(word, std::regex("'"), "'\\''") + "'";
}

struct Completed {
  std::set<std::string> words;
  Outcome outcome;
};

// Completes the last of `words` (the command line up to the cursor, split as bash splits it)
// in `folder`.
Completed complete_in(const fs::path& folder, const std::vector<std::string>& words) {
  const std::string driver =
      ". \"$1\" || exit 3\n"
      "registered=$(complete -p talvor) || exit 4\n"
      "function=${registered#*-F }; function=${function%% *}\n"
      "shift\n"
      "COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); COMP_LINE=\"$*\"; COMP_POINT=${#COMP_LINE}\n"
      "\"$function\" talvor \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD - 1]}\"\n"
      "((${#COMPREPLY[@]} == 0)) || printf '%s\\n' \"${COMPREPLY[@]}\"\n";
  std::string command = "cd " + quoted(folder.string()) + " && bash --norc --noprofile -c " + quoted(driver) +
                        " bash " + quoted(completion_script.string());
  for (const std::string& word : words) command += " " + quoted(word);
  Completed completed;
  completed.outcome = run_shell(command);
  std::istringstream lines(completed.outcome.out);
  for (std::string line; std::getline(lines, line);) completed.words.insert(line);
  return completed;
}

// A folder with two index files written by talvor --add: DISKS.INX with the disks A01, A02 and
// B2 (its code padded with a blank in the file; A01 holds BRIEF.TXT, whose file line must not
// pass for a directory line) and other.inx (small letters) with C07; besides them a text file
// and the folder of the scanned disks.
class CompletionE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    const fs::path disks = scratch_.path() / "disks";
    for (const char* disk : {"a01", "a02", "b2", "c07"}) fs::create_directories(disks / disk);
    put_file(disks / "a01" / "BRIEF.TXT", "Beste Jan,\r\n");
    put_file(scratch_.path() / "notes.txt", "not an index file\n");
    for (const auto& [index, code, disk] : std::vector<std::array<std::string, 3>>{
             {"DISKS", "A01", "disks/a01"}, {"DISKS", "A02", "disks/a02"}, {"DISKS", "B2", "disks/b2"},
             {"OTHER", "C07", "disks/c07"}}) {
      Outcome added = run_program(scratch_.path(), {"-i", index, "--add", code, disk});
      ASSERT_EQ(added.status, 0) << added.err;
    }
    fs::rename(scratch_.path() / "OTHER.INX", scratch_.path() / "other.inx");
  }

  ScratchFolder scratch_{"talvor-completion-e2e"};
};

TEST_F(CompletionE2e, CompletesIndexFilesCodesAndPaths) {
  struct Case {
    std::vector<std::string> words;
    std::set<std::string> expected;
  };
  const std::vector<Case> cases = {
      // Options by prefix.
      {{"talvor", "--re"}, {"--remove", "--replace"}},
      {{"talvor", "--dup"}, {"--duplicates"}},
      // Index files in any case, and folders to descend into; other files not.
      {{"talvor", "-i", ""}, {"DISKS.INX", "other.inx", "disks"}},
      {{"talvor", "-i", "D"}, {"DISKS.INX"}},
      {{"talvor", "--index", "=", "o"}, {"other.inx"}},
      // The menu's index file, when no option stands before it.
      {{"talvor", "o"}, {"other.inx"}},
      // Codes of the index file named on the line (.INX added to a name without a dot), as
      // typed in either case; without -i those of every index file here.
      {{"talvor", "-i", "DISKS", "--remove", ""}, {"A01", "A02", "B2"}},
      {{"talvor", "-i", "'DISKS.INX'", "--remove", "a"}, {"A01", "A02"}},
      {{"talvor", "--remove", ""}, {"A01", "A02", "B2", "C07"}},
      {{"talvor", "--index", "=", "other.inx", "--changes", "="}, {"C07"}},
      {{"talvor", "-iother.inx", "--code", ""}, {"C07"}},
      {{"talvor", "-i", "DISKS", "-i", "other.inx", "--code", "B"}, {"B2"}},
      // A file that is no index file, or none at all, gives no codes (and no message).
      {{"talvor", "-i", "notes.txt", "--remove", ""}, {}},
      {{"talvor", "-i", "ABSENT", "--remove", ""}, {}},
      // Folders and files as the PATH of --add and --changes; nothing for a new code.
      {{"talvor", "-i", "DISKS", "--add", "B07", "disks/a"}, {"disks/a01", "disks/a02"}},
      {{"talvor", "-i", "DISKS", "--changes", "A01", "n"}, {"notes.txt"}},
      {{"talvor", "-i", "DISKS", "--add", ""}, {}},
      // The patterns of -f are no files.
      {{"talvor", "-f", "*.TXT", ""}, {}},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& word : c.words) line += "[" + word + "]";
    Completed completed = complete_in(scratch_.path(), c.words);
    EXPECT_EQ(completed.outcome.status, 0) << line << "\n" << completed.outcome.err;
    EXPECT_EQ(completed.outcome.err, "") << line;
    EXPECT_EQ(completed.words, c.expected) << line;
  }
}

// Every option talvor --help names, long and short, completes; the completion may know more
// only of the options a coming version brings.
TEST_F(CompletionE2e, KnowsEveryOptionOfTheProgram) {
  Outcome usage = run_program(scratch_.path(), {"--help"});
  ASSERT_EQ(usage.status, 0) << usage.err;
  std::set<std::string> program;
  std::regex long_option("--[a-z][a-z-]*");
  for (auto it = std::sregex_iterator(usage.out.begin(), usage.out.end(), long_option); it != std::sregex_iterator(); ++it)
    program.insert(it->str());
  // The option table's rows: "  -f, --find PATROON ...".
  std::regex short_option("\n  (-[a-zA-Z]), --");
  for (auto it = std::sregex_iterator(usage.out.begin(), usage.out.end(), short_option); it != std::sregex_iterator(); ++it)
    program.insert((*it)[1].str());
  ASSERT_TRUE(program.contains("--find") && program.contains("-f")) << usage.out;

  Completed completed = complete_in(scratch_.path(), {"talvor", "-"});
  ASSERT_EQ(completed.outcome.err, "");
  for (const std::string& option : program) EXPECT_TRUE(completed.words.contains(option)) << option << " does not complete";
  const std::set<std::string> coming = {"--code", "--name",       "--path",       "-l",
                                        "--long", "--add-images", "--first-code", "--archives"};
  for (const std::string& option : completed.words)
    EXPECT_TRUE(program.contains(option) || coming.contains(option)) << option << " is no option of talvor";
}

// At a real prompt: Tab in an interactive bash completes a folder as a folder (its slash, the
// blank in its name escaped) and a single code with the blank that ends the word.
TEST_F(CompletionE2e, TabCompletesAtAnInteractivePrompt) {
  fs::create_directory(scratch_.path() / "my disks");
  PtyOptions options;
  options.args = {"--norc", "--noprofile", "-i"};
  options.working_directory = scratch_.path().string();
  options.env = {{"PS1", "$ "}, {"HOME", scratch_.path().string()}, {"INPUTRC", "/dev/null"}};
  PtySession bash("bash", options);
  // Nothing is typed before the prompt that follows the sourcing stands on the screen: keys
  // sent earlier are echoed by the terminal before bash's line editor takes them. The prompt
  // is spelt in two pieces so that the command's own echo cannot match it. Deadlines are
  // patient: a loaded machine can take seconds to start bash.
  const auto patience = std::chrono::seconds(60);
  ASSERT_TRUE(bash.wait_for_text("$ ", patience)) << bash.screen_text();
  bash.send(". " + quoted(completion_script.string()) + "; PS1=\"rea\"\"dy> \"\r");
  ASSERT_TRUE(bash.wait_for_text("ready> ", patience)) << bash.screen_text();
  bash.send("talvor -i my\t");
  EXPECT_TRUE(bash.wait_for_text("ready> talvor -i my\\ disks/", patience)) << bash.screen_text();
  const std::string kill_line = "\x15";  // Ctrl-U
  bash.send(kill_line + "talvor -i DISKS --remove b\t");
  EXPECT_TRUE(bash.wait_for_text("ready> talvor -i DISKS --remove B2 ", patience)) << bash.screen_text();
  bash.send(kill_line + "exit\r");
}

}  // namespace
}  // namespace talvor
