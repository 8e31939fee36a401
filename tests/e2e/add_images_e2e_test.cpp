// --add-images with the real program over a folder of images made by mtools and genisoimage:
// the codes, the order, the lines and the summary, the exit statuses, and the index file and
// its companion byte for byte as the same images added one by one with --add leave them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/e2e_support.h"

namespace {

namespace fs = std::filesystem;
using talvor::test::file_bytes;
using talvor::test::Outcome;
using talvor::test::put_file;
using talvor::test::run_program;
using talvor::test::run_shell;
using talvor::test::ScratchFolder;

// An index file with the codes A01 and A03 taken.
const std::string two_disks = "T A L V O R V2.1\r\n2\r\nA01 0 0 eerste\r\nA03 0 0 derde\r\n";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// How many files an independent reader finds on an image: mdir for FAT, isoinfo for ISO 9660.
int files_by_tool(const fs::path& image, bool iso) {
  const std::string command = iso ? "isoinfo -f -i '" + image.string() + "' | grep -vc '/$'"
                                  : "MTOOLS_SKIP_CHECK=1 mdir -/ -b -i '" + image.string() + "' :: | grep -vc '/$'";
  Outcome counted = run_shell(command);
  return std::atoi(counted.out.c_str());
}

class AddImagesE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("(command -v mkfs.fat && command -v mcopy && command -v genisoimage && command -v isoinfo) >/dev/null") != 0) {
      GTEST_SKIP() << "dosfstools, mtools or genisoimage missing";
    }
    ASSERT_FALSE(scratch_.path().empty());
    // In path byte order: B.img (capitals sort first), a.img, nested/b.iso, nested/deep/c.img,
    // notes.txt and empty.bin (no images), z-broken.img (cut short: its SUB folder's cluster is
    // gone). Every image holds other bytes, so none is a copy of another.
    const std::string make =
        "set -e; cd '" + scratch_.path().string() + "'; export MTOOLS_SKIP_CHECK=1; mkdir -p imgs/nested/deep src/iso; "
        "cd src; printf hello > A.TXT; head -c 5000 /dev/zero > B.BIN; head -c 300000 /dev/zero > BIG.DAT; "
        "cp A.TXT B.BIN iso/; printf 'iso' > iso/README; "
        "mkfs.fat -C -F 12 ../imgs/B.img 1440 >/dev/null; mcopy -i ../imgs/B.img A.TXT ::; "
        "mkfs.fat -C -F 12 ../imgs/a.img 1440 >/dev/null; mcopy -i ../imgs/a.img A.TXT B.BIN ::; "
        "mmd -i ../imgs/a.img ::SUB; mcopy -i ../imgs/a.img A.TXT ::SUB/C.TXT; "
        "genisoimage -quiet -o ../imgs/nested/b.iso iso; "
        "mkfs.fat -C -F 12 ../imgs/nested/deep/c.img 1440 >/dev/null; mcopy -i ../imgs/nested/deep/c.img B.BIN ::LONGNAME.BIN; "
        "mkfs.fat -C -F 12 broken.img 1440 >/dev/null; mcopy -i broken.img BIG.DAT A.TXT ::; mmd -i broken.img ::SUB; "
        "mcopy -i broken.img A.TXT ::SUB/D.TXT; head -c 100000 broken.img > ../imgs/z-broken.img; "
        "printf 'no image here\\n' > ../imgs/notes.txt; : > ../imgs/nested/empty.bin";
    ASSERT_EQ(std::system(make.c_str()), 0);
  }

  fs::path folder() const { return scratch_.path(); }

  ScratchFolder scratch_{"talvor-e2e-images"};
};

TEST_F(AddImagesE2e, EveryImageGetsTheNextFreeCodeInPathOrder) {
  put_file(folder() / "DISKS.INX", two_disks);
  Outcome added = run_program(folder(), {"-i", "DISKS", "--add-images", "imgs"});
  ASSERT_EQ(added.status, 0) << added.err;

  const fs::path imgs = folder() / "imgs";
  const std::vector<std::string> expected = {
      "A00  B.img  " + std::to_string(files_by_tool(imgs / "B.img", false)) + " files  1K",
      "A02  a.img  " + std::to_string(files_by_tool(imgs / "a.img", false)) + " files  7K",
      "A04  nested/b.iso  " + std::to_string(files_by_tool(imgs / "nested/b.iso", true)) + " files  7K",
      "A05  nested/deep/c.img  " + std::to_string(files_by_tool(imgs / "nested/deep/c.img", false)) + " files  5K",
  };
  const std::vector<std::string> lines = lines_of(added.out);
  ASSERT_EQ(lines.size(), 5U) << added.out;
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]);
  EXPECT_EQ(expected[1], "A02  a.img  3 files  7K");  // mdir agrees with what was copied
  // The cut image: what was sound (BIG.DAT, A.TXT), and the damage named.
  EXPECT_EQ(lines[4].rfind("A06  z-broken.img  2 files  294K  ", 0), 0U) << lines[4];
  EXPECT_TRUE(lines[4].ends_with("beschadigd") || lines[4].ends_with("1 directories niet te lezen")) << lines[4];
  EXPECT_EQ(added.err, "talvor: 5 disk images toegevoegd, 2 files zonder disk image overgeslagen, 1 beschadigd\n");

  // The catalogue knows them: each image's file name is its description.
  Outcome listed = run_program(folder(), {"-i", "DISKS", "-d", "A0?:*.*", "--tsv"});
  EXPECT_NE(listed.out.find("A05\tLONGNAME.BIN\t5\t"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("\tc.img\t\\\tLONGNAME.BIN\t5000"), std::string::npos) << listed.out;
}

