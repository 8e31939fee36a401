// The host source on real folders: aliases and their order, attributes, dates, sizes, links,
// unreadable folders, and start folders named by alias. Folders are listed by handle; what a
// scan takes is seen through a walk of open_disk().
#include "disk/host_source.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "disk/disk_image_support.h"

namespace talvor {
namespace {

using ::testing::ElementsAre;
namespace fs = std::filesystem;

// A fresh folder under the temporary directory, removed with everything in it afterwards.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "talvor-host-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, ignored);
    fs::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string at(const std::string& relative) const { return path_ + "/" + relative; }

  void file(const std::string& relative, off_t size = 0, std::time_t modified = 0) const {
    int fd = ::open(at(relative).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << relative;
    ASSERT_EQ(::ftruncate(fd, size), 0);  // sparse: sizes over 4 GiB cost nothing
    ::close(fd);
    if (modified != 0) {
      timespec times[2] = {{modified, 0}, {modified, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, at(relative).c_str(), times, 0), 0);
    }
  }
  void folder(const std::string& relative) const { ASSERT_EQ(::mkdir(at(relative).c_str(), 0755), 0) << relative; }

 private:
  std::string path_;
};

const CodePage& page850() {
  static const CodePage page(850);
  return page;
}

// The start folder's listing, every entry; the folder is closed again.
std::vector<ListedEntry> list_start(DiskSource& source) {
  std::vector<ListedEntry> entries;
  EXPECT_TRUE(source.start_folder().has_value());
  if (!source.start_folder()) return entries;
  EXPECT_TRUE(source.open_folder(*source.start_folder(), entries));
  source.close_folder();
  return entries;
}

std::vector<std::string> names_of(const std::vector<ListedEntry>& entries) {
  std::vector<std::string> names;
  for (const ListedEntry& entry : entries) names.emplace_back(entry.found.name_text());
  return names;
}

TEST(HostSource, ListsAliasesInByteOrderOfTheHostNames) {
  TempFolder disk;
  for (const char* name : {"b.txt", "readme.txt", "README.TXT", "A file.txt", "caf\xc3\xa9"}) disk.file(name);
  HostSource host(disk.path(), page850());
  EXPECT_THAT(names_of(list_start(host)), ElementsAre("AFILE~1.TXT", "README.TXT", "B.TXT", "CAF\x90", "README~1.TXT"));
  // The same folder lists the same way every time, from a fresh source too.
  HostSource again(disk.path(), page850());
  EXPECT_EQ(names_of(list_start(again)), names_of(list_start(host)));
}

TEST(HostSource, AttributesFollowTheEntryKind) {
  TempFolder disk;
  disk.folder("sub");
  disk.file("plain.txt", 3);
  disk.file("locked.txt", 4);
  ASSERT_EQ(::chmod(disk.at("locked.txt").c_str(), 0444), 0);
  disk.file(".hidden", 5);
  disk.folder(".git");
  ASSERT_EQ(::mkfifo(disk.at("pipe").c_str(), 0644), 0);

  HostSource host(disk.path(), page850());
  const std::vector<ListedEntry> all = list_start(host);
  struct Row {
    const char* name;
    int attribute;
    std::uint64_t size;
  };
  const Row rows[] = {
      {"GIT~1", attribute_directory | attribute_hidden, 0},
      {"HIDDEN~1", attribute_archive | attribute_hidden, 5},
      {"LOCKED.TXT", attribute_archive | attribute_read_only, 4},
      {"PIPE", attribute_system, 0},
      {"PLAIN.TXT", attribute_archive, 3},
      {"SUB", attribute_directory, 0},
  };
  ASSERT_EQ(all.size(), std::size(rows));
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].found.name_text(), rows[i].name);
    EXPECT_EQ(all[i].found.attribute, rows[i].attribute) << rows[i].name;
    EXPECT_EQ(all[i].found.size, rows[i].size) << rows[i].name;
  }

  // A walk leaves the hidden and system entries out, and all below a hidden folder.
  test::ImageWalk walk = test::walk_image(disk.path());
  EXPECT_THAT(walk.record.events, ElementsAre("LOCKED.TXT 4", "PLAIN.TXT 3", "+SUB", "-"));
  EXPECT_EQ(walk.problems.unreadable_folders, 0);
}

