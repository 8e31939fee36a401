#pragma once
// The index store: every catalogued file in one list sorted by entry key, every catalogued
// directory in one list sorted by code, the two counters the menu shows and the saved flag.
// Both lists are singly linked between sentinels; the directory list is also indexed by code,
// so finding a directory's place costs log(directories), not a walk. The store owns every
// record in its lists; records come from the store's pools (new_entry / new_directory) and go
// back to them when they are removed, released or cleared.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "store/entry_details.h"
#include "store/record_pool.h"
#include "store/records.h"

namespace talvor {

// A carried insert position in the file list: `cur` is the successor of `prev`.
struct EntryPosition {
  FileEntry* prev = nullptr;
  FileEntry* cur = nullptr;
};

// What insert_directory did: linked the record, or found its code present (the caller keeps
// the record then).
enum class DirectoryInsert { inserted, already_present };

class IndexStore {
 public:
  IndexStore();  // init_store: empty lists, counters 0, saved true
  ~IndexStore();
  IndexStore(const IndexStore&) = delete;
  IndexStore& operator=(const IndexStore&) = delete;

  // Fresh records for the caller, who owns them until they are inserted or released.
  FileEntry* new_entry() { return entries_.take(); }
  DirectoryRecord* new_directory() { return directories_.take(); }
  void release_entry(FileEntry* entry) {
    details_.clear(entries_.slot_of(entry));
    entries_.give_back(entry);
  }
  void release_directory(DirectoryRecord* record) { directories_.give_back(record); }

  // Inserts in front of the first entry whose key is >= the new key, searching from the head.
  // Takes ownership. saved becomes false.
  void insert_entry(FileEntry* entry);
  EntryPosition begin_position();
  // The same walk from a carried position, which is left just behind the new entry. The walk
  // never goes back: a key smaller than prev's is linked at the position. Takes ownership.
  void insert_entry_at(FileEntry* entry, EntryPosition& position);
  // insert_entry_at for each entry of the chain that starts at first (linked through next, the
  // last next null), in chain order, from the head. Takes ownership of them all.
  void insert_chain(FileEntry* first);
  // Links the record unless its code is present (then the caller keeps the record). saved
  // becomes false either way. Counters unchanged.
  [[nodiscard]] DirectoryInsert insert_directory(DirectoryRecord* record);
  // A disk being catalogued: links the record as insert_directory does and, when inserted,
  // holds it as the offered directory: in the list (a listing may show it) but not counted,
  // and left out of an index file written meanwhile. The add command then either accepts it
  // (counted: one more directory, its file_count more entries) or abandons it (taken out as
  // remove_directory takes a directory out, with any entries of its code; the counters as they
  // were). Only one directory is offered at a time.
  [[nodiscard]] DirectoryInsert offer_directory(DirectoryRecord* record);
  void accept_offered();
  void abandon_offered();
  // The offered directory, or null.
  const DirectoryRecord* offered() const { return offered_; }
  // The record with this code, or nullptr.
  DirectoryRecord* find_directory(std::string_view code);
  // Unlinks and releases the record with this code and every entry whose dir_code equals it;
  // lowers directory_count by 1 and entry_count by the record's file_count. Returns whether a
  // record was removed; nothing else is touched when none was. saved becomes false either way.
  bool remove_directory(std::string_view code);
  // The two halves of remove_directory, for a caller that replaces many directories at once and
  // purges their entries in one pass: unlink_directory does all but the entry walk;
  // remove_entries_of releases every entry whose dir_code is one of the codes (codes that are
  // not three characters long match no entry). Neither changes the counters for the entries.
  bool unlink_directory(std::string_view code);
  void remove_entries_of(const std::vector<std::string>& codes);
  // Releases every record of both lists; counters 0, saved true.
  void clear_index();
  // An index file merged in: its count line adds to the directory count (whatever its
  // directory lines held), its entry lines to the entry count. The replaced directories were
  // taken off already by unlink_directory.
  void count_loaded(std::int64_t directory_count_line, std::int64_t entry_lines);

