// Where each file is, from the shell: a folder tree catalogued, its files found again by long name
// and by path, held against find(1); the TSV's last columns; -l; a file moved to another folder
// seen by --changes; the index file the same byte for byte with and without its companion; a
// damaged companion told on standard error, the catalogue intact; the menu's TALVOR_PADEN=1.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/e2e_support.h"
#include "support/pty_session.h"

namespace talvor {
namespace {

namespace fs = std::filesystem;
using test::file_bytes;
using test::Outcome;
using test::put_file;
using test::PtyOptions;
using test::PtySession;

const std::vector<std::pair<std::string, std::string>> utf8 = {{"LC_ALL", "C.UTF-8"}};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The part of each line after the entry's own fields: its place.
std::multiset<std::string> places_of(const std::string& out) {
  std::multiset<std::string> places;
  for (const std::string& line : lines_of(out)) {
    const std::size_t tail = line.find("  \\");
    places.insert(tail == std::string::npos ? "(none)" : line.substr(tail + 2));
  }
  return places;
}

class PlacesE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder().empty());
    const fs::path disk = folder() / "disk";
    fs::create_directories(disk / "Foto" / "2019");
    fs::create_directories(disk / "Brieven");
    put_file(disk / "Foto" / "2019" / "Vakantie Italië 2019.jpg", std::string(3000, 'j'));
    put_file(disk / "Foto" / "2019" / "strand.JPG", "s");
    put_file(disk / "Brieven" / "Brief aan Jan.txt", "b");
    put_file(disk / "Brieven" / "readme.txt", "r1");
    put_file(disk / "readme.txt", "r2");
    ASSERT_EQ(test::run_program(folder(), {"-i", "D", "--add", "A01", "disk"}).status, 0);
  }
  const fs::path& folder() const { return scratch_.path(); }
  // find(1)'s view of the tree: "\\Foto\\2019\\name" for every file whose path GLOB-like test
  // keeps.
  std::multiset<std::string> found_by_find(const std::string& find_arguments) const {
    Outcome find = test::run_shell("cd '" + (folder() / "disk").string() + "' && find . -type f " + find_arguments +
                                   " -printf '%P\\n'");
    std::multiset<std::string> places;
    for (std::string line : lines_of(find.out)) {
      std::replace(line.begin(), line.end(), '/', '\\');
      places.insert("\\" + line);
    }
    return places;
  }

 private:
  test::ScratchFolder scratch_{"talvor-places"};
};

TEST_F(PlacesE2e, FoundByLongNameAndPathAsFindFindsThem) {
  struct Case {
    std::vector<std::string> args;
    std::string find_arguments;
  };
  const Case cases[] = {
      {{"--name", "*.jpg"}, "-iname '*.jpg'"},
      {{"--name", "readme.TXT"}, "-iname readme.txt"},
      {{"--name", "VAKANTIE ITALIË*"}, "-iname 'vakantie itali*'"},  // é, ë without regard to case
      {{"--name", "[bv]*"}, "-iname '[bv]*'"},
      {{"--path", "\\Foto\\*"}, "-ipath './foto/*'"},
      {{"--path", "*\\readme.txt"}, "-iname readme.txt"},
      {{"--path", "\\*"}, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-i", "D"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Outcome got = test::run_program(folder(), args, utf8);
    EXPECT_EQ(got.status, 0) << c.args.back() << got.err;
    EXPECT_EQ(places_of(got.out), found_by_find(c.find_arguments)) << c.args.back();
  }
  Outcome none = test::run_program(folder(), {"-i", "D", "--name", "*.doc"}, utf8);
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
  Outcome elsewhere = test::run_program(folder(), {"-i", "D", "--code", "B*", "--name", "*"}, utf8);
  EXPECT_EQ(elsewhere.status, 1) << "--code keeps to other disks";
  Outcome bad = test::run_program(folder(), {"-i", "D", "--name", "[abc"}, utf8);
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("--name"), std::string::npos) << bad.err;
}

