// FAT12, FAT16 and FAT32 images made by dosfstools and mtools, scanned as "V" scans them and
// compared with mtools' own listing of the same image; partitions, starting folders and the
// raw entries the enumeration gives.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

#include "disk/disk_source.h"
#include "disk/disk_image_support.h"

namespace talvor {
namespace {

using ::testing::ElementsAre;
using test::Catalogued;
using test::ImageFolder;

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}
std::string trimmed(const std::string& text) {
  std::size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? "" : text.substr(0, end + 1);
}

// What mtools lists of the image (mdir -/ -a), in the order a depth-first walk meets the
// files, without the hidden and system files and folders (as mattrib -/ shows them): the
// files a DOS walk with attribute mask 16 catalogues.
std::vector<Catalogued> mtools_walk(const ImageFolder& folder, const std::string& image) {
  struct Item {
    std::string shown;       // long name, or the short name as mdir shows it
    std::string short_name;  // NAME.EXT
    bool is_folder;
    long long size;
    std::string date;
  };
  std::map<std::string, std::vector<Item>> folders;
  std::istringstream listing(folder.run("mdir -/ -a -i '" + image + "' ::"));
  const std::regex header("^Directory for (::/.*)$");
  const std::regex entry(R"(^(.{8}) (.{3}) +(<DIR>|\d+) +(\d{4}-\d\d-\d\d) +\d+:\d\d *(.*)$)");
  std::string line;
  std::string current;
  std::smatch m;
  while (std::getline(listing, line)) {
    if (std::regex_match(line, m, header)) {
      current = lower(m[1]);
      if (current != "::/" && current.back() == '/') current.pop_back();
    } else if (!current.empty() && std::regex_match(line, m, entry)) {
      std::string base = trimmed(m[1]);
      std::string ext = trimmed(m[2]);
      std::string short_name = upper(ext.empty() ? base : base + "." + ext);
      std::string shown = m[5].length() > 0 ? std::string(m[5]) : (ext.empty() ? base : base + "." + ext);
      bool is_folder = m[3] == "<DIR>";
      folders[current].push_back({lower(trimmed(shown)), short_name, is_folder, is_folder ? 0 : std::stoll(m[3]), m[4]});
    }
  }
  std::set<std::string> hidden;
  std::istringstream attributes(folder.run("mattrib -/ -i '" + image + "' ::"));
  while (std::getline(attributes, line)) {
    std::size_t path = line.find("::/");
    if (path == std::string::npos) continue;
    std::string flags = line.substr(0, path);
    if (flags.find('H') != std::string::npos || flags.find('S') != std::string::npos) hidden.insert(lower(line.substr(path)));
  }
  std::vector<Catalogued> walked;
  auto walk = [&](auto& self, const std::string& at) -> void {
    for (const Item& item : folders[at]) {
      if (item.short_name == "." || item.short_name == "..") continue;
      std::string path = at == "::/" ? at + item.shown : at + "/" + item.shown;
      if (hidden.contains(path)) continue;
      if (item.is_folder) {
        self(self, path);
      } else {
        walked.push_back({item.short_name, (item.size + 1023) / 1024, item.date});
      }
    }
  };
  walk(walk, "::/");
  return walked;
}

// A disk with what a walk must keep and leave out: dates and sizes kept by mcopy -m, long
// names, hidden, system and read-only files, a hidden folder, a folder with the archive bit,
// a deleted file and a volume label.
void fill_disk(const ImageFolder& folder, const std::string& image) {
  bool ok = false;
  std::string output = folder.run(
      "mkdir -p src && cd src && "
      "printf '' > empty.dat && touch -d '1985-06-15 10:20' empty.dat && "
      "printf x > one.txt && touch -d '1999-12-31 23:58' one.txt && "
      "head -c 1024 /dev/zero > k.bin && head -c 1025 /dev/zero > kplus.bin && "
      "head -c 30000 /dev/zero > 'long name file.text' && touch -d '2001-02-03' 'long name file.text' && "
      "printf secret > secret.txt && printf sys > io.sys && printf ro > ro.txt && printf gone > gone.txt && "
      "printf deep > deep.doc && touch -d '2044-04-04' deep.doc && cd .. && "
      "I='" + image + "' && mlabel -i \"$I\" ::MYDISK && "
      "mmd -i \"$I\" ::GAMES ::GAMES/DEEP ::ARCHIVED ::HIDDEN ::EMPTY && "
      "mcopy -m -i \"$I\" src/empty.dat src/one.txt ::/ && "
      "mcopy -m -i \"$I\" src/gone.txt src/io.sys src/ro.txt ::/ && "
      "mcopy -m -i \"$I\" 'src/long name file.text' src/k.bin src/secret.txt ::GAMES && "
      "mcopy -m -i \"$I\" src/deep.doc src/kplus.bin ::GAMES/DEEP && "
      "mcopy -m -i \"$I\" src/one.txt ::ARCHIVED/INSIDE.TXT && mcopy -m -i \"$I\" src/one.txt ::HIDDEN/NEVER.TXT && "
      "mcopy -m -i \"$I\" src/k.bin ::LAST.BIN && "
      "mdel -i \"$I\" ::GONE.TXT && mattrib -i \"$I\" +h ::GAMES/SECRET.TXT && mattrib -i \"$I\" +s ::IO.SYS && "
      "mattrib -i \"$I\" +r ::RO.TXT && mattrib -i \"$I\" +a ::ARCHIVED && mattrib -i \"$I\" +h ::HIDDEN",
      &ok);
  ASSERT_TRUE(ok) << output;
}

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
}

