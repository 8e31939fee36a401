#pragma once
// The scan chain: the new entries of one scan, in the order found, outside the store. The
// entries are records of the store's pool; the chain owns them until they are moved into the
// store, and gives back whatever it still holds when it ends.

#include "store/index_store.h"

namespace talvor {

class ScanChain {
 public:
  // Entries come from and go back to store's pool; the store must outlive the chain.
  explicit ScanChain(IndexStore& store) : store_(&store) {}
  ~ScanChain() { release(); }
  ScanChain(const ScanChain&) = delete;
  ScanChain& operator=(const ScanChain&) = delete;
  ScanChain(ScanChain&& other) noexcept;
  ScanChain& operator=(ScanChain&& other) noexcept;

  // A fresh record of the store's pool, appended at the end; its next is null.
  FileEntry* new_entry();
  const FileEntry* first() const { return first_; }
  // The store whose pool the entries come from (and whose details they get).
  IndexStore& store() const { return *store_; }
  bool empty() const { return first_ == nullptr; }

  // Moves every entry into the store's file list and leaves the chain empty; the store owns
  // them. The list ends up exactly as inserting the entries one by one with insert_entry, in
  // chain order, would leave it (a later entry in front of equal keys), but the chain is sorted
  // first and merged in one walk: O(n log n + N) instead of O(n * N). Counters are not touched.
  void insert_into_store();
  // Gives every entry back to the pool and leaves the chain empty.
  void release();

 private:
  IndexStore* store_;
  FileEntry* first_ = nullptr;
  FileEntry* last_ = nullptr;  // the tail link: appending never walks the chain
};

}  // namespace talvor
