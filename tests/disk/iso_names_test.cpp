// Long names and times of ISO 9660 entries: images by genisoimage with Joliet, Rock Ridge, both
// or neither, judged by isoinfo's listing of the tree that gives the names; the primary volume's
// walk and 8.3 aliases stay as they were.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>

#include "disk/disk_image_support.h"

namespace talvor {
namespace {

using test::ImageFolder;
using test::NamedEntry;

// What isoinfo lists (option "-J": the Joliet tree, "-R": Rock Ridge names, "": ISO names less
// ";1" and a final "."), hidden entries left out, as NamedEntry with dates only, sorted by path:
// the Joliet tree has an order of its own. isoinfo shows Joliet names in Latin-1 at best, which
// iconv turns into UTF-8.
std::vector<NamedEntry> isoinfo_named(const ImageFolder& folder, const std::string& image, const std::string& option) {
  std::string command = "isoinfo -l " + option + " -i '" + image + "'";
  if (option == "-J") command = "isoinfo -l -J -j iso8859-1 -i '" + image + "' | iconv -f latin1 -t utf-8";
  std::istringstream listing(folder.run(command));
  const std::regex header("^Directory listing of (/.*)$");
  const std::regex entry(R"(^([d-])\S+ +\d+ +\d+ +\d+ +(\d+) (\w{3}) +(\d+) (\d{4}) \[ *\d+ (\d+)\]  (.*?) *$)");
  const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  std::vector<NamedEntry> entries;
  std::set<std::string> hidden_folders;
  std::string line;
  std::string current;
  std::smatch m;
  while (std::getline(listing, line)) {
    if (std::regex_match(line, m, header)) {
      current = m[1];
    } else if (!current.empty() && std::regex_match(line, m, entry)) {
      std::string name = m[7];
      if (name == "." || name == "..") continue;
      if (option.empty()) {
        // The version: the last ";" and its digits (a relaxed name may hold ";" itself).
        const std::size_t version = name.rfind(';');
        if (version != std::string::npos && name.find_first_not_of("0123456789", version + 1) == std::string::npos) {
          name.erase(version);
        }
        if (!name.empty() && name.back() == '.') name.pop_back();
      }
      const bool is_folder = m[1] == "d";
      const std::string path = current + name + (is_folder ? "/" : "");
      if ((std::stoi(m[6]) & 1) != 0 || std::any_of(hidden_folders.begin(), hidden_folders.end(), [&](const std::string& h) {
            return path.rfind(h, 0) == 0;
          })) {
        if (is_folder) hidden_folders.insert(path);
        continue;
      }
      char date[64];
      std::snprintf(date, sizeof date, "%s-%02zu-%02d", std::string(m[5]).c_str(), months.find(m[3]) / 3 + 1, std::stoi(m[4]));
      entries.push_back({path, "", is_folder ? 0 : std::stoull(m[2]), date});
    }
  }
  std::sort(entries.begin(), entries.end(), [](const NamedEntry& a, const NamedEntry& b) { return a.path < b.path; });
  return entries;
}

// The walk by long names as isoinfo_named gives it: dates only, sorted by path.
std::vector<NamedEntry> as_isoinfo_shows(std::vector<NamedEntry> walked) {
  for (NamedEntry& entry : walked) {
    entry.short_name.clear();
    entry.time = entry.time.substr(0, 10);
  }
  std::sort(walked.begin(), walked.end(), [](const NamedEntry& a, const NamedEntry& b) { return a.path < b.path; });
  return walked;
}

class IsoNames : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::have_tool("genisoimage") || !test::have_tool("isoinfo") || !test::have_tool("iconv")) {
      GTEST_SKIP() << "genisoimage or iconv missing";
    }
    bool ok = false;
    // Empty files share their sector with the file after them; "Foto map" holds no file, only a
    // folder; "Leeg" holds empty files only; a 200-letter name needs a Rock Ridge continuation
    // area; "Documents 2019" and "Documents 2020" have one ISO name but for a digit.
    std::string output = folder.run(
        "export LC_ALL=C.UTF-8 && mkdir -p 'src/Foto map/2019' src/Leeg 'src/Documents 2019' 'src/Documents 2020' "
        "src/a/b/c/d && cd src && printf 1 > readme.txt && touch -d '2001-02-03 04:05:06' readme.txt && "
        ": > zero1 && : > zero2 && printf 333 > 'Élan vital.Ünïcode' && printf 22 > 'Foto map/2019/x y.jpeg' && "
        ": > Leeg/empty.one && : > Leeg/empty.two && printf 4444 > 'Documents 2019/brief.doc' && "
        "printf 55555 > 'Documents 2020/brief.doc' && printf 6 > 'several.dots.in.name.txt' && "
        "printf 7 > a/b/c/d/bottom && printf 8 > \"$(printf 'r%.0s' $(seq 1 200)).txt\" && cd .. && "
        "genisoimage -quiet -input-charset utf-8 -o plain.iso src && "
        "genisoimage -quiet -input-charset utf-8 -J -o joliet.iso src && "
        "genisoimage -quiet -input-charset utf-8 -R -o rock.iso src && "
        "genisoimage -quiet -input-charset utf-8 -J -R -o both.iso src",
        &ok);
    ASSERT_TRUE(ok) << output;
  }
  ImageFolder folder;
};

