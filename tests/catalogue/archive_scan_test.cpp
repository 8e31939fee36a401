// Archives found on a disk, scanned with their members: on a FAT image (the archive's clusters
// scattered over the disk, read through its chain), on an ISO 9660 image and in a host folder;
// each member in a folder named after its archive with an 8.3 alias, its path below the
// archive, its size and date as unzip lists them; a damaged archive counted in the problem
// lines; and without the option, the scan as it always was.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>

#include "catalogue/scan_lines.h"
#include "catalogue/scanner.h"
#include "disk/container_support.h"
#include "disk/disk_image_support.h"

namespace talvor {
namespace {

using test::ImageFolder;

struct Scanned {
  std::vector<std::string> lines;  // "NAME    EXT \path\long name bytes", by key
  ReadProblems problems;
  std::int64_t count = 0;
};

Scanned scan(const std::string& path, bool archives) {
  IndexStore store;
  DirectoryRecord* record = store.new_directory();
  record->code = "A01";
  ScanChain chain(store);
  ScanSink quiet;
  Scanned result;
  result.problems = scan_path(path, *record, chain, quiet, ScanOptions{archives});
  result.count = record->file_count;
  for (const FileEntry* e = chain.first(); e != nullptr; e = e->next) {
    std::string line(e->key.data(), 11);
    line += " ";
    const EntryDetails::View view = store.detail(e);
    store.details().append_location(line, view);
    line += " " + std::to_string(view.bytes);
    result.lines.push_back(line);
  }
  std::sort(result.lines.begin(), result.lines.end());
  return result;
}

class ArchiveScan : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"zip", "mkfs.fat", "mcopy", "genisoimage"})
      if (!test::have_tool(tool)) GTEST_FAIL() << tool << " is missing (scripts/install-deps.sh installs it)";
    bool ok = false;
    folder.run(
        "mkdir -p tree/SPELLEN tree/doom && head -c 30000 /dev/urandom > tree/doom/DOOM.WAD && "
        "printf 'Lees mij' > 'tree/doom/Lees mij eerst.txt' && touch -d '1994-12-10 12:00:00' tree/doom/* && "
        "(cd tree/doom && zip -qX ../SPELLEN/doom.zip DOOM.WAD 'Lees mij eerst.txt') && rm -r tree/doom && "
        "head -c 3000 tree/SPELLEN/doom.zip > tree/SPELLEN/kapot.zip",
        &ok);
    ASSERT_TRUE(ok);
    // What every disk holds with the archives' members: the two archives, the two members and
    // what could be read of the cut one (its first member, from its local header).
    with_members = {
        "DOOM    WAD \\SPELLEN\\doom.zip\\DOOM.WAD 30000",
        "DOOM    WAD \\SPELLEN\\kapot.zip\\DOOM.WAD 30000",
        "DOOM    ZIP \\SPELLEN\\doom.zip " + std::to_string(std::filesystem::file_size(folder.at("tree/SPELLEN/doom.zip"))),
        "KAPOT   ZIP \\SPELLEN\\kapot.zip 3000",
        "LEESMI~1TXT \\SPELLEN\\doom.zip\\Lees mij eerst.txt 8",
    };
  }

  ImageFolder folder;
  std::vector<std::string> with_members;
};

TEST_F(ArchiveScan, MembersOfArchivesOnAFatImageAnIsoImageAndAHostFolder) {
  bool ok = false;
  // On the FAT image the archive lands in the holes that deleted files leave: its chain is
  // scattered (mshowfat shows more than one run of clusters).
  folder.run(
      "mkfs.fat -C -F 12 fat.img 1440 >/dev/null && mmd -i fat.img ::SPELLEN && "
      "for i in 1 2 3 4 5 6; do head -c 9000 /dev/zero > f$i && mcopy -i fat.img f$i ::f$i; done && "
      "mdel -i fat.img ::f2 ::f4 ::f6 && mcopy -i fat.img tree/SPELLEN/doom.zip tree/SPELLEN/kapot.zip ::SPELLEN && "
      "mdel -i fat.img ::f1 ::f3 ::f5 && genisoimage -quiet -J -R -o cd.iso tree",
      &ok);
  ASSERT_TRUE(ok);
  const std::string runs = folder.run("mshowfat -i fat.img ::SPELLEN/DOOM.ZIP");
  ASSERT_GE(std::count(runs.begin(), runs.end(), '<'), 2) << "not scattered: " << runs;

  for (const std::string& path : {folder.at("fat.img"), folder.at("cd.iso"), folder.at("tree")}) {
    const Scanned scanned = scan(path, /*archives=*/true);
    EXPECT_EQ(scanned.lines, with_members) << path;
    EXPECT_EQ(scanned.count, 5) << path;
    EXPECT_EQ(scanned.problems.damaged_archives, 1) << path;
    EXPECT_FALSE(scanned.problems.damaged) << path;
    EXPECT_EQ(scan_problem_lines(scanned.problems), std::vector<std::string>{"1 archieven beschadigd"}) << path;

    const Scanned plain = scan(path, /*archives=*/false);
    EXPECT_EQ(plain.count, 2) << path;
    EXPECT_EQ(plain.problems.damaged_archives, 0) << path;
    EXPECT_TRUE(scan_problem_lines(plain.problems).empty()) << path;
  }
}

