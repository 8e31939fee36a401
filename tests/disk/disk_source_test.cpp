// The source INDEX chooses: by content for files and devices, a folder as a folder, and what
// is reported for paths that hold no disk.
#include <gtest/gtest.h>

#include "disk/disk_image_support.h"

namespace talvor {
namespace {

TEST(DiskSource, ChosenByWhatThePathHolds) {
  test::ImageFolder folder;
  bool ok = false;
  std::string output = folder.run(
      "mkdir -p tree/sub && printf x > tree/sub/a.txt && printf 'MZ' > program.exe && "
      "cp program.exe 'odd@2' && mkfs.fat -C -F 12 disk.img 360 >/dev/null && mcopy -i disk.img tree/sub/a.txt ::B.TXT && "
      "cp disk.img 'named.iso'",
      &ok);
  ASSERT_TRUE(ok) << output;
  struct Case {
    std::string path;
    long long files;
    bool not_a_disk;
  };
  const Case cases[] = {
      {folder.at("tree"), 1, false},          // a folder, walked through the host's names
      {folder.at("disk.img"), 1, false},      // a FAT image
      {folder.at("named.iso"), 1, false},     // content decides, not the name
      {folder.at("program.exe"), 0, true},    // a file that holds no disk
      {folder.at("odd@2"), 0, true},          // a name that exists is taken whole
      {folder.at("missing"), 0, false},       // nothing there: an empty scan, as a drive without a disk
      {folder.at("missing@1"), 0, false},
      {"/dev/null", 0, true},                 // neither a file nor a block device
  };
  for (const Case& c : cases) {
    test::ImageScan scan = test::scan_image(c.path);
    EXPECT_EQ(scan.count, c.files) << c.path;
    EXPECT_EQ(scan.problems.not_a_disk, c.not_a_disk) << c.path;
    EXPECT_FALSE(scan.problems.damaged) << c.path;
  }
}

}  // namespace
}  // namespace talvor
