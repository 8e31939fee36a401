// A dynamic VHD made by qemu-img of a FAT16 volume whose middle is empty, so that qemu-img
// leaves blocks unallocated: they read as zeros and the disk reads as the raw image. A sector
// whose bitmap bit is clear reads as zeros too, whatever its block holds.
#include <gtest/gtest.h>

#include "disk/container_support.h"
#include "disk/disk_image_support.h"

namespace talvor {
namespace {

std::uint64_t be(const std::vector<std::uint8_t>& bytes, std::size_t at, int count) {
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

TEST(VhdImage, UnallocatedBlocksAndClearBitsReadAsZeros) {
  if (!test::have_tool("mkfs.fat") || !test::have_tool("qemu-img")) GTEST_SKIP() << "dosfstools or qemu-img missing";
  test::ImageFolder folder;
  bool ok = false;
  folder.run("mkfs.fat -C -F 16 disk.img 16384", &ok);
  ASSERT_TRUE(ok);
  test::fill_disk(folder, folder.at("disk.img"));
  std::string output = folder.run("qemu-img convert -f raw -O vpc disk.img dynamic.vhd", &ok);
  ASSERT_TRUE(ok) << output;
  const std::vector<std::uint8_t> raw = test::read_image_bytes(folder.at("disk.img"));
  std::vector<std::uint8_t> vhd = test::read_image_bytes(folder.at("dynamic.vhd"));

  // The file as the format describes it: a block allocation table with unallocated entries.
  const std::size_t header = be(vhd, vhd.size() - 512 + 16, 8);
  const std::size_t table = be(vhd, header + 16, 8);
  const std::size_t entries = be(vhd, header + 28, 4);
  const std::size_t block_bytes = be(vhd, header + 32, 4);
  std::size_t unallocated = 0;
  for (std::size_t i = 0; i < entries; ++i) unallocated += be(vhd, table + 4 * i, 4) == 0xFFFFFFFF;
  ASSERT_GT(unallocated, 0u) << "qemu-img left an empty block unallocated";

  test::Decoded decoded = test::decode_file(folder.at("dynamic.vhd"));
  EXPECT_FALSE(decoded.damaged);
  ASSERT_GE(decoded.bytes.size(), raw.size());
  EXPECT_TRUE(std::equal(raw.begin(), raw.end(), decoded.bytes.begin()));
  EXPECT_EQ(test::walk_image(folder.at("dynamic.vhd")).record.events, test::walk_image(folder.at("disk.img")).record.events);

  // The root folder's first sector, in the first block: its bit cleared, it reads as zeros,
  // an empty root, and that is no damage.
  const std::size_t root_sector = (raw[14] | raw[15] << 8) + raw[16] * (raw[22] | raw[23] << 8);
  ASSERT_LT(root_sector * 512, block_bytes);
  const std::size_t bitmap = be(vhd, table, 4) * 512;
  vhd[bitmap + root_sector / 8] &= static_cast<std::uint8_t>(~(0x80 >> root_sector % 8));
  test::write_image_bytes(folder.at("cleared.vhd"), vhd);
  decoded = test::decode_file(folder.at("cleared.vhd"));
  ASSERT_GE(decoded.bytes.size(), (root_sector + 2) * 512);
  EXPECT_TRUE(std::all_of(decoded.bytes.begin() + static_cast<long>(root_sector * 512),
                          decoded.bytes.begin() + static_cast<long>(root_sector * 512 + 512), [](std::uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::equal(raw.begin() + static_cast<long>(root_sector * 512 + 512), raw.begin() + static_cast<long>(root_sector * 512 + 1024),
                         decoded.bytes.begin() + static_cast<long>(root_sector * 512 + 512)))
      << "the next sector, whose bit is set, as it was";
  test::ImageWalk walk = test::walk_image(folder.at("cleared.vhd"));
  EXPECT_TRUE(walk.record.events.empty());
  EXPECT_FALSE(walk.problems.damaged);
}

}  // namespace
}  // namespace talvor
