// What the shell is given, checked before it is used: codes, descriptions and paths that do not
// fit are refused with the reason and leave the index byte for byte as it was; options that do
// nothing with the command given are refused; --duplicates and --list answer as --find does.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e_support.h"

namespace talvor {
namespace {

namespace fs = std::filesystem;

using test::file_bytes;
using test::Outcome;
using test::put_file;

std::string demo_bytes() { return file_bytes(fs::path(TALVOR_SOURCE_DIR) / "data" / "DEMO.INX"); }

class ShellWordsE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.empty());
    fs::create_directory(folder_ / "EMPTY");
    fs::create_directory(folder_ / "DISK");
    put_file(folder_ / "DISK" / "A.TXT", "a");
    put_file(folder_ / "DEMO.INX", demo_bytes());
  }
  Outcome run(const std::vector<std::string>& args) {
    return test::run_program(folder_, args, {{"LC_ALL", "C.UTF-8"}, {"TALVOR_CODEPAGE", "437"}});
  }
  std::vector<std::string> names() const {
    std::vector<std::string> result;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      std::string name = entry.path().filename();
      if (name != ".stdout" && name != ".stderr") result.push_back(name);  // run_program's own
    }
    std::sort(result.begin(), result.end());
    return result;
  }

  test::ScratchFolder scratch_{"talvor-words"};
  const fs::path& folder_ = scratch_.path();
};

TEST_F(ShellWordsE2e, WordsThatDoNotFitAreRefusedAndTheIndexStaysAsItWas) {
  const std::string forty_one(41, 'x');
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--remove", "A011"}, "talvor: Code te lang: A011 (hooguit 3 tekens)\n"},
      {{"--add", "2024-01", "DISK"}, "talvor: Code te lang: 2024-01 (hooguit 3 tekens)\n"},
      {{"--changes", "A01X", "DISK"}, "talvor: Code te lang: A01X (hooguit 3 tekens)\n"},
      {{"--remove", ""}, "talvor: Lege code: '' (1 tot 3 tekens)\n"},
      {{"--remove", "   "}, "talvor: Lege code: '   ' (1 tot 3 tekens)\n"},
      {{"--remove", "A:1"}, "talvor: Ongeldig teken in CODE: A:1 (':' mag niet in een code)\n"},
      {{"--add", "A*", "DISK"}, "talvor: Ongeldig teken in CODE: A* ('*' mag niet in een code)\n"},
      {{"--add", "A?", "DISK"}, "talvor: Ongeldig teken in CODE: A? ('?' mag niet in een code)\n"},
      {{"--add", "A 1", "DISK"}, "talvor: Ongeldig teken in CODE: 'A 1' (een spatie mag niet in een code)\n"},
      {{"--add", " A1", "DISK"}, "talvor: Ongeldig teken in CODE: ' A1' (een spatie mag niet in een code)\n"},
      {{"--add", "A\t1", "DISK"}, "talvor: Ongeldig teken in CODE: A\\x091 (een stuurteken mag niet in een code)\n"},
      {{"--add", "\xe2\x82\xac" "1", "DISK"},
       "talvor: Ongeldig teken in CODE: \xe2\x82\xac" "1 (\xe2\x82\xac staat niet in codetabel 437)\n"},
      {{"--add", "Z01", "--description", forty_one, "DISK"}, "talvor: Beschrijving te lang: 41 tekens (hooguit 40)\n"},
      {{"--add", "Z01", "--description", "prijs \xe2\x82\xac", "DISK"},
       "talvor: Ongeldig teken in de beschrijving: 'prijs \xe2\x82\xac' (\xe2\x82\xac staat niet in codetabel 437)\n"},
      {{"--add", "Z01", "--description", "a\x1b[2Jb", "DISK"},
       "talvor: Ongeldig teken in de beschrijving: a\\x1B[2Jb (een stuurteken mag niet in een beschrijving)\n"},
      {{"--add", "Z01", ""}, "talvor: lege PATH: noem de folder, het image of het device; zie talvor --help\n"},
      {{"--changes", "A01", ""}, "talvor: lege PATH: noem de folder, het image of het device; zie talvor --help\n"},
  };
  const std::vector<std::string> before = names();
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-i", "DEMO"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Outcome result = run(args);
    EXPECT_EQ(result.status, 2) << c.args[1];
    EXPECT_EQ(result.err, c.message);
    EXPECT_EQ(result.out, "");
  }
  EXPECT_EQ(file_bytes(folder_ / "DEMO.INX"), demo_bytes());
  EXPECT_EQ(names(), before) << "not even a lock file";
}

