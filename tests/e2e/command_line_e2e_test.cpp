// The command line, run as a shell runs it: the real program with arguments, its standard
// output, standard error and exit status. Where the menu has the same listing, the lines are
// compared with what the menu prints ("A", "P") for the same specification.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/e2e_support.h"

namespace talvor {
namespace {

namespace fs = std::filesystem;

using test::file_bytes;
using test::Outcome;
using test::put_file;

std::vector<std::string> split(const std::string& text, const std::string& end) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(end, start)) != std::string::npos; start = at + end.size())
    lines.push_back(text.substr(start, at - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::string demo_bytes() { return file_bytes(fs::path(TALVOR_SOURCE_DIR) / "data" / "DEMO.INX"); }

// Two index files that share the code A01 (the second replaces it) and the key of NOTES.DOC.
const std::string one_bytes =
    "T A L V O R V2.1\r\n2\r\nA01 10 2 Oud\r\nB01 3 1 Blijft\r\n"
    "BRIEF   TXTA01 5 110 18\r\nNOTES   DOCB01 3 52 18\r\nOUD     TXTA01 5 110 18\r\n";
const std::string two_bytes =
    "T A L V O R V2.1\r\n1\r\nA01 7 2 Nieuw\r\n"
    "NIEUW   TXTA01 2 33 20\r\nNOTES   DOCA01 4 0 0\r\n";

// A scratch folder the program runs in.
class CommandLineE2e : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(folder_.empty()); }

  // Runs the program in the folder with args, input on standard input and the locale given.
  Outcome run(const std::vector<std::string>& args, const std::string& input = "", const char* locale = "C") {
    return test::run_program(folder_, args, {{"LC_ALL", locale}}, input);
  }

  // What the menu prints with "A" or "P" for one specification, after the keys that load the
  // index (given as the start-up name and merged with "S"), without the page header.
  std::vector<std::string> printed(const std::string& start, const std::vector<std::string>& merged, char key,
                                   const std::string& specification) {
    std::string keys = "\n";
    for (const std::string& name : merged) keys += "S\n" + name + "\n\n";
    keys += std::string(1, key) + "PRINT.TXT\n" + specification + "\n\n\nEJ";
    Outcome menu = run({start}, keys);
    EXPECT_EQ(menu.status, 0) << menu.out;
    std::vector<std::string> lines = split(file_bytes(folder_ / "PRINT.TXT"), "\r\n");
    EXPECT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "\f");
    lines.erase(lines.begin(), lines.begin() + std::min<std::size_t>(5, lines.size()));
    return lines;
  }
  // The menu's file search lines: the printed listing without its empty line and totals.
  std::vector<std::string> printed_entry_lines(const std::string& start, const std::vector<std::string>& merged,
                                               const std::string& specification) {
    std::vector<std::string> lines = printed(start, merged, 'A', specification);
    EXPECT_GE(lines.size(), 2u);
    lines.resize(lines.size() - 2);
    return lines;
  }

  test::ScratchFolder scratch_{"talvor-cli"};
  const fs::path& folder_ = scratch_.path();
};

TEST_F(CommandLineE2e, FindAndListPrintTheMenusLines) {
  put_file(folder_ / "DEMO.INX", demo_bytes());
  for (std::string specification : {"*.EXE", "A0?:*.*", "BRIEF.TXT", "b*:*.*"}) {
    Outcome find = run({"--find", specification, "-i", "DEMO"});
    EXPECT_EQ(find.status, 0) << specification << find.err;
    EXPECT_EQ(find.err, "");
    EXPECT_EQ(split(find.out, "\n"), printed_entry_lines("DEMO", {}, specification)) << specification;
  }
  for (std::string specification : {"*.*", "C1:", "*.EXE"}) {
    Outcome list = run({"-d", specification, "--index=DEMO.INX"});
    EXPECT_EQ(list.status, 0) << specification << list.err;
    EXPECT_EQ(split(list.out, "\n"), printed("DEMO", {}, 'P', specification)) << specification;
  }
  // Several specifications: each file they choose once, in key order, whichever chose it, with
  // LF line ends only.
  std::vector<std::string> every = printed_entry_lines("DEMO", {}, "*.*");
  auto chosen = [&](auto choose) {
    std::vector<std::string> lines;
    for (const std::string& line : every)
      if (choose(line.substr(4, 8), line.substr(13, 3))) lines.push_back(line);
    return lines;
  };
  Outcome apart = run({"-f", "*.EXE", "-f", "*.COM", "-i", "DEMO"});
  EXPECT_EQ(split(apart.out, "\n"), chosen([](const std::string&, const std::string& ext) {
              return ext == "EXE" || ext == "COM";
            }));
  Outcome both = run({"-f", "B*.*", "-f", "*.TXT", "-f", "BRIEF.TXT", "-i", "DEMO"});
  EXPECT_EQ(split(both.out, "\n"), chosen([](const std::string& name, const std::string& ext) {
              return name.starts_with("B") || ext == "TXT";
            }));
  EXPECT_EQ(both.out.find('\r'), std::string::npos);
}

