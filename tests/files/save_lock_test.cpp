// The writers' lock: where its file lies, that a second holder waits (and says so once), that
// it can be stopped while waiting, and that it outlives the rename of a save.
#include "files/save_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>

#include "files/file_stamp.h"
#include "indexfile/index_test_support.h"

namespace talvor {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

TEST(SaveLock, TheLockFileLiesBesideTheFileTheLinksLeadTo) {
  test::ScratchFolder folder;
  fs::create_directory("echt");
  fs::create_symlink("echt/CAT.INX", "LINK.INX");
  fs::create_symlink("LINK.INX", "LINK2.INX");
  struct Case {
    const char* path;
    const char* lock;
  };
  const Case cases[] = {{"DISKS.INX", ".DISKS.INX.lock"},
                        {"echt/CAT.INX", "echt/.CAT.INX.lock"},
                        {"LINK.INX", "echt/.CAT.INX.lock"},  // a dangling link: its file-to-be
                        {"LINK2.INX", "echt/.CAT.INX.lock"}};
  for (const Case& c : cases) EXPECT_EQ(fs::path(lock_file_for(c.path)).lexically_normal(), fs::path(c.lock)) << c.path;
}

// Held from the read to the end of a save: the save's rename replaces the file, not the lock.
TEST(SaveLock, ASecondHolderWaitsSaysSoOnceAndCanBeStopped) {
  test::ScratchFolder folder;
  test::write_bytes("CAT.INX", "oud");
  SaveLock first;
  ASSERT_EQ(first.acquire("CAT.INX", nullptr, nullptr), 0);
  ASSERT_EQ(save_file("CAT.INX", "nieuw", SaveMode::replace), 0);
  EXPECT_EQ(folder.names(), (Lines{".CAT.INX.lock", "CAT.INX"}));

  static std::chrono::steady_clock::time_point stop_at;
  stop_at = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  int told = 0;
  SaveLock second;
  const auto start = std::chrono::steady_clock::now();
  int error = second.acquire(
      "CAT.INX", [&told] { ++told; }, [] { return std::chrono::steady_clock::now() >= stop_at; });
  EXPECT_EQ(error, EINTR);
  EXPECT_FALSE(second.held());
  EXPECT_EQ(told, 1) << "once, after one second of waiting";
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));

  first.release();
  EXPECT_EQ(second.acquire("CAT.INX", [&told] { ++told; }, nullptr), 0);
  EXPECT_TRUE(second.held());
  EXPECT_EQ(told, 1) << "a free lock is taken without a word";
  EXPECT_EQ(folder.names(), (Lines{".CAT.INX.lock", "CAT.INX"})) << "the lock file stays";
}

TEST(SaveLock, AFolderUnderTheFilesNameGetsNoLockFile) {
  test::ScratchFolder folder;
  fs::create_directory("SUB.INX");
  SaveLock lock;
  EXPECT_EQ(lock.acquire("SUB.INX", nullptr, nullptr), EISDIR);
  EXPECT_EQ(lock.acquire("NERGENS/CAT.INX", nullptr, nullptr), ENOENT);
  EXPECT_EQ(folder.names(), Lines{"SUB.INX"});
}

// A stamp tells a rewritten file from the one noted, even one of the same size written within
// the same second.
TEST(FileStamp, ChangesWithEveryNewVersionOfAFile) {
  test::ScratchFolder folder;
  test::write_bytes("CAT.INX", "abc");
  FileStamp before;
  ASSERT_EQ(stamp_of("CAT.INX", before), 0);
  FileStamp same;
  ASSERT_EQ(stamp_of("CAT.INX", same), 0);
  EXPECT_EQ(before, same);

  ASSERT_EQ(save_file("CAT.INX", "xyz", SaveMode::replace), 0);  // same size, a new inode
  FileStamp after;
  ASSERT_EQ(stamp_of("CAT.INX", after), 0);
  EXPECT_NE(before, after);
  EXPECT_EQ(stamp_of("WEG.INX", after), ENOENT);
}

}  // namespace
}  // namespace talvor
