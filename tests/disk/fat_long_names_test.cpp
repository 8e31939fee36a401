// Long names and times of FAT entries: images filled by mtools judged by mdir's own listing,
// long-name chains broken in the ways a disk breaks them, and the names a chain may not give.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "disk/disk_image_support.h"

namespace talvor {
namespace {

using test::ImageFolder;
using test::NamedEntry;

std::vector<std::uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// What mdir shows against what the walk gives: the time to the minute, the 8.3 name only where
// mdir shows a long name beside it.
std::vector<NamedEntry> as_mdir_shows(std::vector<NamedEntry> walked, const std::vector<NamedEntry>& listed) {
  for (std::size_t i = 0; i < walked.size(); ++i) {
    walked[i].time = walked[i].time.substr(0, 16);
    if (i < listed.size() && listed[i].short_name.empty()) walked[i].short_name.clear();
  }
  return walked;
}

class FatLongNames : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::have_tool("mkfs.fat") || !test::have_tool("mdir")) GTEST_SKIP() << "dosfstools or mtools missing";
  }
  // Runs command in the C.UTF-8 locale, in which mtools takes and shows names as UTF-8.
  void run(const std::string& command) const {
    bool ok = false;
    std::string output = folder.run("export LC_ALL=C.UTF-8 && " + command, &ok);
    ASSERT_TRUE(ok) << output;
  }
  ImageFolder folder;
};

TEST_F(FatLongNames, EachFatTypeGivesTheNamesAndTimesMdirShows) {
  const std::string long255(251, 'n');
  run("mkdir -p src && cd src && "
      "printf 1 > 'Holiday picture.jpeg' && printf 22 > 'several.dots.in.name.txt' && "
      "printf 333 > '" + long255 + ".txt' && printf 4444 > 'café crème.doc' && printf 5 > 'Élan vital.Ünï' && "
      "printf 6 > readme.txt && printf 7 > Mixed.Txt && printf 8 > UPPER.TXT && printf 9 > lower && "
      "printf 10 > 'ÉTÉ.TXT' && printf 11 > 'été.doc' && printf 12 > 'x y.z' && "
      "touch -d '2001-02-03 04:05:06' 'Holiday picture.jpeg' && touch -d '1999-12-31 23:59:58' readme.txt");
  for (const char* mkfs : {"mkfs.fat -C -F 12 disk.img 1440", "mkfs.fat -C -F 16 disk.img 16384",
                           "mkfs.fat -C -F 32 -s 8 disk.img 300000"}) {
    SCOPED_TRACE(mkfs);
    run(std::string("rm -f disk.img && ") + mkfs + " >/dev/null && I=disk.img && "
        "mmd -i $I '::Foto map' '::Foto map/2019' '::Foto map/2019/Zomer vakantie' ::sub ::Deep ::Deep/a ::Deep/a/b && "
        "mcopy -m -i $I src/* :: && mcopy -m -i $I 'src/Holiday picture.jpeg' '::Foto map/2019/Zomer vakantie' && "
        "mcopy -m -i $I src/readme.txt ::Deep/a/b/last.file && mcopy -m -i $I src/x* src/n* ::sub");
    std::vector<NamedEntry> listed = test::mtools_named_walk(folder, folder.at("disk.img"));
    // The oracle holds the cases that matter: a 255-character name (in sub, its 21 entries cross
    // from one cluster into the next on the floppy), an 8.3 name in small letters.
    ASSERT_THAT(listed, ::testing::Contains(::testing::Field(&NamedEntry::path, "/" + long255 + ".txt")));
    ASSERT_THAT(listed, ::testing::Contains(::testing::Field(&NamedEntry::path, "/readme.txt")));
    ASSERT_THAT(listed, ::testing::Contains(::testing::Field(&NamedEntry::path, "/Foto map/2019/Zomer vakantie/Holiday picture.jpeg")));
    ASSERT_THAT(listed, ::testing::Contains(::testing::Field(&NamedEntry::path, "/sub/" + long255 + ".txt")));
    ASSERT_EQ(listed.size(), 23u) << ::testing::PrintToString(listed);
    ReadProblems problems;
    std::vector<NamedEntry> walked = test::named_walk(folder.at("disk.img"), &problems);
    EXPECT_EQ(as_mdir_shows(walked, listed), listed);
    EXPECT_FALSE(problems.damaged);
  }
  // Seconds: the time word holds them in steps of two.
  std::vector<NamedEntry> walked = test::named_walk(folder.at("disk.img"));
  auto find = [&](const std::string& path) {
    auto at = std::find_if(walked.begin(), walked.end(), [&](const NamedEntry& e) { return e.path == path; });
    return at == walked.end() ? NamedEntry{} : *at;
  };
  EXPECT_EQ(find("/Holiday picture.jpeg").time, "2001-02-03 04:05:06");
  EXPECT_EQ(find("/readme.txt").time, "1999-12-31 23:59:58");
  EXPECT_EQ(find("/readme.txt").short_name, "README.TXT");
}

