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

}  // namespace
}  // namespace talvor
