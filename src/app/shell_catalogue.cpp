// --add and --remove: the changes of "V" and "W" to a named index file, saved with the safe
// save of "B".

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "app/shell_commands.h"
#include "app/shell_support.h"
#include "catalogue/catalogue_commands.h"
#include "catalogue/scan_chain.h"
#include "console/termination.h"
#include "console/textfile.h"
#include "indexfile/index_format.h"
#include "indexfile/replacement_file.h"
#include "store/counter.h"

namespace talvor {
namespace {

constexpr std::string_view present_text = "Reeds aanwezige directory";
constexpr std::string_view unreadable_disk_text = "Disk niet te lezen";
constexpr std::string_view no_access_message = "File niet te benaderen";

// Whether path names something a scan can read. Asked only when a scan found nothing, since a
// disk source may take names that are no host path (a partition of an image).
bool readable_place(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) ? ::access(path.c_str(), R_OK | X_OK) == 0 : ::access(path.c_str(), R_OK) == 0;
}

}  // namespace

bool directory_code(const std::string& typed, const ShellText& text, std::string& code) {
  if (typed.empty()) {
    report_error("een directory code heeft 1 tot 3 tekens; zie talvor --help");
    return false;
  }
  code = normalise_directory_code(text.input(typed));
  return true;
}

bool save_store(const IndexStore& store, const std::string& name) {
  ReplacementFile out;
  // As "B" does: a signal to end stops the writing, and the program ends here without leaving
  // a temporary file behind.
  out.stop_when([] { return termination_signal() != 0; });
  if (out.create(host_path(name)) == 0 && !write_index(store, out) && out.commit() == 0) return true;
  out.abandon();
  end_if_terminating();
  report_error(no_access_message, name);
  return false;
}

DirectoryRecord* scan_new_directory(Session& session, const std::string& path, const std::string& code,
                                    ScanChain& chain) {
  IndexStore& store = session.store;
  DirectoryRecord* record = store.new_directory();
  record->code = code;
  ReadProblems problems = scan_disk_at(session, path, *record, chain);
  if (problems.not_a_disk || (record->file_count == 0 && !readable_place(path))) {
    release_chain(store, chain);
    store.release_directory(record);
    report_error(unreadable_disk_text, path);
    return nullptr;
  }
  return record;
}

void put_scanned_directory(IndexStore& store, DirectoryRecord* record, ScanChain& chain) {
  // As "V" does it: a replaced directory goes with its files; then the new directory and its
  // files go in, and the counters rise.
  const std::string code(record->code.view());
  if (store.find_directory(code) != nullptr) store.remove_directory(code);
  [[maybe_unused]] bool still_present = store.insert_directory(record);  // the code is free now
  insert_chain(store, chain);
  store.directory_count = add_counter(store.directory_count, 1);
  store.entry_count = add_counter(store.entry_count, record->file_count);
}

int add_directory_from_shell(const ShellRequest& request, const ShellText& text, ShellOutput& out) {
  std::string code;
  if (!directory_code(*request.add_code, text, code)) return exit_error;
  std::string name = shell_index_name(request.index_names.front());
  const std::string& path = request.operands.front();

  CapturingSession run;
  Session& session = *run.session;
  IndexStore& store = session.store;
  if (load_index_into(session, name, /*absent_allowed=*/true) == LoadOutcome::failed) return exit_error;

  const DirectoryRecord* present = store.find_directory(code);
  if (present != nullptr && !request.replace) {
    report_error(present_text, trimmed_code(code) + " (--replace vervangt hem)");
    return exit_error;
  }

  run.display.lines.clear();  // the load's echo is no part of the output
  ScanChain chain;
  DirectoryRecord* record = scan_new_directory(session, path, code, chain);
  if (record == nullptr) return exit_error;

  // A replaced directory leaves its description, unless a new one is given.
  if (request.description) {
    record->description = text.input(*request.description);
  } else if (present != nullptr) {
    record->description = present->description;
  }
  put_scanned_directory(store, record, chain);

  if (!save_store(store, name)) return exit_error;

  // The scan ends with an empty line, its totals line and a line per kind of problem; without
  // --verbose only those last lines are shown.
  const std::size_t first = request.verbose ? 0 : run.display.after_last_empty_line();
  for (std::size_t i = first; i < run.display.lines.size(); ++i) out.line(run.display.lines[i]);
  return exit_found;
}

int remove_directory_from_shell(const ShellRequest& request, const ShellText& text) {
  std::string code;
  if (!directory_code(*request.remove_code, text, code)) return exit_error;
  std::string name = shell_index_name(request.index_names.front());

  EnterKeys keys;
  Console console(keys, nullptr);
  auto session = std::make_unique<Session>(console);
  if (load_index_into(*session, name, /*absent_allowed=*/false) != LoadOutcome::loaded) return exit_error;
  if (!session->store.remove_directory(code)) {
    report_error(absent_directory_text, trimmed_code(code));
    return exit_error;
  }
  return save_store(session->store, name) ? exit_found : exit_error;
}

}  // namespace talvor