// Enough files found that their lines are formatted on two threads, in runs: written in the
// order --find writes them, none lost or twice.
TEST_F(PlacesE2e, ManyFoundAreWrittenInTheOrderFindWritesThem) {
  // A tree of 1,100 files catalogued as 31 disks (files are slow to make, entries are not).
  const fs::path many = folder() / "many";
  constexpr int files_per_folder = 550, disks = 31;
  for (int f = 0; f < 2; ++f) {
    const fs::path here = many / ("Map " + std::to_string(f));
    fs::create_directories(here);
    for (int i = 0; i < files_per_folder; ++i) {
      put_file(here / ("beeld " + std::to_string(f * files_per_folder + i) + ".jpg"), "");
    }
  }
  for (int d = 10; d < 10 + disks; ++d) {
    ASSERT_EQ(test::run_program(folder(), {"-i", "M", "--add", "M" + std::to_string(d), "many"}).status, 0);
  }
  // --name's lines carry the place as -l gives it to --find's; a --tsv record's columns alike.
  for (const bool tsv : {false, true}) {
    std::vector<std::string> by_name = {"-i", "M", "--name", "beeld*"};
    std::vector<std::string> by_find = {"-i", "M", "-f", "*.*", tsv ? "--tsv" : "-l"};
    if (tsv) by_name.push_back("--tsv");
    Outcome named = test::run_program(folder(), by_name, utf8);
    Outcome found = test::run_program(folder(), by_find, utf8);
    ASSERT_EQ(named.status, 0) << named.err;
    ASSERT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(lines_of(named.out).size(), 2u * files_per_folder * disks + (tsv ? 1u : 0u));
    EXPECT_TRUE(named.out == found.out) << (tsv ? "--tsv" : "-l");
  }
}

// A FAT image filled by mtools: every file's place as mdir names it.
TEST_F(PlacesE2e, AFatImagesPlacesAreThoseMdirShows) {
  if (std::system("command -v mkfs.fat >/dev/null && command -v mcopy >/dev/null") != 0) {
    GTEST_SKIP() << "dosfstools or mtools missing";
  }
  const std::string make = "cd '" + folder().string() +
                           "' && export MTOOLS_SKIP_CHECK=1 && mkfs.fat -C f.img 1440 >/dev/null && "
                           "mcopy -s -i f.img disk/Foto disk/Brieven disk/readme.txt ::";
  ASSERT_EQ(std::system(make.c_str()), 0);
  ASSERT_EQ(test::run_program(folder(), {"-i", "F", "--add", "F01", "f.img"}).status, 0);
  Outcome found = test::run_program(folder(), {"-i", "F", "--path", "*"}, utf8);
  ASSERT_EQ(found.status, 0) << found.err;
  Outcome mdir = test::run_shell("cd '" + folder().string() + "' && MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8 mdir -/ -b -i f.img ::");
  std::multiset<std::string> expected;
  for (std::string line : lines_of(mdir.out)) {
    if (line.empty() || line.back() == '/') continue;  // folders
    line = line.substr(2);                             // "::"
    std::replace(line.begin(), line.end(), '/', '\\');
    expected.insert(line);
  }
  EXPECT_EQ(places_of(found.out), expected);
  EXPECT_EQ(expected.size(), 5u);
}

TEST_F(PlacesE2e, LongLinesAndTsvColumnsCarryThePlace) {
  Outcome line = test::run_program(folder(), {"-i", "D", "-f", "VAKANT~1.JPG", "-l"}, utf8);
  ASSERT_EQ(line.status, 0) << line.err;
  EXPECT_NE(line.out.find("K  "), std::string::npos);
  EXPECT_EQ(line.out.substr(line.out.find("  \\")), "  \\Foto\\2019\\Vakantie Italië 2019.jpg\n");

  Outcome tsv = test::run_program(folder(), {"-i", "D", "-f", "VAKANT~1.JPG", "--tsv"}, utf8);
  ASSERT_EQ(tsv.status, 0) << tsv.err;
  const std::vector<std::string> records = lines_of(tsv.out);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], "code\tnaam\tgrootte_k\tdatum\tbeschrijving\tpad\tlange_naam\tbytes");
  EXPECT_NE(records[1].find("\t\\Foto\\2019\tVakantie Italië 2019.jpg\t3000"), std::string::npos) << records[1];
  EXPECT_EQ(records[1].substr(records[1].size() - 5), "\t3000");

  // An index file without its companion: the same columns, empty.
  fs::remove(folder() / "D.INL");
  Outcome bare = test::run_program(folder(), {"-i", "D", "-f", "VAKANT~1.JPG", "--tsv"}, utf8);
  ASSERT_EQ(bare.status, 0) << bare.err;
  EXPECT_EQ(lines_of(bare.out)[1].substr(lines_of(bare.out)[1].size() - 3), "\t\t\t");
}

TEST_F(PlacesE2e, TheIndexFileIsTheSameWithOrWithoutItsCompanion) {
  const std::string with = file_bytes(folder() / "D.INX");
  ASSERT_FALSE(file_bytes(folder() / "D.INL").empty());
  // The same disk catalogued into an index file written to a FIFO-less plain copy: an index file
  // saved by a store that never knew places (its companion removed before the load).
  fs::remove(folder() / "D.INL");
  ASSERT_EQ(test::run_program(folder(), {"-i", "D", "--add", "B01", "disk"}).status, 0);
  ASSERT_EQ(test::run_program(folder(), {"-i", "D", "--remove", "B01"}).status, 0);
  EXPECT_EQ(file_bytes(folder() / "D.INX"), with);
}

