#include "catalogue/catalogue_commands.h"

namespace talvor {

// Not built yet: the keys return to the menu at once.
void add_directory_command(Session&) {}
void remove_directory_command(Session&) {}

}  // namespace talvor
