// ISO 9660 images made by genisoimage, scanned as "V" scans them and walked by handle, compared
// with isoinfo's listing of the primary volume; Rock Ridge and Joliet names stay unused. Broken
// records and folders that lead back up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <regex>

#include "disk/disk_image_support.h"
#include "disk/iso_volume.h"

namespace talvor {
namespace {

using ::testing::ElementsAre;
using test::Catalogued;
using test::ImageFolder;

// The files of the primary volume as isoinfo -l lists them, depth first in directory order,
// named as DOS showed them: without ";1" and without the "." that ends a name without extension.
// exact, when given, receives "NAME BYTES" of each.
std::vector<Catalogued> isoinfo_walk(const ImageFolder& folder, const std::string& image,
                                     std::vector<std::string>* exact = nullptr) {
  struct Item {
    std::string name;
    bool is_folder;
    long long size;
    std::string date;
  };
  std::map<std::string, std::vector<Item>> folders;
  std::istringstream listing(folder.run("isoinfo -l -i '" + image + "'"));
  const std::regex header("^Directory listing of (/.*)$");
  const std::regex entry(R"(^([d-])\S+ +\d+ +\d+ +\d+ +(\d+) (\w{3}) +(\d+) (\d{4}) \[ *\d+ \d+\]  (.*?) *$)");
  const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  std::string line;
  std::string current;
  std::smatch m;
  while (std::getline(listing, line)) {
    if (std::regex_match(line, m, header)) {
      current = m[1];
    } else if (!current.empty() && std::regex_match(line, m, entry)) {
      std::string name = m[6];
      if (name == "." || name == "..") continue;
      name = name.substr(0, name.find(';'));
      if (!name.empty() && name.back() == '.') name.pop_back();
      char date[64];
      std::snprintf(date, sizeof date, "%s-%02zu-%02d", std::string(m[5]).c_str(), months.find(m[3]) / 3 + 1,
                    std::stoi(m[4]));
      if (std::stoi(m[5]) < 1980) std::snprintf(date, sizeof date, "1980-01-01");  // DOS dates begin in 1980
      folders[current].push_back({name, m[1] == "d", std::stoll(m[2]), date});
    }
  }
  std::vector<Catalogued> walked;
  auto walk = [&](auto& self, const std::string& at) -> void {
    for (const Item& item : folders[at]) {
      if (item.is_folder) {
        self(self, at + item.name + "/");
      } else {
        walked.push_back({item.name, (item.size + 1023) / 1024, item.date});
        if (exact != nullptr) exact->push_back(item.name + " " + std::to_string(item.size));
      }
    }
  };
  walk(walk, "/");
  return walked;
}

class IsoImage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::have_tool("genisoimage") || !test::have_tool("isoinfo")) GTEST_SKIP() << "genisoimage missing";
    bool ok = false;
    std::string output = folder.run(
        "mkdir -p src/games/deep src/empty && printf hello > src/readme.txt && touch -d '1999-12-31 23:58' src/readme.txt && "
        "head -c 3000 /dev/zero > src/noext && head -c 5000 /dev/zero > 'src/long file name.text' && "
        "printf x > src/games/a.exe && head -c 2048 /dev/zero > src/games/deep/b.txt && "
        "touch -d '1975-01-01' src/games/a.exe && "
        "genisoimage -quiet -o plain.iso src && genisoimage -quiet -R -J -o rr.iso src && "
        "genisoimage -quiet -l -o long.iso src",
        &ok);
    ASSERT_TRUE(ok) << output;
  }
  ImageFolder folder;
};

TEST_F(IsoImage, CataloguesWhatIsoinfoListsOfThePrimaryVolume) {
  for (const char* image : {"plain.iso", "rr.iso"}) {
    SCOPED_TRACE(image);
    std::vector<Catalogued> expected = isoinfo_walk(folder, folder.at(image));
    ASSERT_EQ(expected.size(), 5u);
    test::ImageScan scan = test::scan_image(folder.at(image));
    EXPECT_EQ(scan.files, expected);
    EXPECT_FALSE(scan.problems.damaged);
    EXPECT_FALSE(scan.problems.not_a_disk);
    // The walk by handle, with the exact sizes.
    std::vector<std::string> exact;
    (void)isoinfo_walk(folder, folder.at(image), &exact);
    test::ImageWalk walk = test::walk_image(folder.at(image));
    EXPECT_EQ(walk.record.files, expected);
    std::vector<std::string> walked;
    for (const std::string& event : walk.record.events) {
      if (event[0] != '+' && event != "-") walked.push_back(event);
    }
    EXPECT_EQ(walked, exact);
    EXPECT_FALSE(walk.problems.damaged);
  }
}

