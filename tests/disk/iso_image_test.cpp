// ISO 9660 images made by genisoimage, scanned as "V" scans them and compared with isoinfo's
// listing of the primary volume; Rock Ridge and Joliet names stay unused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "disk/disk_image_support.h"

namespace talvor {
namespace {

using ::testing::ElementsAre;
using test::Catalogued;
using test::ImageFolder;

// The files of the primary volume as isoinfo -l lists them, depth first in directory order,
// named as DOS showed them: without ";1" and without the "." that ends a name without extension.
std::vector<Catalogued> isoinfo_walk(const ImageFolder& folder, const std::string& image) {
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

  std::unique_ptr<DosEnumeration> source = open_disk_source(folder.at("plain.iso"));
  TransferArea area;
  source->set_transfer_area(area);
  std::vector<std::string> found;
  for (bool more = source->find_first(folder.at("plain.iso") + "\\*.*", attribute_directory); more; more = source->find_next()) {
    found.push_back(std::string(area.name_text()) + " " + std::to_string(area.attribute));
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
}

}  // namespace
}  // namespace talvor