TEST(HostSource, LinksAreNotFollowedIntoFolders) {
  TempFolder disk;
  disk.folder("real");
  disk.file("real/data.bin", 2000);
  ASSERT_EQ(::symlink("real/data.bin", disk.at("to-file").c_str()), 0);
  ASSERT_EQ(::symlink("real", disk.at("to-folder").c_str()), 0);
  ASSERT_EQ(::symlink(".", disk.at("real/loop").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", disk.at("dangling").c_str()), 0);

  HostSource host(disk.path(), page850());
  const std::vector<ListedEntry> top = list_start(host);
  ASSERT_THAT(names_of(top), ElementsAre("REAL", "TO-FILE"));
  EXPECT_EQ(top[1].found.attribute, attribute_archive);
  EXPECT_EQ(top[1].found.size, 2000u);  // the file's, not the link's

  test::ImageWalk walk = test::walk_image(disk.path());
  EXPECT_THAT(walk.record.events, ElementsAre("+REAL", "DATA.BIN 2000", "-", "TO-FILE 2000"));
  EXPECT_EQ(walk.problems.unreadable_folders, 0);
}

TEST(HostSource, DatesAndSizesAsDosGivesThem) {
  std::tm fields{};
  fields.tm_year = 2001 - 1900;
  fields.tm_mon = 8;
  fields.tm_mday = 11;
  fields.tm_hour = 9;
  fields.tm_isdst = -1;
  const std::time_t known = std::mktime(&fields);
  fields.tm_year = 1970 - 1900;
  fields.tm_mday = 2;
  const std::time_t early = std::mktime(&fields);

  TempFolder disk;
  disk.file("a.dat", 0, known);
  disk.file("b.dat", 1025, early);
  disk.file("c.dat", (off_t{1} << 32) + 5, known);

  HostSource host(disk.path(), page850());
  const std::vector<ListedEntry> found = list_start(host);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].found.date, (21 << 9) | (9 << 5) | 11);
  EXPECT_EQ(found[0].found.time, 9 << 11);
  EXPECT_EQ(found[1].found.date, (0 << 9) | (1 << 5) | 1);  // before 1980: 1 January 1980, 0:00
  EXPECT_EQ(found[1].found.time, 0);
  EXPECT_EQ(found[0].found.size, 0u);
  EXPECT_EQ(found[1].found.size, 1025u);
  EXPECT_EQ(found[2].found.size, (std::uint64_t{1} << 32) + 5);  // whole: no wrap at 4 GiB
}

// Long names and times against find(1): the names' bytes as the file system holds them (also
// when they are no UTF-8), each folder and file with its local modification time to the
// second, not clamped to the years a packed date holds.
TEST(HostSource, LongNamesAndTimesAreWhatFindPrints) {
  if (!test::have_tool("find")) GTEST_SKIP() << "find missing";
  TempFolder disk;
  disk.folder("Foto map");
  disk.folder("Foto map/2019 zomer");
  disk.file("Foto map/2019 zomer/x y.jpeg", 5, 1234567891);
  disk.file("caf\xc3\xa9 cr\xc3\xa8me.doc", 7, 2000000001);
  disk.file("not utf-8 \xff\xfe", 1);
  disk.file("back\\slash", 2, 100);        // 1970: before any packed date
  disk.file("far future.txt", 3, 5000000000);  // 2128: after any packed date
  disk.file("several.dots.in.name", (off_t{1} << 32) + 9);
  disk.folder(".hidden");
  disk.file(".hidden/never", 4);
  bool ok = false;
  test::ImageFolder shell;
  std::istringstream listed(shell.run("cd '" + disk.path() + "' && find . -mindepth 1 -name '.*' -prune -o "
                                      "\\( -type d -printf '/%P/\\t0\\t' -o -type f -printf '/%P\\t%s\\t' \\) "
                                      "-printf '%TY-%Tm-%Td %TH:%TM:%TS\\n'", &ok));
  ASSERT_TRUE(ok);
  std::vector<test::NamedEntry> expected;
  for (std::string line; std::getline(listed, line);) {
    std::istringstream fields(line);
    test::NamedEntry entry;
    std::string size;
    std::getline(fields, entry.path, '\t');
    std::getline(fields, size, '\t');
    std::getline(fields, entry.time);
    entry.size = std::stoull(size);
    entry.time = entry.time.substr(0, 19);  // the seconds without their fraction
    expected.push_back(entry);
  }
  ASSERT_EQ(expected.size(), 8u);

  auto by_path = [](const test::NamedEntry& a, const test::NamedEntry& b) { return a.path < b.path; };
  std::vector<test::NamedEntry> walked = test::named_walk(disk.path());
  for (test::NamedEntry& entry : walked) entry.short_name.clear();
  std::sort(walked.begin(), walked.end(), by_path);
  std::sort(expected.begin(), expected.end(), by_path);
  EXPECT_EQ(walked, expected);
}

