// ISO 9660 images as they are found: files of 4 GiB or more in several extents, hidden records,
// data cut off by a short image, and volumes inside a partition; judged by xorriso and isoinfo
// where they read the same.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "disk/disk_image_support.h"

namespace talvor {
namespace {

using ::testing::ElementsAre;
using test::ImageFolder;

std::vector<std::uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24);
}

// A number both ways round, as directory records hold them.
void put_both(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    b[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    b[at + 7 - i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

// The records of the root folder (sector 16's root record gives where), rewritten by edit:
// edit sees each record and appends what takes its place.
void rewrite_root(std::vector<std::uint8_t>& image,
                  const std::function<void(const std::vector<std::uint8_t>&, std::vector<std::uint8_t>&)>& edit) {
  const std::size_t root = std::size_t{u32(image, 16 * 2048 + 156 + 2)} * 2048;
  std::vector<std::uint8_t> records;
  for (std::size_t at = root; at < root + 2048 && image[at] != 0; at += image[at]) {
    edit(std::vector<std::uint8_t>(image.begin() + static_cast<long>(at), image.begin() + static_cast<long>(at + image[at])), records);
  }
  ASSERT_LE(records.size(), 2048u);
  std::fill(image.begin() + static_cast<long>(root), image.begin() + static_cast<long>(root + 2048), 0);
  std::copy(records.begin(), records.end(), image.begin() + static_cast<long>(root));
}

std::string identifier(const std::vector<std::uint8_t>& record) {
  return std::string(reinterpret_cast<const char*>(record.data() + 33), record[32]);
}

// The files of the root as xorriso lists them (a second reader, which joins the records of a
// multi-extent file; isoinfo shows only the last one), by their Rock Ridge names: "/NAME SIZE".
std::vector<std::string> xorriso_root_files(const ImageFolder& folder, const std::string& image) {
  std::istringstream listing(folder.run("xorriso -abort_on NEVER -indev '" + image + "' -lsl / 2>/dev/null"));
  const std::regex entry(R"(^-\S+ +\d+ +\S+ +\S+ +(\d+) .* '(.*)'$)");
  std::vector<std::string> shown;
  std::smatch m;
  for (std::string line; std::getline(listing, line);) {
    if (std::regex_match(line, m, entry)) shown.push_back("/" + std::string(m[2]) + " " + std::string(m[1]));
  }
  return shown;
}

class IsoFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::have_tool("genisoimage") || !test::have_tool("isoinfo") || !test::have_tool("xorriso")) {
      GTEST_SKIP() << "genisoimage or xorriso missing";
    }
    bool ok = false;
    std::string output = folder.run(
        "mkdir -p src/sub && printf 12345 > src/huge.bin && printf x > src/after.txt && printf s > src/secret.txt && "
        "printf y > src/sub/inner.txt && genisoimage -quiet -iso-level 3 -R -J -hidden secret.txt -o cd.iso src",
        &ok);
    ASSERT_TRUE(ok) << output;
    sound = read_bytes(folder.at("cd.iso"));
  }
  ImageFolder folder;
  std::vector<std::uint8_t> sound;
};

// HUGE.BIN made a file of 4.5 GiB in two extents, 4 GiB - 2 KiB and 512 MiB, the image grown
// (sparse) to hold them.
TEST_F(IsoFaults, AFileInSeveralExtentsIsOneFileOfTheirWholeSize) {
  constexpr std::uint32_t first_part = 0xFFFFF800;
  constexpr std::uint32_t second_part = 0x20000000;
  std::uint32_t data = 0;
  struct Case {
    const char* what;
    bool second_record;   // the record of the second extent is there
    bool image_grown;     // the image holds both extents
    bool damaged;
    std::uint64_t size;   // HUGE.BIN's
  };
  const Case cases[] = {
      {"whole", true, true, false, std::uint64_t{first_part} + second_part},
      {"the second record missing", false, true, true, first_part},
      {"the image ends before the data", true, false, true, std::uint64_t{first_part} + second_part},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> image = sound;
    rewrite_root(image, [&](const std::vector<std::uint8_t>& record, std::vector<std::uint8_t>& out) {
      if (identifier(record) != "HUGE.BIN;1") {
        out.insert(out.end(), record.begin(), record.end());
        return;
      }
      data = u32(record, 2);
      std::vector<std::uint8_t> first = record;
      first[25] |= 0x80;  // more records follow
      put_both(first, 10, first_part);
      out.insert(out.end(), first.begin(), first.end());
      if (!c.second_record) return;
      std::vector<std::uint8_t> second = record;
      put_both(second, 2, data + first_part / 2048);
      put_both(second, 10, second_part);
      out.insert(out.end(), second.begin(), second.end());
    });
    write_bytes(folder.at("huge.iso"), image);
    if (c.image_grown) {
      std::filesystem::resize_file(folder.at("huge.iso"), (std::uint64_t{data} + first_part / 2048) * 2048 + second_part);
    }

    test::ImageWalk walk = test::walk_image(folder.at("huge.iso"));
    EXPECT_THAT(walk.record.events, ElementsAre("AFTER.TXT 1", "HUGE.BIN " + std::to_string(c.size), "+SUB", "INNER.TXT 1", "-"));
    EXPECT_EQ(walk.problems.damaged, c.damaged);
    std::vector<std::string> named;
    for (const test::NamedEntry& e : test::named_walk(folder.at("huge.iso"))) named.push_back(e.path + " " + std::to_string(e.size));
    EXPECT_THAT(named, ::testing::Contains("/huge.bin " + std::to_string(c.size)));
    if (c.second_record) {
      EXPECT_THAT(xorriso_root_files(folder, folder.at("huge.iso")), ::testing::Contains("/huge.bin " + std::to_string(c.size)));
    }
    test::ImageScan scan = test::scan_image(folder.at("huge.iso"));
    EXPECT_THAT(scan.files, ::testing::Contains(::testing::Field(&test::Catalogued::size_k,
                                                                 static_cast<long long>((c.size + 1023) / 1024))));
    EXPECT_EQ(scan.count, 3);
  }
}

