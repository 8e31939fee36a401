#include "listing/listing_commands.h"

namespace talvor {

// Not built yet: the keys return to the menu at once.
void search_files_command(Session&) {}
void search_directories_command(Session&) {}
void print_command(Session&, char) {}

}  // namespace talvor
