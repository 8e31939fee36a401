// Damaged and foreign images: each row breaks one thing in a sound floppy image and states
// what the scan must still catalogue and which problem it reports. None may crash or hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "disk/disk_image_support.h"

namespace talvor {
namespace {

using test::ImageFolder;

// A 1.44 MB floppy image in memory, with the places the rows patch.
struct Floppy {
  std::vector<std::uint8_t> bytes;

  std::uint32_t u16(std::size_t at) const { return bytes[at] | bytes[at + 1] << 8; }
  void put16(std::size_t at, std::uint32_t value) {
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
  }
  void put32(std::size_t at, std::uint32_t value) {
    put16(at, value & 0xFFFF);
    put16(at + 2, value >> 16);
  }
  std::size_t fat() const { return u16(14) * u16(11); }
  std::size_t root() const { return fat() + bytes[16] * u16(22) * u16(11); }
  std::size_t data() const { return root() + u16(17) * 32; }
  // The directory entry with the 11-byte name among the 32-byte entries at folder.
  std::size_t entry(std::size_t folder, std::string_view name11) const {
    for (std::size_t at = folder; at + 32 <= bytes.size(); at += 32) {
      if (std::equal(name11.begin(), name11.end(), bytes.begin() + static_cast<long>(at))) return at;
    }
    ADD_FAILURE() << "no entry " << name11;
    return 0;
  }
  std::uint32_t cluster(std::size_t entry_at) const { return u16(entry_at + 26); }
  std::size_t cluster_at(std::uint32_t cluster) const { return data() + (cluster - 2) * 512; }
  // Sets the FAT12 entry of cluster in the first FAT.
  void set_next(std::uint32_t cluster, std::uint32_t next) {
    std::size_t at = fat() + cluster + cluster / 2;
    std::uint32_t pair = u16(at);
    pair = cluster % 2 == 1 ? (pair & 0x000F) | next << 4 : (pair & 0xF000) | next;
    put16(at, pair);
  }
  std::size_t sub() const { return entry(root(), "SUB        "); }
};

TEST(FatDamage, EachBreakEndsOnlyWhatItBreaks) {
  if (!test::have_tool("mkfs.fat") || !test::have_tool("mcopy")) GTEST_SKIP() << "dosfstools or mtools missing";
  ImageFolder folder;
  bool ok = false;
  // SUB holds "." and ".." and 14 files: one cluster, full, so its chain is followed to the end.
  std::string output = folder.run(
      "mkfs.fat -C -F 12 disk.img 1440 >/dev/null && mmd -i disk.img ::SUB ::NEXT && "
      "for i in $(seq 1 14); do printf x > F$i.TXT; done && mcopy -i disk.img F*.TXT ::SUB && "
      "mcopy -i disk.img F1.TXT ::NEXT/N.TXT && mcopy -i disk.img F1.TXT ::ROOT.TXT",
      &ok);
  ASSERT_TRUE(ok) << output;
  Floppy sound;
  {
    std::ifstream in(folder.at("disk.img"), std::ios::binary);
    sound.bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_EQ(sound.bytes.size(), 1474560u);

  struct Case {
    const char* what;
    std::function<void(Floppy&)> patch;
    long long files;
    bool damaged;
    bool not_a_disk;
  };
  const Case cases[] = {
      {"sound", [](Floppy&) {}, 16, false, false},
      {"folder chain loops", [](Floppy& f) { f.set_next(f.cluster(f.sub()), f.cluster(f.sub())); }, 16, true, false},
      {"chain to a free cluster", [](Floppy& f) { f.set_next(f.cluster(f.sub()), 0); }, 16, true, false},
      {"chain to a reserved cluster", [](Floppy& f) { f.set_next(f.cluster(f.sub()), 1); }, 16, true, false},
      {"chain to a bad cluster", [](Floppy& f) { f.set_next(f.cluster(f.sub()), 0xFF7); }, 16, true, false},
      {"chain leaves the volume", [](Floppy& f) { f.set_next(f.cluster(f.sub()), 0xFF0); }, 16, true, false},
      {"folder starts outside the volume", [](Floppy& f) { f.put16(f.sub() + 26, 4000); }, 2, true, false},
      {"folder starts at the root", [](Floppy& f) { f.put16(f.sub() + 26, 0); }, 2, true, false},
      {"two folders share one cluster",
       [](Floppy& f) { f.put16(f.entry(f.root(), "NEXT       ") + 26, f.cluster(f.sub())); }, 15, true, false},
      {"a folder holds itself",
       [](Floppy& f) {
         std::size_t file = f.entry(f.cluster_at(f.cluster(f.sub())), "F1      TXT");
         f.bytes[file + 11] = 0x10;
         f.put16(file + 26, f.cluster(f.sub()));
       },
       15, true, false},
      {"truncated before the data", [](Floppy& f) { f.bytes.resize(f.data()); }, 1, true, false},
      // Cut after the last cluster in use: every file is whole, but the disk is not.
      {"truncated after its files", [](Floppy& f) { f.bytes.resize(f.cluster_at(40)); }, 16, true, false},
      {"the volume outgrows the image", [](Floppy& f) { f.put16(19, 3000); }, 16, true, false},
      // A file larger than the whole volume is no file of it: left out.
      {"a file larger than the volume", [](Floppy& f) { f.put32(f.entry(f.root(), "ROOT    TXT") + 28, 0x44000400); },
       15, true, false},
      // A file whose data are not whole is listed: its entry is sound.
      {"a file's chain leaves the volume",
       [](Floppy& f) { f.put16(f.entry(f.cluster_at(f.cluster(f.sub())), "F1      TXT") + 26, 4000); }, 16, true, false},
      {"a file's chain ends before its size",
       [](Floppy& f) { f.put32(f.entry(f.root(), "ROOT    TXT") + 28, 2000); }, 16, true, false},
      {"a file's chain meets a free cluster",
       [](Floppy& f) {
         std::size_t root_txt = f.entry(f.root(), "ROOT    TXT");
         f.put32(root_txt + 28, 1000);
         f.set_next(f.cluster(root_txt), 0);
       },
       16, true, false},
      {"two files share a cluster",
       [](Floppy& f) {
         std::size_t n = f.entry(f.cluster_at(f.cluster(f.entry(f.root(), "NEXT       "))), "N       TXT");
         f.put16(n + 26, f.cluster(f.entry(f.root(), "ROOT    TXT")));
       },
       16, true, false},
      {"a file of no data without a cluster", [](Floppy& f) {
         std::size_t root_txt = f.entry(f.root(), "ROOT    TXT");
         f.put32(root_txt + 28, 0);
         f.put16(root_txt + 26, 0);
       }, 16, false, false},
      {"truncated inside the root", [](Floppy& f) { f.bytes.resize(f.root() + 100); }, 0, true, false},
      {"deleted and 0x05 names",
       [](Floppy& f) {
         f.bytes[f.entry(f.root(), "NEXT       ")] = 0xE5;
         f.bytes[f.entry(f.root(), "ROOT    TXT")] = 0x05;
       },
       15, false, false},
      {"sector size 3", [](Floppy& f) { f.put16(11, 3); }, 0, false, true},
      {"no FAT", [](Floppy& f) { f.bytes[16] = 0; }, 0, false, true},
      {"FAT too small for the clusters", [](Floppy& f) { f.put16(22, 1); }, 0, false, true},
      {"three sectors per cluster", [](Floppy& f) { f.bytes[13] = 3; }, 0, false, true},
      {"text", [](Floppy& f) { f.bytes.assign(2000, 'x'); }, 0, false, true},
      {"empty file", [](Floppy& f) { f.bytes.clear(); }, 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Floppy broken = sound;
    c.patch(broken);
    {
      std::ofstream out(folder.at("broken.img"), std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(broken.bytes.data()), static_cast<std::streamsize>(broken.bytes.size()));
    }
    test::ImageScan scan = test::scan_image(folder.at("broken.img"));
    EXPECT_EQ(scan.count, c.files);
    EXPECT_EQ(scan.problems.damaged, c.damaged);
    EXPECT_EQ(scan.problems.not_a_disk, c.not_a_disk);
    // The walk by handle finds the same, and says the same.
    test::ImageWalk walk = test::walk_image(folder.at("broken.img"));
    EXPECT_EQ(walk.record.files, scan.files);
    EXPECT_EQ(walk.problems.damaged, c.damaged);
    EXPECT_EQ(walk.problems.not_a_disk, c.not_a_disk);
    if (std::string(c.what) == "deleted and 0x05 names") {
      // A first byte stored as 0x05 stands for 0xE5, kept as the name's byte.
      EXPECT_EQ(scan.files.back().name, "\xE5OOT.TXT");
    }
  }
}

}  // namespace
}  // namespace talvor
