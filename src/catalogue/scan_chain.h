#pragma once
// The scan chain: the new entries of one scan, in the order found, outside the store. The
// entries are records of the store's pool; the chain's holder owns them until they are moved
// into the store or released.

#include "store/index_store.h"

namespace talvor {

struct ScanChain {
  FileEntry* first = nullptr;
  FileEntry* last = nullptr;  // the tail link: appending never walks the chain

  bool empty() const { return first == nullptr; }
  // Appends entry, whose next becomes null; the chain's holder owns it from now on.
  void append(FileEntry* entry);
};

// Moves every entry into the store's file list and leaves the chain empty; the store owns them.
// The list ends up exactly as inserting the entries one by one with insert_entry, in chain
// order, would leave it (a later entry in front of equal keys), but the chain is sorted first
// and merged in one walk: O(n log n + N) instead of O(n * N). Counters are not touched.
void insert_chain(IndexStore& store, ScanChain& chain);

// Gives every entry back to the store's pool and leaves the chain empty.
void release_chain(IndexStore& store, ScanChain& chain);

}  // namespace talvor
