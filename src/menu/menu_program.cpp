// The menu door's program: the terminal and the console set up, the store created, the
// start-up load and the main loop; on every way out the terminal restored and unsaved work
// kept in a rescue file.

#include "menu/menu_program.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "indexfile/crash_rescue.h"
#include "indexfile/rescue.h"
#include "menu/index_dialogues.h"
#include "menu/menu.h"
#include "menu/session.h"
#include "process/crash.h"
#include "process/fatal.h"
#include "process/termination.h"
#include "terminal/displays.h"
#include "terminal/keyboard.h"
#include "terminal/terminal.h"
#include "text/codepage.h"

namespace talvor {
namespace {

constexpr std::size_t argument_length = 20;

constexpr std::string_view rescued_text = "talvor: de onbewaarde index staat in ";
constexpr std::string_view not_rescued_text = "talvor: de onbewaarde index kon nergens worden weggeschreven.\n";
constexpr std::string_view no_places_text = "talvor: paden en lange namen konden er niet bij worden weggeschreven.\n";

// Writes the rescue file when the store holds unsaved work, and says on standard error where
// it went (the terminal is restored by then).
void announce_rescue(const IndexStore& store) {
  Rescue rescue = rescue_unsaved_index(store);
  if (rescue.outcome == RescueOutcome::nothing_to_do) return;
  if (rescue.outcome == RescueOutcome::failed) {
    std::fputs(std::string(not_rescued_text).c_str(), stderr);
  } else {
    std::fprintf(stderr, "%s%s\n", std::string(rescued_text).c_str(), escaped_controls(rescue.path).c_str());
    if (!rescue.places) std::fputs(std::string(no_places_text).c_str(), stderr);
  }
  std::fflush(stderr);
}

// The crash handler's last work (process/crash.h), with async-signal-safe calls only: the
// rescue file first, while the store may still be read, then the terminal put back and the
// rescue announced. Memory may be damaged, but a crash has no later safe point, and losing
// the session's work is worse than a second fault, which ends the program at once.
void rescue_on_crash_signal(int) noexcept { rescue_on_crash(); }

void write_text(std::string_view text) noexcept {
  while (!text.empty()) {
    ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void restore_after_crash(int) noexcept {
  TerminalSession::restore();
  if (crash_rescue_outcome() == RescueOutcome::written) {
    write_text(rescued_text);
    write_text(crash_rescue_path());
    write_text("\n");
    write_text(no_places_text);  // a crash's rescue file has no companion
  } else if (crash_rescue_outcome() == RescueOutcome::failed) {
    write_text(not_rescued_text);
  }
}

// The store a crash may rescue, for as long as the session holds it.
class CrashRescueScope {
 public:
  explicit CrashRescueScope(const IndexStore& store) { prepare_crash_rescue(&store); }
  ~CrashRescueScope() { prepare_crash_rescue(nullptr); }
  CrashRescueScope(const CrashRescueScope&) = delete;
  CrashRescueScope& operator=(const CrashRescueScope&) = delete;
};

}  // namespace

int run_menu_program(const std::vector<std::string>& operands) {
  TerminalSession terminal;
  // In place of the terminal's own crash handling, which only puts the terminal back.
  install_crash_handler(rescue_on_crash_signal, restore_after_crash);
  if (terminal.output_is_terminal() &&
      (terminal.columns() < minimum_columns || terminal.rows() < minimum_rows)) {
    TerminalSession::restore();
    std::fprintf(stderr, "%s\n", window_too_small_text(terminal.columns(), terminal.rows()).c_str());
    return 2;
  }

  const CodePage& code_page = active_code_page();
  int start_column = 1;
  int start_row = 1;
  std::string typed_ahead;
  bool know_cursor = terminal.query_cursor(start_column, start_row, typed_ahead);
  if (know_cursor && start_row > screen_rows && terminal.rows() > screen_rows) {
    // Make room so the cursor stands within the top 25 rows, where the screen lives.
    std::string scroll = "\x1b[" + std::to_string(terminal.rows()) + ";1H" +
                         std::string(static_cast<std::size_t>(start_row - screen_rows), '\n');
    if (::write(STDOUT_FILENO, scroll.data(), scroll.size()) < 0) return 1;
    start_row = screen_rows;
  }

  Keyboard keyboard(STDIN_FILENO, std::move(typed_ahead), code_page, terminal.input_is_terminal());
  std::unique_ptr<Display> display;
  if (terminal.output_is_terminal()) {
    display = std::make_unique<TerminalDisplay>(STDOUT_FILENO, code_page, terminal.rows(), terminal.columns(),
                                                &TerminalSession::window_resized);
    TerminalSession::set_leaving_sequence(TerminalDisplay::leaving_sequence() + "\r\n");
  } else {
    display = std::make_unique<StreamDisplay>(STDOUT_FILENO, code_page);
  }
  Console console(keyboard, display.get());
  if (know_cursor) console.screen().move_to(start_column, start_row);

  // Set before the handlers below can run; the store lives until this function returns.
  std::unique_ptr<Session> session;
  auto rescue = [&session] {
    if (session) announce_rescue(session->store);
  };

  set_runtime_error_handler([&console, &rescue](int code) {
    static bool reporting = false;
    if (!reporting) {
      reporting = true;
      if (!console.screen().at_row_start()) console.line_end();
      console.show_text("Runtime error " + std::to_string(code));
      console.line_end();
      console.flush();
    } else {
      std::fprintf(stderr, "Runtime error %d\n", code);
    }
    TerminalSession::restore();
    // The screen or the keyboard is gone: the user cannot save any more.
    if (code == runtime_error_screen || code == runtime_error_keyboard) rescue();
    std::_Exit(code & 0xFF ? code & 0xFF : 1);
  });

  // A window that changes size while a key is awaited is drawn again at once, and so is one
  // the program comes back to after a stop.
  set_wait_hook([&console] {
    TerminalSession::obey_stop_and_continue();
    if (TerminalSession::window_change_pending()) console.flush();
  });

  // A signal to end the program is acted on at the next key read, scan entry, listing line or
  // save block: the terminal is put back, unsaved changes go to a rescue file, then the signal
  // ends the program.
  set_termination_handler([&rescue](int) {
    TerminalSession::restore();
    rescue();
  });

  session = std::make_unique<Session>(console);
  CrashRescueScope crash_rescue(session->store);  // goes before the session does
  if (!operands.empty()) session->first_argument = operands.front().substr(0, argument_length);
  load_from_command_line(*session);
  main_loop(*session);
  // Plain output ends its last line; a terminal gets its line end when it is restored.
  if (!terminal.output_is_terminal() && !console.screen().at_row_start()) console.line_end();
  console.flush();
  return 0;
}

}  // namespace talvor
