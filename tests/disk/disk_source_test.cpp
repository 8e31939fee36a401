// The source INDEX chooses: by content for files and devices, a folder as a folder, and what
// is reported for paths that hold no disk; a start folder below the root, found by 8.3 names.
#include <gtest/gtest.h>

#include "disk/disk_image_support.h"
#include "disk/memory_source.h"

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

// Each row moves the start of a fresh tree down by names and walks from there. The tree holds
// "DUP" and "dup", as a disk written by another system may.
TEST(DiskSource, StartBelowFindsEachFolderByItsNameAmongItsParentsEntries) {
  struct Row {
    std::vector<std::string> parts;
    std::vector<std::string> events;  // nothing: no start folder
  };
  const Row rows[] = {
      {{"AB", "X"}, {"IN_AB_X 1"}},
      {{"ABC", "X"}, {"IN_ABC_X 2"}},  // "AB" is no beginning of the name "ABC"
      {{"abc"}, {"IN_ABC 3", "+X", "IN_ABC_X 2", "-"}},
      {{"DUP"}, {"FIRST 4"}},          // the name as it stands
      {{"dup"}, {"SECOND 6"}},         // "dup" beside "DUP": each by its own name
      {{"Dup"}, {"FIRST 4"}},          // else the first equal without regard to case
      {{"AB", "IN_AB"}, {}},           // a file names no folder
      {{"AB", ".."}, {}},              // nor do "." and ".."
      {{"AB", "."}, {}},
      {{"ABC", "Y"}, {}},
      {{"SHUT"}, {}},                  // a folder that cannot be opened is no start
  };
  for (const Row& row : rows) {
    MemorySource tree;
    ASSERT_TRUE(tree.add_folder("", "AB"));
    ASSERT_TRUE(tree.add("AB", ".", attribute_directory));
    ASSERT_TRUE(tree.add("AB", "..", attribute_directory));
    ASSERT_TRUE(tree.add_file("AB", "IN_AB", 5));
    ASSERT_TRUE(tree.add_folder("AB", "X"));
    ASSERT_TRUE(tree.add_file("AB\\X", "IN_AB_X", 1));
    ASSERT_TRUE(tree.add_folder("", "ABC"));
    ASSERT_TRUE(tree.add_file("ABC", "IN_ABC", 3));
    ASSERT_TRUE(tree.add_folder("ABC", "X"));
    ASSERT_TRUE(tree.add_file("ABC\\X", "IN_ABC_X", 2));
    ASSERT_TRUE(tree.add_folder("", "DUP"));
    ASSERT_TRUE(tree.add_file("DUP", "FIRST", 4));
    const FolderHandle second = tree.add_to(*tree.start_folder(), "dup", attribute_directory);
    (void)tree.add_to(second, "SECOND", attribute_archive, 6);
    ASSERT_TRUE(tree.add_folder("", "SHUT"));
    tree.make_unreadable("SHUT");

    tree.start_below(row.parts);
    EXPECT_EQ(tree.open_depth(), 0u);
    EXPECT_EQ(tree.start_folder().has_value(), !row.events.empty()) << ::testing::PrintToString(row.parts);
    test::WalkRecord record;
    (void)walk_disk(tree, record);
    EXPECT_EQ(record.events, row.events) << ::testing::PrintToString(row.parts);
  }
}

}  // namespace
}  // namespace talvor
