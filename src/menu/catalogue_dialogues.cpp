#include "menu/catalogue_dialogues.h"

#include <cstdlib>
#include <memory>
#include <string_view>

#include "catalogue/directories.h"
#include "catalogue/scan_chain.h"
#include "catalogue/scan_lines.h"
#include "catalogue/scanner.h"
#include "menu/dialogue.h"

namespace talvor {
namespace {

constexpr std::string_view add_title = "Voeg directory toe";
constexpr std::string_view remove_title = "Verwijder directory";
constexpr std::string_view code_prompt = "Directory? ";
constexpr std::string_view replace_question = "Reeds aanwezige directory, verwijderen? ";
constexpr std::string_view insert_disk_text = "Plaats disk en druk op RETURN ";
constexpr std::string_view remove_disk_text = "Verwijder disk en druk op RETURN ";
constexpr std::string_view add_question = "Toevoegen aan index ";
constexpr std::string_view description_prompt = "Beschrijving: ";
constexpr std::string_view keep_description_question = "Laat beschrijving zo? ";
constexpr std::string_view another_question = "Nog een directory? ";
constexpr std::string_view not_removed_text = "Directory is niet verwijderd";
constexpr std::string_view removed_text = "Directory is verwijderd";
constexpr std::string_view absent_text = "Directory is niet aanwezig";

// The scan's lines, drawn on the screen as they come.
class ScreenLines final : public LineOutput {
 public:
  explicit ScreenLines(Console& console) : console_(console) {}
  void text(std::string_view bytes) override { console_.show_text(bytes); }
  void line_end() override { console_.line_end(); }

 private:
  Console& console_;
};

// A cleared screen with the title, a line end and an empty line.
void show_title(Console& console, std::string_view title) {
  console.clear();
  console.show_text(title);
  console.line_end();
  console.line_end();
}

// With TALVOR_ARCHIEVEN=1 in the environment, a scan catalogues the members of archives too.
ScanOptions scan_options() {
  const char* setting = std::getenv("TALVOR_ARCHIEVEN");
  ScanOptions options;
  options.archives = setting != nullptr && std::string_view(setting) == "1";
  return options;
}

// The scan of the disk at path, shown live.
void scan_on_screen(Session& session, const std::string& path, DirectoryRecord& record, ScanChain& chain) {
  ScreenLines screen(session.console);
  ScanLines lines(screen);
  const ScanOptions options = scan_options();
  ReadProblems problems = session.disk != nullptr ? scan_disk(*session.disk, record, chain, lines, options)
                                                 : scan_path(path, record, chain, lines, options);
  lines.finish(record, problems);
}

// One pass of the add dialogue, up to (not including) "Nog een directory? ".
void add_one_directory(Session& session) {
  Console& console = session.console;
  IndexStore& store = session.store;
  show_title(console, add_title);

  DirectoryRecord* record = store.new_directory();
  std::string answer;
  do {
    console.show_text(code_prompt);
    answer = console.read_line(code_width);
  } while (answer.empty());
  record->code = normalise_directory_code(answer);
  bool carried = false;

  if (store.offer_directory(record) == DirectoryInsert::already_present) {
    if (ask_yes_no(console, replace_question) == 'N') {
      store.release_directory(record);  // the store is unchanged, though no longer saved
      return;
    }
    // The old directory goes at once, before the disk is asked for; its description stays.
    record->description = store.find_directory(record->code)->description;
    (void)store.remove_directory(record->code);
    carried = true;
    [[maybe_unused]] DirectoryInsert offered = store.offer_directory(record);  // absent now: offered
  }

  wait_for_enter(console, insert_disk_text);
  console.line_end();
  ScanChain chain(store);
  scan_on_screen(session, disk_path(), *record, chain);
  wait_for_enter(console, remove_disk_text);

  if (ask_yes_no(console, add_question) == 'J') {
    if (carried) {
      console.show_text(description_prompt);
      console.show_text(record->description);
      console.line_end();
      carried = ask_yes_no(console, keep_description_question) == 'J';
    }
    if (!carried) {
      console.show_text(description_prompt);
      record->description = console.read_line(description_width);
    }
    chain.insert_into_store();
    store.accept_offered();
  } else {
    store.abandon_offered();  // the chain gives its entries back as it ends
  }
}

}  // namespace

void add_directory_command(Session& session) {
  do {
    add_one_directory(session);
  } while (ask_yes_no(session.console, another_question) == 'J');
}

void remove_directory_command(Session& session) {
  Console& console = session.console;
  show_title(console, remove_title);
  console.show_text(code_prompt);
  std::string answer = console.read_line(code_width);
  console.line_end();
  if (answer.empty()) {
    console.show_text(not_removed_text);
  } else {
    bool removed = session.store.remove_directory(normalise_directory_code(answer));
    console.show_text(removed ? removed_text : absent_text);
  }
  console.line_end();
  press_return(console);
}

}  // namespace talvor
