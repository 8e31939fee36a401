#pragma once
// Names kept one after the other in blocks of at most 128 KiB (the first few smaller, so a
// small catalogue holds little it does not use), each name behind its length (one byte below
// 128, two below 16384, else three), found again by a 32-bit position: the block's number and
// the place in it. Blocks are never moved or grown, so adding a name never copies the ones
// before it and no more than one block that add() fills stands partly unused; a name never
// spans two blocks (a block's end that is too short for the next name stays unused). Position 0
// is never a name's, so a caller can let it mean "none".
//
// A Block is filled apart from any arena (by a thread reading names of its own) and then taken
// whole into one: its names keep their places in it, behind the block's first position. A
// block mostly unused is fitted to its names before it is taken.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace talvor {

class NameArena {
 public:
  // The longest name kept; longer ones are cut to this length.
  static constexpr std::size_t longest_name = 0xFFFF;
  static constexpr std::uint32_t none = 0;
  // The largest block.
  static constexpr unsigned block_bits = 17;
  static constexpr std::uint32_t block_size = std::uint32_t{1} << block_bits;

  // Keeps name (cut to longest_name) and returns its position; none when the arena is full
  // (4 GiB of names).
  std::uint32_t add(std::string_view name);
  // A block of names being filled for adopt(). It takes memory with its first name.
  class Block {
   public:
    // A block of size bytes at most block_size (a name whose cost is more gets a block of its
    // own size when it is the first).
    explicit Block(std::uint32_t size = block_size) : wanted_(std::min(size, block_size)) {}
    static constexpr std::uint32_t full = 0xFFFFFFFF;
    // Keeps name (cut to longest_name) and returns its place in the block; full when it does not
    // fit what is left (never for the first name).
    std::uint32_t put(std::string_view name);
    bool empty() const { return fill_ == 0; }
    // Gives back what the names leave unused of a block less than three quarters full (a chunk
    // that ended by its lines, or whose names a filter mostly left out): its names are copied
    // to a block of their size, in their places.
    void fit();

   private:
    friend class NameArena;
    std::unique_ptr<char[]> bytes_;
    std::uint32_t wanted_;   // the size asked for
    std::uint32_t size_ = 0;  // the size taken with the first name
    std::uint32_t fill_ = 0;
  };
  // Takes block's names in and returns the position of its first byte: a name put at place p is
  // at that position + p. none when the arena is full, or for an empty block (nothing is taken
  // then). The block is left empty, to be filled again.
  std::uint32_t adopt(Block&& block);

  // The name at a position add() returned.
  std::string_view at(std::uint32_t position) const {
    const auto* p = reinterpret_cast<const unsigned char*>(blocks_[position >> block_bits].get()) + (position & offset_mask);
    std::size_t length = p[0];
    if (length < 0x80) return {reinterpret_cast<const char*>(p + 1), length};
    length = (length & 0x7F) | std::size_t{p[1]} << 7;
    if (p[1] < 0x80) return {reinterpret_cast<const char*>(p + 2), length};
    length = (length & 0x3FFF) | std::size_t{p[2]} << 14;
    return {reinterpret_cast<const char*>(p + 3), length};
  }
  // What a name of this length takes, its length included.
  static std::size_t cost(std::size_t length) { return length + (length < 0x80 ? 1 : length < 0x4000 ? 2 : 3); }

  // Forgets every name.
  void clear();
  // The bytes taken: the blocks and their table.
  std::size_t memory_bytes() const;
  // The bytes the names take, with their lengths (not counting what ends of blocks leave).
  std::size_t used_bytes() const { return used_; }

 private:
  static constexpr std::uint32_t offset_mask = block_size - 1;
  static constexpr std::size_t max_blocks = std::size_t{1} << (32 - block_bits);
  static constexpr std::uint32_t first_block_size = std::uint32_t{16} << 10;

  // Writes name (at most longest_name bytes) behind its length at p; returns what it took.
  static std::size_t write(unsigned char* p, std::string_view name);

  std::vector<std::unique_ptr<char[]>> blocks_;
  // The block add() fills: an adopted block comes after it and is not filled further.
  std::size_t current_ = 0;
  std::uint32_t current_size_ = 0;  // its size (0: none yet)
  std::uint32_t fill_ = 0;          // how much of it is taken
  std::size_t block_bytes_ = 0;    // all blocks' sizes
  std::size_t used_ = 0;
};

inline std::size_t NameArena::write(unsigned char* p, std::string_view name) {
  unsigned char* const start = p;
  const std::size_t length = name.size();
  if (length < 0x80) {
    *p++ = static_cast<unsigned char>(length);
  } else if (length < 0x4000) {
    *p++ = static_cast<unsigned char>(0x80 | (length & 0x7F));
    *p++ = static_cast<unsigned char>(length >> 7);
  } else {
    *p++ = static_cast<unsigned char>(0x80 | (length & 0x7F));
    *p++ = static_cast<unsigned char>(0x80 | (length >> 7 & 0x7F));
    *p++ = static_cast<unsigned char>(length >> 14);
  }
  if (length != 0) std::memcpy(p, name.data(), length);
  return static_cast<std::size_t>(p - start) + length;
}

// Inline: a reader puts every name of a file it reads.
inline std::uint32_t NameArena::Block::put(std::string_view name) {
  if (name.size() > longest_name) name = name.substr(0, longest_name);
  const std::size_t needed = cost(name.size());
  if (bytes_ == nullptr) {
    size_ = std::max(wanted_, static_cast<std::uint32_t>(needed));
    bytes_ = std::make_unique_for_overwrite<char[]>(size_);
  }
  if (needed > size_ - fill_) return full;
  const std::uint32_t place = fill_;
  fill_ += static_cast<std::uint32_t>(write(reinterpret_cast<unsigned char*>(bytes_.get()) + place, name));
  return place;
}

}  // namespace talvor