// The same images added one by one with --add, in the same order with the same codes and
// descriptions, leave the same bytes: the index file and its companion. The number of threads
// changes nothing.
TEST_F(AddImagesE2e, TheIndexIsWhatAddingTheImagesOneByOneGives) {
  const std::pair<const char*, const char*> one_by_one[] = {
      {"A00", "B.img"}, {"A02", "a.img"}, {"A04", "nested/b.iso"}, {"A05", "nested/deep/c.img"}, {"A06", "z-broken.img"}};
  for (const char* index : {"ONE", "BATCH1", "BATCH4"}) put_file(folder() / (std::string(index) + ".INX"), two_disks);
  for (const auto& [code, rel] : one_by_one) {
    const std::string name = fs::path(rel).filename().string();
    Outcome one = run_program(folder(), {"-i", "ONE", "--add", code, "--description", name, "imgs/" + std::string(rel)});
    ASSERT_EQ(one.status, 0) << rel << one.err;
  }
  Outcome serial = run_program(folder(), {"-i", "BATCH1", "--add-images", "imgs"}, {{"TALVOR_JOBS", "1"}});
  Outcome parallel = run_program(folder(), {"-i", "BATCH4", "--add-images", "imgs"}, {{"TALVOR_JOBS", "4"}});
  ASSERT_EQ(serial.status, 0) << serial.err;
  ASSERT_EQ(parallel.status, 0) << parallel.err;
  EXPECT_EQ(serial.out, parallel.out);

  const std::string index = file_bytes(folder() / "ONE.INX");
  const std::string companion = file_bytes(folder() / "ONE.INL");
  ASSERT_NE(companion.find("\tSUB\n"), std::string::npos) << companion;
  ASSERT_NE(companion.find("\tC.TXT\n"), std::string::npos) << companion;
  for (const char* batch : {"BATCH1", "BATCH4"}) {
    EXPECT_EQ(file_bytes(folder() / (std::string(batch) + ".INX")), index) << batch;
    EXPECT_EQ(file_bytes(folder() / (std::string(batch) + ".INL")), companion) << batch;
  }
}

