/*
 * Draws the main menu from a fixed table of items and runs the command of the key the user picks.
 * Each item holds a key, a screen place, a label and a command. The header shows the index name,
 * the store's directory and file counts, and a free-memory figure. main_loop repeats menu and
 * command. E's command does nothing, and the loop then ends unless the store is unsaved and the
 * answer to the quit question is not J.
 */
#include "menu/menu.h"

#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "menu/catalogue_dialogues.h"
#include "menu/dialogue.h"
#include "menu/help_command.h"
#include "menu/index_dialogues.h"
#include "menu/listing_dialogues.h"
#include "version.h"

namespace talvor {
namespace {

struct MenuItem {
  char key;
  int column;
  int row;
  const char* text;
  void (*command)(Session&);
};

void print_file_search(Session& session) { print_command(session, 'A'); }
void print_directories(Session& session) { print_command(session, 'P'); }
// E needs no work of its own: main_loop checks the key after the call and decides there whether to
// stop.
void end_program(Session&) {}

// The menu items in drawing order, each with its place on the screen and its command.
constexpr MenuItem menu_items[] = {
    {'F', 3, 7, "Zoek op file", search_files_command},
    {'D', 3, 9, "Zoek op directory", search_directories_command},
    {'A', 3, 11, "Afdrukken file", print_file_search},
    {'P', 3, 13, "Afdrukken directory", print_directories},
    {'V', 3, 16, "Voeg directory toe", add_directory_command},
    {'W', 3, 18, "Verwijder directory", remove_directory_command},
    {'L', 36, 7, "Laad index", load_index_command},
    {'S', 36, 9, "Voeg index toe", merge_index_command},
    {'B', 36, 11, "Bewaar index", save_index_command},
    {'E', 36, 16, "Einde", end_program},
    {'H', 36, 18, "Help", help_command},
};

// Linear search of the table; null for any key not in it. show_main_menu uses that to reject keys,
// so main_loop's dereference only ever sees accepted keys.
const MenuItem* find_item(int key) {
  for (const MenuItem& item : menu_items) {
    if (item.key == key) return &item;
  }
  return nullptr;
}

// Pads on the left only; a longer number is kept whole, e.g. 12345 at width 4 stays "12345" and
// pushes the text after it to the right.
std::string right_aligned(long long value, int width) {
  std::string text = std::to_string(value);
  if (static_cast<int>(text.size()) < width) text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
  return text;
}

constexpr std::string_view prompt_text = "  Keuze? ";
constexpr std::string_view quit_question = "Index database veranderd, stoppen ";

}  // namespace

// MemAvailable is in kB, so it is turned into bytes and compared with the soft RLIMIT_AS, also in
// bytes; the smaller is divided back into K. When neither is known the result is 0. Example:
// MemAvailable 2048 kB under a 1 MiB limit gives 1048576 bytes, shown as 1024.0.
double free_memory_k() {
  double available = -1;
  std::ifstream meminfo("/proc/meminfo");
  std::string label;
  long long kilobytes = 0;
  std::string unit;
  while (meminfo >> label >> kilobytes >> unit) {
    if (label == "MemAvailable:") {
      available = static_cast<double>(kilobytes) * 1024.0;
      break;
    }
  }
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    double cap = static_cast<double>(limit.rlim_cur);
    if (available < 0 || cap < available) available = cap;
  }
  if (available < 0) available = 0;
  return available / 1024.0;
}

char show_main_menu(Session& session) {
  Console& con = session.console;
  IndexStore& store = session.store;
  con.clear();
  con.move_to(3, 2);
  con.show_text(program_title_line);
  con.line_end();
  con.move_to(36, 4);
  con.show_text("Index: ");
  con.show_text(session.current_index_name);
  con.line_end();
  con.move_to(35, 2);
  con.show_text(" directory " + right_aligned(store.directory_count(), 2) + "  files " +
                right_aligned(store.entry_count(), 4));
  con.move_to(55, 4);
  char memory[32];
  // %4.1f gives at least four characters with one decimal, e.g. 7 becomes " 7.0".
  std::snprintf(memory, sizeof memory, "%4.1f", free_memory_k());
  con.show_text(std::string("  Vrij: ") + memory + "K");
  con.line_end();
  for (const MenuItem& item : menu_items) {
    con.move_to(item.column, item.row);
    con.show_text(std::string(1, item.key) + " - " + item.text);
    con.line_end();
  }
  for (;;) {
    con.move_to(1, 22);
    con.show_text(prompt_text);
    // A key outside the table, after folding to upper case, redraws the prompt and is read again;
    // nothing is echoed for it.
    int key = fold_upper(con.get_key());
    if (key == ctrl_z_key) key = 'E';
    if (find_item(key) != nullptr) {
      char accepted = static_cast<char>(key);
      con.show_text(std::string_view(&accepted, 1));
      return accepted;
    }
  }
}

void main_loop(Session& session) {
  for (;;) {
    char key = show_main_menu(session);
    find_item(key)->command(session);
    if (key != 'E') continue;
    // The quit question comes only when the store is unsaved; any answer other than J goes back to
    // the menu.
    if (session.store.saved() || ask_yes_no(session.console, quit_question) == 'J') return;
  }
}

}  // namespace talvor
