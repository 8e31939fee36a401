// CD images as raw MODE1 sectors: an ISO 9660 image made by genisoimage, written as 2352-byte
// sectors from the published layout; libcdio's cd-info, reading the same BIN through its CUE
// sheet, is the second reader. The BIN itself, its CUE sheet and a CUE sheet of a plain ISO
// are catalogued as the ISO file; sheets and sectors that go wrong are told apart.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "disk/cd_image.h"
#include "disk/container_support.h"
#include "disk/disk_image_support.h"

namespace talvor {
namespace {

using test::ImageFolder;

class CdImage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::have_tool("genisoimage")) GTEST_SKIP() << "genisoimage missing";
    bool ok = false;
    std::string output = folder.run(
        "mkdir -p tree/SUB/DEEP && printf a > tree/A.TXT && head -c 5000 /dev/zero > tree/SUB/B.BIN && "
        "printf c > tree/SUB/DEEP/C.TXT && genisoimage -quiet -o cd.iso tree",
        &ok);
    ASSERT_TRUE(ok) << output;
    iso = test::read_image_bytes(folder.at("cd.iso"));
    bin = test::mode1_sectors(iso);
    test::write_image_bytes(folder.at("cd.bin"), bin);
    iso_walk = test::walk_image(folder.at("cd.iso"));
    ASSERT_EQ(iso_walk.record.events.size(), 7u);
  }

  void sheet(const std::string& name, const std::string& text) {
    test::write_image_bytes(folder.at(name), std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }

  ImageFolder folder;
  std::vector<std::uint8_t> iso;
  std::vector<std::uint8_t> bin;
  test::ImageWalk iso_walk;
};

TEST_F(CdImage, TheBinAndItsCueSheetReadAsTheIsoImage) {
  sheet("cd.cue", "FILE \"cd.bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n");
  if (test::have_tool("cd-info")) {
    // libcdio reads the same sheet and BIN: the ISO's names are there.
    const std::string listing = folder.run("cd-info --no-header --no-device-info --cue-file cd.cue --iso9660");
    for (const char* name : {"a.txt", "b.bin", "c.txt"}) EXPECT_THAT(listing, ::testing::HasSubstr(name));
  }
  // Where the sheet is, and how it names things.
  const std::string sheets[][2] = {
      {"plain.cue", "FILE cd.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n"},
      {"sub/up.cue", "REM made by hand\nFILE \"../cd.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 1 00:00:00\n"},
      {"iso.cue", "file \"cd.iso\" binary\n  track 01 mode1/2048\n    index 01 00:00:00\n"},
  };
  folder.run("mkdir -p sub");
  for (const auto& [name, text] : sheets) sheet(name, text);
  for (const char* path : {"cd.bin", "cd.cue", "plain.cue", "sub/up.cue", "iso.cue"}) {
    SCOPED_TRACE(path);
    test::Decoded decoded = test::decode_file(folder.at(path));
    EXPECT_EQ(decoded.bytes, iso);
    EXPECT_FALSE(decoded.damaged);
    test::ImageWalk walk = test::walk_image(folder.at(path));
    EXPECT_EQ(walk.record.events, iso_walk.record.events);
    EXPECT_FALSE(walk.problems.damaged);
    EXPECT_FALSE(walk.problems.not_a_disk);
  }
}

// A track that INDEX 01 puts two seconds into the file (after a pregap kept in the BIN).
TEST_F(CdImage, IndexOneTellsWhereTheTrackBegins) {
  std::vector<std::uint8_t> gapped(150 * raw_sector_bytes, 0);
  gapped.insert(gapped.end(), bin.begin(), bin.end());
  test::write_image_bytes(folder.at("gapped.bin"), gapped);
  sheet("gapped.cue", "FILE \"gapped.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n");
  EXPECT_EQ(test::decode_file(folder.at("gapped.cue")).bytes, iso);
  EXPECT_EQ(test::walk_image(folder.at("gapped.cue")).record.events, iso_walk.record.events);
}

TEST_F(CdImage, SheetsAndSectorsThatGoWrong) {
  std::vector<std::uint8_t> cut(bin.begin(), bin.end() - 1000);
  test::write_image_bytes(folder.at("cut.bin"), cut);
  // The sector of the SUB folder loses its sync pattern: SUB's files are not read.
  std::vector<std::uint8_t> unsynced = bin;
  std::size_t sub = 0;
  for (const ListedEntry& entry : [&] {
         std::unique_ptr<DiskSource> source = open_disk(folder.at("cd.iso"));
         std::vector<ListedEntry> root;
         EXPECT_TRUE(source->open_folder(*source->start_folder(), root));
         return root;
       }()) {
    if (entry.found.name_text() == "SUB") sub = entry.folder.identity;
  }
  ASSERT_NE(sub, 0u);
  unsynced[sub * raw_sector_bytes + 5] = 0;
  test::write_image_bytes(folder.at("unsynced.bin"), unsynced);
  sheet("missing.cue", "FILE \"nothere.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
  sheet("audio.cue", "FILE \"cd.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");

  struct Case {
    const char* path;
    std::size_t events;  // of the walk
    bool damaged;
    bool not_a_disk;
    std::int64_t unreadable;
  };
  const Case cases[] = {
      {"cut.bin", 7, true, false, 0},        // the last sector is cut: whole sectors are read
      {"unsynced.bin", 3, true, false, 0},   // A.TXT, SUB entered and left
      {"missing.cue", 0, false, false, 1},   // the sheet's BIN cannot be opened
      {"audio.cue", 0, false, true, 0},      // no data track: no disk image
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    test::ImageWalk walk = test::walk_image(folder.at(c.path));
    EXPECT_EQ(walk.record.events.size(), c.events);
    EXPECT_EQ(walk.problems.damaged, c.damaged);
    EXPECT_EQ(walk.problems.not_a_disk, c.not_a_disk);
    EXPECT_EQ(walk.problems.unreadable_folders, c.unreadable);
  }
}

TEST(CueSheet, TheFirstModeOneTrackAndItsFile) {
  struct Case {
    const char* text;
    bool sheet;
    const char* file;  // nullptr: no data track
    bool raw;
    std::uint64_t offset;
  };
  const Case cases[] = {
      {"FILE \"a b.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n", true, "a b.bin", true, 0},
      {"FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 MODE1/2352\nINDEX 01 01:00:01\n", true, "a.bin", true,
       (60 * 75 + 1) * 2352},
      {"FILE a.iso BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:10\n", true, "a.iso", false, 10 * 2048},
      {"FILE a.wav WAVE\nTRACK 01 MODE1/2352\n", true, nullptr, true, 0},       // not a BINARY file
      {"FILE a.bin BINARY\nTRACK 01 MODE2/2352\n", true, nullptr, true, 0},     // no MODE1 track
      {"FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:61:00\n", true, "a.bin", true, 0},  // no such time
      {"TRACK 01 MODE1/2352\n", false, nullptr, true, 0},                       // no FILE line
      {"just some text\nwith lines\n", false, nullptr, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    bool sheet = false;
    std::optional<CueTrack> track = parse_cue(c.text, sheet);
    EXPECT_EQ(sheet, c.sheet);
    ASSERT_EQ(track.has_value(), c.file != nullptr);
    if (!track) continue;
    EXPECT_EQ(track->file, c.file);
    EXPECT_EQ(track->raw, c.raw);
    EXPECT_EQ(track->offset, c.offset);
  }
}

}  // namespace
}  // namespace talvor
