// Archive members from the shell and the menu: --add --archives catalogues a zip's members as
// the files of its folder (found again by --path, as unzip lists them), tells a damaged archive
// on stderr; --changes --archives sees a member added to an archive; --add-images --archives
// reads the archives on a floppy image; the option refused where it does nothing; the menu's
// "V" with TALVOR_ARCHIEVEN=1.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e_support.h"
#include "support/pty_session.h"

namespace talvor {
namespace {

namespace fs = std::filesystem;
using test::Outcome;
using test::PtyOptions;
using test::PtySession;

class ArchivesE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder().empty());
    Outcome made = test::run_shell(
        "cd '" + folder().string() + "' && mkdir -p disk/SPELLEN src && printf wad > src/DOOM.WAD && "
        "printf lees > 'src/Lees mij.txt' && (cd src && zip -qX ../disk/SPELLEN/doom.zip DOOM.WAD 'Lees mij.txt') && "
        "printf 'PK\\003\\004 no zip' > disk/kapot.zip && printf x > disk/gewoon.txt");
    ASSERT_EQ(made.status, 0) << made.err;
  }
  const fs::path& folder() const { return scratch_.path(); }
  Outcome talvor(const std::vector<std::string>& args) { return test::run_program(folder(), args); }

 private:
  test::ScratchFolder scratch_{"talvor-archives"};
};

TEST_F(ArchivesE2e, AddCataloguesMembersAndTellsADamagedArchive) {
  Outcome added = talvor({"-i", "D", "--add", "A01", "--archives", "disk"});
  EXPECT_EQ(added.status, 0) << added.err;
  // After the totals line, as the scan's other problems.
  EXPECT_NE(added.out.find("5 files  totaal   5K\n1 archieven beschadigd\n"), std::string::npos) << added.out;
  Outcome members = talvor({"-i", "D", "--path", "\\SPELLEN\\doom.zip\\*"});
  EXPECT_EQ(members.status, 0) << members.err;
  EXPECT_NE(members.out.find("A01:DOOM    .WAD    1K"), std::string::npos) << members.out;
  EXPECT_NE(members.out.find("\\SPELLEN\\doom.zip\\DOOM.WAD"), std::string::npos) << members.out;
  EXPECT_NE(members.out.find("\\SPELLEN\\doom.zip\\Lees mij.txt"), std::string::npos) << members.out;
  EXPECT_NE(members.out.find("A01:LEESMI~1.TXT"), std::string::npos) << members.out;  // the blank is lost

  // Without the option the same disk is what it always was: three files.
  Outcome plain = talvor({"-i", "P", "--add", "A01", "disk"});
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.err, "");
  Outcome all = talvor({"-i", "P", "-f", "*.*"});
  EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\n'), 3) << all.out;
}

TEST_F(ArchivesE2e, ChangesSeeAMemberAddedToAnArchive) {
  ASSERT_EQ(talvor({"-i", "D", "--add", "A01", "--archives", "disk"}).status, 0);
  Outcome grown = test::run_shell("cd '" + folder().string() + "' && printf nieuw > src/NIEUW.DAT && touch -d 2020-01-01 "
                                  "disk/SPELLEN/doom.zip && (cd src && zip -qX ../disk/SPELLEN/doom.zip NIEUW.DAT)");
  ASSERT_EQ(grown.status, 0) << grown.err;
  // With the option, and without it: a disk catalogued with its archives' members is read so.
  for (const bool option : {true, false}) {
    std::vector<std::string> args = {"-i", "D", "--changes", "A01", "disk"};
    if (option) args.push_back("--archives");
    Outcome changes = talvor(args);
    EXPECT_EQ(changes.status, 1) << changes.err;
    EXPECT_NE(changes.out.find("+ A01:NIEUW   .DAT"), std::string::npos) << changes.out;
    EXPECT_NE(changes.out.find("1 toegevoegd, 0 verwijderd"), std::string::npos) << changes.out;
    EXPECT_EQ(changes.err, "talvor: 1 archieven beschadigd\n");
  }
  // A disk catalogued without them is compared without them.
  ASSERT_EQ(talvor({"-i", "P", "--add", "A01", "disk"}).status, 0);
  Outcome plain = talvor({"-i", "P", "--changes", "A01", "disk"});
  EXPECT_EQ(plain.status, 0) << plain.out << plain.err;
  EXPECT_EQ(plain.err, "");
}

