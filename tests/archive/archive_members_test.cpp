// The members of archives made by the real archivers (zip, 7z, tar with gzip, bzip2 and xz,
// LZH, CAB, ARJ), against each archiver's own listing: the same files with the same sizes and times.
// Then what goes wrong with archives: cut off, garbage under an archive's name, archives inside
// archives (one level listed), and an archive that expands without measure.
#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <regex>
#include <sstream>

#include "archive/archive_members.h"
#include "disk/container_support.h"
#include "disk/disk_image_support.h"
#include "disk/found_entry.h"

namespace talvor {
namespace {

using test::ImageFolder;

// What a listing says of one file: its size and its local time as "YYYY-MM-DD HH:MM:SS" (only
// as far as the archiver shows it).
struct Listed {
  std::uint64_t size = 0;
  std::string time;
  bool operator==(const Listed&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Listed& l) { return out << l.size << " @" << l.time; }

std::string wall_text(std::time_t t) {
  const WallClock w = local_wall_time(t);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", w.year, w.month, w.day, w.hour, w.minute, w.second);
  return text;
}

ArchiveContents read_file(const std::string& path) {
  ImageReader bytes;
  EXPECT_TRUE(bytes.open(path)) << path;
  return read_archive(bytes, active_code_page());
}

// The files of contents, their times cut to the first `precision` characters.
std::map<std::string, Listed> files_of(const ArchiveContents& contents, std::size_t precision) {
  std::map<std::string, Listed> files;
  for (const ArchiveMember& member : contents.members) {
    if (member.folder) continue;
    EXPECT_TRUE(member.modified.has_value()) << member.path;
    files[member.path] = {member.size, member.modified ? wall_text(*member.modified).substr(0, precision) : ""};
  }
  return files;
}

// Each archiver's listing, parsed: path -> size and time.
std::map<std::string, Listed> parse_unzip(const std::string& text) {
  std::map<std::string, Listed> files;
  std::regex line(R"(^\s*(\d+)\s+(\d{4}-\d\d-\d\d \d\d:\d\d)\s+(.*[^/])$)");
  std::istringstream in(text);
  for (std::string s; std::getline(in, s);)
    if (std::smatch m; std::regex_match(s, m, line)) files[m[3]] = {std::stoull(m[1]), m[2]};
  return files;
}
std::map<std::string, Listed> parse_7z(const std::string& text) {
  std::map<std::string, Listed> files;
  std::istringstream in(text);
  std::string path, size, time;
  for (std::string s; std::getline(in, s);) {
    if (s.rfind("Path = ", 0) == 0) path = s.substr(7), size.clear(), time.clear();
    if (s.rfind("Size = ", 0) == 0) size = s.substr(7);
    if (s.rfind("Modified = ", 0) == 0) time = s.substr(11, 19);
    if (s.rfind("Attributes = ", 0) == 0 && s.find(" D") == std::string::npos && s[13] != 'D' && !size.empty())
      files[path] = {std::stoull(size), time};
  }
  return files;
}
std::map<std::string, Listed> parse_tar(const std::string& text) {
  std::map<std::string, Listed> files;
  std::regex line(R"(^-\S+\s+\S+\s+(\d+) (\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) (?:\./)?(.*)$)");
  std::istringstream in(text);
  for (std::string s; std::getline(in, s);)
    if (std::smatch m; std::regex_match(s, m, line)) files[m[3]] = {std::stoull(m[1]), m[2]};
  return files;
}
// "lha l": "[generic]   6 100.0% Jul 14  2019 a.txt": the date only, for files of another year.
std::map<std::string, Listed> parse_lha(const std::string& text) {
  static const std::map<std::string, std::string> months = {{"Jan", "01"}, {"Feb", "02"}, {"Mar", "03"}, {"Apr", "04"},
                                                            {"May", "05"}, {"Jun", "06"}, {"Jul", "07"}, {"Aug", "08"},
                                                            {"Sep", "09"}, {"Oct", "10"}, {"Nov", "11"}, {"Dec", "12"}};
  std::map<std::string, Listed> files;
  std::regex line(R"(^\[\w+\]\s+(\d+)\s+\S+\s+(\w{3}) +(\d+) +(\d{4}) (.*)$)");
  std::istringstream in(text);
  for (std::string s; std::getline(in, s);) {
    std::smatch m;
    if (!std::regex_match(s, m, line)) continue;
    char date[16];
    std::snprintf(date, sizeof date, "%s-%s-%02d", m[4].str().c_str(), months.at(m[2]).c_str(), std::stoi(m[3]));
    files[m[5]] = {std::stoull(m[1]), date};
  }
  return files;
}
// "arj v": "001) sub/b.bin", then " 11 UNIX   5000   5000 1.000 19-07-14 10:22:04 ...".
std::map<std::string, Listed> parse_arj(const std::string& text) {
  std::map<std::string, Listed> files;
  std::regex name_line(R"(^\d{3}\) (.*)$)");
  std::regex data_line(R"(^ *\d+ \S+ +(\d+) +\d+ +\S+ (\d\d-\d\d-\d\d \d\d:\d\d:\d\d).*$)");
  std::istringstream in(text);
  std::string name;
  for (std::string s; std::getline(in, s);) {
    std::smatch m;
    if (std::regex_match(s, m, name_line)) name = m[1];
    if (!name.empty() && std::regex_match(s, m, data_line)) {
      files[name] = {std::stoull(m[1]), "20" + m[2].str()};
      name.clear();
    }
  }
  return files;
}
std::map<std::string, Listed> parse_gcab(const std::string& text) {
  std::map<std::string, Listed> files;
  std::regex line(R"(^(.+) (\d+) (\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) 0x[0-9a-f]+$)");
  std::istringstream in(text);
  for (std::string s; std::getline(in, s);)
    if (std::smatch m; std::regex_match(s, m, line)) files[m[1]] = {std::stoull(m[2]), m[3]};
  return files;
}

class ArchiveMembers : public ::testing::Test {
 protected:
  void SetUp() override {
    // Files of another year (LZH listings show the year then), one empty, one in a folder two
    // deep with a blank and a letter beyond ASCII in its name.
    bool ok = false;
    folder.run(
        "mkdir -p tree/sub/deeper && printf hello > tree/a.txt && : > tree/empty.dat && "
        "head -c 70000 /dev/urandom > 'tree/sub/Big file.bin' && printf 'ü' > 'tree/sub/deeper/Über.txt' && "
        "touch -d '2019-07-14 10:22:04' tree/a.txt && touch -d '2018-01-02 03:04:06' tree/empty.dat && "
        "touch -d '2017-11-30 23:58:58' 'tree/sub/Big file.bin' 'tree/sub/deeper/Über.txt'",
        &ok);
    ASSERT_TRUE(ok);
  }
  ImageFolder folder;
};

TEST_F(ArchiveMembers, ListsWhatEachArchiverListsWithTheSameSizesAndTimes) {
  struct Case {
    const char* tool;
    const char* make;  // run in tree/
    const char* file;
    const char* listing;
    std::map<std::string, Listed> (*parse)(const std::string&);
    std::size_t precision;  // characters of "YYYY-MM-DD HH:MM:SS" the listing shows
  };
  const Case cases[] = {
      {"zip", "zip -qrX ../a.zip .", "a.zip", "unzip -l a.zip", parse_unzip, 16},
      {"7z", "7z a -bd ../a.7z . >/dev/null", "a.7z", "7z l -slt a.7z", parse_7z, 19},
      {"tar", "tar cf ../a.tar .", "a.tar", "tar tvf a.tar --full-time", parse_tar, 19},
      {"gzip", "tar czf ../a.tar.gz .", "a.tar.gz", "tar tvf a.tar.gz --full-time", parse_tar, 19},
      {"bzip2", "tar cjf ../a.tbz .", "a.tbz", "tar tvf a.tbz --full-time", parse_tar, 19},
      {"xz", "tar cJf ../a.txz .", "a.txz", "tar tvf a.txz --full-time", parse_tar, 19},
      {"lha", "lha aq ../a.lzh a.txt empty.dat sub/'Big file.bin' >/dev/null", "a.lzh", "lha l a.lzh", parse_lha, 10},
      {"gcab", "gcab -c ../a.cab a.txt empty.dat >/dev/null", "a.cab", "gcab -l -v a.cab", parse_gcab, 19},
      // ARJ as a Unix host writes it (Unix times) and as DOS wrote it (-2d: DOS times).
      {"arj", "arj a -r ../a.arj . >/dev/null", "a.arj", "arj v a.arj", parse_arj, 19},
      {"arj", "arj a -2d -r ../dos.arj a.txt sub >/dev/null", "dos.arj", "arj v dos.arj", parse_arj, 19},
  };
  for (const Case& c : cases) {
    if (!test::have_tool(c.tool)) {
      ADD_FAILURE() << c.tool << " is missing (scripts/install-deps.sh installs it)";
      continue;
    }
    bool ok = false;
    std::string output = folder.run(std::string("cd tree && ") + c.make, &ok);
    ASSERT_TRUE(ok) << c.make << "\n" << output;
    const std::map<std::string, Listed> oracle = c.parse(folder.run(c.listing));
    ASSERT_GE(oracle.size(), 2u) << c.listing << "\n" << folder.run(c.listing);
    const ArchiveContents contents = read_file(folder.at(c.file));
    EXPECT_TRUE(contents.opened) << c.file;
    EXPECT_EQ(contents.damaged, 0) << c.file;
    EXPECT_EQ(files_of(contents, c.precision), oracle) << c.file;
  }
}

std::vector<std::string> paths_of(const ArchiveContents& contents) {
  std::vector<std::string> paths;
  for (const ArchiveMember& member : contents.members) paths.push_back(member.path);
  return paths;
}

TEST_F(ArchiveMembers, ArchivesInsideAreListedOneLevelDeep) {
  bool ok = false;
  folder.run(
      "cd tree && zip -qX deepest.zip a.txt && zip -qX inner.zip deepest.zip empty.dat && "
      "zip -qX ../outer.zip inner.zip a.txt",
      &ok);
  ASSERT_TRUE(ok);
  const ArchiveContents contents = read_file(folder.at("outer.zip"));
  EXPECT_EQ(paths_of(contents), (std::vector<std::string>{"inner.zip", "inner.zip/deepest.zip", "inner.zip/empty.dat", "a.txt"}));
  EXPECT_EQ(contents.damaged, 0);
}

// Members named as archives that hold none of their own are files only, never damage: links,
// and an archive locked with a password. One whose headers are locked is told apart from a
// damaged one.
TEST_F(ArchiveMembers, LinksAndLockedArchivesInsideAreFilesOnly) {
  bool ok = false;
  folder.run(
      "cd tree && zip -qX v2.zip a.txt && ln -s v2.zip latest.zip && ln v2.zip hard.zip && "
      "tar cf ../links.tar v2.zip latest.zip hard.zip && zip -qX -P geheim ../locked.zip v2.zip && "
      "7z a -bd -pgeheim -mhe=on ../headers.7z a.txt >/dev/null",
      &ok);
  ASSERT_TRUE(ok);
  const ArchiveContents links = read_file(folder.at("links.tar"));
  EXPECT_EQ(paths_of(links), (std::vector<std::string>{"v2.zip", "v2.zip/a.txt", "latest.zip", "hard.zip"}));
  EXPECT_EQ(links.damaged, 0);
  const ArchiveContents locked = read_file(folder.at("locked.zip"));
  EXPECT_EQ(paths_of(locked), std::vector<std::string>{"v2.zip"});
  EXPECT_EQ(locked.damaged, 0);
  const ArchiveContents headers = read_file(folder.at("headers.7z"));
  EXPECT_EQ(headers.locked, 1);
  EXPECT_EQ(headers.damaged, 0);
}

// An LZH header names no charset: a name from DOS is read through the code page (here byte
// 0x9A, Ü in code pages 437 and 850, put into a level-0 header whose checksum is mended).
TEST_F(ArchiveMembers, AnLzhNameFromDosIsReadThroughTheCodePage) {
  bool ok = false;
  folder.run("cd tree && printf x > Xber.txt && lha a0q ../dos.lzh Xber.txt >/dev/null", &ok);
  ASSERT_TRUE(ok);
  std::vector<std::uint8_t> lzh = test::read_image_bytes(folder.at("dos.lzh"));
  ASSERT_GT(lzh.size(), 30u);
  ASSERT_EQ(lzh[22], 'X');  // the name follows its length at byte 21
  lzh[22] = 0x9A;
  lzh[1] = static_cast<std::uint8_t>(lzh[1] + 0x9A - 'X');  // the sum of the header's bytes
  const ArchiveContents contents = read_archive(ImageReader::from_bytes(lzh), CodePage(850));
  EXPECT_EQ(paths_of(contents), std::vector<std::string>{"Über.txt"});
  EXPECT_EQ(contents.damaged, 0);
}

// A zip member marked as named in UTF-8 whose name is not (an old zipper's code-page bytes):
// libarchive gives no name for it; it is not listed, and the archive is told as damaged
// rather than passed over in silence.
TEST_F(ArchiveMembers, AMemberWhoseNameCannotBeReadMakesTheArchiveDamaged) {
  bool ok = false;
  folder.run("cd tree && printf x > Xber.txt && zip -qX ../marked.zip a.txt Xber.txt", &ok);
  ASSERT_TRUE(ok);
  std::vector<std::uint8_t> zip = test::read_image_bytes(folder.at("marked.zip"));
  int headers = 0;
  for (std::size_t i = 0; i + 46 < zip.size(); ++i) {
    if (zip[i] != 'P' || zip[i + 1] != 'K') continue;
    const bool local = zip[i + 2] == 3 && zip[i + 3] == 4, central = zip[i + 2] == 1 && zip[i + 3] == 2;
    if (!local && !central) continue;
    const std::size_t name = i + (local ? 30 : 46);
    if (zip[name] != 'X') continue;
    zip[name] = 0x9A;                 // "Über" in code page 850
    zip[i + (local ? 7 : 9)] |= 0x08;  // general purpose bit 11: the name is UTF-8
    ++headers;
  }
  ASSERT_EQ(headers, 2);
  const ArchiveContents contents = read_archive(ImageReader::from_bytes(zip), active_code_page());
  EXPECT_EQ(paths_of(contents), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(contents.damaged, 1);
}

TEST_F(ArchiveMembers, ADamagedArchiveKeepsTheMembersBeforeTheFault) {
  bool ok = false;
  folder.run("cd tree && zip -qrX ../a.zip . && tar cf ../a.tar . && head -c 40000 ../a.tar > ../cut.tar && "
             "tar czf ../a.tgz . && head -c 4000 ../a.tgz > ../cut.tgz && "
             "arj a -r ../a.arj . >/dev/null && head -c 30000 ../a.arj > ../cut.arj && "
             "head -c 90000 /dev/urandom > ../noise.zip && printf 'PK' > ../tiny.zip",
             &ok);
  ASSERT_TRUE(ok);
  // A zip cut before its central directory: read from its local headers as far as they go.
  std::vector<std::uint8_t> zip = test::read_image_bytes(folder.at("a.zip"));
  const std::size_t big = zip.size() / 2;  // inside the 70,000 random bytes of the big file
  const ArchiveContents cut_zip = read_archive(ImageReader::from_bytes({zip.begin(), zip.begin() + static_cast<long>(big)}),
                                               active_code_page());
  EXPECT_TRUE(cut_zip.opened);
  EXPECT_EQ(cut_zip.damaged, 1);
  EXPECT_FALSE(cut_zip.members.empty());
  // Cut inside its central directory: every member's local header is there, the end is not.
  const ArchiveContents cut_end = read_archive(ImageReader::from_bytes({zip.begin(), zip.end() - 30}), active_code_page());
  EXPECT_EQ(cut_end.damaged, 1);
  EXPECT_EQ(cut_end.members.size(), read_archive(ImageReader::from_bytes(zip), active_code_page()).members.size());
  EXPECT_EQ(read_archive(ImageReader::from_bytes(zip), active_code_page()).damaged, 0);

  // A tar cut inside its big file: the members before it. A compressed one gives its members
  // only as far as libarchive's decompressor hands out whole blocks: none here, but damaged.
  const ArchiveContents cut_tar = read_file(folder.at("cut.tar"));
  EXPECT_EQ(cut_tar.damaged, 1);
  EXPECT_FALSE(cut_tar.members.empty());
  EXPECT_EQ(read_file(folder.at("cut.tgz")).damaged, 1);
  // An ARJ cut inside the big file's data: the members whose headers came before.
  const ArchiveContents cut_arj = read_file(folder.at("cut.arj"));
  EXPECT_TRUE(cut_arj.opened);
  EXPECT_FALSE(cut_arj.members.empty());
  EXPECT_EQ(cut_arj.damaged, 1);
  // A header whose CRC does not match: the members before it only.
  std::vector<std::uint8_t> arj = test::read_image_bytes(folder.at("a.arj"));
  std::size_t second = 0;  // the second member's header: the third mark
  for (std::size_t i = 0, marks = 0; i + 1 < arj.size() && second == 0; ++i)
    if (arj[i] == 0x60 && arj[i + 1] == 0xEA && ++marks == 3) second = i;
  ASSERT_GT(second, 0u);
  arj[second + 20] ^= 0xFF;
  const ArchiveContents bad_crc = read_archive(ImageReader::from_bytes(arj), active_code_page());
  EXPECT_EQ(bad_crc.damaged, 1);
  EXPECT_EQ(bad_crc.members.size(), 1u);

  for (const char* garbage : {"noise.zip", "tiny.zip"}) {
    const ArchiveContents contents = read_file(folder.at(garbage));
    EXPECT_FALSE(contents.opened) << garbage;
    EXPECT_EQ(contents.damaged, 1) << garbage;
    EXPECT_TRUE(contents.members.empty()) << garbage;
  }
}

// Passing a compressed member expands it: what a listing may pass is bounded by the archive's
// own size, so a few kilobytes cannot make gigabytes of work. The member that would pass the
// bound is listed, and the listing ends there, damaged, before expanding it; within the
// bound every member is listed.
TEST_F(ArchiveMembers, AnArchiveThatExpandsWithoutMeasureEndsAsDamaged) {
  bool ok = false;
  folder.run("head -c 20000000 /dev/zero > z1 && head -c 10 /dev/zero > z2 && tar czf two.tgz z1 z2 && tar czf one.tgz z1",
             &ok);
  ASSERT_TRUE(ok);
  ArchiveLimits limits;
  limits.most_expanded_bytes = 1 << 20;
  limits.most_expansion_ratio = 100;
  for (const auto& [name, members] : {std::pair{"two.tgz", 2u}, std::pair{"one.tgz", 1u}}) {
    ImageReader bytes;
    ASSERT_TRUE(bytes.open(folder.at(name)));
    const ArchiveContents bounded = read_archive(bytes, active_code_page(), limits);
    EXPECT_EQ(bounded.damaged, 1) << name;
    EXPECT_EQ(paths_of(bounded), std::vector<std::string>{"z1"}) << name;
    const ArchiveContents whole = read_archive(bytes, active_code_page());
    EXPECT_EQ(whole.damaged, 0) << name;
    EXPECT_EQ(whole.members.size(), members) << name;
  }
}

TEST_F(ArchiveMembers, AnArchiveInsideThatIsCutIsOneFault) {
  bool ok = false;
  folder.run("cd tree && head -c 200000 /dev/urandom > r.bin && zip -qX0 inner.zip r.bin && printf x > after.txt && "
             "tar cf ../both.tar inner.zip after.txt && head -c 100000 ../both.tar > ../cut.tar",
             &ok);
  ASSERT_TRUE(ok);
  const ArchiveContents contents = read_file(folder.at("cut.tar"));
  EXPECT_EQ(contents.damaged, 1);
  EXPECT_EQ(paths_of(contents), std::vector<std::string>{"inner.zip"});
}

// A part longer than any file system holds is cut to 255 bytes at a character's start, its
// short extension kept.
TEST(ArchiveNames, ALongNameIsCutBeforeItsExtension) {
  const CodePage dos(850);
  const std::string long_stem(300, 'x');
  EXPECT_EQ(archive_member_path("map/" + long_stem + ".txt", dos), "map/" + std::string(251, 'x') + ".txt");
  EXPECT_EQ(archive_member_path(long_stem, dos), std::string(255, 'x'));
  EXPECT_EQ(archive_member_path(long_stem + "." + std::string(20, 'e'), dos).size(), 255u) << "a long extension is no extension";
  // Two-byte letters: the cut never splits one.
  std::string accented;
  for (int i = 0; i < 200; ++i) accented += "\xC3\xA9";
  const std::string cut = archive_member_path(accented + ".doc", dos);
  EXPECT_EQ(cut.size(), 254u) << "the last whole letter before 251 bytes, then the extension";
  EXPECT_TRUE(cut.ends_with("\xC3\xA9.doc"));
  EXPECT_EQ(archive_member_path(std::string(250, 'y') + ".txt", dos).size(), 254u) << "short enough: as it is";
}

TEST(ArchiveNames, AreKnownByTheirEndingInAnyCase) {
  for (const char* name : {"a.zip", "DOOM.ZIP", "x.7z", "b.tar", "b.tar.gz", "B.TGZ", "c.tar.bz2", "c.tbz2", "d.txz",
                           "e.lzh", "E.LHA", "f.cab", "g.rar", "H.ARJ"})
    EXPECT_TRUE(is_archive_name(name)) << name;
  for (const char* name : {"a.gz", "readme.txt", ".zip", "zip", "a.zipx", "a.bz2", "a.arjx"})
    EXPECT_FALSE(is_archive_name(name)) << name;
}

}  // namespace
}  // namespace talvor
