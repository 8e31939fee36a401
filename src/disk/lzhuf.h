#pragma once
// LZSS with adaptive Huffman coding (Okumura's LZHUF), as TeleDisk's "advanced compression"
// uses it: a 4096-byte window preset to spaces, matches of 3 to 60 bytes, literals and match
// lengths coded by one adaptive Huffman tree of 314 symbols, the 12-bit match distance coded
// by a fixed code for its upper 6 bits and the lower 6 bits as they are. Bits are taken from
// the most significant bit of each byte down.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace talvor {

inline constexpr std::size_t lzhuf_window = 4096;
inline constexpr std::size_t lzhuf_longest = 60;   // the longest match
inline constexpr std::size_t lzhuf_shortest = 3;   // the shortest match
inline constexpr int lzhuf_symbols = 256 + lzhuf_longest - lzhuf_shortest + 1;  // literals, then lengths 3..60

// The adaptive Huffman tree both sides keep: a symbol's code is the path from the root to its
// leaf, and after each symbol its count grows and the tree is reordered to match.
class LzhufTree {
 public:
  LzhufTree();

  static constexpr int node_count = 2 * lzhuf_symbols - 1;

  // The symbol whose code next_bit() gives bit by bit (0 or 1; -1 when there are no more
  // bits); -1 when the bits end first. Does not count the symbol (update() does).
  template <class NextBit>
  int decode(NextBit&& next_bit) const {
    int node = child_[root];
    // A path from the root is shorter than the number of nodes.
    for (int depth = 0; node < node_count; ++depth) {
      const int bit = next_bit();
      if (bit < 0 || depth == node_count) return -1;
      node = child_[node + bit];
    }
    return node - node_count;
  }
  // The code of symbol: its bits with the first one highest, and how many there are.
  void code_of(int symbol, std::uint64_t& bits, int& length) const;
  // Counts symbol once more.
  void update(int symbol);

 private:
  static constexpr int root = node_count - 1;
  static constexpr std::uint32_t most_frequency = 0x8000;
  void rebuild();

  std::array<std::uint32_t, node_count + 1> frequency_{};
  std::array<int, node_count + lzhuf_symbols> parent_{};  // leaves at node_count + symbol
  std::array<int, node_count> child_{};                  // left child; the right one follows it
};

// The fixed code of a match distance's upper 6 bits: its length in bits (3 to 8) and its bits
// left-aligned in a byte.
int lzhuf_position_length(unsigned upper);
unsigned lzhuf_position_code(unsigned upper);

// Decodes input until its bits end (the last byte's spare bits may decode as a few bytes more;
// a container's own structure tells where its data end) or most bytes have come out, which
// sets overflowed. Never reads outside input.
std::vector<std::uint8_t> lzhuf_decode(std::span<const std::uint8_t> input, std::size_t most, bool& overflowed);

}  // namespace talvor
