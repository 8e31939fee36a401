// The three questions from the shell, run as a shell runs them: the real program on folders the
// tests make, its standard output, standard error and exit status. What changed on a disk
// (--changes, --replace), files on several disks (--duplicates) and the size and date filters.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/e2e_support.h"

namespace {

namespace fs = std::filesystem;
using talvor::test::file_bytes;
using talvor::test::Outcome;
using talvor::test::run_program;
using talvor::test::ScratchFolder;

// Splits on '\n' without keeping the separators; a final newline adds no empty line, and an
// unterminated last piece is kept. For example, "a\nb\n" and "a\nb" both give {"a","b"}, and ""
// gives no lines, so an empty stream counts as zero lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find('\n', start)) != std::string::npos; start = at + 1)
    lines.push_back(text.substr(start, at - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Noon UTC of a day, so the day stays the same in the program (run with TZ=UTC).
std::time_t noon_utc(int year, int month, int day) {
  // The zeroed tm leaves minutes and seconds at 0, and timegm reads the fields as UTC. For
  // example, noon_utc(2020, 2, 29) is 29 Feb 2020 12:00 UTC, which the program prints as
  // 29-Feb-2020.
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = 12;
  return ::timegm(&tm);
}

class ShellQuestions : public ::testing::Test {
 protected:
  // Stops each test before any file is made if the scratch folder has no path.
  void SetUp() override { ASSERT_FALSE(folder_.empty()); }

  // A file of `bytes` bytes dated at noon of the day, under the scratch folder.
  void file(const std::string& relative, off_t bytes, int year = 1987, int month = 7, int day = 22) {
    fs::path path = folder_ / relative;
    // Makes nested folders such as disk/SUB on the first use of a path.
    fs::create_directories(path.parent_path());
    // O_TRUNC lets a second call on the same path change a catalogued file's size, as the tests do
    // to make GROWS.DAT grow.
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << relative;
    // ftruncate gives the file its length without writing any bytes.
    ASSERT_EQ(::ftruncate(fd, bytes), 0);
    ::close(fd);
    // Access and modification time are both set after the size, so the truncate cannot leave
    // today's date on the file.
    struct timespec times[2] = {{noon_utc(year, month, day), 0}, {noon_utc(year, month, day), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }

  // Runs the program in the scratch folder with args (C locale, TZ=UTC).
  Outcome run(const std::vector<std::string>& args) { return run_program(folder_, args, {{"TZ", "UTC"}}); }
  void add(const std::string& code, const std::string& disk, const std::string& index = "T.INX") {
    // Every disk gets the description "Disk <code>", which reappears in the TSV description
    // column.
    Outcome added = run({"--add", code, "--description", "Disk " + code, "-i", index, disk});
    ASSERT_EQ(added.status, 0) << added.err;
  }
  // An error: status 2, a message on standard error, nothing on standard output.
  static void expect_error(const Outcome& o, const std::string& about) {
    // The program's error contract: exit status 2, an empty standard output and exactly one line
    // on standard error.
    EXPECT_EQ(o.status, 2) << about << ": " << o.out;
    EXPECT_TRUE(o.out.empty()) << about << ": " << o.out;
    EXPECT_EQ(lines_of(o.err).size(), 1u) << about << ": " << o.err;
  }

  ScratchFolder scratch_{"talvor-questions"};
  // Members are initialised in declaration order, so scratch_ must stay above folder_, which reads
  // its path.
  const fs::path folder_ = scratch_.path();
};

TEST_F(ShellQuestions, ChangesShowsTheFourKindsThenTheCountsAndLeavesTheIndexAlone) {
  file("disk/KEEP.TXT", 2048);
  file("disk/GONE.DOC", 1000);
  file("disk/SUB/GROWS.DAT", 3000);
  file("disk/SUB/REDATED.TXT", 500);
  add("A01", "disk");
  // A snapshot taken right after cataloguing, used later to prove that --changes without --replace
  // never rewrites the index.
  const std::string catalogued = file_bytes(folder_ / "T.INX");

  // The disk is untouched, so the expected answer is status 0 with nothing on either stream.
  Outcome same = run({"--changes", "A01", "-i", "T.INX", "disk"});
  EXPECT_EQ(same.status, 0) << same.err;
  EXPECT_EQ(same.out, "");
  EXPECT_EQ(same.err, "");

  // Produces one change of each kind: a removal, a new file dated 29 Feb 2020, a size change from
  // 3000 to 5000 bytes, and a date change at the same size.
  fs::remove(folder_ / "disk/GONE.DOC");
  file("disk/SUB/NEW.TXT", 1, 2020, 2, 29);
  file("disk/SUB/GROWS.DAT", 5000);
  file("disk/SUB/REDATED.TXT", 500, 1988, 1, 5);
  // The test expects a lower-case code and an index name without an extension to reach the same
  // disk A01 and the same file T.INX.
  Outcome changed = run({"--changes", "a01", "-i", "T", "disk"});
  // Status 1 means differences were found.
  EXPECT_EQ(changed.status, 1) << changed.err;
  // Sizes are rounded up to whole K, so 1000 bytes shows as 1K and 500 bytes as 1K. The sign gives
  // the kind of change, rows are sorted by name, and a count line follows the rows.
  EXPECT_EQ(changed.out,
            "- A01:GONE    .DOC    1K  22-Jul-1987\n"
            "~ A01:GROWS   .DAT    5K  22-Jul-1987\n"
            "+ A01:NEW     .TXT    1K  29-Feb-2020\n"
            "~ A01:REDATED .TXT    1K   5-Jan-1988\n"
            "1 toegevoegd, 1 verwijderd, 2 veranderd\n");
  EXPECT_EQ(changed.err, "");
  EXPECT_EQ(file_bytes(folder_ / "T.INX"), catalogued);

  Outcome tsv = run({"--changes", "A01", "-i", "T.INX", "--tsv", "disk"});
  EXPECT_EQ(tsv.status, 1);
  std::vector<std::string> records = lines_of(tsv.out);
  // One header line and four change records.
  ASSERT_EQ(records.size(), 5u) << tsv.out;
  // The place columns: the folder, the long name and the bytes the scans recorded.
  EXPECT_EQ(records[0], "wijziging\tcode\tnaam\tgrootte_k\tdatum\tbeschrijving\tpad\tlange_naam\tbytes");
  // The root folder is written as a single backslash, and bytes holds the exact 1000 while
  // grootte_k holds the rounded 1.
  EXPECT_EQ(records[1], "-\tA01\tGONE.DOC\t1\t1987-07-22\tDisk A01\t\\\tGONE.DOC\t1000");
  EXPECT_EQ(records[3], "+\tA01\tNEW.TXT\t1\t2020-02-29\tDisk A01\t\\SUB\tNEW.TXT\t1");
}

TEST_F(ShellQuestions, ReplaceAfterChangesEqualsAFreshAdd) {
  file("disk/A.TXT", 100);
  file("disk/X/A.TXT", 2000);  // one name twice on the disk
  file("disk/B.TXT", 300);
  add("A01", "disk");
  file("other/C.TXT", 1);
  add("B01", "other");
  // U.INX keeps the state from before the disk changes, so a fresh --add --replace on it can be
  // compared byte for byte with T.INX.
  fs::copy_file(folder_ / "T.INX", folder_ / "U.INX");

  fs::remove(folder_ / "disk/B.TXT");
  file("disk/X/A.TXT", 4000);
  file("disk/Y/A.TXT", 100);
  Outcome replaced = run({"--changes", "A01", "-i", "T.INX", "--replace", "disk"});
  EXPECT_EQ(replaced.status, 1) << replaced.err;
  EXPECT_EQ(lines_of(replaced.out).back(), "1 toegevoegd, 1 verwijderd, 1 veranderd");
  Outcome fresh = run({"--add", "A01", "--replace", "-i", "U.INX", "disk"});
  ASSERT_EQ(fresh.status, 0) << fresh.err;
  EXPECT_EQ(file_bytes(folder_ / "T.INX"), file_bytes(folder_ / "U.INX"));

  // Nothing left to replace: status 0, and the file is not written again.
  fs::last_write_time(folder_ / "T.INX", fs::file_time_type::clock::now() - std::chrono::hours(24));
  auto before = fs::last_write_time(folder_ / "T.INX");
  Outcome again = run({"--changes", "A01", "-i", "T.INX", "--replace", "disk"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(fs::last_write_time(folder_ / "T.INX"), before);
}

TEST_F(ShellQuestions, ChangesOnAFloppyImage) {
  // system returns 0 only when both tools are found on PATH.
  if (std::system("command -v mkfs.fat >/dev/null && command -v mcopy >/dev/null") != 0) {
    GTEST_SKIP() << "dosfstools or mtools missing";
  }
  // Files copied with their dates (mcopy -m), all of 22 July 1987 at noon.
  auto mtools = [this](const std::string& commands) {
    // With TZ=UTC the dates that mtools stores on the image are read in the same zone the program
    // uses.
    std::string script = "cd '" + folder_.string() + "' && export MTOOLS_SKIP_CHECK=1 TZ=UTC && " + commands;
    return std::system(script.c_str());
  };
  file("KEEP.TXT", 2048);
  file("GONE.DOC", 1000);
  file("GROWS.DAT", 3000);
  // Makes a 1440K FAT12 image with KEEP.TXT and GONE.DOC in the root and GROWS.DAT under SUB.
  ASSERT_EQ(mtools("mkfs.fat -C -F 12 floppy.img 1440 >/dev/null && mcopy -m -i floppy.img KEEP.TXT GONE.DOC :: && "
                   "mmd -i floppy.img ::SUB && mcopy -m -i floppy.img GROWS.DAT ::SUB"),
            0);
  add("F01", "floppy.img");

  file("GROWS.DAT", 5000);
  // Without date arguments NEW.TXT gets the default date of 22 July 1987, the date the expected
  // output shows for it.
  file("NEW.TXT", 10);
  ASSERT_EQ(mtools("mdel -i floppy.img ::GONE.DOC && mcopy -o -m -i floppy.img GROWS.DAT ::SUB && "
                   "mcopy -m -i floppy.img NEW.TXT ::"),
            0);
  // KEEP.TXT is unchanged and so is absent from the output; the other three files give one change
  // each.
  Outcome changed = run({"--changes", "F01", "-i", "T.INX", "floppy.img"});
  EXPECT_EQ(changed.status, 1) << changed.err;
  EXPECT_EQ(changed.out,
            "- F01:GONE    .DOC    1K  22-Jul-1987\n"
            "~ F01:GROWS   .DAT    5K  22-Jul-1987\n"
            "+ F01:NEW     .TXT    1K  22-Jul-1987\n"
            "1 toegevoegd, 1 verwijderd, 1 veranderd\n");

  Outcome replaced = run({"--changes", "F01", "-i", "T.INX", "--replace", "floppy.img"});
  EXPECT_EQ(replaced.status, 1) << replaced.err;
  // Once --replace has written the index, a plain --changes finds nothing.
  Outcome same = run({"--changes", "F01", "-i", "T.INX", "floppy.img"});
  EXPECT_EQ(same.status, 0) << same.out << same.err;
  EXPECT_EQ(same.out, "");
}

TEST_F(ShellQuestions, ChangesErrors) {
  file("disk/A.TXT", 100);
  add("A01", "disk");
  expect_error(run({"--changes", "B01", "-i", "T.INX", "disk"}), "code not catalogued");
  expect_error(run({"--changes", "A01", "-i", "NONE.INX", "disk"}), "no index file");
  expect_error(run({"--changes", "A01", "-i", "T.INX", "nothing-here"}), "no disk");
  // The disk argument is left out.
  expect_error(run({"--changes", "A01", "-i", "T.INX"}), "no PATH");
  // No -i option is given.
  expect_error(run({"--changes", "A01", "disk"}), "no index file named");
  expect_error(run({"--changes", "A01", "-i", "T.INX", "--by-name", "disk"}), "--by-name without --duplicates");
  expect_error(run({"--changes", "A01", "-i", "T.INX", "--min-size", "1", "disk"}), "a filter with --changes");
  expect_error(run({"--changes", "A01", "-i", "T.INX", "--description", "x", "disk"}), "--description");
  // --changes and --duplicates together must be refused with the exact message below.
  Outcome both = run({"--changes", "A01", "-i", "T.INX", "--duplicates", "disk"});
  expect_error(both, "two questions");
  EXPECT_EQ(both.err, "talvor: --changes en --duplicates gaan niet samen; zie talvor --help\n");
}

TEST_F(ShellQuestions, DuplicatesAcrossThreeDisksWithANearMiss) {
  file("one/BRIEF.TXT", 5000);
  file("one/GAME.EXE", 90000, 1988, 1, 5);
  // Two copies on a single disk make no group.
  file("one/DUP/GAME.EXE", 90000, 1988, 1, 5);  // twice on one disk only
  file("two/BRIEF.TXT", 5000);
  file("two/NOTES", 700);
  file("three/BRIEF.TXT", 5000);
  // Same name but a different size, so by default it is not a duplicate of the 5000-byte copies.
  file("three/sub/BRIEF.TXT", 6000);  // same name, other size
  file("three/NOTES", 700);
  add("C01", "one");
  add("B01", "two");
  add("A01", "three");

  Outcome groups = run({"--duplicates", "-i", "T.INX"});
  EXPECT_EQ(groups.status, 0) << groups.err;
  // Groups are separated by a blank line and rows are ordered by code (A01, B01, C01), although
  // the disks were added in the order C01, B01, A01.
  EXPECT_EQ(groups.out,
            "A01:BRIEF   .TXT    5K  22-Jul-1987\n"
            "B01:BRIEF   .TXT    5K  22-Jul-1987\n"
            "C01:BRIEF   .TXT    5K  22-Jul-1987\n"
            "\n"
            "A01:NOTES   .       1K  22-Jul-1987\n"
            "B01:NOTES   .       1K  22-Jul-1987\n");

  Outcome by_name = run({"--duplicates", "--by-name", "-i", "T.INX", "BRIEF.*"});
  EXPECT_EQ(by_name.status, 0) << by_name.err;
  // By name alone, the 6K copy on A01 joins the three 5K copies in a single group of four lines.
  EXPECT_EQ(lines_of(by_name.out).size(), 4u) << by_name.out;
  EXPECT_NE(by_name.out.find("A01:BRIEF   .TXT    6K"), std::string::npos) << by_name.out;

  // "NOTES." names a file with no extension; every row of the one group carries 1 in the groep
  // column.
  Outcome tsv = run({"--duplicates", "-i", "T.INX", "--tsv", "NOTES."});
  EXPECT_EQ(tsv.status, 0);
  EXPECT_EQ(tsv.out,
            "code\tnaam\tgrootte_k\tdatum\tbeschrijving\tgroep\tpad\tlange_naam\tbytes\n"
            "A01\tNOTES\t1\t1987-07-22\tDisk A01\t1\t\\\tNOTES\t700\n"
            "B01\tNOTES\t1\t1987-07-22\tDisk B01\t1\t\\\tNOTES\t700\n");

  Outcome none = run({"--duplicates", "-i", "T.INX", "*.EXE"});
  // GAME.EXE occurs on only one disk, so there is no group: status 1 and no output.
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
  expect_error(run({"--duplicates", "-i", "T.INX", "BRIEF"}), "invalid specification");
}

TEST_F(ShellQuestions, FiltersPassTheirBounds) {
  file("disk/ONE.K", 1024);                    // 1K
  file("disk/TWO.K", 2048);                    // 2K
  // 2049 bytes is one byte over 2K and rounds up to 3K.
  file("disk/THREE.K", 2049);                  // 3K
  file("disk/OLD.D", 1, 2019, 12, 31);
  file("disk/NEWYEAR.D", 1, 2020, 1, 1);
  file("disk/LATER.D", 1, 2020, 1, 2);
  file("disk/BIG.M", 1024 * 1024);             // 1024K = 1M
  add("A01", "disk");

  auto names = [this](const std::vector<std::string>& args) {
    Outcome o = run(args);
    std::string shown;
    // Characters 4 to 15 of a row are the 12-character name field after the "A01:" prefix, for
    // example "TWO     .K  ".
    for (const std::string& line : lines_of(o.out)) shown += line.substr(4, 12) + ";";
    return std::to_string(o.status) + " " + shown;
  };
  // A bare number is taken as K, so both bounds are 2K; ONE (1K) and THREE (3K) fall outside.
  EXPECT_EQ(names({"-i", "T", "--find", "*.K", "--min-size", "2", "--max-size", "2K"}), "0 TWO     .K  ;");
  EXPECT_EQ(names({"-i", "T", "--find", "*.*", "--min-size", "1M"}), "0 BIG     .M  ;");
  // Every file counts as at least 1K, so a maximum of 0 matches nothing and the status is 1.
  EXPECT_EQ(names({"-i", "T", "--find", "*.*", "--max-size", "0"}), "1 ");
  // --since includes its own day, and rows stay in name order: LATER before NEWYEAR.
  EXPECT_EQ(names({"-i", "T", "--find", "*.D", "--since", "2020-01-01"}), "0 LATER   .D  ;NEWYEAR .D  ;");
  // --until includes the whole of its day, so NEWYEAR, dated at noon on 2020-01-01, still matches.
  EXPECT_EQ(names({"-i", "T", "--find", "*.D", "--until", "2020-01-01"}), "0 NEWYEAR .D  ;OLD     .D  ;");
  // The --until=DATE form is accepted as well; both bounds on the same day leave only that day's
  // file.
  EXPECT_EQ(names({"-i", "T", "--find", "*.D", "--since", "2020-01-01", "--until=2020-01-01"}), "0 NEWYEAR .D  ;");

  // A fractional size is expected to be refused.
  expect_error(run({"-i", "T", "--find", "*.*", "--min-size", "1.5M"}), "bad size");
  // 30 February does not exist, so the date is expected to be refused.
  expect_error(run({"-i", "T", "--find", "*.*", "--since", "2020-02-30"}), "bad date");
  // Date filters are expected to be refused together with --list.
  expect_error(run({"-i", "T", "--list", "*.*", "--since", "2020-01-01"}), "a filter with --list");
}

}  // namespace
