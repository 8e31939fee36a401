#include "catalogue/scan_chain.h"

#include <algorithm>
#include <vector>

namespace talvor {

void ScanChain::append(FileEntry* entry) {
  entry->next = nullptr;
  if (first == nullptr) {
    first = entry;
  } else {
    last->next = entry;
  }
  last = entry;
}

void insert_chain(IndexStore& store, ScanChain& chain) {
  std::vector<FileEntry*> entries;
  for (FileEntry* entry = chain.first; entry != nullptr; entry = entry->next) entries.push_back(entry);
  chain = {};
  // Inserting one by one from the head puts each entry in front of the equal keys already
  // there, so among equal keys the later entry ends up first. Reversing the chain and sorting
  // stably gives that order; one carried position then merges the ascending run into the list.
  std::reverse(entries.begin(), entries.end());
  std::stable_sort(entries.begin(), entries.end(),
                   [](const FileEntry* a, const FileEntry* b) { return compare_keys(a->key, b->key) < 0; });
  EntryPosition position = store.begin_position();
  for (FileEntry* entry : entries) store.insert_entry_at(entry, position);
}

void release_chain(IndexStore& store, ScanChain& chain) {
  for (FileEntry* entry = chain.first; entry != nullptr;) {
    FileEntry* successor = entry->next;  // giving the entry back reuses its link
    store.release_entry(entry);
    entry = successor;
  }
  chain = {};
}

}  // namespace talvor