TEST_F(IsoNames, EachKindOfImageGivesTheNamesIsoinfoReads) {
  struct Case {
    const char* image;
    const char* tree;  // the isoinfo option of the tree that gives the names
  };
  const Case cases[] = {{"joliet.iso", "-J"}, {"both.iso", "-J"}, {"rock.iso", "-R"}, {"plain.iso", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    std::vector<NamedEntry> listed = isoinfo_named(folder, folder.at(c.image), c.tree);
    ASSERT_EQ(listed.size(), 21u) << ::testing::PrintToString(listed);
    ReadProblems problems;
    EXPECT_EQ(as_isoinfo_shows(test::named_walk(folder.at(c.image), &problems)), listed);
    EXPECT_FALSE(problems.damaged);
  }
  // The oracle holds what matters: Joliet names cut at 64 characters, Rock Ridge ones whole.
  EXPECT_THAT(isoinfo_named(folder, folder.at("joliet.iso"), "-J"),
              ::testing::Contains(::testing::Field(&NamedEntry::path, "/Élan vital.Ünïcode")));
  EXPECT_THAT(isoinfo_named(folder, folder.at("rock.iso"), "-R"),
              ::testing::Contains(::testing::Field(&NamedEntry::path, "/" + std::string(200, 'r') + ".txt")));
  EXPECT_THAT(isoinfo_named(folder, folder.at("plain.iso"), ""),
              ::testing::Contains(::testing::Field(&NamedEntry::path, "/ZERO1")));
}

TEST_F(IsoNames, TheWalkAndItsAliasesStayThoseOfThePrimaryVolume) {
  test::ImageWalk plain = test::walk_image(folder.at("plain.iso"));
  for (const char* image : {"joliet.iso", "rock.iso", "both.iso"}) {
    EXPECT_EQ(test::walk_image(folder.at(image)).record.events, plain.record.events) << image;
  }
  // Times to the second, as recorded.
  std::vector<NamedEntry> walked = test::named_walk(folder.at("both.iso"));
  auto readme = std::find_if(walked.begin(), walked.end(), [](const NamedEntry& e) { return e.path == "/readme.txt"; });
  ASSERT_NE(readme, walked.end());
  EXPECT_EQ(readme->time, "2001-02-03 04:05:06");
  EXPECT_EQ(readme->short_name, "README.TXT");
}

// Trees whose records are hard to pair with their Joliet records, each image's walk by long
// names against isoinfo's listing of the tree that names it. A record without a sure partner
// takes its Rock Ridge name, else its ISO name, never another record's Joliet name.
TEST(IsoPairing, EachRecordGetsItsOwnNameOrNoJolietName) {
  if (!test::have_tool("genisoimage") || !test::have_tool("isoinfo") || !test::have_tool("iconv")) {
    GTEST_SKIP() << "genisoimage or iconv missing";
  }
  struct Case {
    const char* what;
    const char* make;     // shell commands making the tree in src
    const char* options;  // of genisoimage
    const char* tree;     // the isoinfo option of the tree that gives the names
    const char* left_out = nullptr;  // a path left out of both, where the trees differ in kind
  };
  // Empty files have a day each, so that the listings tell them apart.
  const char* const empty_files_by_case =
      "touch -d 2001-01-01 src/alpha_empty_file.txt && touch -d 2002-01-01 src/beta_empty_file.txt && "
      "touch -d 2003-01-01 'src/Gamma empty file.txt' && echo data > src/nonempty_file.txt";
  const char* const clashing_empty_files =
      "touch -d 2001-01-01 'src/Holiday photos.txt' && touch -d 2002-01-01 'src/Holiday videos.txt' && "
      "touch -d 2003-01-01 'src/a b' && touch -d 2004-01-01 src/a-b";
  const char* const relaxed = "echo x > 'src/semi;colon.txt' && echo y > 'src/a;1.txt' && touch -d 2001-01-01 'src/e;2'";
  const Case cases[] = {
      // Sorted by ISO name, ALPHA_EM BETA_EMP GAMMA_EM; by UCS-2 code, Gamma alpha beta.
      {"empty files the case sorts apart", empty_files_by_case, "-J", "-J"},
      // HOLID000 and HOLID001, each holding SUMMER_2, hold no file themselves.
      {"folders holding only folders",
       "mkdir -p 'src/Holiday photos/Summer 2019' 'src/Holiday videos/Summer 2019' && "
       "echo 1 > 'src/Holiday photos/Summer 2019/Beach at sunset.jpg' && "
       "echo 2 > 'src/Holiday videos/Summer 2019/Beach at sunset.mp4'",
       "-J", "-J"},
      // Links to one file share its extent, in a folder and in two folders that hold only them.
      {"links to one file",
       "mkdir -p 'src/Links one/deeper' 'src/Links two/deeper' && printf 12345 > 'src/link one.txt' && "
       "ln 'src/link one.txt' 'src/link two.txt' && ln 'src/link one.txt' 'src/Links one/deeper/x.txt' && "
       "ln 'src/link one.txt' 'src/Links two/deeper/y.txt'",
       "-J", "-J"},
      // Alike to two Joliet names each (HOLIDAY_ HOLID000, A_B A_B000).
      {"empty files whose names clash, Rock Ridge", clashing_empty_files, "-J -R", "-R"},
      {"empty files whose names clash, ISO names", clashing_empty_files, "-J", ""},
      // ABCDEFGH goes to abcdefghi, abcdefgh gets a tail: a whole name is not a sure one.
      {"empty files whose names clash, one name whole",
       "touch -d 2001-01-01 src/abcdefgh.txt && touch -d 2002-01-01 src/abcdefghi.txt && "
       "touch -d 2003-01-01 src/abcdefghij.txt",
       "-J", ""},
      // NUMBER_1 starts NUMBER_10 to NUMBER_12, IMG_0 starts each IMG_000n: sure once the
      // others have paired.
      {"numbered empty files",
       "for n in 1 2 3 4 5 6 7 8 9 10 11 12; do touch -d \"2001-01-$n\" \"src/Number $n.txt\"; done && "
       "for n in 1 2 3; do touch -d \"2002-01-0$n\" src/img_000$n.jpg; done",
       "-J -l", "-J"},
      // "semi;col.txt;1", "a;1.txt;1", "e;2.;1"; the Joliet names have "_" for ";".
      {"relaxed names holding ';'", relaxed, "-allow-lowercase -relaxed-filenames", ""},
      {"relaxed names holding ';', Joliet", relaxed, "-J -allow-lowercase -relaxed-filenames", "-J"},
      {"relaxed names holding ';', Rock Ridge", relaxed, "-R -allow-lowercase -relaxed-filenames", "-R"},
      // d8 moves to /rr_moved; d1 and rr_moved hold the same file below them, d1 by Joliet.
      // The walk, like isoinfo -R, keeps rr_moved where the primary volume has it; at d8's
      // place DOS sees an empty file, isoinfo -R a folder.
      {"folders deeper than 8", "mkdir -p src/d1/d2/d3/d4/d5/d6/d7/d8/d9 && echo 9 > src/d1/d2/d3/d4/d5/d6/d7/d8/d9/deep.txt",
       "-J -R", "-R", "/d1/d2/d3/d4/d5/d6/d7/d8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageFolder folder;
    bool ok = false;
    std::string output = folder.run(std::string("export LC_ALL=C.UTF-8 && mkdir src && ") + c.make +
                                        " && genisoimage -quiet -input-charset utf-8 " + c.options + " -o image.iso src",
                                    &ok);
    ASSERT_TRUE(ok) << output;
    std::vector<NamedEntry> listed = isoinfo_named(folder, folder.at("image.iso"), c.tree);
    std::vector<NamedEntry> walked = as_isoinfo_shows(test::named_walk(folder.at("image.iso")));
    if (c.left_out != nullptr) {
      auto at_left_out = [&](const NamedEntry& e) { return e.path.rfind(c.left_out, 0) == 0; };
      ASSERT_EQ(std::erase_if(listed, at_left_out), 1u);
      ASSERT_EQ(std::erase_if(walked, at_left_out), 1u);
    }
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(walked, listed);
  }
}

}  // namespace
}  // namespace talvor
