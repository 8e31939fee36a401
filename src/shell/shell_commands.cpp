/*
 * Runs the command line's reading commands and holds the checks and helpers that the other
 * commands share. run_command_line first checks the options as a whole, then turns on UTF-8
 * conversion when the locale asks for it, and dispatches to exactly one command. --find streams
 * only the wanted entries of the index files, while --list loads every file into one store. Typed
 * patterns go through shell_word to code page bytes, are compiled by compile_all and narrowed by
 * restrict_to_code. load_index_into and read_streamed report their own failures on standard error,
 * so callers only return exit_error. All data goes through one ShellOutput, flushed once at the
 * end.
 */
#include "shell/shell_commands.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

#include "files/textfile.h"
#include "indexfile/index_damage.h"
#include "indexfile/index_loader.h"
#include "indexfile/index_names.h"
#include "indexfile/index_stream.h"
#include "listing/directory_listing.h"
#include "listing/file_pattern.h"
#include "listing/listing_lines.h"
#include "process/termination.h"
#include "shell/shell_output.h"
#include "shell/shell_support.h"

namespace talvor {
namespace {

// Appended by shell_index_name to a name whose last part holds no dot.
constexpr std::string_view index_extension = ".INX";

// The listing's lines to standard output.
class ShellListing final : public ListingSink {
 public:
  explicit ShellListing(ShellOutput& out) : out_(out) {}
  // Every line is passed on and true is returned, so this sink never asks the listing to stop.
  bool line(std::string_view text) override {
    out_.line(text);
    return true;
  }

