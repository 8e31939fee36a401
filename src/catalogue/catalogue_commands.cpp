/*
 * Runs the console dialogues that add a disk's directory to the index store and remove one. Adding
 * asks for a code and, if the user agrees, replaces a directory of that code. It then scans the
 * disk into a ScanChain. Only on a final yes does the chain, with a description, go into the
 * store; on a no the record is taken out and the chain released. Replies are compared as single
 * letters: 'J' to go on, 'N' to stop.
 */
#include "catalogue/catalogue_commands.h"

#include <memory>

#include "catalogue/scan_chain.h"
#include "catalogue/scanner.h"
#include "console/dialogue.h"
#include "disk/disk_source.h"
#include "store/counter.h"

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

// A cleared screen with the title, a line end and an empty line.
void show_title(Console& console, std::string_view title) {
  console.clear();
  console.show_text(title);
  console.line_end();
  console.line_end();
}

// One pass of the add dialogue, up to (not including) "Nog een directory? ".
void add_one_directory(Session& session) {
  Console& console = session.console;
  IndexStore& store = session.store;
  show_title(console, add_title);

  // The record is made before its code is known. Each path out either keeps it in the store or
  // hands it back through release_directory or remove_directory.
  DirectoryRecord* record = store.new_directory();
  std::string answer;
  do {
    console.show_text(code_prompt);
    answer = console.read_line(code_width);
  } while (answer.empty());
  record->code = normalise_directory_code(answer);
  bool carried = false;

  // insert_directory returns true when a directory of this code is already present, and the record
  // is then not inserted.
  if (store.insert_directory(record)) {
    if (ask_yes_no(console, replace_question) == 'N') {
      store.release_directory(record);  // the store is unchanged, though no longer saved
      return;
    }
    // The old directory goes at once, before the disk is asked for; its description stays.
    record->description = store.find_directory(record->code)->description;
    store.remove_directory(record->code);
    carried = true;
    [[maybe_unused]] bool present = store.insert_directory(record);  // absent now: inserted
  }
  // offered stays set through the scan and the questions, and is cleared before the record either
  // takes its chain or leaves the store.
  store.offered = record;

  wait_for_enter(console, insert_disk_text);
  console.line_end();
  ScanChain chain;
  (void)scan_disk_at(session, disk_path(), *record, chain);
  wait_for_enter(console, remove_disk_text);

  if (ask_yes_no(console, add_question) == 'J') {
    if (carried) {
      console.show_text(description_prompt);
      console.show_text(record->description);
      console.line_end();
      // Keeping the carried description skips the prompt below; a no clears carried, so a new
      // description is typed.
      carried = ask_yes_no(console, keep_description_question) == 'J';
    }
    if (!carried) {
      console.show_text(description_prompt);
      record->description = console.read_line(description_width);
    }
    store.offered = nullptr;
    insert_chain(store, chain);
    store.directory_count = add_counter(store.directory_count, 1);
    store.entry_count = add_counter(store.entry_count, record->file_count);
  } else {
    // Taking the record out lowers the counters for it; raising them again leaves them where
    // they stood before the scan. The code is copied first: removing releases the record.
    std::int64_t file_count = record->file_count;
    std::string code(record->code.view());
    store.offered = nullptr;
    store.remove_directory(code);
    store.directory_count = add_counter(store.directory_count, 1);
    store.entry_count = add_counter(store.entry_count, file_count);
    release_chain(store, chain);
  }
}

}  // namespace

// Uses the session's enumeration when one is set; otherwise it opens a source at path, owned by
// source for this call. read_problems() is evaluated in the return before source is destroyed.
ReadProblems scan_disk_at(Session& session, std::string_view path, DirectoryRecord& record, ScanChain& chain) {
  std::unique_ptr<DosEnumeration> source;
  DosEnumeration* enumeration = session.enumeration;
  if (enumeration == nullptr) {
    source = open_disk_source(path);
    enumeration = source.get();
  }
  scan_disk(session.console, session.store, *enumeration, path, record, chain);
  return enumeration->read_problems();
}

// Cuts the typed text to code_width, pads it with spaces and folds each byte to upper case. With a
// width of 4, "ab1" gives "AB1 ", so codes typed in either case match.
std::string normalise_directory_code(std::string_view typed) {
  std::string code(typed.substr(0, code_width));
  code.resize(code_width, ' ');
  for (char& c : code) c = static_cast<char>(fold_upper(static_cast<unsigned char>(c)));
  return code;
}

void add_directory_command(Session& session) {
  // Repeats the whole add dialogue as long as the reply to the closing question is 'J'.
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
  // An empty code leaves the store untouched; otherwise remove_directory reports whether the
  // normalised code was present.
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
