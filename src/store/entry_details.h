#pragma once
// What the catalogue knows of a file besides its index line: where it is on its disk (its
// folder), its long name as the disk holds it, its exact size in bytes and its modification
// time. Kept beside the store's records and found by a record's slot (record_pool.h), never in
// the index file itself: the companion file (indexfile/companion_format.h) carries it.
//
// A folder is kept once, as its parent and its name, so a path costs one entry per folder, not
// per file; names are kept in an arena (name_arena.h). What a slot knows takes 16 bytes beside
// its name, in chunks of slots made as slots are first set; a size of 4 GiB or more, or a time
// outside the years 1970-2100, is kept in a side table instead. What removed entries leave
// behind is given back by a compaction when it outweighs what is still used.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/name_arena.h"
#include "store/records.h"

namespace talvor {

class EntryDetails {
 public:
  using FolderId = std::uint32_t;
  // The root folder of every disk: the path "\".
  static constexpr FolderId root_folder = 0;

  EntryDetails();

  // A new folder named name inside parent. Names are kept as given (any bytes).
  FolderId add_folder(FolderId parent, std::string_view name);
  // The folder table as it stands: ids below folder_count(), each folder's parent below it.
  std::size_t folder_count() const { return folders_.size(); }
  FolderId folder_parent(FolderId folder) const { return folders_[folder].parent; }
  std::string_view folder_name(FolderId folder) const {
    return folders_[folder].name == NameArena::none ? std::string_view() : names_.at(folders_[folder].name);
  }

  // The names of the folders from the root down to folder (the root itself has none); valid
  // until the next change.
  void folder_names(FolderId folder, std::vector<std::string_view>& names) const;

  struct View;
  // Appends where the entry of view is: "\" and each folder's name from the root down, "\" and
  // its long name ("\FOTO\2019\Brief.txt", "\README" in the root). Nothing when not known.
  void append_location(std::string& out, const View& view) const;
  // Appends the folder path alone: "\" for the root, "\FOTO\2019". Nothing when not known.
  void append_folder_path(std::string& out, const View& view) const;
  // Makes the path of every folder now (as far as what is kept of paths allows): until the next
  // change, append_location() and append_folder_path() then only read, and threads may call them
  // side by side.
  void make_all_paths() const;

  struct View {
    bool known = false;  // false: nothing is known beyond the index line
    std::uint64_t bytes = 0;
    FolderId folder = root_folder;
    std::string_view long_name;  // valid until the next change
    WallClock modified;
  };
  // What is known of the record in slot.
  View get(std::size_t slot) const;
  // Where it is, alone: a View whose size and time are left out, for a listing of places.
  View place(std::size_t slot) const {
    const Detail* d = find(slot);
    return d == nullptr ? View{} : View{true, 0, d->folder, names_.at(d->name), {}};
  }
  // Keeps what is known of the record in slot (long_name never empty; cut to 65535 bytes).
  void set(std::size_t slot, std::uint64_t bytes, FolderId folder, std::string_view long_name, const WallClock& modified);
  // Takes in the long names a reader put into block apart (NameArena::Block): the position of
  // the block's first byte, to which a name's place in it adds; NameArena::none when no more
  // names can be kept.
  std::uint32_t adopt_names(NameArena::Block&& block) { return names_.adopt(std::move(block)); }
  // As set(), for a long name already kept at a position (of adopt_names()), of this length;
  // never compacts, so the positions of other names adopted stay valid.
  void set_kept(std::size_t slot, std::uint64_t bytes, FolderId folder, std::uint32_t long_name, std::size_t length,
                const WallClock& modified);
  // What is known of the record in from[i] moves to to[i], for every i: from and to hold the
  // same slots (the records' contents were put in another order).
  void move_slots(const std::vector<std::size_t>& from, const std::vector<std::size_t>& to);
  // Forgets the record in slot (it was given back to its pool). With compact, the arena is
  // compacted when what is no longer used outweighs the rest; a caller that clears many slots
  // at once passes false and calls compact_if_worth_it() at the end.
  void clear(std::size_t slot, bool compact = true);
  void compact_if_worth_it();
  // Forgets everything.
  void clear_all();

  // The memory held, in bytes (for measurements).
  std::size_t memory_bytes() const;
  std::size_t known_count() const { return known_; }

 private:
  struct Folder {
    FolderId parent = root_folder;
    std::uint32_t name = NameArena::none;
  };
  // 16 bytes a slot; name none marks a slot nothing is known of.
  struct Detail {
    std::uint32_t name = NameArena::none;
    FolderId folder = root_folder;
    std::uint32_t bytes = 0;     // wide: the size and the time are in wide_
    std::uint32_t modified = 0;  // a packed time (entry_details.cpp); 0: not known
  };
  static_assert(sizeof(Detail) == 16, "what is known of a file costs 16 bytes beside its name");
  static constexpr std::uint32_t wide = 0xFFFFFFFF;
  // What does not fit a Detail.
  struct Wide {
    std::uint64_t bytes = 0;
    WallClock modified;
  };
  static constexpr unsigned chunk_bits = 12;
  static constexpr std::size_t chunk_slots = std::size_t{1} << chunk_bits;
  using Chunk = std::unique_ptr<Detail[]>;

  const Detail* find(std::size_t slot) const {
    const std::size_t chunk = slot >> chunk_bits;
    if (chunk >= chunks_.size() || chunks_[chunk] == nullptr) return nullptr;
    const Detail& d = chunks_[chunk][slot & (chunk_slots - 1)];
    return d.name == NameArena::none ? nullptr : &d;
  }
  Detail& make(std::size_t slot);
  // Keeps what is known of the record in slot, its name at a position of the arena, in d (its
  // place, of make(slot)).
  void keep(Detail& d, std::size_t slot, std::uint64_t bytes, FolderId folder, std::uint32_t name, std::size_t length,
            const WallClock& modified);
  // Rebuilds the name arena and the folder table from what is still in use.
  void compact();
  // Whether a path goes on up from folder: not the root, and its parent before it.
  bool goes_up(FolderId folder) const;
  // Folder's path ("" for the root, else "\FOTO\2019"), made once and kept; nullopt once the
  // paths kept would take more than 256 bytes a folder (a tree of very deep folders). After
  // make_all_paths(), a path not made is not made here either.
  std::optional<std::string_view> made_path(FolderId folder) const;
  void forget_made_paths();

  std::vector<Chunk> chunks_;    // by slot / chunk_slots; null where no slot was ever set
  std::vector<Folder> folders_;  // by folder id; [0] is the root
  NameArena names_;
  std::unordered_map<std::size_t, Wide> wide_;  // by slot
  // Paths made for listings, which show the same folders many times (a folder's path never
  // changes while the folder table stands): made_paths_[f] is where folder f's path stands in
  // path_text_ (start 0: not made yet). Reading paths fills them, so a store is read by one
  // thread at a time, unless make_all_paths() made them first.
  struct MadePath {
    std::uint32_t start = 0;  // its first byte's place + 1
    std::uint32_t length = 0;
  };
  mutable std::vector<MadePath> made_paths_;
  mutable std::string path_text_;
  mutable std::vector<FolderId> path_chain_;
  mutable bool all_paths_made_ = false;  // by make_all_paths(): no path is made any more
  std::size_t known_ = 0;
  std::size_t live_name_bytes_ = 0;  // of the details' names; folders' names come on top
};

}  // namespace talvor