 private:
  ShellOutput& out_;
};

// A load's report: only a damaged companion file is told, on standard error.
class ShellLoadSink final : public LoadSink {
 public:
  // Any other load report is dropped; the damaged companion's line is told as it is given.
  void companion_damaged(const std::string& line) override { report_error(line); }
};

}  // namespace

// Compiles every specification; false (reported) at the first invalid one.
bool compile_all(const std::vector<std::string>& specifications, const ShellText& text,
                 std::vector<FilePattern>& patterns) {
  for (const std::string& typed : specifications) {
    std::string bytes;
    // The typed word is converted to the index's code page first; a word that is not valid UTF-8
    // is reported by shell_word.
    if (!shell_word(text, typed, "PATROON", bytes)) return false;
    FileSpecification specification = compile_file_specification(bytes);
    if (specification.outcome != SpecificationOutcome::valid) {
      // The message quotes the word as typed, not its converted bytes.
      report_error(invalid_specification_text, typed);
      return false;
    }
    // Patterns are appended to what the vector already holds, in the order typed.
    patterns.push_back(specification.pattern);
  }
  return true;
}

bool restrict_to_code(const ShellRequest& request, const ShellText& text, std::vector<FilePattern>& patterns) {
  // Without --code the patterns stay as they are.
  if (!request.code_pattern) return true;
  std::string bytes;
  if (!shell_word(text, *request.code_pattern, "CODE", bytes)) return false;
  // The code part of a specification: "A0?" as in "A0?:*.*".
  FileSpecification codes = compile_file_specification(bytes + ":*.*");
  // The code must be non-empty and hold no colon of its own, since the appended ':*.*' must supply
  // the only one; 'A0:X' is refused here.
  if (bytes.empty() || bytes.find(':') != std::string::npos || codes.outcome != SpecificationOutcome::valid) {
    report_error("ongeldige code bij --code", *request.code_pattern);
    return false;
  }
  // Each pattern is narrowed to the codes both allow, and one that shares no code with --code is
  // dropped, so the vector can end up empty and then match nothing.
  std::vector<FilePattern> restricted;
  for (const FilePattern& pattern : patterns) {
    if (std::optional<FilePattern> narrower = pattern.restricted_to_codes_of(codes.pattern)) restricted.push_back(*narrower);
  }
  patterns = std::move(restricted);
  return true;
}

// The index files to read: those named with -i, else every index file of the current folder
// in the order "*" lists them. False (reported) when there is none.
bool index_files(const ShellRequest& request, std::vector<std::string>& names) {
  // Each name given with -i gets ".INX" as shell_index_name decides.
  for (const std::string& name : request.index_names) names.push_back(shell_index_name(name));
  // The current folder is searched only when no -i was given.
  if (names.empty()) names = index_file_names_here();
  if (names.empty()) report_error("geen index files (*.INX) in deze directory; noem er een met -i");
  return !names.empty();
}

// A KeyFilter callback: context must point at a vector of FilePattern, and a key is wanted when
// any pattern matches it, so an empty vector wants nothing.
bool any_pattern_matches(const void* context, const char* key) {
  for (const FilePattern& pattern : *static_cast<const std::vector<FilePattern>*>(context))
    if (pattern.matches_key_bytes(key)) return true;
  return false;
}

std::string_view description_of(const std::vector<DirectoryRecord>& directories, std::string_view code) {
  // A binary search, so directories must be sorted by ascending code as compared on the code's
  // view; a code not found yields an empty description.
  auto at = std::lower_bound(directories.begin(), directories.end(), code,
                             [](const DirectoryRecord& d, std::string_view c) { return d.code.view() < c; });
  return at != directories.end() && at->code.view() == code ? at->description.view() : std::string_view();
}

bool read_streamed(const std::vector<std::string>& names, const KeyFilter& wanted, StreamedIndex& index,
                   CompanionUse companion, const CompanionFilter& filter) {
  IndexDamageCheck check;
  // The result is stored even when reading fails, so failed_file is taken from it below.
  index = read_wanted_entries(names, wanted, companion, &check, filter);
  switch (index.result) {
    case StreamResult::read:
      // Damage found in a file is reported for each file but does not fail the read; what could be
      // read is used.
      for (const auto& [file, damage] : index.damage) report_error(names[file] + damaged_text, damage);
      for (const std::string& line : index.companion_problems) report_error(line);
      return true;
    case StreamResult::malformed:
      report_error(invalid_index_text, names[index.failed_file]);
      return false;
    case StreamResult::no_access:
    // Both access failures share the message below.
    case StreamResult::read_error:
      break;
  }
  report_error(no_access_text, names[index.failed_file]);
  return false;
}

namespace {

int find_files(const ShellRequest& request, const ShellText& text, ShellOutput& out) {
  std::vector<FilePattern> patterns;
  std::vector<std::string> names;
  if (!compile_all(request.find_specifications, text, patterns) || !restrict_to_code(request, text, patterns) ||
      !index_files(request, names)) {
    return exit_error;
  }

  StreamedIndex index;
  // The companion's details are needed only for the location columns of --tsv and the place after
  // a -l line; otherwise they are not attached.
  const CompanionUse companion = request.tsv || request.long_lines ? CompanionUse::attach : CompanionUse::ignore;
  if (!read_streamed(names, KeyFilter{&patterns, any_pattern_matches}, index, companion)) return exit_error;

  // The header line is written even when nothing matches.
  if (request.tsv) out.record(std::string(tsv_header) + std::string(tsv_location_columns));
  long long shown = 0;
  std::string line;
  // The entries read are those some specification matches, in the store's order: each is
  // listed once, however many of the specifications match it.
  for (const FileEntry& entry : index.entries) {
    // The size and date limits are applied here, after the read, not by the key filter.
    if (!request.filter.passes(entry)) continue;
    ++shown;
    if (request.tsv) {
      // The directory's description is looked up in the sorted directory list that was read with
      // the entries.
      out.record(tsv_record(entry, description_of(index.directories, entry.dir_code())),
                 held_location(index.store.get(), index.detail(entry)));
    } else {
      line.clear();
      append_entry_line(line, entry);
      if (request.long_lines) {
        out.line(line, held_place(index.store.get(), index.detail(entry)));
      } else {
        out.line(line);
      }
    }
  }
  // Exit 1 when no entry was read or every one was filtered out.
  return shown > 0 ? exit_found : exit_nothing;
}

// The records of one specification in the directory listing's order; returns how many.
std::size_t list_directory_records(const IndexStore& store, const FilePattern& pattern, ShellOutput& out) {
  // groups.starts holds one element more than groups.directories, so the entries of directory s
  // run from starts[s] up to starts[s+1].
  DirectoryGroups groups = group_directory_entries(store, pattern);
  for (std::size_t s = 0; s < groups.directories.size(); ++s) {
    std::string_view description = groups.directories[s]->description.view();
    for (std::size_t i = groups.starts[s]; i < groups.starts[s + 1]; ++i)
      out.record(tsv_record(*groups.entries[i], description), held_location(&store, store.detail(groups.entries[i])));
  }
  // The count of grouped entries equals the number of records written above.
  return groups.entries.size();
}

int list_directories_of(const ShellRequest& request, const ShellText& text, ShellOutput& out) {
  std::vector<FilePattern> patterns;
  std::vector<std::string> names;
  if (!compile_all(request.list_specifications, text, patterns) || !restrict_to_code(request, text, patterns) ||
      !index_files(request, names)) {
    return exit_error;
  }

  auto store = std::make_unique<IndexStore>();  // on the heap for its size
  // Every file is loaded into the one store, in order; any that is absent, unreadable or malformed
  // ends the command before anything is listed.
  for (const std::string& name : names)
    if (load_index_into(*store, name, /*absent_allowed=*/false) != LoadOutcome::loaded) return exit_error;

  // As --find: found when a file was listed (a directory without matching files lists none).
  std::int64_t files_listed = 0;
  ShellListing listing(out);
  if (request.tsv) out.record(std::string(tsv_header) + std::string(tsv_location_columns));
  // Each specification is listed on its own, in the order typed, and its files are added to the
  // count.
  for (const FilePattern& pattern : patterns) {
    if (request.tsv) {
      files_listed += static_cast<std::int64_t>(list_directory_records(*store, pattern, out));
    } else {
      files_listed += list_directories(*store, pattern, listing);
    }
  }
  return files_listed > 0 ? exit_found : exit_nothing;
}

// Checks what the options ask for as a whole; false (reported) when it makes no sense.
bool request_is_complete(const ShellRequest& request) {
  // Each action the options can ask for, paired with the name used in messages; exactly one must
  // be given.
  const std::pair<bool, const char*> actions[] = {
      {!request.find_specifications.empty(), "--find"}, {!request.list_specifications.empty(), "--list"},
      {request.add_code.has_value(), "--add"},          {request.remove_code.has_value(), "--remove"},
      {request.changes_code.has_value(), "--changes"},  {request.duplicates, "--duplicates"},
      {!request.name_globs.empty(), "--name"},          {!request.path_globs.empty(), "--path"},
      {request.add_images, "--add-images"}};
  std::vector<std::string> given;
  for (const auto& [is_given, option] : actions)
    if (is_given) given.emplace_back(option);
  // Only --add and --changes take a PATH operand.
  const bool with_path = request.add_code || request.changes_code;
  std::string problem;
  // The checks run in this order and only the first problem found is reported.
  if (given.empty()) {
    problem = "geen opdracht: --find, --name, --path, --list, --add, --remove, --changes of --duplicates";
  } else if (given.size() > 1) {
    // "--find en --remove", "--find, --list en --add": the ones given.
    for (std::size_t i = 0; i < given.size(); ++i)
      problem += (i == 0 ? "" : i + 1 == given.size() ? " en " : ", ") + given[i];
    problem += " gaan niet samen";
  } else if (request.description && !request.add_code) {
    problem = "--description hoort bij --add";
  } else if (request.replace && !with_path) {
    problem = "--replace hoort bij --add of --changes";
  } else if (request.verbose && !request.add_code) {
    problem = "--verbose hoort bij --add";
  } else if (request.tsv && (request.add_code || request.remove_code)) {
    problem = "--tsv hoort bij --find, --name, --path, --list, --changes of --duplicates";
  } else if (request.raw && request.remove_code) {
    problem = "--raw hoort bij --find, --name, --path, --list, --add, --changes of --duplicates";
  } else if (request.code_pattern && (request.add_code || request.remove_code || request.changes_code)) {
    problem = "--code hoort bij --find, --name, --path, --list of --duplicates";
  } else if (request.long_lines && request.find_specifications.empty() && !request.duplicates && !request.changes_code) {
    problem = "-l hoort bij --find, --duplicates of --changes";
  } else if (request.archives && !with_path && !request.add_images) {
    problem = "--archives hoort bij --add, --changes of --add-images";
  } else if (request.by_name && !request.duplicates) {
    problem = "--by-name hoort bij --duplicates";
  } else if (!request.filter.empty() && request.find_specifications.empty() && !request.duplicates &&
             request.name_globs.empty() && request.path_globs.empty()) {
    problem = "--min-size, --max-size, --since en --until horen bij --find, --name, --path of --duplicates";
  } else if (request.add_images || request.first_code) {
    // --add-images and its first-code option are checked by add_images_problem alone; none of the
    // index and operand checks below apply to them.
    problem = add_images_problem(request);
  } else if ((with_path || request.remove_code) && request.index_names.size() != 1) {
    problem = request.add_code ? "--add" : request.changes_code ? "--changes" : "--remove";
    problem += " heeft precies 1 index file nodig (-i FILE)";
  } else if (with_path && request.operands.size() != 1) {
    problem = request.add_code ? "--add" : "--changes";
    problem += " heeft precies 1 PATH nodig: de folder, het image of het device";
  } else if (with_path && request.operands.front().empty()) {
    problem = "lege PATH: noem de folder, het image of het device";
  } else if (!with_path && !request.duplicates && !request.operands.empty()) {
    problem = "onverwacht argument " + request.operands.front();
  }
  if (problem.empty()) return true;
  // Every message ends with a pointer to --help.
  report_error(problem + "; zie talvor --help");
  return false;
}

}  // namespace

std::string shell_index_name(std::string_view name) {
  std::string path(name);
  // Both '/' and '\' end a folder part, so a dot in a folder name does not count: 'v1.0/DISKS'
  // becomes 'v1.0/DISKS.INX', while 'DISKS.OLD' stays as it is.
  std::size_t last_part = path.find_last_of("/\\");
  last_part = last_part == std::string::npos ? 0 : last_part + 1;
  if (path.find('.', last_part) == std::string::npos) path += index_extension;
  return path;
}

bool shell_word(const ShellText& text, std::string_view typed, std::string_view what, std::string& bytes) {
  if (text.input(typed, bytes)) return true;
  // 'what' names the option in the message, for example "ongeldige UTF-8 in PATROON".
  report_error("ongeldige UTF-8 in " + std::string(what), typed);
  return false;
}

LoadOutcome load_index_into(IndexStore& store, const std::string& name, bool absent_allowed, LoadFor use) {
  TextFile file;
  int error = open_path_for_reading(file, name);
  // A missing file counts as an empty index only when absent_allowed is set; the store is left
  // untouched then.
  if (error == ENOENT && absent_allowed) return LoadOutcome::absent;
  if (error != 0) {
    report_error(no_access_text, name);
    return LoadOutcome::failed;
  }
  ShellLoadSink quiet;  // the shell does not echo what it loads; only damage is told
  IndexFileContents contents(store);
  IndexDamageCheck check;
  // The damage check counts as the file is read, and its verdict is asked below, before anything
  // is merged.
  IndexReadResult result = contents.read(file, check.counting({}));
  if (result != IndexReadResult::read) {
    report_error(result == IndexReadResult::malformed ? invalid_index_text : no_access_text, name);
    return LoadOutcome::failed;
  }
  // A damaged file still loads for reading commands once its damage is reported.
  if (std::string damage = check.verdict(contents); !damage.empty()) {
    report_error(name + damaged_text, damage);
    // Saving what was read would make the loss final.
    if (use == LoadFor::writing) return LoadOutcome::failed;
  }
  // The load sink passes on only the line of a damaged companion file.
  contents.merge(quiet);
  return LoadOutcome::loaded;
}

int run_command_line(const ShellRequest& request) {
  if (request.help || request.version) {
    // A null code page writes the text's bytes unconverted.
    ShellOutput out(nullptr);
    std::string text = request.help ? usage_text() : version_text();
    text.pop_back();  // the line's LF comes from the output
    out.line(text);
    // Help and version skip the option checks entirely and succeed unless standard output cannot
    // be written.
    return out.flush() ? exit_found : exit_error;
  }
  if (!request_is_complete(request)) return exit_error;

  ShellText text;
  // With --raw, or a locale whose character set is not UTF-8, text.utf8 stays null, so the output
  // keeps the index's bytes.
  if (!request.raw && locale_is_utf8()) text.utf8 = &active_code_page();
  ShellOutput out(text.utf8);
  int status = exit_error;
  // What scans a disk or writes an index file ends at a safe point on a signal to end, so no
  // temporary file is left behind; reading commands keep the default, immediate end.
  if (request.add_code || request.changes_code || request.remove_code || request.add_images) record_termination_signals();
  // request_is_complete lets exactly one action through, so this order only picks the branch, and
  // the last one is --remove.
  if (!request.find_specifications.empty()) {
    status = find_files(request, text, out);
  } else if (!request.list_specifications.empty()) {
    status = list_directories_of(request, text, out);
  } else if (request.add_code) {
    status = add_directory_from_shell(request, text, out);
  } else if (request.add_images) {
    status = add_images_from_shell(request, text, out);
  } else if (request.changes_code) {
    status = disk_changes_from_shell(request, text, out);
  } else if (request.duplicates) {
    status = duplicates_from_shell(request, text, out);
  } else if (!request.name_globs.empty() || !request.path_globs.empty()) {
    status = find_by_name_from_shell(request, text, out);
  } else {
    status = remove_directory_from_shell(request, text);
  }
  // A failed write to standard output makes the exit status 2, whatever the command returned.
  if (!out.flush()) {
    report_error("standaarduitvoer niet te schrijven");
    return exit_error;
  }
  return status;
}

}  // namespace talvor
