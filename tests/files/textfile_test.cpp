/*
 * Tests the TextFile helpers and position_of. Each TEST_F runs in a fresh temporary folder that is
 * made the current folder, so plain names like "A.INX" land there. The tests cover four rules: a
 * failed open returns an errno code, create_for_writing empties a file, a failed erase_file keeps
 * its error for the next open, and names are cut and matched without regard to case.
 */
#include "files/textfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace talvor {
namespace {

namespace fs = std::filesystem;

// Runs each test in a fresh folder of its own, as the current folder.
class TextFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // The folder name carries the process id, so concurrent test processes do not share it;
    // remove_all first clears anything left by an earlier run with the same id.
    folder_ = fs::temp_directory_path() / ("talvor-textfile-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    old_ = fs::current_path();
    fs::current_path(folder_);
  }
  void TearDown() override {
    // The old current folder is restored before the scratch folder is removed, so the process is
    // never left standing in a folder that is gone.
    fs::current_path(old_);
    fs::remove_all(folder_);
  }
  static std::string contents(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    // The file is read in binary mode, so "\r\n" is compared byte for byte.
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static void put(const std::string& name, const std::string& text) {
    std::ofstream(name, std::ios::binary) << text;
  }

  fs::path folder_;
  fs::path old_;
};

TEST_F(TextFileTest, MissingFileGivesACodeAndCloseAfterwardsHasNoEffect) {
  TextFile file;
  EXPECT_EQ(open_for_reading(file, "ABSENT.INX"), ENOENT);
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(close_file(file), 0);
  put("HERE.INX", "x");
  EXPECT_EQ(open_for_reading(file, "HERE.INX"), 0);
  EXPECT_EQ(file.get(), 'x');
  EXPECT_EQ(file.get(), end_of_file);
}

TEST_F(TextFileTest, CreateEmptiesAnExistingFileAndCloseWritesIt) {
  put("OUT.TXT", "old contents");
  TextFile file;
  ASSERT_EQ(create_for_writing(file, "OUT.TXT"), 0);
  EXPECT_EQ(contents("OUT.TXT"), "");
  file.write("new\r\n");
  EXPECT_EQ(file.io_status(), 0);
  EXPECT_EQ(close_file(file), 0);
  EXPECT_EQ(contents("OUT.TXT"), "new\r\n");
}

TEST_F(TextFileTest, EraseThenCreateWorksAndAFailedEraseIsHeldForTheNextOpening) {
  put("A.INX", "a");
  TextFile file;
  ASSERT_EQ(open_for_reading(file, "A.INX"), 0);
  close_file(file);
  erase_file(file);
  EXPECT_FALSE(fs::exists("A.INX"));
  EXPECT_EQ(create_for_writing(file, "A.INX"), 0);
  close_file(file);

  TextFile other;
  ASSERT_EQ(open_for_reading(other, "NONE.INX"), ENOENT);
  erase_file(other);  // fails: the error waits
  put("B.INX", "b");
  // B.INX exists, but the error kept from the failed erase is returned in place of opening it.
  EXPECT_EQ(open_for_reading(other, "B.INX"), ENOENT) << "the held error is the result";
  EXPECT_FALSE(other.is_open());
  EXPECT_EQ(open_for_reading(other, "B.INX"), 0) << "and it is held only once";
}

TEST_F(TextFileTest, NamesAreCutToTwentyAndMatchedWithoutRegardToCase) {
  put("abcdefghijklmnopqrst", "20");
  TextFile file;
  // The 25-letter name is cut to its first 20 letters, the name put created above.
  EXPECT_EQ(open_for_reading(file, "abcdefghijklmnopqrstuvwxy"), 0);
  EXPECT_EQ(file.name(), "abcdefghijklmnopqrst");
  close_file(file);

  fs::create_directory("sub");
  put("sub/cat.inx", "c");
  // The backslash is taken as a folder separator and case is ignored, so "SUB\CAT.INX" finds
  // sub/cat.inx.
  EXPECT_EQ(open_for_reading(file, "SUB\\CAT.INX"), 0);
  EXPECT_EQ(file.get(), 'c');
  close_file(file);
  EXPECT_EQ(open_for_reading(file, "sub"), EISDIR) << "a folder is not a text file";
}

TEST(PositionOf, CountsFromOneAndGivesZeroWhenAbsent) {
  EXPECT_EQ(position_of(".", "NAME"), 0);
  EXPECT_EQ(position_of(".", "A.B"), 2);
  EXPECT_EQ(position_of("", "A.B"), 0);
  // The dot is the 81st character, past the 80 kept, so it is not found.
  EXPECT_EQ(position_of(".", std::string(80, 'x') + "."), 0) << "the text is cut to 80";
}

}  // namespace
}  // namespace talvor
