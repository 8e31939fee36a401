#pragma once
// The index file commands, the start-up load and the dialogue that chooses an index file.

#include <string>
#include <string_view>

#include "indexfile/index_loader.h"
#include "menu/session.h"

namespace talvor {

inline constexpr std::string_view index_name_prompt = "Index file? ";
inline constexpr std::string_view index_list_hint = "(* voor directory) ";
inline constexpr std::string_view index_list_heading = "Index files : ";
inline constexpr std::string_view replaced_text = "Aanwezige informatie overschreven";
inline constexpr std::string_view index_read_text = "Index file gelezen";
inline constexpr std::string_view invalid_index_text = "Geen geldige index file";

// "B": saves the whole index under a chosen name, asking before it replaces an existing file,
// and asking once more ("De index file is intussen veranderd, toch overschrijven?") when that
// file is one this session read or wrote and another program changed it since (its stamp,
// files/file_stamp.h, differs); N to either leaves it alone ("File niet overschreven"). From
// the second question to the end of the save it holds the file's lock (files/save_lock.h), as
// the shell's writers do, showing "Wacht op NAME: ..." when it has waited for it one second.
// The index goes through the safe save: on a failure that can be known in advance the old file
// stays as it was and "File niet te benaderen" is shown. A termination signal during the
// writing removes the unfinished file and ends the program.
// saved becomes true only after a complete save; the index name is left alone.
void save_index_command(Session& session);
// The start-up load, "L" and "S" note the stamp of the file they read.
// "L": replaces the index by a chosen file, which then counts as saved. The file is read and
// checked whole first; when the dialogue is cancelled or the file cannot be read or is not a
// valid index file, the index, its counters, the saved flag and the index name stay as they were.
void load_index_command(Session& session);
// "S": merges a chosen index file into the index and names it on the menu. A file that cannot
// be opened or read, or is not a valid index file, changes nothing.
void merge_index_command(Session& session);
// At start: loads the file named by the first command-line argument (normalised like a typed
// name), when there is one, and pauses; without an argument nothing happens.
void load_from_command_line(Session& session);

// Clears the screen, waits for the index disk, then asks for the name until the answer is not
// "*" ("*" lists the index files and asks again). Returns the answer (at most 20 characters)
// normalised, or the empty string when the user typed nothing (the caller cancels).
std::string choose_index_file(Console& console);

// One line per index file of the current folder (indexfile/index_names.h): the name
// right-aligned in 12 columns, a blank, the size in K right-aligned in 3, and "K".
void list_index_files(Console& console);

// Reads the open index file whole and, when it is valid, writes an empty line first when
// empty_line_first is set, then the echo of its directories, and merges it into the session's
// store. Otherwise nothing is written and the store is unchanged; the caller reports the
// result with report_read_failure. The file is left open.
[[nodiscard]] IndexReadResult read_index_file(Session& session, TextFile& file, bool empty_line_first,
                                              IndexMerge how = IndexMerge::add);

// For a result other than read: a line end, the message ("Geen geldige index file" for a
// malformed file, "File niet te benaderen" for a read error) and a line end.
void report_read_failure(Console& console, IndexReadResult result);

}  // namespace talvor
