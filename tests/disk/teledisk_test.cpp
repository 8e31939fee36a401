// TeleDisk's advanced compression: the LZHUF coding checked on data that stress it, and a
// compressed TeleDisk file made from LibDsk's own (uncompressed) one, which LibDsk reads back
// as the raw image and so does the program.
#include <gtest/gtest.h>

#include <random>

#include "disk/container_support.h"
#include "disk/disk_image_support.h"
#include "disk/teledisk_image.h"

namespace talvor {
namespace {

TEST(Lzhuf, WhatIsCodedDecodesToTheSameBytes) {
  std::mt19937 random(7);
  std::vector<std::uint8_t> noise(50000);
  for (std::uint8_t& b : noise) b = static_cast<std::uint8_t>(random());
  std::vector<std::uint8_t> text;
  for (int i = 0; i < 3000; ++i) {
    for (char c : "the quick brown fox " + std::to_string(i % 97) + "\n") text.push_back(static_cast<std::uint8_t>(c));
  }
  struct Case {
    const char* what;
    std::vector<std::uint8_t> data;
  };
  const Case cases[] = {
      {"one byte", {0x41}},
      {"spaces: matches into the preset window are never coded", std::vector<std::uint8_t>(100, ' ')},
      {"a long run: matches that overlap their own output", std::vector<std::uint8_t>(300000, 0xF6)},
      {"noise: literals only, past the count that rebuilds the tree", noise},
      {"text: matches of every length and distance", text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::uint8_t> coded = test::lzhuf_encode(c.data);
    bool overflowed = true;
    std::vector<std::uint8_t> decoded = lzhuf_decode(coded, c.data.size() + 1000, overflowed);
    EXPECT_FALSE(overflowed);
    // The last byte's spare bits may decode as a few bytes more.
    ASSERT_GE(decoded.size(), c.data.size());
    decoded.resize(c.data.size());
    EXPECT_EQ(decoded, c.data);
    // No more than asked for.
    decoded = lzhuf_decode(coded, c.data.size() / 2, overflowed);
    EXPECT_EQ(decoded.size() <= c.data.size() / 2, true);
    EXPECT_EQ(overflowed, c.data.size() / 2 < c.data.size());
  }
}

TEST(TeleDisk, AdvancedCompressionReadsAsTheRawImage) {
  if (!test::have_tool("mkfs.fat") || !test::have_tool("dsktrans")) GTEST_SKIP() << "dosfstools or LibDsk missing";
  test::ImageFolder folder;
  bool ok = false;
  folder.run("mkfs.fat -C -F 12 disk.img 1440", &ok);
  ASSERT_TRUE(ok);
  test::fill_disk(folder, folder.at("disk.img"));
  folder.run("dsktrans -itype raw -otype tele disk.img normal.td0 >/dev/null 2>&1", &ok);
  ASSERT_TRUE(ok);
  std::vector<std::uint8_t> normal = test::read_image_bytes(folder.at("normal.td0"));
  ASSERT_EQ(normal[0], 'T');
  std::vector<std::uint8_t> advanced(normal.begin(), normal.begin() + 12);
  advanced[0] = 't';
  advanced[1] = 'd';
  const std::uint16_t crc = teledisk_crc(std::span(advanced).first(10));
  advanced[10] = static_cast<std::uint8_t>(crc);
  advanced[11] = static_cast<std::uint8_t>(crc >> 8);
  const std::vector<std::uint8_t> packed = test::lzhuf_encode(std::span(normal).subspan(12));
  advanced.insert(advanced.end(), packed.begin(), packed.end());
  ASSERT_LT(advanced.size(), normal.size());
  test::write_image_bytes(folder.at("advanced.td0"), advanced);

  folder.run("dsktrans -itype tele -otype raw advanced.td0 back.img >/dev/null 2>&1", &ok);
  ASSERT_TRUE(ok);
  const std::vector<std::uint8_t> raw = test::read_image_bytes(folder.at("disk.img"));
  ASSERT_EQ(test::read_image_bytes(folder.at("back.img")), raw) << "LibDsk reads the compressed file as the raw image";
  test::Decoded decoded = test::decode_file(folder.at("advanced.td0"));
  EXPECT_FALSE(decoded.damaged);
  EXPECT_EQ(decoded.bytes, raw);
  EXPECT_EQ(test::walk_image(folder.at("advanced.td0")).record.events, test::walk_image(folder.at("disk.img")).record.events);
}

// Where the sector header of (cylinder, head, number) starts in an uncompressed TeleDisk file.
std::size_t sector_header_at(const std::vector<std::uint8_t>& td0, int cylinder, int head, int number) {
  std::size_t at = 12;
  if ((td0[7] & 0x80) != 0) at += 10 + (td0[14] | td0[15] << 8);
  while (at < td0.size() && td0[at] != 0xFF) {
    const int count = td0[at];
    const bool here = td0[at + 1] == cylinder && (td0[at + 2] & 1) == head;
    at += 4;
    for (int i = 0; i < count; ++i) {
      if (here && td0[at + 2] == number) return at;
      const bool data = (td0[at + 4] & 0x30) == 0;
      at += 6;
      if (data) at += 2 + (td0[at] | td0[at + 1] << 8);
    }
  }
  ADD_FAILURE() << "no sector " << cylinder << "/" << head << "/" << number;
  return 0;
}

// A sector's own CRC is checked when the sector is read: a folder's sector that fails it is
// damage where the folder is read; one that nothing reads is not looked at. A sector recorded
// as read with a CRC error is damage from the start.
TEST(TeleDisk, SectorChecksAreMadeWhereSectorsAreRead) {
  if (!test::have_tool("mkfs.fat") || !test::have_tool("dsktrans")) GTEST_SKIP() << "dosfstools or LibDsk missing";
  test::ImageFolder folder;
  bool ok = false;
  folder.run("mkfs.fat -C -F 12 disk.img 1440 && dsktrans -itype raw -otype tele disk.img disk.td0 >/dev/null 2>&1", &ok);
  ASSERT_TRUE(ok);
  const std::vector<std::uint8_t> sound = test::read_image_bytes(folder.at("disk.td0"));
  struct Case {
    const char* what;
    int cylinder, head, number;  // the sector changed
    int byte;                    // of its header: 4 flags, 5 CRC
    std::uint8_t change;
    bool damaged;
    bool root_read;
  };
  // The root folder starts at sector 19 (cylinder 0, head 1, number 2); the last sector is 79/1/18.
  const Case cases[] = {
      {"the root folder's sector fails its CRC", 0, 1, 2, 5, 0x01, true, false},
      {"a sector nothing reads fails its CRC", 79, 1, 18, 5, 0x01, false, true},
      {"a sector nothing reads was read with a CRC error", 79, 1, 18, 4, 0x02, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> td0 = sound;
    td0[sector_header_at(td0, c.cylinder, c.head, c.number) + static_cast<std::size_t>(c.byte)] ^= c.change;
    test::write_image_bytes(folder.at("changed.td0"), td0);
    std::unique_ptr<DiskSource> source = open_disk(folder.at("changed.td0"));
    std::vector<ListedEntry> root;
    EXPECT_EQ(source->open_folder(*source->start_folder(), root), c.root_read);
    EXPECT_EQ(source->read_problems().damaged, c.damaged);
  }
}

}  // namespace
}  // namespace talvor
