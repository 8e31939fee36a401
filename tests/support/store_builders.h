#pragma once
// Small builders for store contents in tests.

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/scan_chain.h"
#include "store/index_store.h"

namespace talvor::test {

// A key from name, extension and code, each blank padded to its width.
inline EntryKey make_key(std::string_view name, std::string_view ext, std::string_view code) {
  EntryKey key;
  key.fill(' ');
  std::memcpy(key.data(), name.data(), std::min(name.size(), name_width));
  std::memcpy(key.data() + name_width, ext.data(), std::min(ext.size(), ext_width));
  std::memcpy(key.data() + name_width + ext_width, code.data(), std::min(code.size(), code_width));
  return key;
}

inline FileEntry* make_entry(IndexStore& store, std::string_view name, std::string_view ext,
                             std::string_view code, std::int64_t size_k = 0, std::uint8_t date_low = 0,
                             std::uint8_t date_high = 0) {
  FileEntry* entry = store.new_entry();
  entry->key = make_key(name, ext, code);
  entry->size_k = size_k;
  entry->date = {date_low, date_high};
  return entry;
}

// An entry appended to a scan chain, as a scan makes one.
inline FileEntry* append_entry(ScanChain& chain, std::string_view name, std::string_view ext, std::string_view code,
                               std::int64_t size_k = 0, std::uint8_t date_low = 0, std::uint8_t date_high = 0) {
  FileEntry* entry = chain.new_entry();
  entry->key = make_key(name, ext, code);
  entry->size_k = size_k;
  entry->date = {date_low, date_high};
  return entry;
}

inline DirectoryRecord* make_directory(IndexStore& store, std::string_view code, std::string_view description = "",
                                       std::int64_t total_k = 0, std::int64_t file_count = 0) {
  DirectoryRecord* record = store.new_directory();
  record->code = code;
  record->description = description;
  record->total_k = total_k;
  record->file_count = file_count;
  return record;
}

// Makes the store count as changed since it was last saved, changing nothing else: removing a
// code that is not there still clears the saved flag.
inline void mark_unsaved(IndexStore& store) { (void)store.remove_directory("\xFF"); }

// The file list as "NAME    EXTCOD" keys, in list order.
inline std::vector<std::string> entry_keys(const IndexStore& store) {
  std::vector<std::string> keys;
  for (FileEntry* e = store.first_entry(); !store.is_entry_tail(e); e = e->next)
    keys.emplace_back(e->key.data(), key_width);
  return keys;
}

inline std::vector<std::string> directory_codes(const IndexStore& store) {
  std::vector<std::string> codes;
  for (DirectoryRecord* d = store.first_directory(); !store.is_directory_tail(d); d = d->next)
    codes.emplace_back(d->code.view());
  return codes;
}

}  // namespace talvor::test
