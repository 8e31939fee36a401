#include "catalogue/scan_chain.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace talvor {

ScanChain::ScanChain(ScanChain&& other) noexcept
    : store_(other.store_), first_(std::exchange(other.first_, nullptr)), last_(std::exchange(other.last_, nullptr)) {}

ScanChain& ScanChain::operator=(ScanChain&& other) noexcept {
  if (this != &other) {
    release();
    store_ = other.store_;
    first_ = std::exchange(other.first_, nullptr);
    last_ = std::exchange(other.last_, nullptr);
  }
  return *this;
}

FileEntry* ScanChain::new_entry() {
  FileEntry* entry = store_->new_entry();
  entry->next = nullptr;
  if (first_ == nullptr) {
    first_ = entry;
  } else {
    last_->next = entry;
  }
  last_ = entry;
  return entry;
}

void ScanChain::insert_into_store() {
  std::vector<FileEntry*> entries;
  for (FileEntry* entry = first_; entry != nullptr; entry = entry->next) entries.push_back(entry);
  first_ = last_ = nullptr;
  // Inserting one by one from the head puts each entry in front of the equal keys already
  // there, so among equal keys the later entry ends up first. Reversing the chain and sorting
  // stably gives that order; one carried position then merges the ascending run into the list.
  std::reverse(entries.begin(), entries.end());
  std::stable_sort(entries.begin(), entries.end(),
                   [](const FileEntry* a, const FileEntry* b) { return compare_keys(a->key, b->key) < 0; });
  EntryPosition position = store_->begin_position();
  for (FileEntry* entry : entries) store_->insert_entry_at(entry, position);
}

void ScanChain::release() {
  for (FileEntry* entry = first_; entry != nullptr;) {
    FileEntry* successor = entry->next;  // giving the entry back reuses its link
    store_->release_entry(entry);
    entry = successor;
  }
  first_ = last_ = nullptr;
}

}  // namespace talvor
