// A damaged index file from the shell: every command names it on standard error in one line;
// the reads go on with their usual exit statuses, the writes refuse and leave it byte for byte.

#include <gtest/gtest.h>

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

const std::string title = "T A L V O R V2.1\r\n";
const std::string whole = title +
                          "2\r\nA01 57 2 Tekstverwerking\r\nB2  3 1 Backup januari\r\n"
                          "BRIEF   TXTA01 5 110 18\r\nEDIT    EXEA01 52 98 17\r\nNOTES   DOCB2  3 52 18\r\n";

std::string blank_line_in_the_middle() {
  std::string bytes = whole;
  bytes.insert(whole.find("EDIT"), "\r\n");
  return bytes;
}

class DamagedIndexE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.empty());
    fs::create_directory(folder_ / "DISK");
    put_file(folder_ / "DISK" / "BRIEF.TXT", "brief");
  }
  Outcome run(const std::vector<std::string>& args) { return test::run_program(folder_, args); }

  test::ScratchFolder scratch_{"talvor-damaged"};
  const fs::path& folder_ = scratch_.path();
};

TEST_F(DamagedIndexE2e, ReadsGoOnAndWritesRefuseNamingTheDamage) {
  struct Damage {
    const char* label;
    std::string bytes;
    std::string message;
    std::vector<int> read_statuses;  // of the reads below, in order: as the lines read give them
  };
  const Damage damages[] = {
      {"cut short", whole.substr(0, whole.find("NOTES") + 9),
       "talvor: D.INX is beschadigd: directory B2 telt 1 files, er staan er 0\n", {0, 1, 0, 1, 1}},
      {"a header counting three disks", title + "3\r\nA01 57 0 Tekstverwerking\r\n",
       "talvor: D.INX is beschadigd: de kop telt 3 directories, er staan er 1\n", {1, 1, 1, 1, 1}},
      {"a blank line in the middle", blank_line_in_the_middle(),
       "talvor: D.INX is beschadigd: directory A01 telt 2 files, er staan er 1\n", {0, 1, 0, 1, 1}},
  };
  struct Command {
    std::vector<std::string> args;
    bool writes;
  };
  const Command commands[] = {
      {{"-i", "D", "-f", "*.*"}, false},
      {{"-i", "D", "-f", "*.ZZZ"}, false},
      {{"-i", "D", "-d", "*.*"}, false},
      {{"-i", "D", "--duplicates"}, false},
      {{"-i", "D", "--changes", "A01", "DISK"}, false},
      {{"-i", "D", "--add", "Z01", "DISK"}, true},
      {{"-i", "D", "--remove", "A01"}, true},
      {{"-i", "D", "--changes", "A01", "DISK", "--replace"}, true},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.label);
    std::size_t read = 0;
    for (const Command& c : commands) {
      SCOPED_TRACE(c.args[2] + (c.args.size() > 3 ? " " + c.args[3] : std::string()));
      put_file(folder_ / "D.INX", d.bytes);
      Outcome result = run(c.args);
      EXPECT_EQ(result.err.rfind(d.message, 0), 0u) << result.err;
      EXPECT_EQ(file_bytes(folder_ / "D.INX"), d.bytes);
      if (c.writes) {
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, d.message);
        EXPECT_EQ(result.out, "");
      } else {
        EXPECT_EQ(result.status, d.read_statuses[read++]) << result.err;
      }
    }
  }
}

// Several files read at once: the damaged one is named, the others are not, and what they hold
// is found.
TEST_F(DamagedIndexE2e, OnlyTheDamagedOneOfSeveralFilesIsNamed) {
  put_file(folder_ / "GOED.INX", whole);
  put_file(folder_ / "KAPOT.INX", title + "1\r\nC01 1 2 x\r\nZZZ     TXTC01 1 0 0\r\n");
  Outcome result = run({"-i", "GOED", "-i", "KAPOT", "-f", "*.*"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "talvor: KAPOT.INX is beschadigd: directory C01 telt 2 files, er staan er 1\n");
  EXPECT_NE(result.out.find("BRIEF"), std::string::npos);
  EXPECT_NE(result.out.find("ZZZ"), std::string::npos);
}

}  // namespace
}  // namespace talvor