TEST_F(IsoImage, NamesAndDatesAsDosSawThem) {
  test::ImageScan scan = test::scan_image(folder.at("long.iso"));
  std::vector<std::string> names;
  for (const Catalogued& file : scan.files) names.push_back(file.name);
  // LONG_FILE_NAME.TEXT;1 gets an alias; the dot of an extensionless name is gone.
  EXPECT_THAT(names, ElementsAre("A.EXE", "B.TXT", "LONG_F~1.TEX", "NOEXT", "README.TXT"));
  // A date before 1980 becomes 1 January 1980.
  EXPECT_EQ(scan.files[0].date, "1980-01-01");
  EXPECT_EQ(scan.files[4].date, "1999-12-31");
  EXPECT_EQ(scan.files[1].size_k, 2);

  // The root as the source lists it by handle: no "." or "..", files read-only as on a CD.
  std::unique_ptr<DiskSource> source = open_disk(folder.at("plain.iso"));
  ASSERT_TRUE(source->start_folder());
  std::vector<ListedEntry> root;
  ASSERT_TRUE(source->open_folder(*source->start_folder(), root));
  source->close_folder();
  std::vector<std::string> found;
  for (const ListedEntry& entry : root) {
    found.push_back(std::string(entry.found.name_text()) + " " + std::to_string(entry.found.attribute));
  }
  EXPECT_THAT(found, ElementsAre("EMPTY 16", "GAMES 16", "LONG_FIL.TEX 1", "NOEXT 1", "README.TXT 1"));
}

TEST_F(IsoImage, AStartingFolderAndADamagedFolder) {
  std::vector<std::string> names;
  for (const Catalogued& file : test::scan_image(folder.at("plain.iso") + "\\games").files) names.push_back(file.name);
  EXPECT_THAT(names, ElementsAre("A.EXE", "B.TXT"));

  // Cut short where GAMES begins: the root's files are read, GAMES is not, and that is reported.
  bool ok = false;
  std::string output = folder.run(
      "cp plain.iso cut.iso && sector=$(isoinfo -l -i plain.iso | sed -n 's/.*\\[ *\\([0-9]*\\) 02\\]  GAMES.*/\\1/p') && "
      "truncate -s $((2048 * sector)) cut.iso",
      &ok);
  ASSERT_TRUE(ok) << output;
  test::ImageScan scan = test::scan_image(folder.at("cut.iso"));
  EXPECT_TRUE(scan.problems.damaged);
  EXPECT_EQ(scan.count, 3);
  test::ImageWalk walk = test::walk_image(folder.at("cut.iso"));
  EXPECT_TRUE(walk.problems.damaged);
  EXPECT_EQ(walk.record.files.size(), 3u);
  EXPECT_THAT(test::walk_image(folder.at("plain.iso") + "\\GAMES").record.events, ElementsAre("A.EXE 1", "+DEEP", "B.TXT 2048", "-"));
}

