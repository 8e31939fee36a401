// The host enumeration on real folders: aliases and their order, attributes, dates, sizes,
// links, unreadable folders and the way down by alias.
#include "disk/host_enumeration.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace talvor {
namespace {

using ::testing::ElementsAre;
namespace fs = std::filesystem;

// A fresh folder under the temporary directory, removed with everything in it afterwards.
class TempFolder {
 public:
  // mkdtemp swaps the XXXXXX for a unique suffix inside pattern's own buffer and creates the
  // folder, so path_ holds the created name.
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "talvor-enum-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  // The top folder gets owner rights back before remove_all, so its entries can still be listed
  // and removed if a test changed its mode; errors go into ignored, so the destructor throws
  // nothing.
  ~TempFolder() {
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, ignored);
    fs::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string at(const std::string& relative) const { return path_ + "/" + relative; }

  // The file is created or emptied, then ftruncate sets its length. A modified of 0 leaves the
  // file's times as the system set them.
  void file(const std::string& relative, off_t size = 0, std::time_t modified = 0) const {
    int fd = ::open(at(relative).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << relative;
    ASSERT_EQ(::ftruncate(fd, size), 0);  // sparse: sizes over 4 GiB cost nothing
    ::close(fd);
    if (modified != 0) {
      // Access and modification time are both set to modified whole seconds, with zero
      // nanoseconds.
      timespec times[2] = {{modified, 0}, {modified, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, at(relative).c_str(), times, 0), 0);
    }
  }
  void folder(const std::string& relative) const { ASSERT_EQ(::mkdir(at(relative).c_str(), 0755), 0) << relative; }

 private:
  std::string path_;
};

// One find step copied out of the transfer area, which the next step overwrites.
struct Found {
  std::string name;
  int attribute;
  std::uint64_t size;
  std::uint16_t date;
};

// The same transfer area is set before find_first, and find_first and find_next fill it. Each
// match is copied before the next call. The loop stops at the first false, so a pattern that
// matches nothing gives an empty vector.
std::vector<Found> search(DosEnumeration& enumeration, const std::string& pattern, std::uint8_t mask) {
  TransferArea area;
  enumeration.set_transfer_area(area);
  std::vector<Found> found;
  for (bool more = enumeration.find_first(pattern, mask); more; more = enumeration.find_next()) {
    found.push_back({std::string(area.name_text()), area.attribute, area.file_size(), area.packed_date()});
  }
  return found;
}

std::vector<std::string> names_of(const std::vector<Found>& found) {
  std::vector<std::string> names;
  for (const Found& f : found) names.push_back(f.name);
  return names;
}

// A function-local static, built on first use and shared by every test here.
const CodePage& page850() {
  static const CodePage page(850);
  return page;
}

// The order is that of the host names' bytes: "A file.txt" (0x41), "README.TXT" (0x52), "b.txt"
// (0x62), "café" (0x63), "readme.txt" (0x72). "README.TXT" is listed first and keeps its name, so
// "readme.txt" gets README~1.TXT. The é in UTF-8 becomes 0x90 in code page 850.
TEST(HostEnumeration, ListsAliasesInByteOrderOfTheHostNames) {
  TempFolder disk;
  for (const char* name : {"b.txt", "readme.txt", "README.TXT", "A file.txt", "caf\xc3\xa9"}) disk.file(name);
  HostEnumeration host(page850());
  EXPECT_THAT(names_of(search(host, disk.path() + "\\*.*", attribute_directory)),
              ElementsAre("AFILE~1.TXT", "README.TXT", "B.TXT", "CAF\x90", "README~1.TXT"));
  // The same folder lists the same way every time, in a fresh enumeration too.
  HostEnumeration again(page850());
  // The first enumeration is searched again after its earlier search, so a repeated search on one
  // object is checked too.
  EXPECT_EQ(names_of(search(again, disk.path() + "\\*.*", attribute_directory)),
            names_of(search(host, disk.path() + "\\*.*", attribute_directory)));
}

// Dot names count as hidden and a pipe as system. Under a mask of attribute_directory alone these
// are left out.
TEST(HostEnumeration, AttributesFollowTheEntryKind) {
  TempFolder disk;
  disk.folder("sub");
  disk.file("plain.txt", 3);
  disk.file("locked.txt", 4);
  ASSERT_EQ(::chmod(disk.at("locked.txt").c_str(), 0444), 0);
  disk.file(".hidden", 5);
  disk.folder(".git");
  ASSERT_EQ(::mkfifo(disk.at("pipe").c_str(), 0644), 0);

  HostEnumeration host(page850());
  std::vector<Found> walked = search(host, disk.path() + "\\*.*", attribute_directory);
  ASSERT_THAT(names_of(walked), ElementsAre("LOCKED.TXT", "PLAIN.TXT", "SUB"));
  EXPECT_EQ(walked[0].attribute, attribute_archive | attribute_read_only);
  EXPECT_EQ(walked[1].attribute, attribute_archive);
  EXPECT_EQ(walked[2].attribute, attribute_directory);
  EXPECT_EQ(walked[2].size, 0u);

  // Asked for, the hidden and system entries are there with their bits.
  std::vector<Found> all = search(host, disk.path() + "\\*.*", attribute_directory | attribute_hidden | attribute_system);
  // The order still follows the host names: ".git" < ".hidden" < "locked.txt" < "pipe" <
  // "plain.txt" < "sub".
  ASSERT_THAT(names_of(all), ElementsAre("GIT~1", "HIDDEN~1", "LOCKED.TXT", "PIPE", "PLAIN.TXT", "SUB"));
  EXPECT_EQ(all[0].attribute, attribute_directory | attribute_hidden);
  EXPECT_EQ(all[1].attribute, attribute_archive | attribute_hidden);
  EXPECT_EQ(all[3].attribute, attribute_system);
}

// The folder link, the dangling link and the loop inside real are all expected to be missing from
// the listings below. The file link is expected as a plain file.
TEST(HostEnumeration, LinksAreNotFollowedIntoFolders) {
  TempFolder disk;
  disk.folder("real");
  disk.file("real/data.bin", 2000);
  ASSERT_EQ(::symlink("real/data.bin", disk.at("to-file").c_str()), 0);
  ASSERT_EQ(::symlink("real", disk.at("to-folder").c_str()), 0);
  ASSERT_EQ(::symlink(".", disk.at("real/loop").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", disk.at("dangling").c_str()), 0);

  HostEnumeration host(page850());
  std::vector<Found> top = search(host, disk.path() + "\\*.*", attribute_directory);
  // Neither to-folder nor dangling appears.
  ASSERT_THAT(names_of(top), ElementsAre("REAL", "TO-FILE"));
  EXPECT_EQ(top[1].attribute, attribute_archive);
  EXPECT_EQ(top[1].size, 2000u);  // the file's, not the link's
  EXPECT_THAT(names_of(search(host, disk.path() + "\\REAL\\*.*", attribute_directory)), ElementsAre("DATA.BIN"));
}

// tm_mon counts from 0, so 8 is September. 2001 is 21 years after 1980, which gives the date (21
// << 9) | (9 << 5) | 11. The second time keeps September but moves to 2 September 1970.
TEST(HostEnumeration, DatesAndSizesAsDosGivesThem) {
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

  HostEnumeration host(page850());
  // Here forward slashes separate the path, and mask 0 still lists the three plain files, in byte
  // order a, b, c.
  std::vector<Found> found = search(host, disk.path() + "/*.*", 0);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].date, (21 << 9) | (9 << 5) | 11);
  EXPECT_EQ(found[1].date, (0 << 9) | (1 << 5) | 1);  // before 1980: 1 January 1980
  EXPECT_EQ(found[0].size, 0u);
  EXPECT_EQ(found[1].size, 1025u);
  EXPECT_EQ(found[2].size, (std::uint64_t{1} << 32) + 5);  // whole: no wrap at 4 GiB
}

// "My Documents" has a space, so it gets an alias: its first six letters, uppercased, then ~1.
TEST(HostEnumeration, GoesDownByAliasesWithEitherSeparatorAndAnyCase) {
  TempFolder disk;
  disk.folder("My Documents");
  disk.file("My Documents/notes.txt", 10);
  HostEnumeration walked(page850());
  ASSERT_THAT(names_of(search(walked, disk.path() + "\\*.*", attribute_directory)), ElementsAre("MYDOCU~1"));
  // The same enumeration goes down through the alias it has just listed.
  EXPECT_THAT(names_of(search(walked, disk.path() + "\\MYDOCU~1\\*.*", attribute_directory)), ElementsAre("NOTES.TXT"));

  // A fresh enumeration finds the alias among the parent's entries.
  std::string backslashed = disk.path();
  // Every host separator becomes a backslash, so the whole path is given the DOS way.
  for (char& c : backslashed) c = c == '/' ? '\\' : c;
  HostEnumeration fresh(page850());
  EXPECT_THAT(names_of(search(fresh, backslashed + "\\mydocu~1\\*.*", attribute_directory)), ElementsAre("NOTES.TXT"));
  EXPECT_THAT(names_of(search(fresh, disk.path() + "/My Documents/*.*", attribute_directory)), ElementsAre("NOTES.TXT"));
  // No entry has the alias MYDOCU~2, so the search finds nothing.
  EXPECT_THAT(names_of(search(fresh, disk.path() + "\\MYDOCU~2\\*.*", attribute_directory)), ElementsAre());
}

TEST(HostEnumeration, MissingAndUnreadableFoldersGiveNothing) {
  TempFolder disk;
  disk.folder("closed");
  disk.file("closed/inside.txt");
  disk.file("open.txt");
  // The top folder is made readable, so that only the closed folder's mode of 0 decides the
  // result.
  ASSERT_EQ(::chmod(disk.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(disk.at("closed").c_str(), 0), 0);

  HostEnumeration host(page850());
  EXPECT_THAT(names_of(search(host, disk.path() + "\\NOWHERE\\*.*", attribute_directory)), ElementsAre());
  EXPECT_THAT(names_of(search(host, disk.at("open.txt") + "\\*.*", attribute_directory)), ElementsAre());

  // Root reads every folder; as another user the closed one cannot be opened.
  const bool as_root = ::geteuid() == 0;
  if (as_root) {
    // The user id is lowered for the reads only, because root could open the closed folder.
    ASSERT_EQ(::seteuid(65534), 0);
  }
  std::vector<Found> closed = search(host, disk.path() + "\\CLOSED\\*.*", attribute_directory);
  std::vector<Found> top = search(host, disk.path() + "\\*.*", attribute_directory);
  // The id goes back to 0 before the chmod below, because the folders belong to the user who made
  // them.
  if (as_root) {
    ASSERT_EQ(::seteuid(0), 0);
  }
  // The destructor restores rights on the top folder only, so the inner folder has to be reopened
  // here.
  ASSERT_EQ(::chmod(disk.at("closed").c_str(), 0755), 0);  // so it can be cleaned up
  EXPECT_THAT(names_of(closed), ElementsAre());
  // Listing the parent needs only the parent's rights, so CLOSED is still listed beside OPEN.TXT.
  EXPECT_THAT(names_of(top), ElementsAre("CLOSED", "OPEN.TXT"));
}

TEST(HostEnumeration, WithoutAFolderOfThatNameADriveLetterNamesNothing) {
  TempFolder disk;
  std::string previous = fs::current_path().string();
  // The working folder is changed, so "A:" is read as a folder name relative to it. With no such
  // folder the first search gives nothing.
  ASSERT_EQ(::chdir(disk.path().c_str()), 0);
  HostEnumeration host(page850());
  std::vector<Found> absent = search(host, "A:\\*.*", attribute_directory);
  disk.folder("A:");
  disk.file("A:/x.txt");
  std::vector<Found> present = search(host, "A:\\*.*", attribute_directory);
  // The old working folder is restored before the checks.
  ASSERT_EQ(::chdir(previous.c_str()), 0);
  EXPECT_THAT(names_of(absent), ElementsAre());
  EXPECT_THAT(names_of(present), ElementsAre("X.TXT"));
}

}  // namespace
}  // namespace talvor
