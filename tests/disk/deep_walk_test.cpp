// Trees far deeper than a path can name: a FAT image and a host tree nested 5,000 folders
// deep, walked by handle, every level's files found in order; the image generator judged by
// mtools and dosfstools on a shallow tree first.
#include <dirent.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "disk/disk_image_support.h"
#include "disk/disk_walk.h"
#include "disk/host_source.h"
#include "disk/nested_trees.h"

namespace talvor {
namespace {

constexpr int deep = 5000;

std::vector<std::string> names_of(const std::vector<test::Catalogued>& files) {
  std::vector<std::string> names;
  for (const test::Catalogued& file : files) names.push_back(file.name);
  return names;
}

// The descriptors this process holds open.
int open_descriptors() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir) != nullptr) ++count;
    ::closedir(dir);
  }
  return count - 3;  // ".", ".." and the listing's own
}

TEST(NestedFatImage, TheGeneratorWritesWhatMtoolsAndFsckRead) {
  if (!test::have_tool("mkfs.fat") || !test::have_tool("mdir")) GTEST_SKIP() << "dosfstools or mtools missing";
  test::ImageFolder folder;
  ASSERT_TRUE(test::make_nested_fat_image(folder.at("nested.img"), 3));
  bool ok = false;
  std::string output = folder.run("fsck.fat -n nested.img", &ok);
  EXPECT_TRUE(ok) << output;
  std::vector<test::Catalogued> listed = test::mtools_walk(folder, folder.at("nested.img"));
  EXPECT_THAT(names_of(listed), ::testing::ElementsAreArray(test::nested_tree_files(3)));
  EXPECT_EQ(test::walk_image(folder.at("nested.img")).record.files, listed);
}

TEST(NestedFatImage, FiveThousandDeepIsWalkedToTheBottomAndBack) {
  if (!test::have_tool("mkfs.fat")) GTEST_SKIP() << "dosfstools missing";
  test::ImageFolder folder;
  ASSERT_TRUE(test::make_nested_fat_image(folder.at("deep.img"), deep));
  test::ImageWalk walk = test::walk_image(folder.at("deep.img"));
  EXPECT_EQ(names_of(walk.record.files), test::nested_tree_files(deep));
  EXPECT_EQ(walk.record.deepest, deep + 1);  // the deepest level's E
  EXPECT_FALSE(walk.problems.damaged);

  // A start folder inside the image, given by path once, is found by handles too.
  test::ImageWalk below = test::walk_image(folder.at("deep.img") + "\\D\\D\\d");
  std::vector<std::string> expected = test::nested_tree_files(deep);
  expected.erase(expected.end() - 3, expected.end());
  expected.erase(expected.begin(), expected.begin() + 3);
  EXPECT_EQ(names_of(below.record.files), expected);
}

class NestedHostTree : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "talvor-deep-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    top = pattern;
  }
  void TearDown() override { test::remove_tree(top); }
  std::string top;
};

// Counts the open descriptors now and then on the way down.
class DescriptorWatch : public test::WalkRecord {
 public:
  void enter_folder(const FoundEntry& folder) override {
    WalkRecord::enter_folder(folder);
    if (depth() % 250 == 0) most_open = std::max(most_open, open_descriptors());
  }
  int most_open = 0;
};

TEST_F(NestedHostTree, FiveThousandDeepPastThePathLengthIsWalkedWithFewDescriptors) {
  ASSERT_TRUE(test::make_nested_host_tree(top, deep));
  ASSERT_GT(2 * deep, PATH_MAX) << "the tree must be deeper than a path can name";
  const int before = open_descriptors();
  DescriptorWatch watch;
  std::unique_ptr<DiskSource> source = open_disk(top);
  ReadProblems problems = walk_disk(*source, watch);

  std::vector<std::string> expected = test::nested_tree_files(deep);
  EXPECT_EQ(names_of(watch.files), expected);
  ASSERT_EQ(watch.files.size(), expected.size());
  EXPECT_EQ(watch.files[deep].size_k, (deep + 1023) / 1024);  // A5000: 5000 bytes
  EXPECT_EQ(watch.deepest, deep + 1);
  EXPECT_EQ(watch.depth(), 0);
  EXPECT_EQ(problems.unreadable_folders, 0);
  // A window of open folders, not one descriptor per level (the limit is often 1,024).
  EXPECT_LT(watch.most_open - before, 100);
  EXPECT_EQ(open_descriptors(), before + 0) << "the source holds nothing open after the walk";
  (void)source;
}

// Moves a folder elsewhere while the walk is below it: coming back up, its old parent is no
// longer what ".." leads to. The folders the walk cannot get back to are counted unreadable;
// nothing is walked twice or in the wrong place.
class MovingSink : public test::WalkRecord {
 public:
  MovingSink(std::string from, std::string to) : from_(std::move(from)), to_(std::move(to)) {}
  void file(const FoundEntry& found) override {
    WalkRecord::file(found);
    if (!moved_ && depth() == depth_to_move_at) {
      moved_ = true;
      EXPECT_EQ(::rename(from_.c_str(), to_.c_str()), 0);
    }
  }
  long depth_to_move_at = 0;

 private:
  std::string from_;
  std::string to_;
  bool moved_ = false;
};

TEST_F(NestedHostTree, AFolderMovedAwayBelowTheWindowEndsTheWayBackUpAsUnreadable) {
  constexpr int depth = 100;  // well past the window of open folders
  constexpr int moved_level = 10;
  ASSERT_TRUE(test::make_nested_host_tree(top, depth));
  std::string level = top;
  for (int i = 0; i < moved_level; ++i) level += "/d";
  MovingSink sink(level, top + "/moved");
  sink.depth_to_move_at = depth;  // at A100, the deepest level's first file
  std::unique_ptr<DiskSource> source = open_disk(top);
  ReadProblems problems = walk_disk(*source, sink);

  // Levels 0 to 9 are not reached again from level 10: their E folders are not walked.
  std::vector<std::string> expected = test::nested_tree_files(depth);
  expected.resize(expected.size() - moved_level);
  EXPECT_EQ(names_of(sink.files), expected);
  EXPECT_EQ(problems.unreadable_folders, moved_level);
  EXPECT_EQ(sink.depth(), 0);
}

}  // namespace
}  // namespace talvor
