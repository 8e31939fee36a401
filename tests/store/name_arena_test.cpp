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

}  // namespace
}  // namespace talvor
