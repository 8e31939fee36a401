#include "indexfile/index_commands.h"

namespace talvor {

// Not built yet: the keys return to the menu at once.
void save_index_command(Session&) {}
void load_index_command(Session&) {}
void merge_index_command(Session&) {}
void load_from_command_line(Session&) {}

}  // namespace talvor