// secret.txt carries the existence flag (genisoimage -hidden): left out, as a hidden FAT file.
TEST_F(IsoFaults, HiddenRecordsAreLeftOut) {
  std::string listing = folder.run("isoinfo -l -i cd.iso");
  ASSERT_THAT(listing, ::testing::HasSubstr(" 01]  SECRET.TXT;1"));
  EXPECT_THAT(test::walk_image(folder.at("cd.iso")).record.events,
              ElementsAre("AFTER.TXT 1", "HUGE.BIN 5", "+SUB", "INNER.TXT 1", "-"));
}

// The image cut where the last file's data begin: its record is sound, its data are not.
TEST_F(IsoFaults, DataCutOffByAShortImageAreDamage) {
  std::size_t last_data = 0;
  rewrite_root(sound, [&](const std::vector<std::uint8_t>& record, std::vector<std::uint8_t>& out) {
    if ((record[25] & 2) == 0) last_data = std::max<std::size_t>(last_data, u32(record, 2));
    out.insert(out.end(), record.begin(), record.end());
  });
  std::vector<std::uint8_t> image = sound;
  image.resize(last_data * 2048);
  write_bytes(folder.at("short.iso"), image);
  test::ImageWalk walk = test::walk_image(folder.at("short.iso"));
  EXPECT_TRUE(walk.problems.damaged);
  EXPECT_EQ(walk.record.files.size(), 3u);
  EXPECT_FALSE(test::walk_image(folder.at("cd.iso")).problems.damaged);
}

// A CD image in a partition: behind an MBR at sector 64 (sfdisk, type 0x17), and a hybrid image
// whose partition 1 begins at sector 0, on the volume itself.
TEST_F(IsoFaults, AVolumeInAPartitionIsRead) {
  if (!test::have_tool("sfdisk")) GTEST_SKIP() << "sfdisk missing";
  bool ok = false;
  std::string output = folder.run(
      "truncate -s 2M disk.img && printf 'start=64, size=3000, type=17\\n' | sfdisk -q disk.img && "
      "dd if=cd.iso of=disk.img bs=512 seek=64 conv=notrunc status=none",
      &ok);
  ASSERT_TRUE(ok) << output;
  std::vector<std::uint8_t> hybrid = sound;
  hybrid[446] = 0x80;
  hybrid[446 + 4] = 0x17;
  std::fill(hybrid.begin() + 446 + 8, hybrid.begin() + 446 + 12, 0);  // from sector 0
  hybrid[446 + 12] = static_cast<std::uint8_t>(hybrid.size() / 512);
  hybrid[446 + 13] = static_cast<std::uint8_t>(hybrid.size() / 512 >> 8);
  hybrid[510] = 0x55;
  hybrid[511] = 0xAA;
  write_bytes(folder.at("hybrid.iso"), hybrid);

  const std::vector<std::string> expected = test::walk_image(folder.at("cd.iso")).record.events;
  ASSERT_EQ(expected.size(), 5u);
  for (const char* path : {"disk.img", "disk.img@1", "hybrid.iso", "hybrid.iso@1"}) {
    test::ImageWalk walk = test::walk_image(folder.at(path));
    EXPECT_EQ(walk.record.events, expected) << path;
    EXPECT_FALSE(walk.problems.damaged) << path;
    EXPECT_FALSE(walk.problems.not_a_disk) << path;
  }
  EXPECT_TRUE(test::walk_image(folder.at("disk.img@2")).problems.not_a_disk);
  // The names come from the volume in the partition too.
  std::vector<std::string> paths;
  for (const test::NamedEntry& e : test::named_walk(folder.at("disk.img@1"))) paths.push_back(e.path);
  EXPECT_THAT(paths, ElementsAre("/after.txt", "/huge.bin", "/sub/", "/sub/inner.txt"));
}

}  // namespace
}  // namespace talvor
