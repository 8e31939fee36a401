// Many images at once: the codes counted for them, the scans handed over in path order whatever
// the threads do, and a scanned image moved between stores with all it knows.
#include "catalogue/image_batch.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/directories.h"
#include "catalogue/scanner.h"
#include "indexfile/index_save.h"
#include "support/store_builders.h"

namespace talvor {
namespace {

namespace fs = std::filesystem;

TEST(BatchCodes, CountThroughDigitsThenLettersAndCarry) {
  const struct {
    const char* code;
    std::optional<std::string> next;
  } rows[] = {
      {"A00", "A01"}, {"A09", "A0A"}, {"A0Z", "A10"}, {"AZZ", "B00"}, {"9ZZ", "A00"},
      {"ZZY", "ZZZ"}, {"ZZZ", std::nullopt},
      // Not three characters of 0-9 and A-Z: no count.
      {"A0", std::nullopt}, {"a00", std::nullopt}, {"A-1", std::nullopt}, {"A000", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(next_batch_code(row.code), row.next) << row.code;
}

TEST(BatchCodes, SkipPresentCodesAndRunOutAtZZZ) {
  IndexStore store;
  for (const char* code : {"A01", "A03", "ZZY"}) ASSERT_EQ(store.insert_directory(test::make_directory(store, code)), DirectoryInsert::inserted);

  EXPECT_EQ(batch_codes("A00", 4, store), (std::vector<std::string>{"A00", "A02", "A04", "A05"}));
  EXPECT_EQ(batch_codes("A01", 2, store), (std::vector<std::string>{"A02", "A04"}));
  // ZZX and ZZZ are free, ZZY is not: two codes, not three.
  EXPECT_EQ(batch_codes("ZZX", 2, store), (std::vector<std::string>{"ZZX", "ZZZ"}));
  EXPECT_EQ(batch_codes("ZZX", 3, store), std::nullopt);
  EXPECT_EQ(batch_codes("A0", 1, store), std::nullopt);
  EXPECT_EQ(batch_codes("A00", 0, store), std::vector<std::string>{});
}

// A scratch folder with a small tree of files.
class Tree {
 public:
  Tree() {
    std::string pattern = (fs::temp_directory_path() / "talvor-batch-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) root_ = pattern;
  }
  ~Tree() {
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;
  void file(const std::string& rel, std::size_t bytes) {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel, std::ios::binary) << std::string(bytes, 'x');
  }
  fs::path path(const std::string& rel = "") const { return rel.empty() ? root_ : root_ / rel; }

 private:
  fs::path root_;
};

// Moving a scanned image into a store leaves the index file and its companion exactly as
// scanning the same disk into that store does: keys with the new code, sizes, folders, long
// names, the record's counts.
TEST(MoveScannedImage, GivesTheSameIndexAndCompanionAsScanningIntoTheStore) {
  Tree tree;
  ASSERT_FALSE(tree.path().empty());
  for (const auto& [rel, bytes] : std::vector<std::pair<std::string, std::size_t>>{
           {"disk/README.TXT", 10}, {"disk/Lange naam.doc", 3000}, {"disk/SUB/A.TXT", 1},
           {"disk/SUB/DEEP/B.TXT", 2048}, {"disk/OTHER/A.TXT", 5}, {"disk/OTHER/SUB/C.BIN", 70000}}) {
    tree.file(rel, bytes);
  }
  const std::string disk = tree.path("disk").string();

  auto direct = std::make_unique<IndexStore>();
  auto moved = std::make_unique<IndexStore>();
  for (IndexStore* store : {direct.get(), moved.get()}) {
    ASSERT_EQ(store->insert_directory(test::make_directory(*store, "A00", "present")), DirectoryInsert::inserted);
  }
  {
    DirectoryRecord* record = direct->new_directory();
    record->code = "B01";
    ScanChain chain(*direct);
    ScanSink quiet;
    (void)scan_path(disk, *record, chain, quiet);
    record->description = "disk";
    put_scanned_directory(*direct, record, chain);
  }
  ScannedImage image = scan_image(disk);
  ASSERT_EQ(image.record->file_count, 6);
  const DirectoryRecord* record = move_scanned_image(*moved, image, "B01", "disk");
  EXPECT_EQ(record->file_count, 6);
  EXPECT_EQ(moved->entry_count(), direct->entry_count());
  EXPECT_EQ(moved->directory_count(), direct->directory_count());
  EXPECT_EQ(render_index(*moved), render_index(*direct));
  EXPECT_EQ(render_companion(*moved), render_companion(*direct));
  // C.BIN in folder 2, SUB (line 2), inside folder 1, OTHER (line 1).
  const std::string companion = render_companion(*moved);
  EXPECT_NE(companion.find("\n0\tOTHER\n1\tSUB\n"), std::string::npos) << companion;
  EXPECT_NE(companion.find("\t2\tC.BIN\n"), std::string::npos) << companion;
}

// Hands images over in path order, whatever order the threads finish in; stops where asked.
class Collected final : public ImageBatchSink {
 public:
  explicit Collected(std::size_t stop_after) : stop_after_(stop_after) {}
  void scanned(std::size_t index, ScannedImage& image) override {
    order.push_back(index);
    counts.push_back(image.record->file_count);
  }
  bool stop_requested() override { return order.size() >= stop_after_; }
  std::vector<std::size_t> order;
  std::vector<std::int64_t> counts;

 private:
  std::size_t stop_after_;
};

TEST(ScanImages, HandsEveryImageOverInPathOrderOrStopsWhereAsked) {
  Tree tree;
  ASSERT_FALSE(tree.path().empty());
  std::vector<std::string> paths;
  std::vector<std::int64_t> expected;
  for (int i = 0; i < 23; ++i) {
    // Disk i holds (i * 7) % 5 files: the scans take unequal times.
    const int files = (i * 7) % 5;
    for (int f = 0; f < files; ++f) tree.file("d" + std::to_string(i) + "/F" + std::to_string(f), 1);
    fs::create_directories(tree.path("d" + std::to_string(i)));
    paths.push_back(tree.path("d" + std::to_string(i)).string());
    expected.push_back(files);
  }
  std::vector<std::size_t> all(paths.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;

  for (unsigned jobs : {1U, 3U, 8U}) {
    Collected every(paths.size() + 1);
    EXPECT_EQ(scan_images(paths, jobs, every), BatchEnd::finished);
    EXPECT_EQ(every.order, all) << jobs;
    EXPECT_EQ(every.counts, expected) << jobs;

    Collected some(5);
    EXPECT_EQ(scan_images(paths, jobs, some), BatchEnd::stopped);
    EXPECT_EQ(some.order, (std::vector<std::size_t>{0, 1, 2, 3, 4})) << jobs;
  }
  Collected none(1);
  EXPECT_EQ(scan_images({}, 4, none), BatchEnd::finished);
  EXPECT_TRUE(none.order.empty());
}

}  // namespace
}  // namespace talvor
