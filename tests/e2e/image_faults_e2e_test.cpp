// Images as they are found, catalogued by the real program from the shell: each fault made by
// the tools and a byte or two written over, then `talvor -i X.INX --add CODE IMAGE` and what
// the index file holds afterwards (`-f '*.*'`).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e_support.h"

namespace {

namespace fs = std::filesystem;
using talvor::test::Outcome;
using talvor::test::run_program;
using talvor::test::run_shell;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr const char* damaged_line = "Disk image beschadigd: alleen het leesbare deel is gelezen";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

class ImageFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v mkfs.fat >/dev/null && command -v mcopy >/dev/null") != 0) {
      GTEST_SKIP() << "dosfstools or mtools missing";
    }
    ASSERT_FALSE(scratch.path().empty());
  }
  // Runs a shell command in the scratch folder; ASSERTs it went well.
  void make(const std::string& command) {
    Outcome made = run_shell("cd '" + folder().string() + "' && export MTOOLS_SKIP_CHECK=1 && " + command);
    ASSERT_EQ(made.status, 0) << made.err;
  }
  const fs::path& folder() const { return scratch.path(); }
  // The files the index file holds, as -f '*.*' lists them (by name), without their dates.
  std::vector<std::string> catalogued() {
    Outcome found = run_program(folder(), {"-i", "X.INX", "-f", "*.*"});
    std::vector<std::string> files;
    for (const std::string& line : lines_of(found.out)) files.push_back(line.substr(0, line.rfind("  ")));
    return files;
  }
  talvor::test::ScratchFolder scratch{"talvor-e2e-faults"};
};

// One flipped bit turns SUB's "." into "/": a folder that leads back to itself. The sound part
// is catalogued, the damage is said, and the program ends well.
TEST_F(ImageFaults, AFolderNamedSlashLeadingBackIsDamageAndTheRestIsCatalogued) {
  make("mkfs.fat -C f.img 1440 >/dev/null && mmd -i f.img ::SUB && printf abc > a.txt && "
       "mcopy -i f.img a.txt ::SUB/INSUB.TXT && mcopy -i f.img a.txt ::ROOT.TXT && "
       "printf / | dd of=f.img bs=1 seek=16896 conv=notrunc status=none");
  Outcome added = run_program(folder(), {"-i", "X.INX", "--add", "X", "f.img"});
  EXPECT_EQ(added.status, 0) << added.err;
  EXPECT_THAT(lines_of(added.out), ElementsAre("2 files  totaal   2K", damaged_line));
  EXPECT_THAT(catalogued(), ElementsAre("X  :INSUB   .TXT    1K", "X  :ROOT    .TXT    1K"));
}