TEST_F(ArchivesE2e, AddImagesReadsTheArchivesOnEachImage) {
  Outcome made = test::run_shell("cd '" + folder().string() + "' && export MTOOLS_SKIP_CHECK=1 && mkdir images && "
                                 "mkfs.fat -C -F 12 images/a.img 1440 >/dev/null && "
                                 "mcopy -i images/a.img disk/SPELLEN/doom.zip disk/kapot.zip ::");
  ASSERT_EQ(made.status, 0) << made.err;
  Outcome added = talvor({"-i", "D", "--add-images", "images", "--archives"});
  EXPECT_EQ(added.status, 0) << added.err;
  // The image is sound; the damaged archive on it is counted apart.
  EXPECT_NE(added.out.find("A00  a.img  4 files  4K  1 archieven beschadigd\n"), std::string::npos) << added.out;
  EXPECT_NE(added.err.find(", 0 beschadigd, 1 archieven beschadigd\n"), std::string::npos) << added.err;
  Outcome members = talvor({"-i", "D", "--path", "\\doom.zip\\*"});
  EXPECT_EQ(members.status, 0) << members.err << members.out;
  EXPECT_NE(members.out.find("A00:DOOM    .WAD"), std::string::npos) << members.out;
}

// Images read on several threads at once list their archives as one thread does, names beyond
// ASCII (7z's UTF-16, a ZIP's UTF-8) included.
TEST_F(ArchivesE2e, ImagesOnSeveralThreadsGiveWhatOneThreadGives) {
  Outcome made = test::run_shell(
      "cd '" + folder().string() + "' && export MTOOLS_SKIP_CHECK=1 && mkdir images names && "
      "printf u > 'names/Über.txt' && printf c > names/café.doc && (cd names && zip -qX ../n.zip * && "
      "7z a -bd ../n.7z . >/dev/null) && for i in 1 2 3 4; do mkfs.fat -C -F 12 images/$i.img 1440 >/dev/null && "
      "mcopy -i images/$i.img n.zip n.7z disk/SPELLEN/doom.zip ::; done");
  ASSERT_EQ(made.status, 0) << made.err;
  std::vector<std::string> listings;
  for (const char* jobs : {"1", "2"}) {
    const std::string index = std::string("J") + jobs;
    Outcome added = test::run_program(folder(), {"-i", index, "--add-images", "images", "--archives"}, {{"TALVOR_JOBS", jobs}});
    EXPECT_EQ(added.status, 0) << added.err;
    Outcome listed = test::run_program(folder(), {"-i", index, "--path", "*", "--tsv"}, {{"LC_ALL", "C.UTF-8"}});
    EXPECT_EQ(listed.status, 0) << listed.err;
    listings.push_back(listed.out);
  }
  EXPECT_EQ(listings[0], listings[1]);
  EXPECT_NE(listings[0].find("\\n.7z\tÜber.txt"), std::string::npos) << listings[0];
  EXPECT_NE(listings[0].find("\\n.zip\tcafé.doc"), std::string::npos) << listings[0];
}

TEST_F(ArchivesE2e, TheOptionIsRefusedWhereItDoesNothing) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-i", "D", "-f", "*.*", "--archives"}, {"-i", "D", "--remove", "A01", "--archives"}}) {
    Outcome refused = talvor(args);
    EXPECT_EQ(refused.status, 2) << args[2];
    EXPECT_NE(refused.err.find("--archives hoort bij --add, --changes of --add-images"), std::string::npos) << refused.err;
  }
}

TEST_F(ArchivesE2e, TheMenusScanReadsArchivesWhenAsked) {
  PtyOptions options;
  options.working_directory = folder().string();
  options.env = {{"INDEX", "disk"}, {"TALVOR_ARCHIEVEN", "1"}};
  PtySession menu(TALVOR_BINARY, options);
  ASSERT_TRUE(menu.wait_for_text("Keuze?")) << menu.screen_text();
  menu.send("v");
  ASSERT_TRUE(menu.wait_for_text("Directory? ")) << menu.screen_text();
  menu.send("a01\r");
  ASSERT_TRUE(menu.wait_for_text("Plaats disk en druk op RETURN")) << menu.screen_text();
  menu.send("\r");
  ASSERT_TRUE(menu.wait_for_text("Verwijder disk en druk op RETURN")) << menu.screen_text();
  const std::string screen = menu.screen_text();
  EXPECT_NE(screen.find("DOOM.ZIP.<dir>"), std::string::npos) << screen;
  EXPECT_NE(screen.find("DOOM    .WAD   1K"), std::string::npos) << screen;
  EXPECT_NE(screen.find("5 files  totaal"), std::string::npos) << screen;
  EXPECT_NE(screen.find("1 archieven beschadigd"), std::string::npos) << screen;
}

}  // namespace
}  // namespace talvor
