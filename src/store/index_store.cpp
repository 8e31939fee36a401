#include "store/index_store.h"

#include <bit>
#include <cstring>
#include <string>

#include "store/counter.h"

namespace talvor {

int compare_name_ext(const FileEntry& a, const FileEntry& b) {
  return std::memcmp(a.key.data(), b.key.data(), name_width + ext_width);
}

int compare_codes(std::string_view a, std::string_view b) {
  // char_traits<char>::compare orders bytes as unsigned values, a proper prefix first.
  return a.compare(b);
}

namespace {

// A code of up to three bytes as a number that orders as the codes do: the bytes from the
// most significant end, missing ones as 0, then the length, so a proper prefix comes first.
std::uint32_t code_order(std::string_view code) {
  std::uint32_t order = 0;
  for (std::size_t i = 0; i < code_width; ++i) {
    order = order << 8 | (i < code.size() ? static_cast<unsigned char>(code[i]) : 0u);
  }
  return order << 8 | static_cast<std::uint32_t>(code.size());
}

}  // namespace

IndexStore::IndexStore() {
  entry_head_.next = &entry_tail_;
  entry_tail_.key.fill(static_cast<char>(0xFF));
  directory_head_.next = &directory_tail_;
}

IndexStore::~IndexStore() = default;  // the pools free all memory

EntryPosition IndexStore::begin_position() { return {&entry_head_, entry_head_.next}; }

void IndexStore::insert_entry(FileEntry* entry) {
  EntryPosition position = begin_position();
  insert_entry_at(entry, position);
}

void IndexStore::insert_entry_at(FileEntry* entry, EntryPosition& position) {
  // The tail's key is all 0xFF, so no key is greater and the walk ends there at the latest.
  while (compare_keys(position.cur->key, entry->key) < 0) {
    position.prev = position.cur;
    position.cur = position.cur->next;
  }
  entry->next = position.cur;
  position.prev->next = entry;
  position.prev = entry;
  saved_ = false;
}

void IndexStore::insert_chain(FileEntry* first) {
  EntryPosition position = begin_position();
  while (first != nullptr) {
    FileEntry* entry = first;
    first = entry->next;
    insert_entry_at(entry, position);
  }
}

IndexStore::DirectoryIndex::iterator IndexStore::find_code(std::string_view code, DirectoryRecord*& prev,
                                                           DirectoryRecord*& cur) {
  // Records hold at most three bytes; a longer code sorts behind its first three, before the
  // next larger code, and equals none.
  const bool longer = code.size() > code_width;
  const std::uint32_t order = code_order(longer ? code.substr(0, code_width) : code);
  // Codes mostly come in ascending order (a file's directory lines, a catalogue growing): one
  // past the last code is placed without a search.
  auto place = directory_index_.end();
  if (!directory_index_.empty()) {
    const std::uint32_t last = std::prev(place)->first;
    if (longer ? last > order : last >= order)
      place = longer ? directory_index_.upper_bound(order) : directory_index_.lower_bound(order);
  }
  cur = place == directory_index_.end() ? &directory_tail_ : place->second;
  prev = place == directory_index_.begin() ? &directory_head_ : std::prev(place)->second;
  return place;
}

DirectoryInsert IndexStore::insert_directory(DirectoryRecord* record) {
  DirectoryRecord* prev = nullptr;
  DirectoryRecord* cur = nullptr;
  auto place = find_code(record->code, prev, cur);
  saved_ = false;
  if (cur != &directory_tail_ && cur->code.view() == record->code.view()) return DirectoryInsert::already_present;
  record->next = cur;
  prev->next = record;
  directory_index_.emplace_hint(place, code_order(record->code.view()), record);
  return DirectoryInsert::inserted;
}

DirectoryInsert IndexStore::offer_directory(DirectoryRecord* record) {
  DirectoryInsert result = insert_directory(record);
  if (result == DirectoryInsert::inserted) offered_ = record;
  return result;
}

void IndexStore::accept_offered() {
  if (offered_ == nullptr) return;
  directory_count_ = add_counter(directory_count_, 1);
  entry_count_ = add_counter(entry_count_, offered_->file_count);
  offered_ = nullptr;
}

void IndexStore::abandon_offered() {
  if (offered_ == nullptr) return;
  // Taken out as remove_directory takes a directory out, entries of its code included; the
  // counters stay, as the offered record was never counted.
  const std::string code(offered_->code.view());
  (void)remove_directory(code);
}

void IndexStore::count_loaded(std::int64_t directory_count_line, std::int64_t entry_lines) {
  directory_count_ = add_counter(directory_count_, directory_count_line);
  entry_count_ = add_counter(entry_count_, entry_lines);
}

DirectoryRecord* IndexStore::find_directory(std::string_view code) {
  if (code.size() > code_width) return nullptr;
  auto found = directory_index_.find(code_order(code));
  return found == directory_index_.end() ? nullptr : found->second;
}

bool IndexStore::unlink_directory(std::string_view code) {
  saved_ = false;
  DirectoryRecord* prev = nullptr;
  DirectoryRecord* cur = nullptr;
  find_code(code, prev, cur);
  if (cur == &directory_tail_ || cur->code.view() != code) return false;
  if (cur == offered_) {
    offered_ = nullptr;  // an offered directory was never counted
  } else {
    directory_count_ = add_counter(directory_count_, -1);
    entry_count_ = subtract_counter(entry_count_, cur->file_count);
  }
  prev->next = cur->next;
  directory_index_.erase(code_order(code));
  directories_.give_back(cur);
  return true;
}

template <typename Predicate>
void IndexStore::remove_entries_if(Predicate drop) {
  FileEntry* trailing = &entry_head_;
  FileEntry* entry = entry_head_.next;
  while (entry != &entry_tail_) {
    FileEntry* successor = entry->next;
    if (drop(*entry)) {
      trailing->next = successor;
      release_entry(entry);
    } else {
      trailing = entry;
    }
    entry = successor;
  }
}

bool IndexStore::remove_directory(std::string_view code) {
  if (!unlink_directory(code)) return false;
  // A three-character dir_code equals the code only when the code has three characters too.
  if (code.size() == code_width) remove_entries_if([code](const FileEntry& e) { return e.dir_code() == code; });
  return true;
}

void IndexStore::remove_entries_of(const std::vector<std::string>& codes) {
  // The three-character codes as numbers in an open-addressed table of at least twice their
  // count (a power of two; 0 marks a free slot, so a number has bit 24 set): a constant-time
  // test per entry, and a table as small as the codes, whether one directory is replaced or
  // every one of a large catalogue.
  auto code_number = [](std::string_view code) {
    return 1u << 24 | static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[2]));
  };
  int bits = 2;
  while ((std::size_t{1} << bits) < 2 * codes.size()) ++bits;
  std::vector<std::uint32_t> table(std::size_t{1} << bits, 0);
  const std::size_t mask = table.size() - 1;
  auto slot_of = [&](std::uint32_t number) {
    // The top bits of a multiplicative hash: codes that differ in any byte spread.
    auto slot = static_cast<std::size_t>((std::uint64_t{number} * 0x9E3779B97F4A7C15ull) >> (64 - bits));
    while (table[slot] != 0 && table[slot] != number) slot = (slot + 1) & mask;  // a free slot always remains
    return slot;
  };
  bool any = false;
  for (const std::string& code : codes) {
    if (code.size() != code_width) continue;
    const std::uint32_t number = code_number(code);
    table[slot_of(number)] = number;
    any = true;
  }
  if (!any) return;
  remove_entries_if([&](const FileEntry& e) { return table[slot_of(code_number(e.dir_code()))] != 0; });
}

void IndexStore::clear_index() {
  for (DirectoryRecord* record = directory_head_.next; record != &directory_tail_;) {
    DirectoryRecord* successor = record->next;
    directories_.give_back(record);
    record = successor;
  }
  directory_head_.next = &directory_tail_;
  directory_index_.clear();
  offered_ = nullptr;
  const bool details_known = details_.known_count() != 0;
  for (FileEntry* entry = entry_head_.next; entry != &entry_tail_;) {
    FileEntry* successor = entry->next;
    if (details_known) details_.clear(entries_.slot_of(entry), /*compact=*/false);
    entries_.give_back(entry);
    entry = successor;
  }
  entry_head_.next = &entry_tail_;
  details_.compact_if_worth_it();
  directory_count_ = 0;
  entry_count_ = 0;
  saved_ = true;
}

}  // namespace talvor