TEST_F(FatImage, AStartingFolderCataloguesOnlyWhatLiesBelowIt) {
  bool ok = false;
  folder.run("mkfs.fat -C -F 12 disk.img 1440", &ok);
  ASSERT_TRUE(ok);
  fill_disk(folder, folder.at("disk.img"));
  for (const char* start : {"\\GAMES", "\\games\\", "/GAMES"}) {
    std::vector<std::string> names;
    for (const Catalogued& file : test::scan_image(folder.at("disk.img") + start).files) names.push_back(file.name);
    if (std::string(start) == "/GAMES") {
      EXPECT_TRUE(names.empty()) << "a host path separator names no file";
    } else {
      EXPECT_THAT(names, ElementsAre("DEEP.DOC", "KPLUS.BIN", "LONGNA~1.TEX", "K.BIN")) << start;
    }
  }
  EXPECT_TRUE(test::scan_image(folder.at("disk.img") + "\\NOSUCH").files.empty());
}

// The entries themselves: "." and "..", the attribute byte, and the mask rule.
TEST_F(FatImage, EnumerationGivesStoredEntriesUnderTheMaskRule) {
  bool ok = false;
  folder.run("mkfs.fat -C -F 12 disk.img 1440", &ok);
  ASSERT_TRUE(ok);
  fill_disk(folder, folder.at("disk.img"));
  std::unique_ptr<DosEnumeration> source = open_disk_source(folder.at("disk.img"));
  auto list = [&](const std::string& pattern, std::uint8_t mask) {
    std::vector<std::string> found;
    TransferArea area;
    source->set_transfer_area(area);
    for (bool more = source->find_first(folder.at("disk.img") + pattern, mask); more; more = source->find_next()) {
      found.push_back(std::string(area.name_text()) + " " + std::to_string(area.attribute));
    }
    return found;
  };
  EXPECT_THAT(list("\\GAMES\\*.*", attribute_directory),
              ElementsAre(". 16", ".. 16", "DEEP 16", "LONGNA~1.TEX 32", "K.BIN 32"));
  EXPECT_THAT(list("\\GAMES\\*.*", attribute_directory | attribute_hidden),
              ElementsAre(". 16", ".. 16", "DEEP 16", "LONGNA~1.TEX 32", "K.BIN 32", "SECRET.TXT 34"));
  EXPECT_THAT(list("\\*.*", 0), ElementsAre("EMPTY.DAT 32", "ONE.TXT 32", "RO.TXT 33", "LAST.BIN 32"));
  EXPECT_THAT(list("\\*.*", attribute_directory | attribute_system | attribute_hidden),
              ElementsAre("GAMES 16", "ARCHIVED 48", "HIDDEN 18", "EMPTY 16", "EMPTY.DAT 32", "ONE.TXT 32", "IO.SYS 36",
                          "RO.TXT 33", "LAST.BIN 32"));
}

}  // namespace
}  // namespace talvor