// A folder record whose extent is its parent's or the root's: the walk ends there as damage,
// every file found once.
TEST_F(IsoImage, AFolderLeadingBackUpIsDamage) {
  std::vector<std::uint8_t> sound;
  {
    std::ifstream in(folder.at("plain.iso"), std::ios::binary);
    sound.assign(std::istreambuf_iterator<char>(in), {});
  }
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(sound[at] | sound[at + 1] << 8 | sound[at + 2] << 16 | sound[at + 3] << 24);
  };
  // The record whose identifier is name within the folder at sector.
  auto record = [&](std::uint32_t sector, std::string_view name) -> std::size_t {
    for (std::size_t at = sector * 2048; at < (sector + 1) * 2048 && sound[at] != 0; at += sound[at]) {
      if (std::string_view(reinterpret_cast<const char*>(&sound[at + 33]), sound[at + 32]) == name) return at;
    }
    ADD_FAILURE() << "no record " << name;
    return 0;
  };
  const std::uint32_t root = u32(16 * 2048 + 156 + 2);
  const std::size_t games = record(root, "GAMES");
  const std::size_t deep = record(u32(games + 2), "DEEP");
  struct Case {
    const char* what;
    std::size_t record;
    std::uint32_t sector;
  };
  const Case cases[] = {{"GAMES is the root", games, root}, {"DEEP is GAMES", deep, u32(games + 2)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> bytes = sound;
    for (int i = 0; i < 4; ++i) {
      bytes[c.record + 2 + i] = static_cast<std::uint8_t>(c.sector >> (8 * i));  // little-endian
      bytes[c.record + 9 - i] = static_cast<std::uint8_t>(c.sector >> (8 * i));  // big-endian
    }
    {
      std::ofstream out(folder.at("loop.iso"), std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    test::ImageWalk walk = test::walk_image(folder.at("loop.iso"));
    EXPECT_TRUE(walk.problems.damaged);
    std::vector<std::string> names;
    for (const Catalogued& file : walk.record.files) names.push_back(file.name);
    if (c.record == games) {
      EXPECT_THAT(names, ElementsAre("LONG_FIL.TEX", "NOEXT", "README.TXT"));
    } else {
      EXPECT_THAT(names, ElementsAre("A.EXE", "LONG_FIL.TEX", "NOEXT", "README.TXT"));
    }
    test::ImageScan scan = test::scan_image(folder.at("loop.iso"));
    EXPECT_TRUE(scan.problems.damaged);
    EXPECT_EQ(scan.count, static_cast<long long>(names.size()));
  }
}

// One directory record, read field by field; the rows break it where a crafted image would.
TEST(IsoRecord, FieldsAndTheEndsOfARecord) {
  // A sector whose first record is 33 bytes + identifier (+ a pad byte when the identifier's
  // length is even) + 4 bytes of system use.
  auto make = [](std::string_view identifier, std::uint8_t flags) {
    std::vector<std::uint8_t> bytes(2048, 0);
    const std::size_t length = 33 + identifier.size() + (identifier.size() % 2 == 0 ? 1 : 0) + 4;
    bytes[0] = static_cast<std::uint8_t>(length);
    bytes[2] = 0x34, bytes[3] = 0x12;                 // extent 0x1234
    bytes[10] = 0x00, bytes[11] = 0x10;               // 4096 bytes
    bytes[18] = 99, bytes[19] = 12, bytes[20] = 31;  // 1999-12-31
    bytes[25] = flags;
    bytes[32] = static_cast<std::uint8_t>(identifier.size());
    for (std::size_t i = 0; i < identifier.size(); ++i) bytes[33 + i] = static_cast<std::uint8_t>(identifier[i]);
    for (std::size_t i = length - 4; i < length; ++i) bytes[i] = 'S';
    return bytes;
  };
  for (std::string_view identifier : {"A.B;1", "AB;1", "\1"}) {
    std::vector<std::uint8_t> sector = make(identifier, IsoRecord::flag_directory);
    IsoRecord record;
    std::size_t length = 0;
    ASSERT_EQ(read_iso_record(sector, 0, record, length), IsoRecordRead::record) << identifier;
    EXPECT_EQ(length, sector[0]);
    EXPECT_EQ(record.extent.sector, 0x1234u);
    EXPECT_EQ(record.extent.bytes, 4096u);
    EXPECT_EQ(record.recorded[0], 99);
    EXPECT_TRUE(record.is_directory());
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(record.identifier.data()), record.identifier.size()), identifier);
    EXPECT_EQ(record.system_use.size(), 4u) << identifier;  // the pad byte of an even identifier skipped
    EXPECT_EQ(record.system_use[0], 'S');
    EXPECT_EQ(read_iso_record(sector, length, record, length), IsoRecordRead::sector_end) << "padding follows";
  }
  struct Break {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> patch;
    std::size_t at;
    IsoRecordRead read;
  };
  const Break breaks[] = {
      {"a zero length ends the sector", [](std::vector<std::uint8_t>& s) { s[0] = 0; }, 0, IsoRecordRead::sector_end},
      {"shorter than the fixed part", [](std::vector<std::uint8_t>& s) { s[0] = 32; }, 0, IsoRecordRead::damaged},
      {"identifier past the record", [](std::vector<std::uint8_t>& s) { s[32] = 200; }, 0, IsoRecordRead::damaged},
      {"record past the sector", [](std::vector<std::uint8_t>& s) { s[2000] = 60; s[2000 + 32] = 1; }, 2000,
       IsoRecordRead::damaged},
      {"too little left for a record", [](std::vector<std::uint8_t>& s) { s[2020] = 28; }, 2020, IsoRecordRead::sector_end},
  };
  for (const Break& b : breaks) {
    std::vector<std::uint8_t> sector = make("A;1", 0);
    b.patch(sector);
    IsoRecord record;
    std::size_t length = 0;
    EXPECT_EQ(read_iso_record(sector, b.at, record, length), b.read) << b.what;
  }
}

}  // namespace
}  // namespace talvor
