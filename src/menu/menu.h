#pragma once
// The main menu and the main loop.

#include "menu/session.h"

namespace talvor {

// Draws the menu screen, reads keys until an accepted one comes (a to z folded, Ctrl-Z taken
// as E), echoes it and returns it.
char show_main_menu(Session& session);
// Menu, command, menu... until E (or Ctrl-Z), asking "Index database veranderd, stoppen "
// first when the index is not saved.
void main_loop(Session& session);
// The free memory for records in K: what the process can still allocate.
double free_memory_k();

}  // namespace talvor