TEST(HostSource, GoesDownByAliasesWithEitherSeparatorAndAnyCase) {
  TempFolder disk;
  disk.folder("My Documents");
  disk.file("My Documents/notes.txt", 10);

  // By handle: the subfolder is opened from its entry in the open parent.
  HostSource host(disk.path(), page850());
  std::vector<ListedEntry> top;
  ASSERT_TRUE(host.open_folder(*host.start_folder(), top));
  ASSERT_THAT(names_of(top), ElementsAre("MYDOCU~1"));
  std::vector<ListedEntry> inside;
  EXPECT_TRUE(host.open_folder(top[0].folder, inside));
  EXPECT_THAT(names_of(inside), ElementsAre("NOTES.TXT"));
  host.close_folder();
  host.close_folder();

  // A start folder below a host folder, named by the aliases a walk gives.
  std::string backslashed = disk.path();
  for (char& c : backslashed) c = c == '/' ? '\\' : c;
  struct Row {
    std::string path;
    std::vector<std::string> events;
  };
  const Row rows[] = {
      {disk.path() + "\\MYDOCU~1", {"NOTES.TXT 10"}},
      {backslashed + "\\mydocu~1", {"NOTES.TXT 10"}},
      {disk.path() + "/MyDocu~1/", {"NOTES.TXT 10"}},
      {disk.path() + "/My Documents", {"NOTES.TXT 10"}},  // the host name, as written
      {disk.path() + "\\MYDOCU~2", {}},
      {disk.path() + "\\MYDOCU~1\\NOTES.TXT", {}},  // a file is no folder
  };
  for (const Row& row : rows) {
    test::ImageWalk walk = test::walk_image(row.path);
    EXPECT_EQ(walk.record.events, row.events) << row.path;
    EXPECT_EQ(walk.problems.unreadable_folders, 0) << row.path;
  }
}

TEST(HostSource, MissingAndUnreadableFolders) {
  TempFolder disk;
  disk.folder("closed");
  disk.file("closed/inside.txt");
  disk.file("open.txt");
  ASSERT_EQ(::chmod(disk.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(disk.at("closed").c_str(), 0), 0);

  // Root reads every folder; as another user the closed one cannot be opened.
  const bool as_root = ::geteuid() == 0;
  if (as_root) {
    ASSERT_EQ(::seteuid(65534), 0);
  }
  test::ImageWalk top = test::walk_image(disk.path());
  test::ImageWalk closed = test::walk_image(disk.path() + "\\CLOSED");
  test::ImageWalk missing = test::walk_image(disk.path() + "\\NOWHERE");
  test::ImageWalk through_file = test::walk_image(disk.path() + "/open.txt/SUB");
  if (as_root) {
    ASSERT_EQ(::seteuid(0), 0);
  }
  ASSERT_EQ(::chmod(disk.at("closed").c_str(), 0755), 0);  // so it can be cleaned up

  // An unreadable folder is entered and left empty, and counted once.
  EXPECT_THAT(top.record.events, ElementsAre("+CLOSED", "-", "OPEN.TXT 0"));
  EXPECT_EQ(top.problems.unreadable_folders, 1);
  EXPECT_THAT(closed.record.events, ElementsAre());
  EXPECT_EQ(closed.problems.unreadable_folders, 1);
  // What is not there is nothing to report; a file named as an image that holds no disk is.
  for (const test::ImageWalk* walk : {&missing, &through_file}) {
    EXPECT_THAT(walk->record.events, ElementsAre());
    EXPECT_EQ(walk->problems.unreadable_folders, 0);
    EXPECT_EQ(walk->problems.not_a_disk, walk == &through_file);
  }
}

TEST(HostSource, WithoutAFolderOfThatNameADriveLetterNamesNothing) {
  TempFolder disk;
  const std::string previous = fs::current_path().string();
  ASSERT_EQ(::chdir(disk.path().c_str()), 0);
  test::ImageWalk absent = test::walk_image("A:");
  test::ImageWalk absent_root = test::walk_image("A:\\");
  disk.folder("A:");
  disk.file("A:/x.txt");
  test::ImageWalk present = test::walk_image("A:");
  test::ImageWalk present_root = test::walk_image("A:\\");
  ASSERT_EQ(::chdir(previous.c_str()), 0);
  for (const test::ImageWalk* walk : {&absent, &absent_root}) {
    EXPECT_THAT(walk->record.events, ElementsAre());
    EXPECT_EQ(walk->problems.unreadable_folders, 0);
    EXPECT_FALSE(walk->problems.not_a_disk);
  }
  EXPECT_THAT(present.record.events, ElementsAre("X.TXT 0"));
  EXPECT_THAT(present_root.record.events, ElementsAre("X.TXT 0"));
}

}  // namespace
}  // namespace talvor
