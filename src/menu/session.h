#pragma once
// What every command works on: the console, the index store and the name of the index file
// last loaded or merged. One Session lives as long as the program; tests make their own.

#include <string>
#include <utility>
#include <vector>

#include "files/file_stamp.h"

#include "store/index_store.h"
#include "terminal/console.h"

namespace talvor {

class DiskSource;

inline constexpr std::size_t index_name_length = 20;

struct Session {
  explicit Session(Console& c) : console(c) {}

  Console& console;
  IndexStore store;
  // Shown on the menu after "Index: "; set only by the start-up load, "L" and "S".
  std::string current_index_name = " ";
  // The index files read or written in this session (by their real path, links followed), each
  // with its stamp just after the last read or save: "B" compares before it writes over one.
  std::vector<std::pair<std::string, FileStamp>> index_file_stamps;
  // The first command-line argument, cut to 20 characters; empty when there is none.
  std::string first_argument;
  // The disk "V" scans; null means the source chosen by the disk path (tests put a tree in
  // memory here). Not owned.
  DiskSource* disk = nullptr;
};

}  // namespace talvor