TEST_F(CommandLineE2e, FindReadsEveryFileAsTheMenuLoadsIt) {
  // The same index with LF or CR line ends, and with empty, blank and Ctrl-Z lines after its
  // last entry line: the find gives the menu's lines for each, which are those of the original.
  const std::string crlf = demo_bytes();
  std::string lf;
  std::string cr;
  for (char c : crlf) {
    if (c != '\r') lf += c;
    if (c != '\n') cr += c;
  }
  put_file(folder_ / "DEMO.INX", crlf);
  const Outcome original = run({"-f", "*.*", "--raw", "-i", "DEMO"});
  ASSERT_EQ(original.status, 0) << original.err;
  const std::pair<std::string, std::string> variants[] = {
      {"TRAIL", crlf + "\r\n\r\n  \r\n\x1a"}, {"LF", lf}, {"CR", cr}, {"LFTRAIL", lf + "\n \n\x1a\n"}};
  for (const auto& [name, bytes] : variants) {
    put_file(folder_ / (name + ".INX"), bytes);
    Outcome find = run({"-f", "*.*", "--raw", "-i", name});
    EXPECT_EQ(find.status, 0) << name << find.err;
    EXPECT_EQ(find.out, original.out) << name;
    EXPECT_EQ(split(find.out, "\n"), printed_entry_lines(name, {}, "*.*")) << name;
  }
}

TEST_F(CommandLineE2e, SeveralFilesCombineAsMergingThemInTheMenu) {
  put_file(folder_ / "ONE.INX", one_bytes);
  put_file(folder_ / "TWO.INX", two_bytes);
  Outcome named = run({"-i", "ONE", "-i", "TWO", "-f", "*.*"});
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(split(named.out, "\n"), printed_entry_lines("ONE", {"TWO"}, "*.*"));
  EXPECT_EQ(named.out.find("OUD"), std::string::npos);  // A01 of ONE went with its files

  Outcome list = run({"-i", "ONE", "-i", "TWO", "-d", "*.*"});
  EXPECT_EQ(split(list.out, "\n"), printed("ONE", {"TWO"}, 'P', "*.*"));

  // Without -i: every index file here, in the order "*" lists them (ONE before TWO).
  Outcome here = run({"-f", "*.*"});
  EXPECT_EQ(here.out, named.out);
  Outcome tsv = run({"-f", "A01:", "--tsv"});
  // The last three columns (pad, lange_naam, bytes) stay empty: these files have no companion.
  EXPECT_EQ(tsv.out,
            "code\tnaam\tgrootte_k\tdatum\tbeschrijving\tpad\tlange_naam\tbytes\n"
            "A01\tNIEUW.TXT\t2\t1990-01-01\tNieuw\t\t\t\nA01\tNOTES.DOC\t4\t\tNieuw\t\t\t\n");
}

