#include "store/name_arena.h"

#include <algorithm>
#include <cstring>

namespace talvor {

std::uint32_t NameArena::add(std::string_view name) {
  if (name.size() > longest_name) name = name.substr(0, longest_name);
  const std::size_t needed = cost(name.size());
  if (fill_ + needed > current_size_) {
    if (blocks_.size() == max_blocks) return none;
    // Each block twice the one before up to block_size, and never too small for the name.
    std::uint32_t size = blocks_.empty() ? first_block_size : std::min(block_size, current_size_ * 2);
    if (size < needed + 1) size = block_size;
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    current_ = blocks_.size() - 1;
    current_size_ = size;
    block_bytes_ += size;
    // The first block's first byte is never a name's, so that position 0 means none.
    fill_ = blocks_.size() == 1 ? 1 : 0;
    if (blocks_.size() == 1) blocks_.front()[0] = 0;
  }
  const auto position = static_cast<std::uint32_t>(current_ << block_bits | fill_);
  write(reinterpret_cast<unsigned char*>(blocks_[current_].get()) + fill_, name);
  fill_ += static_cast<std::uint32_t>(needed);
  used_ += needed;
  return position;
}

void NameArena::Block::fit() {
  if (bytes_ == nullptr || fill_ >= size_ - size_ / 4) return;
  auto exact = std::make_unique_for_overwrite<char[]>(fill_);
  std::memcpy(exact.get(), bytes_.get(), fill_);
  bytes_ = std::move(exact);
  size_ = fill_;
}

std::uint32_t NameArena::adopt(Block&& block) {
  if (block.empty()) return none;
  // The arena's own first block comes first, so that no adopted name is at position 0.
  if (blocks_.empty() && add({}) == none) return none;
  if (blocks_.size() == max_blocks) return none;
  blocks_.push_back(std::move(block.bytes_));
  block_bytes_ += block.size_;
  used_ += block.fill_;
  block.size_ = block.fill_ = 0;
  return static_cast<std::uint32_t>((blocks_.size() - 1) << block_bits);
}

void NameArena::clear() {
  blocks_.clear();
  blocks_.shrink_to_fit();
  current_ = 0;
  current_size_ = 0;
  fill_ = 0;
  block_bytes_ = 0;
  used_ = 0;
}

std::size_t NameArena::memory_bytes() const {
  return block_bytes_ + blocks_.capacity() * sizeof(blocks_[0]);
}

}  // namespace talvor
