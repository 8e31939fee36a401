#pragma once
// The index file commands and the start-up load.

#include "store/session.h"

namespace talvor {

// "B": saves the whole index under a chosen name.
void save_index_command(Session& session);
// "L": empties the index, then merges a chosen file; the index counts as saved afterwards.
void load_index_command(Session& session);
// "S": merges a chosen index file into the index.
void merge_index_command(Session& session);
// At start: loads the file named by the first command-line argument, when there is one.
void load_from_command_line(Session& session);

}  // namespace talvor