TEST_F(CommandLineE2e, TsvRecordsParseBackToTheFindLines) {
  put_file(folder_ / "DEMO.INX", demo_bytes());
  Outcome lines = run({"-f", "*.*"});
  Outcome tsv = run({"-f", "*.*", "--tsv"});
  ASSERT_EQ(tsv.status, 0);
  std::vector<std::string> records = split(tsv.out, "\n");
  std::vector<std::string> find_lines = split(lines.out, "\n");
  ASSERT_EQ(records.size(), find_lines.size() + 1);
  EXPECT_EQ(records[0], "code\tnaam\tgrootte_k\tdatum\tbeschrijving\tpad\tlange_naam\tbytes");

  const std::string months = "JanFebMarAprMeiJunJulAugSepOktNovDec";
  std::map<std::string, std::string> descriptions;  // from the directory lines of the file
  for (const std::string& line : split(demo_bytes(), "\r\n"))
    if (line.size() > 4 && std::isdigit(static_cast<unsigned char>(line[4])) && line[3] == ' ')
      descriptions[line.substr(0, 3)] = line.substr(line.find(' ', line.find(' ', 4) + 1) + 1);
  for (std::size_t i = 0; i < find_lines.size(); ++i) {
    std::vector<std::string> fields = split(records[i + 1] + "\t", "\t");
    ASSERT_EQ(fields.size(), 8u) << records[i + 1];
    // "A01:COMMAND .COM   25K  22-Jul-1987"
    const std::string& line = find_lines[i];
    std::string code = line.substr(0, 3);
    std::string name = line.substr(4, 8);
    std::string ext = line.substr(13, 3);
    auto trim = [](std::string s) { return s.erase(s.find_last_not_of(' ') + 1); };
    EXPECT_EQ(fields[0], trim(code));
    EXPECT_EQ(fields[1], trim(name) + (trim(ext).empty() ? "" : "." + trim(ext)));
    std::istringstream rest(line.substr(16));
    std::string size;
    std::string date;
    rest >> size >> date;
    EXPECT_EQ(fields[2] + "K", size);
    if (date.empty()) {
      EXPECT_EQ(fields[3], "");
    } else {
      int day = std::stoi(date.substr(0, date.find('-')));
      std::string month = date.substr(date.find('-') + 1, 3);
      char iso[16];
      std::snprintf(iso, sizeof iso, "%s-%02d-%02d", date.substr(date.size() - 4).c_str(),
                    static_cast<int>(months.find(month) / 3 + 1), day);
      EXPECT_EQ(fields[3], iso) << line;
    }
    EXPECT_EQ(fields[4], descriptions[code]) << line;
  }
}

TEST_F(CommandLineE2e, CodePageBytesBecomeUtf8UnlessRaw) {
  // Code page 850: 0x82 is "é", 0x90 is "É".
  put_file(folder_ / "CAFE.INX", "T A L V O R V2.1\r\n1\r\nA01 1 1 Caf\x82\r\n\x90TUDE   TXTA01 1 0 0\r\n");
  Outcome utf8 = run({"-f", "ÉTUDE.TXT", "-d", "A01:"}, "", "C.UTF-8");
  EXPECT_EQ(utf8.status, 2);  // find and list do not go together
  utf8 = run({"-f", "ÉTUDE.TXT"}, "", "C.UTF-8");
  EXPECT_EQ(utf8.out, "A01:ÉTUDE   .TXT    1K\n");
  Outcome list = run({"-d", "A01:", "--tsv"}, "", "C.UTF-8");
  EXPECT_EQ(list.out, "code\tnaam\tgrootte_k\tdatum\tbeschrijving\tpad\tlange_naam\tbytes\nA01\tÉTUDE.TXT\t1\t\tCafé\t\t\t\n");

  Outcome raw = run({"-d", "A01:", "--tsv", "--raw"}, "", "C.UTF-8");
  EXPECT_EQ(raw.out,
            "code\tnaam\tgrootte_k\tdatum\tbeschrijving\tpad\tlange_naam\tbytes\nA01\t\x90TUDE.TXT\t1\t\tCaf\x82\t\t\t\n");
  Outcome plain_locale = run({"-f", "\x90TUDE.TXT"}, "", "C");
  EXPECT_EQ(plain_locale.out, "A01:\x90TUDE   .TXT    1K\n");

  // A description typed in UTF-8 is stored in the code page.
  fs::create_directory(folder_ / "EMPTY");
  ASSERT_EQ(run({"--add", "A02", "--description", "Tweede café", "-i", "CAFE", "EMPTY"}, "", "C.UTF-8").status, 0);
  EXPECT_NE(file_bytes(folder_ / "CAFE.INX").find("A02 0 0 Tweede caf\x82\r\n"), std::string::npos);
}

