#pragma once
// Index file names: a typed name normalised, and the index files of the current folder.

#include <string>
#include <string_view>
#include <vector>

namespace talvor {

// Folds a to z to capitals; a name without "." gets ".INX" appended, cut to 20 characters.
// The empty name stays empty. Drives, folders and blanks are kept as they are.
std::string normalise_index_name(std::string_view name);

// An ordinary file of the current folder whose name ends in ".INX" (any case).
struct IndexFileInfo {
  std::string name;
  unsigned long long bytes = 0;
};

// The index files of the current folder (hidden dot-files, folders and other non-regular files
// left out), in ascending byte order of the names as they are on disk; none when there is none
// or the folder cannot be read.
std::vector<IndexFileInfo> index_files_here();
// Their names, in the same order.
std::vector<std::string> index_file_names_here();

// The size a listing line shows for a file of this many bytes (the low 32 bits count): in K,
// rounded to the nearest, halves up.
long long rounded_size_k(unsigned long long bytes);

}  // namespace talvor
