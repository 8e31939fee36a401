// The index file's reader attaching a large companion while it reads, every so many entries,
// compared with the companion read in one go after it: blank lines at the end and in the
// middle, a key filter, a malformed file, damage late in the companion; and what failed reads
// leave behind in a store read into again and again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "files/textfile.h"
#include "indexfile/companion_load.h"
#include "indexfile/index_loader.h"
#include "indexfile/index_save.h"
#include "indexfile/index_test_support.h"
#include "store/index_store.h"
#include "support/store_builders.h"

namespace talvor {
namespace {

namespace fs = std::filesystem;

class Problems final : public LoadSink {
 public:
  void companion_damaged(const std::string& line) override { lines.push_back(line); }
  std::vector<std::string> lines;
};

// value in decimal, zeros in front up to width digits.
std::string padded(int value, std::size_t width) {
  const std::string digits = std::to_string(value);
  return std::string(width - std::min(width, digits.size()), '0') + digits;
}

// A catalogue of disks x files, every file with a place.
void fill(IndexStore& store, int disks, int files) {
  std::vector<EntryDetails::FolderId> folders{EntryDetails::root_folder};
  for (int f = 0; f < 50; ++f) folders.push_back(store.details().add_folder(folders[f / 3], "map" + std::to_string(f)));
  for (int d = 0; d < disks; ++d) {
    const std::string code = "D" + padded(d, 2);
    (void)store.insert_directory(test::make_directory(store, code, "disk", 1, files));
    for (int i = 0; i < files; ++i) {
      const std::string name = "F" + padded(i, 7);
      FileEntry* e = test::make_entry(store, name, "JPG", code, 1 + i % 5, 33, 40);
      store.insert_entry(e);
      store.set_detail(e, 1000 * (1 + i % 5) - 7, folders[static_cast<std::size_t>(i % 50)],
                       "Lange naam van bestand nummer " + std::to_string(i) + " op " + code + ".jpeg", WallClock{});
    }
  }
  store.count_loaded(disks, static_cast<std::int64_t>(disks) * files);
}

struct Outcome {
  IndexReadResult result;
  std::vector<std::string> picture;
  std::vector<std::string> problems;
  std::size_t known = 0;
};

bool wanted_d03(const void*, const char* key) { return key[11] == 'D' && key[12] == '0' && key[13] == '3'; }

Outcome read_one(const std::string& path, bool in_parts, unsigned threads, bool few) {
  IndexStore store;
  TextFile file;
  EXPECT_EQ(open_path_for_reading(file, path), 0);
  CompanionReading how;
  how.threads = threads;
  how.parts_from_bytes = in_parts ? 1 : UINT64_MAX;
  if (in_parts) {
    how.sizes.read_bytes = 4096;
    how.sizes.chunk_lines = 300;
    how.sizes.chunks_ahead = 2;
  }
  Outcome out;
  IndexFileContents contents(store);
  const KeyFilter wanted = few ? KeyFilter{nullptr, wanted_d03} : KeyFilter{};
  out.result = contents.read(file, wanted, CompanionUse::attach, how);
  if (out.result != IndexReadResult::read) {
    out.known = store.details().known_count();
    return out;
  }
  Problems sink;
  contents.merge(sink);
  out.problems = sink.lines;
  for (const FileEntry* e = store.first_entry(); !store.is_entry_tail(e); e = e->next) {
    const EntryDetails::View v = store.detail(e);
    std::string place;
    store.details().append_location(place, v);
    out.picture.push_back(std::string(e->key.data(), key_width) + "|" + place + "|" + std::to_string(v.bytes));
  }
  out.known = store.details().known_count();
  return out;
}

class IndexCompanionRead : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("index-companion-read-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    IndexStore store;
    fill(store, 6, 2500);  // 15,000 entries
    index_ = render_index(store);
    companion_ = render_companion(store);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string put(const std::string& name, const std::string& inx, const std::string& inl) {
    const std::string path = (dir_ / (name + ".INX")).string();
    test::write_bytes(path, inx);
    test::write_bytes((dir_ / (name + ".INL")).string(), inl);
    return path;
  }
  fs::path dir_;
  std::string index_;
  std::string companion_;
};

TEST_F(IndexCompanionRead, AttachedWhileReadAsInOneGo) {
  std::vector<std::pair<std::string, std::string>> variants = {
      {"plain", index_},
      {"blank tail", index_ + std::string(6000, '\n')},
      {"blank tail crlf", index_ + [] {
         std::string s;
         for (int i = 0; i < 5000; ++i) s += "   \r\n";
         return s;
       }()},
  };
  // Blank lines in the middle, followed by text: they stay entries.
  {
    std::string mid = index_;
    const std::size_t at = mid.find("F0002000JPGD04");
    mid.insert(at, std::string(5000, '\n'));
    variants.emplace_back("blank middle", mid);
  }
  // A bad line at the end: malformed.
  variants.emplace_back("malformed end", index_ + "this is no entry line\r\n");
  for (const auto& [name, inx] : variants) {
    for (bool few : {false, true}) {
      const std::string path = put("V", inx, companion_);
      const Outcome one = read_one(path, false, 1, few);
      for (unsigned threads : {1u, 2u, 3u}) {
        for (int round = 0; round < 3; ++round) {
          const Outcome parts = read_one(path, true, threads, few);
          EXPECT_EQ(parts.result, one.result) << name;
          EXPECT_EQ(parts.problems, one.problems) << name;
          EXPECT_EQ(parts.known, one.known) << name;
          EXPECT_TRUE(parts.picture == one.picture) << name << " few " << few << " threads " << threads;
        }
      }
      if (name == "plain" && !few) {
        EXPECT_GT(one.known, 10000u);
      }
    }
  }
}

TEST_F(IndexCompanionRead, DamageLateInTheCompanionForgetsAll) {
  std::string inl = companion_;
  const std::size_t at = inl.find("F0002000JPGD05");
  ASSERT_NE(at, std::string::npos);
  inl.replace(at + 14, 1, "x");  // the tab after the key
  const std::string path = put("W", index_, inl);
  const Outcome one = read_one(path, false, 1, false);
  EXPECT_FALSE(one.problems.empty());
  for (unsigned threads : {1u, 2u}) {
    const Outcome parts = read_one(path, true, threads, false);
    EXPECT_EQ(parts.problems, one.problems);
    EXPECT_EQ(parts.known, 0u);
    EXPECT_TRUE(parts.picture == one.picture);
  }
}

// A store with details, a malformed index file with a large companion read into it again and
// again (as the menu's load would): what the failed reads left in the details' memory.
TEST_F(IndexCompanionRead, FailedReadsLeaveLittleBehind) {
  for (bool same_companion : {true, false}) {
    IndexStore store;
    fill(store, 1, 3000);
    std::string inl = companion_;
    if (!same_companion) {
      // A companion whose lines go with none of the entries: nothing is attached.
      for (std::size_t at = inl.find("JPGD0"); at != std::string::npos; at = inl.find("JPGD0", at + 1)) inl[at] = 'X';
    }
    const std::string path = put(same_companion ? "M" : "N", index_ + "this is no entry line\r\n", inl);
    const std::size_t before = store.details().memory_bytes();
    for (int round = 0; round < 100; ++round) {
      TextFile file;
      ASSERT_EQ(open_path_for_reading(file, path), 0);
      CompanionReading how;
      how.parts_from_bytes = 1;
      IndexFileContents contents(store);
      ASSERT_EQ(contents.read(file, {}, CompanionUse::attach, how), IndexReadResult::malformed);
    }
    EXPECT_LT(store.details().memory_bytes(), 2 * before + (std::size_t{4} << 20)) << same_companion;
  }
}

}  // namespace
}  // namespace talvor
