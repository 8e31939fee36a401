#include "disk/lzhuf.h"

#include <algorithm>

namespace talvor {

LzhufTree::LzhufTree() {
  for (int i = 0; i < lzhuf_symbols; ++i) {
    frequency_[i] = 1;
    child_[i] = i + node_count;
    parent_[i + node_count] = i;
  }
  for (int i = 0, j = lzhuf_symbols; j <= root; i += 2, ++j) {
    frequency_[j] = frequency_[i] + frequency_[i + 1];
    child_[j] = i;
    parent_[i] = parent_[i + 1] = j;
  }
  frequency_[node_count] = 0xFFFF;  // a guard above every count
  parent_[root] = 0;
}

void LzhufTree::code_of(int symbol, std::uint64_t& bits, int& length) const {
  bits = 0;
  length = 0;
  // Left children stand at even places, their right siblings after them.
  for (int node = parent_[symbol + node_count]; node != root; node = parent_[node]) {
    bits |= std::uint64_t(node & 1) << length;
    ++length;
  }
}

// Halves every leaf's count and builds the tree again from the leaves, in order of count.
void LzhufTree::rebuild() {
  int leaves = 0;
  for (int i = 0; i < node_count; ++i) {
    if (child_[i] >= node_count) {
      frequency_[leaves] = (frequency_[i] + 1) / 2;
      child_[leaves] = child_[i];
      ++leaves;
    }
  }
  for (int i = 0, j = lzhuf_symbols; j < node_count; i += 2, ++j) {
    const std::uint32_t sum = frequency_[i] + frequency_[i + 1];
    int k = j - 1;
    while (sum < frequency_[k]) --k;
    ++k;
    std::copy_backward(frequency_.begin() + k, frequency_.begin() + j, frequency_.begin() + j + 1);
    frequency_[k] = sum;
    std::copy_backward(child_.begin() + k, child_.begin() + j, child_.begin() + j + 1);
    child_[k] = i;
  }
  for (int i = 0; i < node_count; ++i) {
    const int k = child_[i];
    parent_[k] = i;
    if (k < node_count) parent_[k + 1] = i;
  }
}

void LzhufTree::update(int symbol) {
  if (frequency_[root] == most_frequency) rebuild();
  int node = parent_[symbol + node_count];
  do {
    const std::uint32_t count = ++frequency_[node];
    // Keeps the counts in order: the node moves past the nodes it now outnumbers.
    int last = node + 1;
    if (count > frequency_[last]) {
      while (count > frequency_[++last]) {
      }
      --last;
      frequency_[node] = frequency_[last];
      frequency_[last] = count;
      const int moved = child_[node];
      parent_[moved] = last;
      if (moved < node_count) parent_[moved + 1] = last;
      const int other = child_[last];
      child_[last] = moved;
      parent_[other] = node;
      if (other < node_count) parent_[other + 1] = node;
      child_[node] = other;
      node = last;
    }
    node = parent_[node];
  } while (node != 0);
}

int lzhuf_position_length(unsigned upper) {
  if (upper < 1) return 3;
  if (upper < 4) return 4;
  if (upper < 12) return 5;
  if (upper < 24) return 6;
  if (upper < 48) return 7;
  return 8;
}

unsigned lzhuf_position_code(unsigned upper) {
  // Codes are handed out in order, each taking its share of the byte's 256 values.
  unsigned code = 0;
  for (unsigned i = 0; i < upper && i < 64; ++i) code += 1u << (8 - lzhuf_position_length(i));
  return code;
}

namespace {

class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> input) : input_(input) {}
  int operator()() {
    if (at_ / 8 >= input_.size()) return -1;
    const int bit = input_[at_ / 8] >> (7 - at_ % 8) & 1;
    ++at_;
    return bit;
  }
  // The next count bits, first one highest; -1 when they run out.
  int bits(int count) {
    int value = 0;
    for (int i = 0; i < count; ++i) {
      const int bit = (*this)();
      if (bit < 0) return -1;
      value = value << 1 | bit;
    }
    return value;
  }

 private:
  std::span<const std::uint8_t> input_;
  std::size_t at_ = 0;
};

// What the upper 6 bits of a distance are, by the 8 bits its code begins with.
struct PositionTable {
  std::array<std::uint8_t, 256> upper{};
  std::array<std::uint8_t, 256> length{};
  PositionTable() {
    for (unsigned value = 0; value < 64; ++value) {
      const int bits = lzhuf_position_length(value);
      const unsigned code = lzhuf_position_code(value);
      for (unsigned i = 0; i < 1u << (8 - bits); ++i) {
        upper[code + i] = static_cast<std::uint8_t>(value);
        length[code + i] = static_cast<std::uint8_t>(bits);
      }
    }
  }
};

}  // namespace

std::vector<std::uint8_t> lzhuf_decode(std::span<const std::uint8_t> input, std::size_t most, bool& overflowed) {
  static const PositionTable positions;
  constexpr std::size_t mask = lzhuf_window - 1;
  overflowed = false;
  std::vector<std::uint8_t> out;
  std::array<std::uint8_t, lzhuf_window> window;
  window.fill(' ');
  std::size_t r = lzhuf_window - lzhuf_longest;
  LzhufTree tree;
  BitReader next_bit(input);
  // Every symbol takes at least one bit of input, so the loop ends with the input.
  for (;;) {
    const int symbol = tree.decode(next_bit);
    if (symbol < 0) break;
    tree.update(symbol);
    if (symbol < 256) {
      if (out.size() == most) {
        overflowed = true;
        break;
      }
      out.push_back(static_cast<std::uint8_t>(symbol));
      window[r++ & mask] = static_cast<std::uint8_t>(symbol);
      continue;
    }
    const int first = next_bit.bits(8);
    if (first < 0) break;
    const int rest = next_bit.bits(positions.length[first] - 2);
    if (rest < 0) break;
    const unsigned low = static_cast<unsigned>(first << (positions.length[first] - 2) | rest) & 0x3F;
    const std::size_t distance = (std::size_t{positions.upper[first]} << 6 | low) + 1;
    const std::size_t length = static_cast<std::size_t>(symbol) - 256 + lzhuf_shortest;
    if (most - out.size() < length) {
      overflowed = true;
      break;
    }
    for (std::size_t k = 0; k < length; ++k) {
      const std::uint8_t byte = window[(r - distance) & mask];
      out.push_back(byte);
      window[r++ & mask] = byte;
    }
  }
  return out;
}

}  // namespace talvor
