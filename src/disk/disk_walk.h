#pragma once
// The walk of a disk: every folder from the source's start folder down, depth first, each
// folder listed once by its own handle from an explicit stack (no recursion), so time and
// memory grow with the number of entries and the depth, nothing more.
//
// Order: a folder's entries in the source's order; a subfolder's whole contents come right
// after its entry, before the next entry of its folder. Selection: the entries a DOS
// directory search with attribute mask 16 gives, less the names that begin with ".":
// - entries with the hidden, system or volume bit are left out;
// - names that begin with "." ("." and "..") are left out; a name that begins with a
//   code-page letter is a name like any other;
// - any entry with the directory bit is a folder, whatever other bits it has (tools set the
//   archive or read-only bit on folders);
// - a subfolder met a second time (one that holds itself or an ancestor, or a folder two
//   entries share) is entered and left without being opened again; the source records it
//   (repeated_folder()).
// A subfolder that cannot be opened is entered and left with nothing inside.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>

#include "disk/disk_source.h"

namespace talvor {

// What a walk reports, in order. Nothing of it knows a screen.
class WalkSink {
 public:
  virtual ~WalkSink() = default;
  // A subfolder begins; its contents follow, then leave_folder().
  virtual void enter_folder(const FoundEntry& folder) = 0;
  virtual void leave_folder() = 0;
  virtual void file(const FoundEntry& file) = 0;
  // A file with its listing's handle, while its folder is open (the source can open it, see
  // DiskSource::open_file()); reported as file() unless a sink needs more.
  virtual void listed_file(const ListedEntry& entry) { file(entry.found); }
};

// Walks source from its start folder into sink; returns what the source could not read (also
// when there is no start folder, or it cannot be opened: no_start). Every folder the walk opens is closed again on return.
ReadProblems walk_disk(DiskSource& source, WalkSink& sink);

// Whether the walk takes an entry (see above): false for the hidden, system and volume
// entries and the names that begin with ".".
bool walk_takes(const FoundEntry& entry);

// Tells a folder met again from one met for the first time, by handle. Each folder is known
// with the way it was first reached (its parent and its place in the parent's listing); the
// same folder reached the same way again is the same folder listed again, not a loop.
class FolderGuard {
 public:
  // Whether folder may be opened, reached from parent (null for the start folder) at position
  // in the parent's listing: true the first time, and again by the same way.
  [[nodiscard]] bool admit(const FolderHandle& folder, const FolderHandle* parent, std::size_t position);
  void clear() { ways_.clear(); }

 private:
  struct Key {
    std::uint64_t identity;
    std::uint64_t device;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const { return std::hash<std::uint64_t>{}(key.identity * 0x9E3779B97F4A7C15u ^ key.device); }
  };
  struct Way {
    Key parent;
    std::size_t position;
    bool is_start;
  };
  std::unordered_map<Key, Way, KeyHash> ways_;
};

}  // namespace talvor
