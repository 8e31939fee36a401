// Names with accented letters, catalogued from a folder and from a FAT image made by mtools,
// and found again by the name typed as the user knows it: the code-page byte of each letter is
// kept (upper-cased as a FAT disk stores it), never cleared to another character.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/e2e_support.h"

namespace talvor {
namespace {

namespace fs = std::filesystem;
using test::file_bytes;
using test::Outcome;
using test::put_file;

TEST(AccentedNamesE2e, AFoldersNamesKeepTheirLettersAndAreFoundByThem) {
  test::ScratchFolder scratch("talvor-accents");
  const fs::path& folder = scratch.path();
  fs::create_directory(folder / "disk");
  put_file(folder / "disk" / "café.txt", "x");
  put_file(folder / "disk" / "één.txt", "y");
  const std::vector<std::pair<std::string, std::string>> utf8 = {{"LC_ALL", "C.UTF-8"}};
  ASSERT_EQ(test::run_program(folder, {"-i", "N", "--add", "H01", "disk"}).status, 0);
  // Code page 850: É is 0x90. The INX holds the bytes a FAT disk would hold.
  const std::string index = file_bytes(folder / "N.INX");
  EXPECT_NE(index.find("CAF\x90    TXTH01 1 "), std::string::npos) << index;
  EXPECT_NE(index.find("\x90\x90N     TXTH01 1 "), std::string::npos) << index;

  struct Case {
    std::string typed;
    std::string line;
  };
  const Case cases[] = {{"café.txt", "H01:CAFÉ    .TXT    1K"}, {"CAFé.TXT", "H01:CAFÉ    .TXT    1K"},
                        {"één.*", "H01:ÉÉN     .TXT    1K"}, {"H01:?AF?.TXT", "H01:CAFÉ    .TXT    1K"}};
  for (const Case& c : cases) {
    Outcome found = test::run_program(folder, {"-i", "N", "-f", c.typed}, utf8);
    EXPECT_EQ(found.status, 0) << c.typed << found.err;
    EXPECT_EQ(found.out.substr(0, found.out.find("  1")), c.line.substr(0, c.line.find("  1"))) << c.typed;
  }
  // Code page 437 has É at 0x90 too, and é at 0x82.
  Outcome in_437 = test::run_program(folder, {"-i", "N", "-f", "café.txt"}, {{"LC_ALL", "C.UTF-8"}, {"TALVOR_CODEPAGE", "437"}});
  EXPECT_EQ(in_437.status, 0) << in_437.err;
}

TEST(AccentedNamesE2e, AFatImagesNameBytesAreTakenAsStored) {
  if (std::system("command -v mkfs.fat >/dev/null && command -v mcopy >/dev/null") != 0) {
    GTEST_SKIP() << "dosfstools or mtools missing";
  }
  test::ScratchFolder scratch("talvor-accents-img");
  const fs::path& folder = scratch.path();
  put_file(folder / "één.txt", "y");
  const std::string make = "cd '" + folder.string() +
                           "' && export MTOOLS_SKIP_CHECK=1 && mkfs.fat -C -F 12 f.img 1440 >/dev/null && "
                           "mcopy -i f.img één.txt ::";
  ASSERT_EQ(std::system(make.c_str()), 0);
  // mtools stored the short name ÉÉN.TXT (with the case flags that show it in small letters).
  Outcome listing = test::run_shell("cd '" + folder.string() + "' && MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8 mdir -i f.img ::");
  ASSERT_NE(listing.out.find("één      txt"), std::string::npos) << listing.out;

  ASSERT_EQ(test::run_program(folder, {"-i", "N", "--add", "F01", "f.img"}).status, 0);
  EXPECT_NE(file_bytes(folder / "N.INX").find("\x90\x90N     TXTF01 1 "), std::string::npos);
  Outcome found = test::run_program(folder, {"-i", "N", "-f", "één.txt"}, {{"LC_ALL", "C.UTF-8"}});
  EXPECT_EQ(found.status, 0) << found.err;
  EXPECT_EQ(found.out.rfind("F01:ÉÉN     .TXT    1K", 0), 0u) << found.out;
}

}  // namespace
}  // namespace talvor
