/*
 * Shared prompts for the menu commands: each starts a fresh line, shows a text cut to 80 bytes,
 * and reads keys until one it accepts arrives, dropping the rest.
 */
#include "menu/dialogue.h"

namespace talvor {
namespace {
constexpr std::size_t dialogue_text_length = 80;
// substr keeps a shorter text whole.
std::string_view cut(std::string_view text) { return text.substr(0, dialogue_text_length); }
}  // namespace

void wait_for_enter(Console& console, std::string_view message) {
  console.line_end();
  console.show_text(cut(message));
  while (console.get_key() != enter_key) {
  }
  console.line_end();
}

void press_return(Console& console) { wait_for_enter(console, press_return_text); }

void insert_index_disk(Console& console) { wait_for_enter(console, insert_index_disk_text); }

int continue_or_end(Console& console) {
  console.line_end();
  console.show_text(continue_or_end_text);
  for (;;) {
    // fold_upper lets e and E both end the pause; any other key but Enter is ignored.
    int key = fold_upper(console.get_key());
    if (key == enter_key) {
      console.clear();
      return enter_key;
    }
    if (key == 'E') {
      console.show_text("E");
      console.line_end();
      return 'E';
    }
  }
}

char ask_yes_no(Console& console, std::string_view question) {
  console.line_end();
  console.show_text(cut(question));
  console.show_text(yes_no_text);
  for (;;) {
    int key = fold_upper(console.get_key());
    // Enter counts as yes, the default that "[J/n] " shows with its capital J.
    if (key == enter_key) key = 'J';
    if (key == 'J' || key == 'N') {
      char answer = static_cast<char>(key);
      console.show_text(std::string_view(&answer, 1));
      console.line_end();
      return answer;
    }
  }
}

void report_no_access(Console& console) {
  console.line_end();
  console.show_text(no_access_text);
  console.line_end();
}

}  // namespace talvor
