// Names kept behind their lengths in blocks: every length reads back whole, also where a
// name no longer fits the end of a block.
#include "store/name_arena.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvor {
namespace {

TEST(NameArena, NamesOfEveryLengthReadBackAcrossBlocks) {
  NameArena arena;
  std::vector<std::string> names;
  std::vector<std::uint32_t> positions;
  // The lengths where the length takes one more byte, around and beyond the longest, many
  // times over so that names meet the ends of blocks at every kind of length.
  const std::size_t lengths[] = {0, 1, 127, 128, 16383, 16384, 65535, 65536, 70000, 5};
  for (int round = 0; round < 12; ++round) {
    for (std::size_t length : lengths) {
      std::string name(length, static_cast<char>('a' + names.size() % 26));
      if (!name.empty()) name.back() = '!';
      positions.push_back(arena.add(name));
      names.push_back(name.substr(0, NameArena::longest_name));
    }
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    ASSERT_NE(positions[i], NameArena::none) << i;
    EXPECT_EQ(arena.at(positions[i]), names[i]) << "name " << i << " of length " << names[i].size();
  }
  EXPECT_GE(arena.memory_bytes(), arena.used_bytes());
  arena.clear();
  EXPECT_EQ(arena.used_bytes(), 0u);
  const std::uint32_t again = arena.add("x");
  EXPECT_NE(again, NameArena::none);
  EXPECT_EQ(arena.at(again), "x");
}

// Blocks filled apart and taken whole: their names read back at the block's position plus
// their place, whether the block was full, fitted to a few names, or held one name longer
// than it was asked to be; the arena's own names go on beside them, and an empty block is not
// taken.
TEST(NameArena, BlocksFilledApartReadBackWhereTheyArePut) {
  NameArena arena;
  EXPECT_EQ(arena.adopt(NameArena::Block(64)), NameArena::none) << "an empty block";
  struct Put {
    std::uint32_t block_at;
    std::uint32_t place;
    std::string name;
  };
  std::vector<Put> puts;
  std::vector<std::pair<std::uint32_t, std::string>> own;
  for (std::uint32_t size : {std::uint32_t{64}, std::uint32_t{4096}, std::uint32_t{100}}) {
    for (std::size_t count : {std::size_t{1}, std::size_t{3}, std::size_t{500}}) {
      NameArena::Block block(size);
      std::vector<Put> these;
      for (std::size_t i = 0; i < count; ++i) {
        std::string name = "naam " + std::to_string(puts.size() + these.size());
        if (i == 0 && size == 100) name.append(300, 'x');  // longer than the block
        const std::uint32_t place = block.put(name);
        if (place == NameArena::Block::full) break;
        these.push_back({0, place, name});
      }
      block.fit();
      own.emplace_back(arena.add("eigen " + std::to_string(own.size())), "eigen " + std::to_string(own.size()));
      const std::uint32_t at = arena.adopt(std::move(block));
      ASSERT_NE(at, NameArena::none);
      EXPECT_TRUE(block.empty()) << "left empty, to be filled again";
      for (Put& put : these) put.block_at = at;
      puts.insert(puts.end(), these.begin(), these.end());
    }
  }
  for (const Put& put : puts) EXPECT_EQ(arena.at(put.block_at + put.place), put.name);
  for (const auto& [position, name] : own) EXPECT_EQ(arena.at(position), name);
}

}  // namespace
}  // namespace talvor
