// The image reader in front of every backing: requests past the end never reach a backing, a
// backing's failure is the reader's, and a file reads as its bytes.
#include <gtest/gtest.h>

#include <array>
#include <fstream>

#include "disk/disk_image_support.h"
#include "disk/image_reader.h"

namespace talvor {
namespace {

// Ten bytes 0..9 whose bytes 4 and 5 are lost; counts what it is asked.
class GappedBacking : public ImageBacking {
 public:
  std::uint64_t size() const override { return 10; }
  bool read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    ++asked;
    if (offset + out.size() > 10) ADD_FAILURE() << "asked past the end";
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (offset + i == 4 || offset + i == 5) return false;
      out[i] = static_cast<std::uint8_t>(offset + i);
    }
    return true;
  }
  mutable int asked = 0;
};

TEST(ImageReader, RequestsOutsideTheImageNeverReachTheBacking) {
  auto owned = std::make_unique<GappedBacking>();
  const GappedBacking& backing = *owned;
  ImageReader reader(std::move(owned), /*damaged=*/true);
  EXPECT_TRUE(reader.damaged());
  EXPECT_EQ(reader.size(), 10u);
  std::array<std::uint8_t, 4> four{};
  struct Case {
    std::uint64_t offset;
    std::size_t length;
    bool readable;
    int asked;  // how many times the backing is asked
  };
  const Case cases[] = {
      {0, 4, true, 1},                       // the first four
      {6, 4, true, 1},                       // up to the end exactly
      {7, 4, false, 0},                      // one past the end
      {10, 0, true, 0},                      // nothing, at the end
      {11, 0, false, 0},                     // nothing, beyond the end
      {~std::uint64_t{0} - 1, 4, false, 0},  // an offset whose sum wraps
      {2, 4, false, 1},                      // a lost byte inside
  };
  for (const Case& c : cases) {
    backing.asked = 0;
    EXPECT_EQ(reader.read(c.offset, std::span(four).first(c.length)), c.readable) << c.offset << "+" << c.length;
    EXPECT_EQ(backing.asked, c.asked) << c.offset << "+" << c.length;
  }
  ASSERT_TRUE(reader.read(6, four));
  EXPECT_EQ(four, (std::array<std::uint8_t, 4>{6, 7, 8, 9}));
}

TEST(ImageReader, FilesAndBytesReadAlikeAndNothingElseOpens) {
  test::ImageFolder folder;
  const std::vector<std::uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7};
  std::ofstream(folder.at("image"), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 7);
  ImageReader file;
  ASSERT_TRUE(file.open(folder.at("image")));
  ImageReader memory = ImageReader::from_bytes(bytes);
  for (const ImageReader* reader : {&file, &memory}) {
    EXPECT_EQ(reader->size(), 7u);
    EXPECT_FALSE(reader->damaged());
    std::array<std::uint8_t, 3> three{};
    ASSERT_TRUE(reader->read(4, three));
    EXPECT_EQ(three, (std::array<std::uint8_t, 3>{5, 6, 7}));
    EXPECT_FALSE(reader->read(5, three));
  }
  // A moved reader keeps reading; the one moved from has nothing open.
  ImageReader moved = std::move(file);
  EXPECT_TRUE(moved.is_open());
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(file.size(), 0u);
  std::array<std::uint8_t, 1> one{};
  EXPECT_FALSE(file.read(0, one));
  ImageReader none;
  EXPECT_FALSE(none.open(folder.at("")));  // a folder
  EXPECT_FALSE(none.open(folder.at("missing")));
  EXPECT_FALSE(none.is_open());
}

}  // namespace
}  // namespace talvor