// At the limits: three characters of the code page (six bytes of UTF-8), forty characters of
// description, blanks after a code (the padding the index stores anyway).
TEST_F(ShellWordsE2e, WordsAtTheLimitsAreStoredWhole) {
  const std::string forty = "\xc3\xa9" + std::string(39, 'x');  // "é" and 39 more
  Outcome add = run({"-i", "DEMO", "--add", "\xc3\xa9\xc3\xa9\xc3\xa9", "--description", forty, "DISK"});
  ASSERT_EQ(add.status, 0) << add.err;
  const std::string saved = file_bytes(folder_ / "DEMO.INX");
  const std::size_t line = saved.find("\r\n\x90\x90\x90 ");  // upper case, as the menu stores a code
  ASSERT_NE(line, std::string::npos);
  const std::string directory_line = saved.substr(line + 2, saved.find("\r\n", line + 2) - line - 2);
  EXPECT_TRUE(directory_line.ends_with(" 1 \x82" + std::string(39, 'x'))) << directory_line
      << "one file, all 40 characters of the description";
  Outcome remove = run({"-i", "DEMO", "--remove", "B02 "});
  EXPECT_EQ(remove.status, 0) << remove.err;
  EXPECT_EQ(file_bytes(folder_ / "DEMO.INX").find("\r\nB02 "), std::string::npos);
}

// Every option against every command: those it does something with take it, the others
// refuse it, exit 2 and one message naming it, before anything is read or written.
TEST_F(ShellWordsE2e, AnOptionThatDoesNothingWithTheCommandIsRefused) {
  const std::vector<std::vector<std::string>> commands = {
      {"-f", "*.*", "-i", "DEMO"},       {"-d", "*.*", "-i", "DEMO"},         {"-i", "W", "--add", "Z01", "DISK"},
      {"-i", "W", "--remove", "A01"},    {"-i", "W", "--changes", "A01", "DISK"}, {"-i", "DEMO", "--duplicates"},
      {"-i", "DEMO", "--name", "*"},     {"-i", "DEMO", "--path", "*"}};
  struct Row {
    std::vector<std::string> option;
    std::string named;     // in the message
    const char* accepted;  // per command above: find, list, add, remove, changes, duplicates, name, path
  };
  const Row rows[] = {
      {{"--tsv"}, "--tsv", "YYNNYYYY"},
      {{"--raw"}, "--raw", "YYYNYYYY"},
      {{"-v"}, "--verbose", "NNYNNNNN"},
      {{"--replace"}, "--replace", "NNYNYNNN"},
      {{"--description", "x"}, "--description", "NNYNNNNN"},
      {{"--code", "A*"}, "--code", "YYNNNYYY"},
      {{"--by-name"}, "--by-name", "NNNNNYNN"},
      {{"-l"}, "-l", "YNNNYYNN"},
      {{"--min-size", "1"}, "--min-size", "YNNNNYYY"},
      {{"--max-size", "100"}, "--max-size", "YNNNNYYY"},
      {{"--since", "1980-01-01"}, "--since", "YNNNNYYY"},
      {{"--until", "2030-01-01"}, "--until", "YNNNNYYY"},
  };
  for (const Row& row : rows) {
    for (std::size_t c = 0; c < commands.size(); ++c) {
      std::vector<std::string> args = commands[c];
      args.insert(args.end(), row.option.begin(), row.option.end());
      std::string label = row.named + " with " + commands[c][commands[c][0] == "-i" ? 2 : 0];
      SCOPED_TRACE(label);
      put_file(folder_ / "W.INX", demo_bytes());
      fs::remove(folder_ / ".W.INX.lock");
      Outcome result = run(args);
      if (row.accepted[c] == 'Y') {
        EXPECT_NE(result.status, 2) << result.err;
        EXPECT_EQ(result.err.find("hoort bij"), std::string::npos) << result.err;
      } else {
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.rfind("talvor: ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(row.named), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(" bij "), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(file_bytes(folder_ / "W.INX"), demo_bytes());
        EXPECT_FALSE(fs::exists(folder_ / ".W.INX.lock"));
      }
    }
  }
}

// --list answers as --find: 1 when no file was listed, also when a directory matched (its
// header is shown) or with --tsv (the header line only); --duplicates with overlapping
// specifications shows each group once.
TEST_F(ShellWordsE2e, ListAndDuplicatesAnswerAsFindDoes) {
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {{"-d", "A01:*.ZZZ"}, 1},         {{"-d", "A01:*.ZZZ", "--tsv"}, 1}, {{"-d", "Q*:"}, 1},
      {{"-d", "A01:*.COM"}, 0},         {{"-d", "A01:*.COM", "--tsv"}, 0}, {{"-f", "*.ZZZ"}, 1},
      {{"--duplicates", "*.ZZZ"}, 1},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-i", "DEMO"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Outcome result = run(args);
    EXPECT_EQ(result.status, c.status) << c.args[1] << (c.args.size() > 2 ? " --tsv" : "");
    EXPECT_EQ(result.err, "");
  }
  Outcome once = run({"-i", "DEMO", "--duplicates"});
  Outcome overlapping = run({"-i", "DEMO", "--duplicates", "*.*", "B*.TXT", "BRIEF.TXT"});
  EXPECT_EQ(once.status, 0);
  EXPECT_FALSE(once.out.empty());
  EXPECT_EQ(overlapping.out, once.out);
}

}  // namespace
}  // namespace talvor
