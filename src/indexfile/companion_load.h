#pragma once
// Attaching an index file's companion (companion_format.h) to the entries just read from it:
// each companion line goes to the entry with its key, in file order, whose size in K its byte
// size gives. A line without such an entry (an index file changed by another program, an entry
// a search does not keep) is dropped; an entry without a line has no details. A damaged or
// foreign companion costs its details only: none of it is kept, and the damage is told.
//
// A large companion is read while the index file is: its header and folders first, then its
// entry lines in parts side by side, into chunks that the attaching takes in file order, as the
// entries they go with are read: threads take parts in file order, and so does the attaching,
// once the index file is read, while it would wait for a thread's lines. What is attached, and
// what a damaged file is told to be, is what reading it line by line gives.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/index_store.h"

namespace talvor {

struct CompanionLoad {
  bool found = false;   // a companion file was there
  std::string problem;  // empty, or why none of it was used (a few Dutch words)
  std::size_t attached = 0;
};

// Which lines keep their details, for a search that wants only some: a plain function of a
// line's long name (as the details keep it) and a context it does not own. A line left out
// still takes the entry it belongs to, so which line goes with which entry does not change;
// that entry is noted, by its slot (IndexStore::detail_slot), in passed_over, which the
// attaching first clears for every entry of its chain. Without a function, every line's.
struct CompanionFilter {
  const void* context = nullptr;
  bool (*keep)(const void* context, std::string_view long_name) = nullptr;
  std::vector<bool>* passed_over = nullptr;
};

// The sizes parts are read and handed over in. Each line read ahead takes 40 bytes besides its
// name (names go to the store whole). The threads together stop at chunks_ahead chunks the
// attaching has not taken (about 21 MB of lines as the sizes stand), except the one reading
// the part being attached; what the attaching reads of a later part while it would wait is held
// until it is attached (at most the lines of the parts it took). Tests make the sizes small.
struct CompanionPartSizes {
  std::size_t read_bytes = std::size_t{1} << 20;  // read at a time (a longer line makes it grow)
  std::size_t chunk_lines = 8192;
  // A chunk's names: at most 128 KiB (a name that does not fit ends the chunk; a longer name
  // gets a block its size).
  std::size_t chunk_name_bytes = std::size_t{128} << 10;
  std::size_t chunks_ahead = 64;  // how far the threads may be ahead of the attaching
};

// How a companion file is read.
struct CompanionReading {
  CompanionFilter filter;
  // Threads reading parts side by side: 0 for one fewer than the machine has cores (the caller
  // reads the index file meanwhile), at least 1 and at most 4.
  unsigned threads = 0;
  // Parts for each reader (the threads and the attaching): whoever is free takes the next one
  // (the attaching once the index file is read, while it would wait).
  unsigned parts_per_reader = 8;
  // A file smaller than this is read in one go, by the caller, when its entries are attached.
  std::uint64_t parts_from_bytes = std::uint64_t{1} << 20;
  CompanionPartSizes sizes;
};

// The companion of the index file at index_path, read from when this is made; its parts' threads
// stop and are waited for when it goes.
class CompanionAhead {
 public:
  explicit CompanionAhead(const std::string& index_path, const CompanionReading& how = {});
  ~CompanionAhead();
  CompanionAhead(const CompanionAhead&) = delete;
  CompanionAhead& operator=(const CompanionAhead&) = delete;

  // While the index file is still read: attaches what is ready of a large companion's lines to
  // the entries read so far, the chain from the link head up to the link open_end, which the
  // reader has yet to set (the entries before it no longer change). Never waits; lines whose
  // entry may still come stay for the next call, or for attach(). Nothing for a small file.
  void attach_ready(IndexStore& store, FileEntry** head, FileEntry** open_end);
  // Keeps the companion's details for the entries of the chain that starts at first (the
  // entries of that index file, linked through next, in file order, still owned by the caller
  // and records of store's pool; *head of attach_ready(), when that was called). Call once.
  CompanionLoad attach(IndexStore& store, FileEntry* first);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// Reads the companion of the index file at index_path and attaches it (CompanionAhead, made and
// used at once).
CompanionLoad attach_companion(IndexStore& store, FileEntry* first, const std::string& index_path,
                               const CompanionReading& how = {});

// The line that tells a damaged companion file: "DISKS.INL is beschadigd (...): paden en lange
// namen niet geladen".
std::string companion_problem_line(const std::string& index_path, const std::string& problem);

}  // namespace talvor