// A CD image as raw sectors with its CUE sheet is one disk, read through the sheet; the BIN is
// neither a second disk nor a file skipped.
TEST_F(AddImagesE2e, ACueSheetAndItsBinCountOnce) {
  const std::string iso = file_bytes(folder() / "imgs/nested/b.iso");
  ASSERT_FALSE(iso.empty());
  fs::create_directories(folder() / "cd");
  // Each 2048-byte sector as a raw one: sync, address from 00:02:00, mode 1, data, no EDC/ECC.
  std::string raw;
  auto bcd = [](std::size_t n) { return static_cast<char>(n / 10 << 4 | n % 10); };
  for (std::size_t sector = 0; sector * 2048 < iso.size(); ++sector) {
    const std::size_t address = sector + 150;
    raw += '\0' + std::string(10, '\xFF') + '\0';
    raw += {bcd(address / 75 / 60), bcd(address / 75 % 60), bcd(address % 75), '\x01'};
    raw += iso.substr(sector * 2048, 2048);
    raw.append(2048 - std::min<std::size_t>(2048, iso.size() - sector * 2048) + 288, '\0');
  }
  put_file(folder() / "cd/disc.bin", raw);
  put_file(folder() / "cd/disc.cue", "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
  Outcome added = run_program(folder(), {"-i", "CD", "--add-images", "cd"});
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(added.err, "talvor: 1 disk images toegevoegd, 0 files zonder disk image overgeslagen, 0 beschadigd\n");
  EXPECT_EQ(added.out.rfind("A00", 0), 0u) << added.out;
  EXPECT_NE(added.out.find("disc.cue"), std::string::npos) << added.out;
  EXPECT_EQ(added.out.find("disc.bin"), std::string::npos) << added.out;
}

TEST_F(AddImagesE2e, NoImagesIsExitOneAndWritesNothing) {
  fs::create_directories(folder() / "plain/sub");
  put_file(folder() / "plain/a.txt", "text\n");
  put_file(folder() / "plain/sub/b.bin", std::string(4096, '\x5A'));
  Outcome none = run_program(folder(), {"-i", "DISKS", "--add-images", "plain"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "talvor: 0 disk images toegevoegd, 2 files zonder disk image overgeslagen, 0 beschadigd\n");
  EXPECT_FALSE(fs::exists(folder() / "DISKS.INX"));
}

// Errors end with status 2 before anything is scanned, the index file as it was and no
// companion beside it.
TEST_F(AddImagesE2e, ErrorsChangeNothing) {
  put_file(folder() / "imgs.txt", "a file, no folder\n");
  const struct {
    std::vector<std::string> args;
    std::string message;
  } rows[] = {
      // Five images from ZZX on, where ZZY is taken: ZZX and ZZZ only.
      {{"-i", "DISKS", "--add-images", "--first-code", "ZZX", "imgs"}, "niet genoeg vrije codes vanaf ZZX voor 5 disk images"},
      {{"-i", "DISKS", "--add-images", "--first-code", "A0", "imgs"}, "ongeldige code bij --first-code"},
      {{"-i", "DISKS", "--add-images", "--first-code", "A-1", "imgs"}, "ongeldige code bij --first-code"},
      {{"-i", "DISKS", "--add-images", "imgs.txt"}, "Geen folder: imgs.txt"},
      {{"-i", "DISKS", "--add-images", "missing"}, "Folder niet te lezen: missing"},
      {{"--add-images", "imgs"}, "--add-images heeft precies 1 index file nodig"},
      {{"-i", "DISKS", "--add-images"}, "--add-images heeft precies 1 FOLDER nodig"},
      {{"-i", "DISKS", "--add-images", "imgs", "src"}, "--add-images heeft precies 1 FOLDER nodig"},
      {{"-i", "DISKS", "--first-code", "B00", "-f", "*.*"}, "--first-code hoort bij --add-images"},
      {{"-i", "DISKS", "--add-images", "--add", "B01", "imgs"}, "--add en --add-images gaan niet samen"},
      {{"-i", "DISKS", "--add-images", "--description", "x", "imgs"}, "--description hoort bij --add"},
  };
  const std::string before = "T A L V O R V2.1\r\n1\r\nZZY 0 0 bezet\r\n";
  for (const auto& row : rows) {
    put_file(folder() / "DISKS.INX", before);
    Outcome refused = run_program(folder(), row.args);
    EXPECT_EQ(refused.status, 2) << row.message;
    EXPECT_NE(refused.err.find(row.message), std::string::npos) << refused.err;
    EXPECT_EQ(refused.out, "") << row.message;
    EXPECT_EQ(file_bytes(folder() / "DISKS.INX"), before) << row.message;
    EXPECT_FALSE(fs::exists(folder() / "DISKS.INL")) << row.message;
  }
}

// On a terminal a progress bar stands on standard error while the images are read, and is
// gone at the end: the screen holds the lines and the summary only.
TEST_F(AddImagesE2e, TheProgressBarIsClearedAtTheEnd) {
  talvor::test::PtyOptions options;
  options.args = {"-i", "DISKS", "--add-images", "imgs"};
  options.working_directory = folder().string();
  talvor::test::PtySession talvor(TALVOR_BINARY, options);
  const int status = talvor.wait_exit();
  ASSERT_TRUE(WIFEXITED(status)) << talvor.screen_text();
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(talvor.raw_output().find("] 0/5"), std::string::npos) << talvor.raw_output();
  const std::string screen = talvor.screen_text();
  EXPECT_EQ(screen.find("/5"), std::string::npos) << screen;
  EXPECT_NE(screen.find("A02  nested/b.iso"), std::string::npos) << screen;
  EXPECT_NE(screen.find("5 disk images toegevoegd"), std::string::npos) << screen;
}

// A file name may hold control characters: the bar on the terminal shows none of them, and the
// description keeps blanks in their place, so the index file stays one line a disk and loads.
TEST_F(AddImagesE2e, ControlCharactersInAnImagesNameReachNeitherTheTerminalNorTheIndexFile) {
  const fs::path odd = folder() / "odd";
  fs::create_directories(odd);
  fs::copy_file(folder() / "imgs" / "B.img", odd / "disk\none\r\x1b[31mred\x1b]0;titel\x07.img");
  talvor::test::PtyOptions options;
  options.args = {"-i", "DISKS", "--add-images", "odd"};
  options.working_directory = folder().string();
  talvor::test::PtySession talvor(TALVOR_BINARY, options);
  const int status = talvor.wait_exit();
  ASSERT_TRUE(WIFEXITED(status)) << talvor.screen_text();
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string raw = talvor.raw_output();
  EXPECT_NE(raw.find("] 0/1"), std::string::npos) << raw;
  EXPECT_EQ(raw.find("\x1b[31m"), std::string::npos) << raw;
  EXPECT_EQ(raw.find("\x1b]0;"), std::string::npos) << raw;

  const std::string index = file_bytes(folder() / "DISKS.INX");
  EXPECT_NE(index.find("\r\nA00 1 1 disk one  [31mred ]0;titel .img\r\n"), std::string::npos) << index;
  Outcome found = run_program(folder(), {"-i", "DISKS", "-f", "*.*"});
  EXPECT_EQ(found.status, 0) << found.err;
  EXPECT_EQ(found.out.rfind("A00:A       .TXT    1K  ", 0), 0U) << found.out;
}

}  // namespace
