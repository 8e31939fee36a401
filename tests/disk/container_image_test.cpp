// Disk images in containers made by independent tools from one raw FAT12 floppy (dsktrans of
// LibDsk for ImageDisk, TeleDisk and CopyQM; qemu-img for VHD; zip and gzip), each decoded to
// the raw image's bytes and catalogued exactly as the raw image; each broken in the ways a
// container breaks (cut off, a checksum that does not match), which gives the damaged-image
// line and the rest of the disk; and files that are no disk image.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "disk/container_support.h"
#include "disk/disk_image_support.h"

namespace talvor {
namespace {

using test::Decoded;
using test::ImageFolder;

std::uint32_t be32_at(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at] << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3]);
}

class ContainerImage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::have_tool("mkfs.fat") || !test::have_tool("mdir")) GTEST_SKIP() << "dosfstools or mtools missing";
    bool ok = false;
    folder.run("mkfs.fat -C -F 12 disk.img 1440", &ok);
    ASSERT_TRUE(ok);
    test::fill_disk(folder, folder.at("disk.img"));
    raw = test::read_image_bytes(folder.at("disk.img"));
    raw_walk = test::walk_image(folder.at("disk.img"));
    raw_scan = test::scan_image(folder.at("disk.img"));
    ASSERT_EQ(raw_scan.files.size(), 9u);
  }

  // Makes a container with a tool's command; false (the case left out) when the tool is missing.
  bool make(const std::string& tool, const std::string& command) {
    if (!test::have_tool(tool)) return false;
    bool ok = false;
    std::string output = folder.run(command, &ok);
    EXPECT_TRUE(ok) << command << "\n" << output;
    return ok;
  }

  // Whether path is catalogued as the raw image: the same walk and the same scan.
  void expect_catalogued_as_raw(const std::string& path, bool damaged) {
    test::ImageWalk walk = test::walk_image(path);
    EXPECT_EQ(walk.record.events, raw_walk.record.events);
    EXPECT_EQ(walk.problems.damaged, damaged);
    EXPECT_FALSE(walk.problems.not_a_disk);
    test::ImageScan scan = test::scan_image(path);
    EXPECT_EQ(scan.files, raw_scan.files);
    EXPECT_EQ(scan.problems.damaged, damaged);
    EXPECT_FALSE(scan.problems.not_a_disk);
  }

  ImageFolder folder;
  std::vector<std::uint8_t> raw;
  test::ImageWalk raw_walk;
  test::ImageScan raw_scan;
};

struct Made {
  const char* what;
  const char* tool;
  const char* command;
  const char* file;
};

// dsktrans prints its progress; only its status counts.
const Made made_by_tools[] = {
    {"ImageDisk", "dsktrans", "dsktrans -itype raw -otype imd disk.img c.imd >/dev/null 2>&1", "c.imd"},
    {"TeleDisk", "dsktrans", "dsktrans -itype raw -otype tele disk.img c.td0 >/dev/null 2>&1", "c.td0"},
    {"CopyQM", "dsktrans", "dsktrans -itype raw -otype copyqm disk.img c.cqm >/dev/null 2>&1", "c.cqm"},
    {"VHD fixed", "qemu-img", "qemu-img convert -f raw -O vpc -o subformat=fixed disk.img fixed.vhd", "fixed.vhd"},
    {"VHD dynamic", "qemu-img", "qemu-img convert -f raw -O vpc disk.img dynamic.vhd", "dynamic.vhd"},
    {"zip", "zip", "zip -q c.zip disk.img", "c.zip"},
    {"zip written to a pipe (sizes after the data)", "zip", "zip -q - disk.img > piped.zip", "piped.zip"},
    {"gzip", "gzip", "gzip -c disk.img > c.gz", "c.gz"},
    {"ImageDisk in a zip", "dsktrans", "dsktrans -itype raw -otype imd disk.img in.imd >/dev/null 2>&1 && zip -q in.zip in.imd",
     "in.zip"},
};

TEST_F(ContainerImage, EachContainerMadeByAToolReadsAsTheRawImage) {
  for (const Made& m : made_by_tools) {
    SCOPED_TRACE(m.what);
    if (!make(m.tool, m.command)) continue;
    const Decoded decoded = test::decode_file(folder.at(m.file));
    ASSERT_TRUE(decoded.open);
    EXPECT_FALSE(decoded.damaged);
    // qemu-img pads a VHD to its CHS size with zeros.
    ASSERT_GE(decoded.bytes.size(), raw.size());
    EXPECT_TRUE(std::equal(raw.begin(), raw.end(), decoded.bytes.begin())) << "the raw image's bytes";
    EXPECT_TRUE(std::all_of(decoded.bytes.begin() + static_cast<long>(raw.size()), decoded.bytes.end(),
                            [](std::uint8_t b) { return b == 0; }));
    expect_catalogued_as_raw(folder.at(m.file), /*damaged=*/false);
  }
}

