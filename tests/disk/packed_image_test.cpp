// Zip and gzip files holding a disk image: an image larger than what is held in memory goes to
// an unnamed temporary file in $TMPDIR, which is never seen in the folder; a file compressed by
// a method that is not read is unreadable; folders in a zip do not count as files; a gzip of
// several members holds their data one after the other.
#include <dirent.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "disk/container_support.h"
#include "disk/disk_image_support.h"

namespace talvor {
namespace {

using test::ImageFolder;

// The names in a folder, "." and ".." left out.
std::vector<std::string> names_in(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) names.push_back(entry.path().filename());
  return names;
}

// What this process's open descriptors point at.
std::vector<std::string> open_files() {
  std::vector<std::string> targets;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
    if (!error) targets.push_back(target.string());
  }
  return targets;
}

class PackedImage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::have_tool("mkfs.fat") || !test::have_tool("mcopy") || !test::have_tool("zip")) {
      GTEST_SKIP() << "dosfstools, mtools or zip missing";
    }
  }
  ImageFolder folder;
};

TEST_F(PackedImage, AnImageLargerThanMemoryHoldsGoesToAnUnnamedTemporaryFile) {
  bool ok = false;
  // A 70 MB FAT16 volume: past the 64 MB held in memory.
  std::string output = folder.run(
      "mkdir tmp && mkfs.fat -C -F 16 big.img 71680 >/dev/null && printf x > LAST.TXT && mmd -i big.img ::SUB && "
      "mcopy -i big.img LAST.TXT ::SUB && zip -q big.zip big.img && gzip -c big.img > big.gz",
      &ok);
  ASSERT_TRUE(ok) << output;
  const std::vector<std::string> raw_events = test::walk_image(folder.at("big.img")).record.events;
  ASSERT_THAT(raw_events, ::testing::ElementsAre("+SUB", "LAST.TXT 1", "-"));
  const char* before = std::getenv("TMPDIR");
  const std::string kept = before != nullptr ? before : "";
  ::setenv("TMPDIR", folder.at("tmp").c_str(), 1);
  for (const char* packed : {"big.zip", "big.gz"}) {
    SCOPED_TRACE(packed);
    {
      std::unique_ptr<DiskSource> source = open_disk(folder.at(packed));
      // Open, but never named in the folder.
      EXPECT_THAT(names_in(folder.at("tmp")), ::testing::IsEmpty());
      EXPECT_THAT(open_files(), ::testing::Contains(::testing::StartsWith(folder.at("tmp/talvor-image-"))));
      test::WalkRecord record;
      const ReadProblems problems = walk_disk(*source, record);
      EXPECT_EQ(record.events, raw_events);
      EXPECT_FALSE(problems.damaged);
    }
    EXPECT_THAT(open_files(), ::testing::Not(::testing::Contains(::testing::StartsWith(folder.at("tmp/")))));
  }
  if (before != nullptr) {
    ::setenv("TMPDIR", kept.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

TEST_F(PackedImage, WhatAZipOrGzipFileHoldsDecidesWhatIsRead) {
  bool ok = false;
  std::string output = folder.run(
      "mkfs.fat -C -F 12 disk.img 720 >/dev/null && printf x > ONE.TXT && mcopy -i disk.img ONE.TXT :: && "
      "mkdir -p deep/er && cp disk.img deep/er/ && zip -qr folders.zip deep && "
      "head -c 300000 disk.img > part1 && tail -c +300001 disk.img > part2 && "
      "gzip -c part1 > members.gz && gzip -c part2 >> members.gz && "
      "gzip -c disk.img > trailing.gz && printf '\\0\\0\\0\\0' >> trailing.gz",
      &ok);
  ASSERT_TRUE(ok) << output;
  const bool bzip2 = folder.run("zip -q -Z bzip2 bzip2.zip disk.img && echo made").find("made") != std::string::npos;
  struct Case {
    const char* file;
    std::size_t events;
    bool damaged;
    std::int64_t unreadable;
  };
  const Case cases[] = {
      {"folders.zip", 1, false, 0},   // folders around the image do not count
      {"members.gz", 1, false, 0},    // two members: the image in two parts
      {"trailing.gz", 1, false, 0},   // what follows the last member is left, as gzip leaves it
      {"bzip2.zip", 0, false, 1},     // compressed by a method that is not read
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    if (std::string(c.file) == "bzip2.zip" && !bzip2) continue;
    test::ImageWalk walk = test::walk_image(folder.at(c.file));
    EXPECT_EQ(walk.record.events.size(), c.events);
    EXPECT_EQ(walk.problems.damaged, c.damaged);
    EXPECT_EQ(walk.problems.unreadable_folders, c.unreadable);
    EXPECT_FALSE(walk.problems.not_a_disk);
  }
}

}  // namespace
}  // namespace talvor
