#pragma once
// Choosing an index file: the index-disk pause, the typed name (or "*" for a listing of the
// index files of the current folder) and the normalised name.

#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"

namespace talvor {

inline constexpr std::string_view index_name_prompt = "Index file? ";
inline constexpr std::string_view index_list_hint = "(* voor directory) ";
inline constexpr std::string_view index_list_heading = "Index files : ";

// Clears the screen, waits for the index disk, then asks for the name until the answer is not
// "*" ("*" lists the index files and asks again). Returns the answer (at most 20 characters)
// normalised, or the empty string when the user typed nothing (the caller cancels).
std::string choose_index_file(Console& console);

// Folds a to z to capitals; a name without "." gets ".INX" appended, cut to 20 characters.
// The empty name stays empty. Drives, folders and blanks are kept as they are.
std::string normalise_index_name(std::string_view name);

// Writes one line per ordinary file of the current folder whose name ends in ".INX" (any
// case; hidden dot-files, folders and other non-regular files are left out), in ascending
// byte order of the names as they are on disk: the name right-aligned in 12 columns, a blank,
// the size in K rounded to the nearest (halves up) right-aligned in 3, and "K". Nothing is
// written when there is none or the folder cannot be read.
void list_index_files(Console& console);

// The names of those index files, in the same order.
std::vector<std::string> index_file_names_here();

// The size a listing line shows for a file of this many bytes (the low 32 bits count).
long long rounded_size_k(unsigned long long bytes);

}  // namespace talvor