// An interleave of 1:3, as converters commonly store it: sectors are placed by their numbers.
// LibDsk reading the same file back to the raw image shows the file is what it claims.
TEST_F(ContainerImage, AnImageDiskFileWithInterleaveIsReadBySectorNumber) {
  test::write_image_bytes(folder.at("interleaved.imd"), test::make_imd(raw, 18, 2, /*interleave=*/3));
  if (test::have_tool("dsktrans")) {
    bool ok = false;
    folder.run("dsktrans -itype imd -otype raw interleaved.imd back.img >/dev/null 2>&1", &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(test::read_image_bytes(folder.at("back.img")), raw) << "LibDsk reads the test's file as the raw image";
  }
  EXPECT_EQ(test::decode_file(folder.at("interleaved.imd")).bytes, raw);
  expect_catalogued_as_raw(folder.at("interleaved.imd"), /*damaged=*/false);
}

// A track may give each sector's size in a table; a size that is no 128 << n (0 bytes, 300
// bytes) is no part of the image, also where its data ends the file.
TEST_F(ContainerImage, ImageDiskSizeTableSectorsOfNoSectorSizeAreLeftOut) {
  struct Case {
    const char* what;
    std::uint16_t size;
  };
  const Case cases[] = {{"a sector of 0 bytes", 0}, {"a sector of 300 bytes", 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> bytes = test::make_imd(raw, 18, 2, /*interleave=*/1);
    // Mode, cylinder 80, head 0, one sector numbered 1, sizes from a table; then its data.
    const std::uint8_t track[] = {0, 80, 0, 1, 0xFF, 1, static_cast<std::uint8_t>(c.size & 0xFF),
                                  static_cast<std::uint8_t>(c.size >> 8), test::imd_data};
    bytes.insert(bytes.end(), std::begin(track), std::end(track));
    bytes.insert(bytes.end(), c.size, 0xE5);
    test::write_image_bytes(folder.at("table.imd"), bytes);
    EXPECT_EQ(test::decode_file(folder.at("table.imd")).bytes, raw);
    expect_catalogued_as_raw(folder.at("table.imd"), /*damaged=*/false);
  }
}

// The records a sector may have: filled and deleted sectors hold data; a sector without data
// or with a data error cannot be read, which is damage, and only what lies behind it is lost.
TEST_F(ContainerImage, ImageDiskSectorRecordsDecideWhatCanBeRead) {
  // Where the GAMES folder starts: cylinder, head, sector number.
  const std::size_t reserved = raw[14] | raw[15] << 8;
  const std::size_t root = reserved + raw[16] * (raw[22] | raw[23] << 8);
  const std::size_t data = root + (raw[17] | raw[18] << 8) * 32 / 512;
  std::size_t games = 0;
  for (std::size_t at = root * 512; at < data * 512; at += 32) {
    if (std::equal(raw.begin() + static_cast<long>(at), raw.begin() + static_cast<long>(at) + 11, "GAMES      ")) {
      games = data + (raw[at + 26] | raw[at + 27] << 8) - 2;
    }
  }
  ASSERT_NE(games, 0u);
  const int games_cylinder = static_cast<int>(games / 36);
  const int games_head = static_cast<int>(games / 18 % 2);
  const int games_number = static_cast<int>(games % 18 + 1);
  auto at_games = [=](int record) {
    return [=](int c, int h, int n) { return c == games_cylinder && h == games_head && n == games_number ? record : test::imd_data; };
  };
  const std::vector<std::string> without_games = {"INSIDE.TXT", "EMPTY.DAT", "ONE.TXT", "RO.TXT", "LAST.BIN"};
  std::vector<std::string> all;
  for (const test::Catalogued& file : raw_scan.files) all.push_back(file.name);

  struct Case {
    const char* what;
    std::function<int(int, int, int)> record_of;
    bool damaged;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {"every sector recorded with a deleted-data mark", [](int, int, int) { return test::imd_deleted; }, false, all},
      {"every sector recorded with data, none filled", [](int, int, int) { return test::imd_data; }, false, all},
      {"a folder's sector without data", at_games(test::imd_missing), true, without_games},
      {"a folder's sector with a data error", at_games(test::imd_bad), true, without_games},
      {"the last sector, never read, without data",
       [](int c, int h, int n) { return c == 79 && h == 1 && n == 18 ? test::imd_missing : test::imd_data; }, true, all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::write_image_bytes(folder.at("records.imd"), test::make_imd(raw, 18, 2, 1, c.record_of));
    test::ImageScan scan = test::scan_image(folder.at("records.imd"));
    std::vector<std::string> names;
    for (const test::Catalogued& file : scan.files) names.push_back(file.name);
    EXPECT_EQ(names, c.files);
    EXPECT_EQ(scan.problems.damaged, c.damaged);
    EXPECT_FALSE(scan.problems.not_a_disk);
  }
}

// Each kind cut off, or with a checksum that no longer matches: the damaged-image line, and
// the whole disk still catalogued (the cuts leave the folders, which lie near the start).
TEST_F(ContainerImage, CutOffAndBrokenChecksumsAreDamageAndTheRestIsRead) {
  using Patch = std::function<void(std::vector<std::uint8_t>&)>;
  auto cut = [](double part) { return Patch([part](auto& b) { b.resize(static_cast<std::size_t>(b.size() * part)); }); };
  auto flip = [](std::function<std::size_t(const std::vector<std::uint8_t>&)> where) {
    return Patch([where](auto& b) { b[where(b)] ^= 0x01; });
  };
  auto at = [](std::size_t offset) { return [offset](const std::vector<std::uint8_t>&) { return offset; }; };
  auto from_end = [](std::size_t back) { return [back](const std::vector<std::uint8_t>& b) { return b.size() - back; }; };
  // The dynamic header's checksum, at its data offset (footer field 16) + 36.
  auto dynamic_header = [](const std::vector<std::uint8_t>& b) { return std::size_t{be32_at(b, 20)} + 36; };
  // The CRC-32 of a zip's member in the central directory: its offset (end record, +16) + 16.
  auto central_crc = [](const std::vector<std::uint8_t>& b) {
    const std::size_t end = b.size() - 22;
    return std::size_t{b[end + 16] | b[end + 17] << 8 | b[end + 18] << 16 | static_cast<std::size_t>(b[end + 19]) << 24} + 16;
  };
  struct Case {
    const char* what;
    const char* made;  // which of made_by_tools
    Patch patch;
  };
  const Case cases[] = {
      {"ImageDisk cut off", "ImageDisk", cut(0.7)},
      {"TeleDisk cut off", "TeleDisk", cut(0.7)},
      {"TeleDisk header CRC", "TeleDisk", flip(at(10))},
      {"CopyQM cut off", "CopyQM", cut(0.7)},
      {"CopyQM header checksum", "CopyQM", flip(at(0x84))},
      {"CopyQM data CRC", "CopyQM", flip(at(0x5C))},
      {"VHD dynamic cut off: the copy of the footer at the start", "VHD dynamic", cut(0.6)},
      {"VHD dynamic footer checksum", "VHD dynamic", flip(from_end(512 - 64))},
      {"VHD dynamic header checksum", "VHD dynamic", flip(dynamic_header)},
      {"VHD fixed footer checksum", "VHD fixed", flip(from_end(512 - 64))},
      {"zip cut off", "zip", cut(0.7)},
      {"zip member CRC", "zip", flip(central_crc)},
      {"gzip cut off", "gzip", cut(0.7)},
      {"gzip CRC", "gzip", flip(from_end(8))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Made* m = std::find_if(std::begin(made_by_tools), std::end(made_by_tools),
                                 [&](const Made& made) { return std::string(made.what) == c.made; });
    if (!make(m->tool, m->command)) continue;
    std::vector<std::uint8_t> bytes = test::read_image_bytes(folder.at(m->file));
    c.patch(bytes);
    test::write_image_bytes(folder.at("broken"), bytes);
    expect_catalogued_as_raw(folder.at("broken"), /*damaged=*/true);
  }
}

TEST_F(ContainerImage, FilesThatHoldNoDiskImageAreNotADisk) {
  struct Case {
    const char* what;
    const char* command;
  };
  const Case cases[] = {
      {"a text file", "printf 'hello\\n' > x"},
      {"a zip of two images", "cp disk.img other.img && zip -q x disk.img other.img"},
      {"a zip of a text file", "printf 'hello\\n' > t.txt && zip -q x t.txt"},
      {"an empty zip", "printf 'PK\\005\\006\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0' > x"},
      {"a gzip of a text file", "printf 'hello\\n' | gzip > x"},
      {"a zip of a zip of the image", "zip -q inner.zip disk.img && zip -q x inner.zip"},
      {"\"IMD\" without a space", "printf 'IMDX 1.18\\032' > x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool ok = false;
    std::string output = folder.run(std::string("rm -f x x.zip && ") + c.command + " && { [ -f x ] || mv x.zip x; }", &ok);
    ASSERT_TRUE(ok) << output;
    test::ImageScan scan = test::scan_image(folder.at("x"));
    EXPECT_TRUE(scan.files.empty());
    EXPECT_TRUE(scan.problems.not_a_disk);
    EXPECT_FALSE(scan.problems.damaged);
  }
}

}  // namespace
}  // namespace talvor
