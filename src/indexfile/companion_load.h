#pragma once
// Attaching an index file's companion (companion_format.h) to the entries just read from it:
// each companion line goes to the entry with its key, in file order, whose size in K its byte
// size gives. A line without such an entry (an index file changed by another program, an entry
// a search does not keep) is dropped; an entry without a line has no details. A damaged or
// foreign companion costs its details only: none of it is kept, and the damage is told.

#include <string>
#include <string_view>

#include "store/index_store.h"

namespace talvor {

struct CompanionLoad {
  bool found = false;   // a companion file was there
  std::string problem;  // empty, or why none of it was used (a few Dutch words)
  std::size_t attached = 0;
};

// Reads the companion of the index file at index_path and keeps its details for the entries of
// the chain that starts at first (the entries of that index file, linked through next, in file
// order, still owned by the caller and records of store's pool).
CompanionLoad attach_companion(IndexStore& store, FileEntry* first, const std::string& index_path);

// The line that tells a damaged companion file: "DISKS.INL is beschadigd (...): paden en lange
// namen niet geladen".
std::string companion_problem_line(const std::string& index_path, const std::string& problem);

}  // namespace talvor