// A save that may not write the index file changes neither file (the companion is written
// first, so a companion written before the index file failed would describe files the index
// file does not hold); one that may not write the companion says so by its name.
TEST_F(PlacesE2e, ASaveThatMayNotWriteChangesNeitherFileAndNamesTheOneItCouldNot) {
  // File modes bind root only through another user: as root, talvor runs as nobody.
  const bool root = ::geteuid() == 0;
  if (root && ::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv (util-linux) is not installed";
  const std::string as_user = root ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  fs::permissions(folder(), fs::perms::all);
  const std::string index = file_bytes(folder() / "D.INX");
  const std::string companion = file_bytes(folder() / "D.INL");
  const struct {
    fs::perms index_mode, companion_mode;
    const char* named;
  } cases[] = {{fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read | fs::perms::others_write, "D.INX\n"},
               {fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read | fs::perms::others_write,
                fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read, "D.INL\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    fs::permissions(folder() / "D.INX", c.index_mode);
    fs::permissions(folder() / "D.INL", c.companion_mode);
    Outcome added = test::run_shell("cd '" + folder().string() + "' && " + as_user + TALVOR_BINARY +
                                    " -i D --add B01 disk");
    EXPECT_EQ(added.status, 2);
    EXPECT_EQ(added.err, std::string("talvor: File niet te benaderen: ") + c.named);
    EXPECT_EQ(file_bytes(folder() / "D.INX"), index);
    EXPECT_EQ(file_bytes(folder() / "D.INL"), companion);
  }
}

TEST_F(PlacesE2e, AMovedFileIsRemovedThereAndAddedHere) {
  fs::rename(folder() / "disk" / "Brieven" / "Brief aan Jan.txt", folder() / "disk" / "Brief aan Jan.txt");
  Outcome changes = test::run_program(folder(), {"-i", "D", "--changes", "A01", "-l", "disk"}, utf8);
  EXPECT_EQ(changes.status, 1) << changes.err;
  const std::vector<std::string> lines = lines_of(changes.out);
  ASSERT_EQ(lines.size(), 3u) << changes.out;
  EXPECT_EQ(lines[0].substr(0, 2) + lines[0].substr(lines[0].find("  \\")), "-   \\Brieven\\Brief aan Jan.txt");
  EXPECT_EQ(lines[1].substr(0, 2) + lines[1].substr(lines[1].find("  \\")), "+   \\Brief aan Jan.txt");
  EXPECT_EQ(lines[2], "1 toegevoegd, 1 verwijderd, 0 veranderd");
}

TEST_F(PlacesE2e, ADamagedCompanionCostsOnlyThePlaces) {
  std::string companion = file_bytes(folder() / "D.INL");
  put_file(folder() / "D.INL", companion.substr(0, companion.size() / 2));
  Outcome found = test::run_program(folder(), {"-i", "D", "-f", "*.*", "-l"}, utf8);
  EXPECT_EQ(found.status, 0);
  EXPECT_EQ(lines_of(found.out).size(), 5u) << "every file is still found";
  EXPECT_EQ(places_of(found.out), std::multiset<std::string>({"(none)", "(none)", "(none)", "(none)", "(none)"}));
  EXPECT_NE(found.err.find("D.INL is beschadigd"), std::string::npos) << found.err;
  EXPECT_EQ(lines_of(found.err).size(), 1u) << found.err;
}

TEST_F(PlacesE2e, TheMenusFileSearchShowsPlacesWhenAsked) {
  PtyOptions options;
  options.args = {"D"};
  options.working_directory = folder().string();
  options.env = {{"TALVOR_PADEN", "1"}, {"LC_ALL", "C.UTF-8"}};
  PtySession menu(TALVOR_BINARY, options);
  ASSERT_TRUE(menu.wait_for_text("Druk op RETURN ")) << menu.screen_text();  // after the start-up load
  menu.send("\r");
  ASSERT_TRUE(menu.wait_until([&] { return test::menu_is_drawn(menu); })) << menu.screen_text();
  menu.send("F");
  ASSERT_TRUE(menu.wait_for_text("Filespecificatie? ")) << menu.screen_text();
  menu.send("VAKANT~1.JPG\r");
  ASSERT_TRUE(menu.wait_for_text("\\Foto\\2019\\Vakantie Itali")) << menu.screen_text();
  EXPECT_NE(menu.screen_text().find("\\Foto\\2019\\Vakantie Italië 2019.jpg"), std::string::npos) << menu.screen_text();
}

}  // namespace
}  // namespace talvor