TEST_F(ImageFaults, DamagedFloppiesSayItAndKeepWhatIsSound) {
  // A floppy of 720K with two files in the root and one in SUB; the rows spoil it.
  make("mkfs.fat -C -F 12 sound.img 720 >/dev/null && mmd -i sound.img ::SUB && head -c 3000 /dev/zero > big && "
       "printf x > small && mcopy -i sound.img big ::BIG.DAT && mcopy -i sound.img small ::SMALL.TXT && "
       "mcopy -i sound.img small ::SUB/INNER.TXT");
  struct Case {
    const char* what;
    const char* spoil;  // a shell command on f.img, a copy of sound.img
    std::vector<std::string> files;
    bool damaged;
  };
  const std::vector<std::string> all = {"X  :BIG     .DAT    3K", "X  :INNER   .TXT    1K", "X  :SMALL   .TXT    1K"};
  const Case cases[] = {
      {"sound", "true", all, false},
      // Cut after the files: all whole, the disk not.
      {"truncated", "truncate -s 300K f.img", all, true},
      // Cut in the root folder's second sector: the entries of its first are read, as DOS reads
      // them a sector at a time; SUB's cluster is gone.
      {"cut in the root folder", "truncate -s 4096 f.img", {"X  :BIG     .DAT    3K", "X  :SMALL   .TXT    1K"}, true},
      // BIG.DAT's size made 1,114,113K: no file of a 720K volume.
      {"a file larger than the disk", "printf '\\000\\004\\000\\104' | dd of=f.img bs=1 seek=$((7 * 512 + 32 + 28)) conv=notrunc status=none",
       {"X  :INNER   .TXT    1K", "X  :SMALL   .TXT    1K"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(folder() / "X.INX");
    make(std::string("cp sound.img f.img && ") + c.spoil);
    Outcome added = run_program(folder(), {"-i", "X.INX", "--add", "X", "f.img"});
    EXPECT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(added.out.find(damaged_line) != std::string::npos, c.damaged) << added.out;
    EXPECT_EQ(catalogued(), c.files);
  }
}

// A folder of an image by its 8.3 name in any case, or by its long name as a UTF-8 locale types it.
TEST_F(ImageFaults, AFolderInsideAnImageAfterASlash) {
  make("mkfs.fat -C -F 12 f.img 360 >/dev/null && mmd -i f.img ::SUB && printf x > a && "
       "mcopy -i f.img a ::OUT.TXT && mcopy -i f.img a ::SUB/IN.TXT && "
       "LANG=C.UTF-8 mmd -i f.img '::Mijn Map' '::Mijn Map/Één' && LANG=C.UTF-8 mcopy -i f.img a '::Mijn Map/Één/DIEP.TXT'");
  const struct {
    const char* path;
    const char* file;
  } cases[] = {{"f.img/sub", "X  :IN      .TXT    1K"},
               {"f.img\\mijn map\\Één", "X  :DIEP    .TXT    1K"},
               {"f.img\\MIJNMA~1", "X  :DIEP    .TXT    1K"}};
  for (const auto& c : cases) {
    Outcome added = run_program(folder(), {"-i", "X.INX", "--add", "X", "--replace", c.path});
    EXPECT_EQ(added.status, 0) << c.path << added.err;
    EXPECT_THAT(catalogued(), ElementsAre(c.file)) << c.path;
  }
}

// An empty folder of an image, or an empty partition, is a disk read (0 files); only what the
// image does not hold cannot be read. --changes then sees every file gone.
TEST_F(ImageFaults, AnEmptyFolderOrPartitionOfAnImageIsReadAndAMissingOneIsNot) {
  if (std::system("command -v sfdisk >/dev/null") != 0) GTEST_SKIP() << "sfdisk missing";
  make("mkfs.fat -C -F 12 f.img 360 >/dev/null && mmd -i f.img ::EMPTY && truncate -s 2M disk.img && "
       "printf 'start=64, size=3000, type=1\\n' | sfdisk -q disk.img && mkfs.fat -F 12 --offset 64 disk.img 1500 >/dev/null && "
       "printf x > a && mcopy -i disk.img@@32768 a ::A.TXT");
  const struct {
    const char* path;
    int status;
    const char* err;
  } cases[] = {{"f.img\\EMPTY", 0, ""}, {"f.img/empty", 0, ""}, {"f.img\\", 0, ""},
               {"f.img\\NOSUCH", 2, "talvor: Disk niet te lezen: f.img\\NOSUCH\n"}};
  for (const auto& c : cases) {
    Outcome added = run_program(folder(), {"-i", "X.INX", "--add", "X", "--replace", c.path});
    EXPECT_EQ(added.status, c.status) << c.path;
    EXPECT_EQ(added.err, c.err) << c.path;
  }
  Outcome added = run_program(folder(), {"-i", "P.INX", "--add", "P", "disk.img@1"});
  ASSERT_EQ(added.status, 0) << added.err;
  make("mdel -i disk.img@@32768 ::A.TXT");
  Outcome changes = run_program(folder(), {"-i", "P.INX", "--changes", "P", "disk.img@1"});
  EXPECT_EQ(changes.status, 1) << changes.err;
  EXPECT_THAT(changes.out, HasSubstr("- P  :A       .TXT")) << changes.out;
}

// FAT32 with mirroring off keeps only its active FAT up to date: the chains are read there.
TEST_F(ImageFaults, Fat32WithMirroringOffIsReadFromItsActiveFat) {
  make("mkfs.fat -C -F 32 -s 1 f.img 66000 >/dev/null && mmd -i f.img ::D && "
       "for i in $(seq 1 40); do printf $i > G$i.DAT; done && mcopy -i f.img G*.DAT ::D/");
  std::string image = talvor::test::file_bytes(folder() / "f.img");
  auto u16 = [&](std::size_t at) {
    return std::size_t{static_cast<unsigned char>(image[at])} | std::size_t{static_cast<unsigned char>(image[at + 1])} << 8;
  };
  const std::size_t first_fat = u16(14) * u16(11);
  const std::size_t fat_bytes = (u16(36) | u16(38) << 16) * u16(11);
  image[40] = '\x81';  // mirroring off, FAT 1 active
  const auto fat = image.begin() + static_cast<long>(first_fat);
  std::fill(fat + 8, fat + static_cast<long>(fat_bytes), '\0');
  talvor::test::put_file(folder() / "f.img", image);
  Outcome added = run_program(folder(), {"-i", "X.INX", "--add", "X", "f.img"});
  EXPECT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(added.out, "40 files  totaal  40K\n");
}

TEST_F(ImageFaults, AFileThatHoldsNoDiskIsNoDiskImage) {
  make("printf 'just text' > notes.txt");
  Outcome added = run_program(folder(), {"-i", "X.INX", "--add", "X", "notes.txt"});
  EXPECT_EQ(added.status, 2);
  EXPECT_EQ(added.err, "talvor: Geen disk image: geen FAT of ISO 9660 bestandssysteem gevonden: notes.txt\n");
  EXPECT_FALSE(fs::exists(folder() / "X.INX"));
}

// A CD image cut short after its volume descriptors is a damaged CD, not a file without a disk.
TEST_F(ImageFaults, ACdImageCutShortIsDamaged) {
  if (std::system("command -v genisoimage >/dev/null") != 0) GTEST_SKIP() << "genisoimage missing";
  make("mkdir -p src && printf x > src/readme.txt && genisoimage -quiet -o cd.iso src && "
       "head -c 34816 cd.iso > cut.iso");
  Outcome added = run_program(folder(), {"-i", "X.INX", "--add", "X", "cut.iso"});
  EXPECT_EQ(added.status, 0) << added.err;
  EXPECT_NE(added.out.find(damaged_line), std::string::npos) << added.out;
  EXPECT_TRUE(catalogued().empty());
}

TEST_F(ImageFaults, ACdImageInAPartition) {
  if (std::system("command -v genisoimage >/dev/null && command -v sfdisk >/dev/null") != 0) {
    GTEST_SKIP() << "genisoimage or sfdisk missing";
  }
  make("mkdir -p src/sub && printf x > src/readme.txt && printf yy > src/sub/inner.txt && "
       "genisoimage -quiet -o cd.iso src && truncate -s 2M disk.img && "
       "printf 'start=64, size=3000, type=17\\n' | sfdisk -q disk.img && "
       "dd if=cd.iso of=disk.img bs=512 seek=64 conv=notrunc status=none");
  Outcome added = run_program(folder(), {"-i", "X.INX", "--add", "X", "disk.img@1"});
  EXPECT_EQ(added.status, 0) << added.err;
  EXPECT_THAT(catalogued(), ElementsAre("X  :INNER   .TXT    1K", "X  :README  .TXT    1K"));
}

}  // namespace
