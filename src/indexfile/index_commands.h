#pragma once
// The index file commands and the start-up load.

#include "store/session.h"

namespace talvor {

// "B": saves the whole index under a chosen name, asking before it replaces an existing file.
// The new file is written beside the old one and takes its place only when all of it reached
// the disk; on any failure the old file stays as it was and "File niet te benaderen" is shown.
// saved becomes true only after a complete save; the index name is left alone.
void save_index_command(Session& session);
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

}  // namespace talvor
