// File specifications: what a typed answer compiles into, and how patterns match keys.
#include "listing/file_pattern.h"

#include <gtest/gtest.h>

#include "support/store_builders.h"

namespace talvor {
namespace {

struct SpecificationCase {
  const char* answer;
  SpecificationOutcome outcome;
  const char* pattern;  // name (8) + extension (3) + code (3), when valid
};

std::ostream& operator<<(std::ostream& out, const SpecificationCase& c) { return out << '"' << c.answer << '"'; }

constexpr SpecificationOutcome valid = SpecificationOutcome::valid;
constexpr SpecificationOutcome invalid = SpecificationOutcome::invalid;
constexpr SpecificationOutcome ended = SpecificationOutcome::ended;

const SpecificationCase specification_cases[] = {
    {"*.*", valid, "?????????????\?"},
    {"a01:*.com", valid, "????????COMA01"},
    {"A01:*.COM", valid, "????????COMA01"},
    {"COMMAND.COM", valid, "COMMAND COM???"},
    {"READ*.*", valid, "READ???????\?\?\?"},
    {"12345678.X", valid, "12345678X  ???"},
    {"X.", valid, "X       ??????"},
    {"READ.ME*", valid, "READ    ME????"},
    {"A01:", valid, "???????????A01"},
    {"A*:X.Y", valid, "X       Y  A??"},
    {"A?:*.TXT", valid, "????????TXTA? "},
    {"A1:*.*", valid, "???????????A1 "},
    {"A1*:*.*", valid, "???????????A1?"},
    {"A:B.C.D", valid, "B       C.DA  "},
    {"A:B:C.D", valid, "B:C     D  A  "},  // a second colon belongs to the name
    {"   :X.Y", valid, "X       Y     "},
    {"?.?", valid, "?       ?  ???"},
    {"*.E*", valid, "????????E?????"},
    {"ABC:DEFGHIJK.EXE", valid, "DEFGHIJKEXEABC"},  // the longest valid answer
    {"ABC:DEFGHIJK.EXE    Z", invalid, ""},       // blanks count: the extension is too long
    // The two readings chosen for empty parts: an empty code is every directory, an empty name
    // every name.
    {":X.Y", valid, "X       Y  ???"},
    {".TXT", valid, "????????TXT???"},
    {"A01:.TXT", valid, "????????TXTA01"},
    {":", valid, "?????????????\?"},
    {"", ended, ""},
    {"COMMAND", invalid, ""},
    {"*", invalid, ""},
    {"A01:READ", invalid, ""},
    {"LONGNAME9.TXT", invalid, ""},
    {"ABCD:X.Y", invalid, ""},
    {"A*B.TXT", invalid, ""},
    {"**.*", invalid, ""},
    {"X.TEXT", invalid, ""},
    {"X.*E", invalid, ""},
    {"A*1:X.Y", invalid, ""},
    {"A01:X", invalid, ""},
};

class SpecificationTable : public testing::TestWithParam<SpecificationCase> {};

TEST_P(SpecificationTable, CompilesToTheIntendedPatternOrOutcome) {
  const SpecificationCase& c = GetParam();
  FileSpecification result = compile_file_specification(c.answer);
  ASSERT_EQ(result.outcome, c.outcome);
  if (c.outcome == valid) {
    EXPECT_EQ(result.pattern.view(), c.pattern);
  }
}

INSTANTIATE_TEST_SUITE_P(FilePatterns, SpecificationTable, testing::ValuesIn(specification_cases));

TEST(FilePatterns, PatternMatchesKeysPositionByPosition) {
  struct MatchCase {
    const char* answer;
    const char* name;
    const char* ext;
    const char* code;
    bool matches;
  };
  const MatchCase cases[] = {
      {"COMMAND.COM", "COMMAND", "COM", "A01", true},
      {"COMMAND.COM", "COMMANDS", "COM", "A01", false},  // the padding blank is a literal
      {"COMMAND.COM", "COMMAND", "CO", "A01", false},
      {"?.*", "A", "TXT", "A01", true},                   // "?" matches a character...
      {"?.*", "", "TXT", "A01", true},                    // ...and a padding blank too
      {"?.*", "AB", "TXT", "A01", false},
      {"A1:*.*", "X", "Y", "A1 ", true},
      {"A1:*.*", "X", "Y", "A12", false},
      {"A1*:*.*", "X", "Y", "A12", true},
      {"A:B.C.D", "B", "C", "A", false},                  // no entry extension holds a dot
      {"*.EXE", "X", "exe", "A01", false},                // key characters are not folded
      {"A?1:*.*", "X", "Y", "A?1", true},                 // a "?" in a key is just a character
      {"A01:*.*", "X", "Y", "A0?", false},
      {"*.*", "\xE9T\xC9", "\xFF", "\x80", true},         // bytes above 127
  };
  IndexStore store;
  for (const MatchCase& c : cases) {
    FileSpecification compiled = compile_file_specification(c.answer);
    ASSERT_EQ(compiled.outcome, valid) << c.answer;
    FileEntry* entry = test::make_entry(store, c.name, c.ext, c.code);
    EXPECT_EQ(entry_matches(compiled.pattern, *entry), c.matches) << c.answer << " against " << c.name << "." << c.ext;
    store.release_entry(entry);
  }
}

TEST(FilePatterns, DirectoryMatchesOnTheCodePartOnly) {
  IndexStore store;
  DirectoryRecord* a1 = test::make_directory(store, "A1 ");
  DirectoryRecord* a12 = test::make_directory(store, "A12");
  DirectoryRecord* b01 = test::make_directory(store, "B01");
  auto matching = [&](const char* answer) {
    FilePattern pattern = compile_file_specification(answer).pattern;
    std::string result;
    for (DirectoryRecord* d : {a1, a12, b01})
      if (directory_matches(pattern, *d)) result += std::string(d->code.view()) + ",";
    return result;
  };
  EXPECT_EQ(matching("A1:*.*"), "A1 ,");
  EXPECT_EQ(matching("A1*:X.Y"), "A1 ,A12,");
  EXPECT_EQ(matching("*.EXE"), "A1 ,A12,B01,");
  EXPECT_EQ(matching("?0?:X."), "B01,");
  for (DirectoryRecord* d : {a1, a12, b01}) store.release_directory(d);
}

}  // namespace
}  // namespace talvor