// An archive whose cluster chain breaks off: the file ends where its clusters do, so the ZIP's
// central directory is lost and its local headers give the members before the break.
TEST_F(ArchiveScan, AnArchiveWhoseChainBreaksKeepsTheMembersBeforeTheBreak) {
  bool ok = false;
  folder.run(
      "mkfs.fat -C -F 16 fat16.img 20000 >/dev/null && mkdir m && "
      "for i in 1 2 3 4 5 6; do head -c 8000 /dev/urandom > m/part$i.bin; done && "
      "(cd m && zip -qX0 ../game.zip part1.bin part2.bin part3.bin part4.bin part5.bin part6.bin) && "
      "mcopy -i fat16.img game.zip ::",
      &ok);
  ASSERT_TRUE(ok);
  // The chain's first cluster and the layout, then an end mark in the FAT after half of it.
  std::smatch first;
  const std::string runs = folder.run("mshowfat -i fat16.img ::GAME.ZIP");
  ASSERT_TRUE(std::regex_search(runs, first, std::regex(R"(<(\d+)-(\d+)>)"))) << runs;
  std::vector<std::uint8_t> image = test::read_image_bytes(folder.at("fat16.img"));
  const std::size_t reserved = image[14] | image[15] << 8;
  const std::size_t cut = static_cast<std::size_t>(std::stoi(first[1]) + (std::stoi(first[2]) - std::stoi(first[1])) / 2);
  image[reserved * 512 + cut * 2] = 0xFF;
  image[reserved * 512 + cut * 2 + 1] = 0xFF;
  std::ofstream(folder.at("cut.img"), std::ios::binary).write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));

  const Scanned whole = scan(folder.at("fat16.img"), true);
  EXPECT_EQ(whole.count, 7);
  EXPECT_EQ(whole.problems.damaged_archives, 0);
  const Scanned broken = scan(folder.at("cut.img"), true);
  EXPECT_TRUE(broken.problems.damaged);
  EXPECT_EQ(broken.problems.damaged_archives, 1);
  EXPECT_GE(broken.count, 3);  // the archive and at least its first two members
  EXPECT_LT(broken.count, 7);
  EXPECT_EQ(broken.lines[1], "PART1   BIN \\game.zip\\part1.bin 8000") << broken.lines[1];
}

// The members' dates are unzip's: the index line's date and the kept time to the second.
TEST_F(ArchiveScan, MembersHaveTheDatesTheArchiveListingShows) {
  IndexStore store;
  DirectoryRecord* record = store.new_directory();
  ScanChain chain(store);
  ScanSink quiet;
  (void)scan_path(folder.at("tree"), *record, chain, quiet, ScanOptions{true});
  const std::string listing = folder.run("unzip -l tree/SPELLEN/doom.zip");
  std::smatch when;
  ASSERT_TRUE(std::regex_search(listing, when, std::regex(R"((\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d)\s+DOOM\.WAD)"))) << listing;
  int members = 0;
  for (const FileEntry* e = chain.first(); e != nullptr; e = e->next) {
    const EntryDetails::View view = store.detail(e);
    std::string location;
    store.details().append_location(location, view);
    if (location != "\\SPELLEN\\doom.zip\\DOOM.WAD") continue;
    ++members;
    EXPECT_EQ(view.modified.year, std::stoi(when[1]));
    EXPECT_EQ(view.modified.month, std::stoi(when[2]));
    EXPECT_EQ(view.modified.day, std::stoi(when[3]));
    EXPECT_EQ(view.modified.hour, std::stoi(when[4]));
    EXPECT_EQ(view.modified.minute, std::stoi(when[5]));
    // The index line's packed date: day, then month and years since 1980.
    const unsigned date = e->date[0] | e->date[1] << 8;
    EXPECT_EQ(1980 + (date >> 9), static_cast<unsigned>(std::stoi(when[1])));
    EXPECT_EQ(date >> 5 & 15, static_cast<unsigned>(std::stoi(when[2])));
  }
  EXPECT_EQ(members, 1);
}

}  // namespace
}  // namespace talvor
