// Whether a save could begin, found out before anything is written: by the file the links lead
// to, not by the link.
#include "files/safe_save.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "indexfile/index_test_support.h"

namespace talvor {
namespace {

namespace fs = std::filesystem;

TEST(SaveFileWritable, LooksWhereTheLinksLeadAndWritesNothing) {
  test::ScratchFolder folder;
  test::write_bytes("CAT.INX", "oud");
  fs::create_symlink("weg/CAT.INX", "WEG.INX");  // into a folder that is not there
  fs::create_symlink("CAT.INX", "LINK.INX");
  fs::create_symlink("LUS.INX", "LUS.INX");
  fs::create_directory("map");
  const struct {
    const char* path;
    int error;
  } cases[] = {{"CAT.INX", 0},           {"NIEUW.INX", 0},           {"map/NIEUW.INX", 0},
               {"LINK.INX", 0},          {"weg/NIEUW.INX", ENOENT},  {"WEG.INX", ENOENT},
               {"LUS.INX", ELOOP},       {"CAT.INX/NIEUW.INX", ENOTDIR}};
  for (const auto& c : cases) EXPECT_EQ(save_file_writable(c.path), c.error) << c.path;
  EXPECT_EQ(test::read_bytes("CAT.INX"), "oud");
  EXPECT_FALSE(fs::exists("NIEUW.INX"));
  EXPECT_FALSE(fs::exists("map/NIEUW.INX"));
}

TEST(SaveFileWritable, AFileOrFolderWithoutWriteRights) {
  if (::geteuid() == 0) GTEST_SKIP() << "file modes do not bind root";
  test::ScratchFolder folder;
  test::write_bytes("CAT.INX", "oud");
  fs::create_directory("dicht");
  fs::permissions("CAT.INX", fs::perms::owner_read);
  fs::permissions("dicht", fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(save_file_writable("CAT.INX"), EACCES);
  EXPECT_EQ(save_file_writable("dicht/NIEUW.INX"), EACCES);
  fs::permissions("dicht", fs::perms::owner_all);
}

}  // namespace
}  // namespace talvor
