#include "help/help_command.h"

namespace talvor {

// Not built yet: the key returns to the menu at once.
void help_command(Session&) {}

}  // namespace talvor
