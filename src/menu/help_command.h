#pragma once
// "H": pages through the help file.

#include "menu/session.h"

namespace talvor {

void help_command(Session& session);

}  // namespace talvor
