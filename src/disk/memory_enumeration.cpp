/*
 * Wraps a fresh in-memory tree in the enumeration; the base owns the tree and tree_ reaches it.
 */
#include "disk/memory_enumeration.h"

namespace talvor {

MemoryEnumeration::MemoryEnumeration(std::string root) : MemoryEnumeration(std::make_unique<MemorySource>(), std::move(root)) {}

MemoryEnumeration::MemoryEnumeration(std::unique_ptr<MemorySource> tree, std::string root)
    : SourceEnumeration(nullptr, std::move(root), /*root_case_blind=*/true), tree_(*tree) {
  // tree_ was bound before the move, which hands over the pointer and leaves the tree where it is.
  use_source(std::move(tree), this->root());
}

}  // namespace talvor