// A floppy holding one long name whose chain the rows break; the short entry stays sound, so
// every broken chain leaves the 8.3 name, as DOS and mtools read it.
TEST_F(FatLongNames, ABrokenChainLeavesTheShortName) {
  // 27 characters: three long-name entries (ordinals 0x43, 0x02, 0x01) before the short entry.
  run("mkfs.fat -C -F 12 disk.img 1440 >/dev/null && printf x > 'A long name of 27 letters.t' && "
      "mcopy -i disk.img 'A long name of 27 letters.t' :: && printf y > other && mcopy -i disk.img other ::OTHER.TXT");
  const std::vector<std::uint8_t> sound = read_bytes(folder.at("disk.img"));
  const std::size_t root = 19 * 512;  // a 1.44 MB floppy: 1 reserved sector, two FATs of 9
  ASSERT_EQ(sound[root], 0x43);
  ASSERT_EQ(sound[root + 11], 0x0F);
  ASSERT_EQ(sound[root + 3 * 32 + 11], 0x20);
  const std::size_t first = root, second = root + 32, third = root + 64, short_entry = root + 96;
  auto unit = [](std::vector<std::uint8_t>& b, std::size_t at, char16_t value) {
    b[at] = static_cast<std::uint8_t>(value);
    b[at + 1] = static_cast<std::uint8_t>(value >> 8);
  };
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> patch;
    const char* name;  // the first file's long name
    // Whether mdir reads the chain alike; it is more lenient with the order of the entries and
    // with characters a long name may not hold, which it shows or replaces.
    bool mdir_agrees = true;
  };
  const Case cases[] = {
      {"sound", [](auto&) {}, "A long name of 27 letters.t"},
      {"a wrong checksum in every entry",
       [&](auto& b) { for (std::size_t at : {first, second, third}) b[at + 13] ^= 1; }, "ALONGN~1.T"},
      {"one entry's checksum differs", [&](auto& b) { b[second + 13] ^= 1; }, "ALONGN~1.T"},
      {"the short name changed (its checksum no longer matches)", [&](auto& b) { b[short_entry + 7] = '2'; }, "ALONGN~2.T"},
      {"an ordinal missing", [&](auto& b) { b[second] = 0xE5; }, "ALONGN~1.T"},
      {"ordinals out of order", [&](auto& b) { std::swap_ranges(b.begin() + second, b.begin() + second + 32, b.begin() + third); }, "ALONGN~1.T", false},
      {"no first entry (0x40)", [&](auto& b) { b[first] = 0x03; }, "ALONGN~1.T"},
      {"a volume label in between",
       [&](auto& b) {
         std::copy_n("LABEL      ", 11, b.begin() + static_cast<long>(second));
         b[second + 11] = 0x08;
       },
       "ALONGN~1.T"},
      {"an orphan chain before a deleted short entry",
       [&](auto& b) {
         // The short entry is deleted; OTHER.TXT follows the orphaned chain.
         b[short_entry] = 0xE5;
       },
       ""},
      {"an unpaired surrogate", [&](auto& b) { unit(b, third + 1, 0xD800); }, "ALONGN~1.T", false},
      {"a pair of surrogates", [&](auto& b) { unit(b, third + 1, 0xD83D); unit(b, third + 3, 0xDE00); },
       "\xF0\x9F\x98\x80long name of 27 letters.t", false},
      {"a character no long name holds", [&](auto& b) { unit(b, third + 3, u'/'); }, "ALONGN~1.T", false},
      {"a control character", [&](auto& b) { unit(b, third + 3, 0x0001); }, "ALONGN~1.T", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> bytes = sound;
    c.patch(bytes);
    write_bytes(folder.at("broken.img"), bytes);
    ReadProblems problems;
    std::vector<NamedEntry> walked = test::named_walk(folder.at("broken.img"), &problems);
    std::vector<std::string> paths;
    for (const NamedEntry& entry : walked) paths.push_back(entry.path);
    if (std::string(c.name).empty()) {
      EXPECT_THAT(paths, ::testing::ElementsAre("/OTHER.TXT"));
    } else {
      EXPECT_THAT(paths, ::testing::ElementsAre(std::string("/") + c.name, "/OTHER.TXT"));
    }
    EXPECT_FALSE(problems.damaged) << "a broken chain is no damage to what is catalogued";
    // mdir, another reader of long names, drops the same chains.
    if (c.mdir_agrees) {
      std::vector<NamedEntry> listed = test::mtools_named_walk(folder, folder.at("broken.img"));
      std::vector<std::string> shown;
      for (const NamedEntry& entry : listed) shown.push_back(entry.path);
      EXPECT_EQ(shown, paths);
    }
  }
}

}  // namespace
}  // namespace talvor
