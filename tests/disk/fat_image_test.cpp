// FAT12, FAT16 and FAT32 images made by dosfstools and mtools, scanned as "V" scans them and
// compared with mtools' own listing of the same image; partitions, starting folders and the
// raw entries a folder's listing gives.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "disk/disk_source.h"
#include "disk/disk_image_support.h"

namespace talvor {
namespace {

using ::testing::ElementsAre;
using test::Catalogued;
using test::ImageFolder;
using test::fill_disk;
using test::mtools_walk;

class FatImage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::have_tool("mkfs.fat") || !test::have_tool("mdir")) GTEST_SKIP() << "dosfstools or mtools missing";
  }
  ImageFolder folder;
};

TEST_F(FatImage, EachFatTypeCataloguesWhatMtoolsLists) {
  struct Case {
    const char* mkfs;
    const char* what;
    const char* after = "true";  // run on the image once mtools has listed it
  };
  const Case cases[] = {
      {"mkfs.fat -C -F 12 disk.img 1440", "FAT12 1.44 MB floppy"},
      {"mkfs.fat -C -F 12 disk.img 160", "FAT12 160K floppy"},
      {"mkfs.fat -C -F 12 disk.img 360", "FAT12 360K floppy"},
      {"mkfs.fat -C -F 12 disk.img 720", "FAT12 720K floppy"},
      {"mkfs.fat -C -F 12 disk.img 1200", "FAT12 1.2 MB floppy"},
      {"mkfs.fat -C -F 12 disk.img 2880", "FAT12 2.88 MB floppy"},
      // Early DOS disks have no boot jump; the boot sector's fields decide.
      {"mkfs.fat -C -F 12 disk.img 720", "FAT12 without boot jump",
       "printf '\\000\\000\\000' | dd of=disk.img conv=notrunc status=none"},
      {"mkfs.fat -C -F 16 disk.img 16384", "FAT16"},
      {"mkfs.fat -C -F 32 -s 1 disk.img 40000", "FAT32"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool ok = false;
    std::string output = folder.run(std::string("rm -f disk.img && ") + c.mkfs, &ok);
    ASSERT_TRUE(ok) << output;
    fill_disk(folder, folder.at("disk.img"));
    std::vector<Catalogued> expected = mtools_walk(folder, folder.at("disk.img"));
    // The oracle itself holds the cases that matter: the archived folder's file, no hidden one.
    ASSERT_THAT(expected, ::testing::Contains(Catalogued{"INSIDE.TXT", 1, "1999-12-31"}));
    ASSERT_EQ(expected.size(), 9u);
    output = folder.run(c.after, &ok);
    ASSERT_TRUE(ok) << output;
    test::ImageScan scan = test::scan_image(folder.at("disk.img"));
    EXPECT_EQ(scan.files, expected);
    EXPECT_FALSE(scan.problems.damaged);
    EXPECT_FALSE(scan.problems.not_a_disk);
    test::ImageWalk walk = test::walk_image(folder.at("disk.img"));
    EXPECT_EQ(walk.record.files, expected);
    EXPECT_FALSE(walk.problems.damaged);
    EXPECT_FALSE(walk.problems.not_a_disk);
  }
}

TEST_F(FatImage, PartitionsAreChosenBySuffixOrTheFirstFatOne) {
  bool ok = false;
  std::string output = folder.run(
      "mkfs.fat -C -F 12 one.img 1024 >/dev/null && mkfs.fat -C -F 16 -s 1 two.img 8192 >/dev/null && "
      "printf 1 > ONE.TXT && printf 22 > TWO.TXT && mcopy -i one.img ONE.TXT :: && mcopy -i two.img TWO.TXT :: && "
      "truncate -s 12M disk.img && "
      "printf 'start=2048, size=2048, type=83\\nstart=4096, size=16384, type=6\\nstart=20480, size=2048, type=6\\n' |"
      " sfdisk -q disk.img && "
      "dd if=two.img of=disk.img bs=512 seek=4096 conv=notrunc status=none && "
      "dd if=one.img of=disk.img bs=512 seek=20480 conv=notrunc status=none",
      &ok);
  ASSERT_TRUE(ok) << output;
  auto names = [](const test::ImageScan& scan) {
    std::vector<std::string> result;
    for (const Catalogued& file : scan.files) result.push_back(file.name);
    return result;
  };
  // Partition 1 is no FAT volume: the first FAT one is partition 2.
  EXPECT_THAT(names(test::scan_image(folder.at("disk.img"))), ElementsAre("TWO.TXT"));
  EXPECT_THAT(names(test::scan_image(folder.at("disk.img@2"))), ElementsAre("TWO.TXT"));
  EXPECT_THAT(names(test::scan_image(folder.at("disk.img@3"))), ElementsAre("ONE.TXT"));
  for (const char* none : {"disk.img@1", "disk.img@4", "one.img@1"}) {
    test::ImageScan scan = test::scan_image(folder.at(none));
    EXPECT_TRUE(scan.files.empty()) << none;
    EXPECT_TRUE(scan.problems.not_a_disk) << none;
  }
  // The same image through mtools' own partition reading agrees with partition 3.
  EXPECT_EQ(test::scan_image(folder.at("disk.img@3")).files, mtools_walk(folder, folder.at("disk.img") + "@@10485760"));
  EXPECT_EQ(test::walk_image(folder.at("disk.img@3")).record.files, mtools_walk(folder, folder.at("disk.img") + "@@10485760"));
  EXPECT_TRUE(test::walk_image(folder.at("disk.img@1")).problems.not_a_disk);
}

TEST_F(FatImage, AStartingFolderCataloguesOnlyWhatLiesBelowIt) {
  bool ok = false;
  folder.run("mkfs.fat -C -F 12 disk.img 1440", &ok);
  ASSERT_TRUE(ok);
  fill_disk(folder, folder.at("disk.img"));
  // After the image's name "/" separates as "\\" does.
  for (const char* start : {"\\GAMES", "\\games\\", "/GAMES", "/games/"}) {
    std::vector<std::string> names;
    for (const Catalogued& file : test::scan_image(folder.at("disk.img") + start).files) names.push_back(file.name);
    EXPECT_THAT(names, ElementsAre("DEEP.DOC", "KPLUS.BIN", "LONGNA~1.TEX", "K.BIN")) << start;
  }
  EXPECT_TRUE(test::scan_image(folder.at("disk.img") + "\\NOSUCH").files.empty());

  // The walk starts there too, and shows the folders below it.
  EXPECT_THAT(test::walk_image(folder.at("disk.img") + "\\games").record.events,
              ElementsAre("+DEEP", "DEEP.DOC 4", "KPLUS.BIN 1025", "-", "LONGNA~1.TEX 30000", "K.BIN 1024"));
  // Past the image part "/" separates folders as well, and an empty name is no folder.
  for (const char* deeper : {"\\GAMES/deep", "\\games\\\\DEEP\\"}) {
    EXPECT_THAT(test::walk_image(folder.at("disk.img") + deeper).record.events, ElementsAre("DEEP.DOC 4", "KPLUS.BIN 1025"))
        << deeper;
  }
  for (const char* none : {"\\NOSUCH", "\\ONE.TXT", "\\GAMES\\..", "\\GAMES\\NOSUCH"}) {
    test::ImageWalk walk = test::walk_image(folder.at("disk.img") + none);
    EXPECT_TRUE(walk.record.events.empty()) << none;
    EXPECT_FALSE(walk.problems.damaged) << none;
  }
}

// The entries themselves, as the source lists them by handle: "." and "..", the attribute
// byte, in the order the disk holds them; and what a walk takes of them.
TEST_F(FatImage, ListingGivesStoredEntriesAndTheWalkTakesWhatDosWould) {
  bool ok = false;
  folder.run("mkfs.fat -C -F 12 disk.img 1440", &ok);
  ASSERT_TRUE(ok);
  fill_disk(folder, folder.at("disk.img"));
  std::unique_ptr<DiskSource> source = open_disk(folder.at("disk.img"));
  ASSERT_TRUE(source->start_folder());
  auto shown = [](const std::vector<ListedEntry>& entries) {
    std::vector<std::string> found;
    for (const ListedEntry& entry : entries) {
      found.push_back(std::string(entry.found.name_text()) + " " + std::to_string(entry.found.attribute));
    }
    return found;
  };
  std::vector<ListedEntry> root;
  ASSERT_TRUE(source->open_folder(*source->start_folder(), root));
  // The volume label and the deleted file are no entries.
  EXPECT_THAT(shown(root), ElementsAre("GAMES 16", "ARCHIVED 48", "HIDDEN 18", "EMPTY 16", "EMPTY.DAT 32", "ONE.TXT 32",
                                       "IO.SYS 36", "RO.TXT 33", "LAST.BIN 32"));
  std::vector<ListedEntry> games;
  ASSERT_FALSE(root.empty());
  ASSERT_TRUE(source->open_folder(root[0].folder, games));
  EXPECT_THAT(shown(games), ElementsAre(". 16", ".. 16", "DEEP 16", "LONGNA~1.TEX 32", "K.BIN 32", "SECRET.TXT 34"));
  source->close_folder();
  source->close_folder();

  // Hidden and system entries are left out, a folder with the archive bit is walked, a
  // read-only file is taken.
  EXPECT_THAT(test::walk_image(folder.at("disk.img")).record.events,
              ElementsAre("+GAMES", "+DEEP", "DEEP.DOC 4", "KPLUS.BIN 1025", "-", "LONGNA~1.TEX 30000", "K.BIN 1024", "-",
                          "+ARCHIVED", "INSIDE.TXT 1", "-", "+EMPTY", "-", "EMPTY.DAT 0", "ONE.TXT 1", "RO.TXT 2",
                          "LAST.BIN 1024"));
}

}  // namespace
}  // namespace talvor