  // Reading the lists: first record, successor, and the tail test.
  FileEntry* first_entry() const { return entry_head_.next; }
  bool is_entry_tail(const FileEntry* entry) const { return entry == &entry_tail_; }
  DirectoryRecord* first_directory() const { return directory_head_.next; }
  bool is_directory_tail(const DirectoryRecord* record) const { return record == &directory_tail_; }

  // The two counters the menu shows. They are kept step by step by the operations above,
  // never recounted, so an inconsistent index file shows as such.
  std::int64_t directory_count() const { return directory_count_; }
  std::int64_t entry_count() const { return entry_count_; }
  // False after every insert or remove; true after start-up, a clear and mark_saved (a complete
  // save, a load).
  bool saved() const { return saved_; }
  void mark_saved() { saved_ = true; }

  std::size_t entries_in_use() const { return entries_.in_use(); }
  // Every entry's slot (detail_slot) is below this.
  std::size_t entry_slots() const { return entries_.capacity(); }

  // What is known of an entry beyond its index line (store/entry_details.h): its folder, long
  // name, byte size and modification time. The entry must be a record of this store's pool,
  // in its list or not; what is kept goes when the record is given back or released.
  EntryDetails::View detail(const FileEntry* entry) const { return details_.get(entries_.slot_of(entry)); }
  void set_detail(const FileEntry* entry, std::uint64_t bytes, EntryDetails::FolderId folder, std::string_view long_name,
                  const WallClock& modified) {
    details_.set(entries_.slot_of(entry), bytes, folder, long_name, modified);
  }
  void forget_detail(const FileEntry* entry) { details_.clear(entries_.slot_of(entry)); }
  // The same for a walk over many entries: cursor (0 at first) remembers where the last entry
  // was found, so entries in the order their records were taken (a file as it was read) are
  // found at once. detail_slot() gives the slot for details().get().
  std::size_t detail_slot(const FileEntry* entry, std::size_t& cursor) const { return entries_.slot_of(entry, cursor); }
  void set_detail(const FileEntry* entry, std::size_t& cursor, std::uint64_t bytes, EntryDetails::FolderId folder,
                  std::string_view long_name, const WallClock& modified) {
    details_.set(entries_.slot_of(entry, cursor), bytes, folder, long_name, modified);
  }
  // The folders the details name, for adding a disk's folders and reading paths.
  EntryDetails& details() { return details_; }
  const EntryDetails& details() const { return details_; }

 private:
  // Releases every entry for which drop(entry) is true, in one pass over the file list.
  template <typename Predicate>
  void remove_entries_if(Predicate drop);
  // Every record of the directory list by its code's order number (code_order); the list and
  // the index always hold the same records.
  using DirectoryIndex = std::map<std::uint32_t, DirectoryRecord*>;

  // The place of code in the directory list: cur is the first record whose code is not less,
  // or the tail; prev is its predecessor (or the head). Found through the index, not a walk;
  // returns cur's place in the index (its end for the tail).
  DirectoryIndex::iterator find_code(std::string_view code, DirectoryRecord*& prev, DirectoryRecord*& cur);

  // Chunks just under 64 KiB stay on the heap (no page rounding), and the last, partly used
  // chunk wastes little.
  RecordPool<FileEntry> entries_{2047};
  RecordPool<DirectoryRecord> directories_{256};
  FileEntry entry_head_;
  FileEntry entry_tail_;
  DirectoryRecord directory_head_;
  DirectoryRecord directory_tail_;
  DirectoryIndex directory_index_;
  std::int64_t directory_count_ = 0;
  std::int64_t entry_count_ = 0;
  bool saved_ = true;
  DirectoryRecord* offered_ = nullptr;
  EntryDetails details_;
};

}  // namespace talvor