// Under a UTF-8 locale a typed word that is not UTF-8 is refused before anything is read or
// written: an overlong "*" (0xC0 0xAA) must not become a wildcard, nor a stray byte a "?".
// Other locales take the bytes as they are.
TEST_F(CommandLineE2e, InvalidUtf8InATypedWordIsAnError) {
  put_file(folder_ / "DEMO.INX", demo_bytes());
  fs::create_directory(folder_ / "EMPTY");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"-i", "DEMO", "-f", "\xc0\xaa.TXT"}, "talvor: ongeldige UTF-8 in PATROON: "},
      {{"-i", "DEMO", "-d", "A0\xe9:"}, "talvor: ongeldige UTF-8 in PATROON: "},
      {{"-i", "DEMO", "--duplicates", "\xed\xa0\x80.TXT"}, "talvor: ongeldige UTF-8 in PATROON: "},  // a surrogate
      {{"-i", "DEMO", "--remove", "A\x80"}, "talvor: ongeldige UTF-8 in CODE: "},
      {{"-i", "DEMO", "--add", "Z01", "--description", "caf\xe9", "EMPTY"}, "talvor: ongeldige UTF-8 in de beschrijving: "},
      {{"-i", "DEMO", "--changes", "\xf8\x88\x80\x80\x80", "EMPTY"}, "talvor: ongeldige UTF-8 in CODE: "},
  };
  for (const Case& c : cases) {
    Outcome result = run(c.args, "", "C.UTF-8");
    EXPECT_EQ(result.status, 2) << c.args[3];
    EXPECT_EQ(result.out, "") << c.args[3];
    EXPECT_EQ(result.err.rfind(c.message, 0), 0u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
  EXPECT_EQ(file_bytes(folder_ / "DEMO.INX"), demo_bytes());

  // In the C locale the same bytes are a pattern like any other: no file has them.
  Outcome bytes_as_they_are = run({"-i", "DEMO", "-f", "\xc0\xaa.TXT"}, "", "C");
  EXPECT_EQ(bytes_as_they_are.status, 1);
  EXPECT_EQ(bytes_as_they_are.err, "");
}

// --code keeps only the disks whose code matches, with the wildcards of a specification's code
// part; it narrows a specification's own code part and never widens it.
TEST_F(CommandLineE2e, CodeRestrictsFindListAndDuplicatesToDisks) {
  put_file(folder_ / "DEMO.INX", demo_bytes());
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> codes;  // the code of every line printed, in order
  };
  const Case cases[] = {
      {{"-f", "README.*", "--code", "B*"}, 0, {"B01"}},
      {{"-f", "README.*", "--code", "?1"}, 0, {"C1 "}},  // "?1" is padded: "?1 " takes C1, not B01
      {{"-f", "A0?:BRIEF.TXT", "--code", "?02"}, 0, {"A02"}},
      {{"-f", "A0?:*.*", "--code", "B*"}, 1, {}},  // no code is both A0? and B??
      {{"--duplicates", "--code", "A0?"}, 1, {}},   // BRIEF.TXT stands on A02 and B02: only one of them is an A0?
      {{"--duplicates", "--code", "?02"}, 0, {"A02", "B02"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-i", "DEMO"});
    Outcome result = run(args);
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    EXPECT_EQ(result.status, c.status) << shown << result.err;
    std::vector<std::string> codes;
    for (const std::string& line : split(result.out, "\n"))
      if (!line.empty()) codes.push_back(line.substr(0, 3));
    EXPECT_EQ(codes, c.codes) << shown << "\n" << result.out;
  }
  Outcome listed = run({"-d", "*:", "--code", "B0?", "-i", "DEMO"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_NE(listed.out.find("Directory: B01"), std::string::npos);
  EXPECT_NE(listed.out.find("Directory: B02"), std::string::npos);
  EXPECT_EQ(listed.out.find("Directory: A0"), std::string::npos);

  Outcome bad = run({"-f", "*.*", "--code", "ABCD", "-i", "DEMO"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err.rfind("talvor: ongeldige code bij --code: ABCD", 0), 0u) << bad.err;
  Outcome with_add = run({"--add", "Z01", "--code", "Z*", "-i", "DEMO", "."});
  EXPECT_EQ(with_add.status, 2);
  EXPECT_EQ(with_add.err.rfind("talvor: --code hoort bij --find, --name, --path, --list of --duplicates", 0), 0u)
      << with_add.err;
}

TEST_F(CommandLineE2e, ExitStatusesWithOneMessageOnStandardError) {
  put_file(folder_ / "DEMO.INX", demo_bytes());
  put_file(folder_ / "BAD.INX", "T A L V O R V2.1\r\n0\r\nBRIEF   TXTA01 vijf 110 18\r\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;  // the start of the line on standard error; empty: none
    std::string out = "";
  };
  const Case cases[] = {
      {{"-f", "*.XYZ", "-i", "DEMO"}, 1, ""},
      // The directory listing of nothing is its totals line, as in the menu.
      {{"-d", "Q*:", "-i", "DEMO"}, 1, "", " totaal  files    0\n"},
      {{"--bogus"}, 2, "talvor: onbekende optie --bogus; zie talvor --help"},
      {{"-q"}, 2, "talvor: onbekende optie -q; zie talvor --help"},
      {{"-i", "DEMO", "--find"}, 2, "talvor: waarde ontbreekt bij --find"},
      {{"-f", "COMMAND", "-i", "DEMO"}, 2, "talvor: Ongeldige filespecificatie: COMMAND"},
      {{"-f", "*.*", "-i", "GEEN"}, 2, "talvor: File niet te benaderen: GEEN.INX"},
      {{"-f", "*.*", "-i", "DEMO", "-i", "BAD"}, 2, "talvor: Geen geldige index file: BAD.INX"},
      {{"-d", "*.*", "-i", "BAD"}, 2, "talvor: Geen geldige index file: BAD.INX"},
      {{"--tsv"}, 2, "talvor: geen opdracht"},
      {{"-f", "*.*", "--remove", "A01", "-i", "DEMO"}, 2, "talvor: --find en --remove gaan niet samen"},
      {{"--add", "A09", "."}, 2, "talvor: --add heeft precies 1 index file nodig"},
      {{"--add", "A09", "-i", "DEMO"}, 2, "talvor: --add heeft precies 1 PATH nodig"},
      {{"--add", "A09", "-i", "DEMO", "geen-folder"}, 2, "talvor: Disk niet te lezen: geen-folder"},
      // A name's control characters (C0, and C1 as UTF-8) are written out, never sent raw.
      {{"--add", "A09", "-i", "DEMO", "geen\x1b[31m\xc2\x9b" "0m"}, 2, "talvor: Disk niet te lezen: geen\\x1B[31m\\xC2\\x9B0m\n"},
      {{"--remove", "Z99", "-i", "DEMO"}, 2, "talvor: Directory is niet aanwezig: Z99"},
      {{"-f", "*.*", "extra"}, 2, "talvor: onverwacht argument extra"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    Outcome result = run(c.args);
    EXPECT_EQ(result.status, c.status) << shown;
    EXPECT_EQ(result.out, c.out) << shown;
    if (c.message.empty()) {
      EXPECT_EQ(result.err, "") << shown;
    } else {
      EXPECT_EQ(result.err.rfind(c.message, 0), 0u) << shown << "\n" << result.err;
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << shown << result.err;
    }
  }
  EXPECT_EQ(file_bytes(folder_ / "DEMO.INX"), demo_bytes());  // nothing was saved

  fs::remove(folder_ / "DEMO.INX");
  fs::remove(folder_ / "BAD.INX");
  Outcome none_here = run({"-f", "*.*"});
  EXPECT_EQ(none_here.status, 2);
  EXPECT_EQ(none_here.err.rfind("talvor: geen index files", 0), 0u) << none_here.err;
}

TEST_F(CommandLineE2e, AddThenFindFindsEveryFileOfTheFolder) {
  fs::create_directories(folder_ / "DISK" / "SUB");
  put_file(folder_ / "DISK" / "READ.ME", std::string(100, 'x'));
  put_file(folder_ / "DISK" / "SUB" / "A.TXT", std::string(2000, 'y'));
  put_file(folder_ / "DISK" / "SUB" / "B.EXE", "");

  Outcome add = run({"--add", "a1", "--description", "Proef disk", "-i", "cat", "DISK"});
  ASSERT_EQ(add.status, 0) << add.err;
  EXPECT_EQ(add.out, "3 files  totaal   3K\n");
  EXPECT_TRUE(fs::exists(folder_ / "cat.INX"));

  // The names of the tree by find(1), as the catalogue must hold them.
  std::set<std::string> expected;
  FILE* names = ::popen(("find '" + (folder_ / "DISK").string() + "' -type f -printf '%f\\n'").c_str(), "r");
  ASSERT_NE(names, nullptr);
  for (char line[256]; std::fgets(line, sizeof line, names) != nullptr;) {
    std::string name(line);
    name.pop_back();
    std::transform(name.begin(), name.end(), name.begin(), ::toupper);
    expected.insert(name);
  }
  ::pclose(names);

  Outcome tsv = run({"-i", "CAT", "-f", "A1:", "--tsv"});
  ASSERT_EQ(tsv.status, 0) << tsv.err;
  std::set<std::string> found;
  std::vector<std::string> records = split(tsv.out, "\n");
  for (std::size_t i = 1; i < records.size(); ++i) {
    std::vector<std::string> fields = split(records[i] + "\t", "\t");
    ASSERT_EQ(fields.size(), 8u);
    EXPECT_EQ(fields[0], "A1");
    EXPECT_EQ(fields[4], "Proef disk");
    found.insert(fields[1]);
  }
  EXPECT_EQ(found, expected);

  // The same code again is refused and the file stays as it was; --replace takes it, keeping
  // the description when no new one is given; --verbose shows the scan's listing too.
  std::string saved = file_bytes(folder_ / "cat.INX");
  Outcome again = run({"--add", "A1", "-i", "cat", "DISK"});
  EXPECT_EQ(again.status, 2);
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(again.err, "talvor: Reeds aanwezige directory: A1 (--replace vervangt hem)\n");
  EXPECT_EQ(file_bytes(folder_ / "cat.INX"), saved);

  put_file(folder_ / "DISK" / "NEW.DAT", std::string(5000, 'z'));
  Outcome replaced = run({"--add", "A1", "--replace", "-v", "-i", "cat", "DISK"});
  EXPECT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_NE(replaced.out.find("NEW     .DAT   5K"), std::string::npos) << replaced.out;
  EXPECT_NE(replaced.out.find("SUB.<dir>"), std::string::npos) << replaced.out;
  EXPECT_EQ(split(replaced.out, "\n").back(), "4 files  totaal   8K");
  Outcome listed = run({"-i", "cat", "-d", "A1:"});
  EXPECT_EQ(split(listed.out, "\n")[0], "Directory: A1  totaal   8K   4 files ");
  EXPECT_EQ(split(listed.out, "\n")[1], "Proef disk");
}

TEST_F(CommandLineE2e, RemoveTakesTheDirectoryAndItsFilesOut) {
  put_file(folder_ / "DEMO.INX", demo_bytes());
  Outcome remove = run({"--remove", "a01", "-i", "DEMO"});
  EXPECT_EQ(remove.status, 0) << remove.err;
  EXPECT_EQ(remove.out, "");
  EXPECT_EQ(run({"-f", "A01:", "-i", "DEMO"}).status, 1);
  Outcome left = run({"-d", "*.*", "-i", "DEMO"});
  EXPECT_EQ(left.out.find("Directory: A01"), std::string::npos);
  EXPECT_NE(left.out.find("Directory: A02"), std::string::npos);
  EXPECT_EQ(run({"--remove", "A01", "-i", "DEMO"}).status, 2);
}

TEST_F(CommandLineE2e, HelpAndVersion) {
  Outcome help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  for (std::string option : {"-f, --find PATROON", "-d, --list PATROON", "-i, --index FILE", "--tsv", "--raw",
                             "--add CODE", "--description TEXT", "--replace", "--remove CODE",
                             "-v, --verbose", "-h, --help", "--version"}) {
    long lines_with_it = 0;
    for (const std::string& line : split(help.out, "\n"))
      if (line.find(" " + option + " ") != std::string::npos) ++lines_with_it;
    EXPECT_EQ(lines_with_it, 1) << option;
  }
  EXPECT_NE(help.out.find("talvor -i DISKS.INX -f '*.EXE'"), std::string::npos);
  EXPECT_EQ(run({"-h"}).out, help.out);
  // Every line fits an 80-column terminal without wrapping.
  for (const std::string& line : split(help.out, "\n")) EXPECT_LE(line.size(), 79u) << line;

  Outcome version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "talvor 2.1\n");
}

TEST_F(CommandLineE2e, AfterTwoDashesANameWithADashStartsTheMenu) {
  put_file(folder_ / "-ODD.INX", demo_bytes());
  Outcome menu = run({"--", "-odd"}, "\nE");
  EXPECT_EQ(menu.status, 0) << menu.err;
  EXPECT_NE(menu.out.find("Index file gelezen"), std::string::npos) << menu.out;
  EXPECT_NE(menu.out.find("Index: -ODD.INX"), std::string::npos) << menu.out;
  EXPECT_NE(menu.out.find("  Keuze? E"), std::string::npos) << menu.out;

  Outcome plain = run({"DEMO"}, "\nE");  // a plain name still names the index, as before
  EXPECT_EQ(plain.status, 0);
  EXPECT_NE(plain.out.find("File niet te benaderen"), std::string::npos);
}

}  // namespace
}  // namespace talvor
