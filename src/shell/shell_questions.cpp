// --changes and --duplicates: what changed on a disk since it was catalogued, and which files
// stand on more than one disk, from the engine's comparison and duplicate groups.

#include <memory>

#include "catalogue/archive_catalogue.h"
#include "catalogue/directories.h"
#include "catalogue/disk_changes.h"
#include "catalogue/scan_lines.h"
#include "listing/duplicates.h"
#include "listing/listing_lines.h"
#include "shell/shell_commands.h"
#include "shell/shell_support.h"

namespace talvor {
namespace {

constexpr int exit_same = 0;     // --changes: the disk is as catalogued
constexpr int exit_changed = 1;  // --changes: something was added, removed or changed
constexpr std::string_view change_column = "wijziging\t";
constexpr std::string_view group_column = "\tgroep";

// What the scan could not read: files there would show as removed, so the user hears of them
// on standard error.
void report_read_problems(const ReadProblems& problems) {
  for (const std::string& line : scan_problem_lines(problems)) report_error(line);
}

bool every_key(const void*, const char*) { return true; }

}  // namespace

int disk_changes_from_shell(const ShellRequest& request, const ShellText& text, ShellOutput& out) {
  std::string code;
  if (!directory_code(*request.changes_code, text, code)) return exit_error;
  std::string name = shell_index_name(request.index_names.front());
  const std::string& path = request.operands.front();

  // Only a replace writes; it holds the file from the read on, so no change made meanwhile
  // is lost.
  SaveLock lock;
  if (request.replace && !hold_for_writing(name, /*absent_allowed=*/false, lock)) return exit_error;
  auto owned_store = std::make_unique<IndexStore>();  // on the heap for its size
  IndexStore& store = *owned_store;
  if (load_index_into(store, name, /*absent_allowed=*/false, request.replace ? LoadFor::writing : LoadFor::reading) !=
      LoadOutcome::loaded) return exit_error;
  const DirectoryRecord* catalogued = store.find_directory(code);
  if (catalogued == nullptr) {
    report_error(absent_directory_text, trimmed_code(code) + " in " + name);
    return exit_error;
  }

  ScanChain chain(store);
  // The disk is read as it was catalogued: with its archives' members when the catalogue holds
  // them, so that they do not all show as removed.
  const bool archives = request.archives || holds_archive_members(store, code);
  ScannedDisk scanned = scan_new_directory(store, path, code, chain, /*lines=*/nullptr, ScanOptions{archives});
  if (scanned.record == nullptr) return exit_error;
  DirectoryRecord* record = scanned.record;
  report_read_problems(scanned.problems);

  // The lines first: the removed and changed ones show entries that a replace releases.
  DiskChanges changes = compare_disk(store, code, chain);
  std::string line;
  if (request.tsv && changes.any())
    out.record(std::string(change_column) + std::string(tsv_header) + std::string(tsv_location_columns));
  for (const DiskChange& change : changes.changes) {
    if (request.tsv) {
      out.record(std::string(1, static_cast<char>(change.kind)) + "\t" +
                     tsv_record(*change.entry, catalogued->description.view()),
                 held_location(&store, store.detail(change.entry)));
    } else {
      line.clear();
      append_change_line(line, change);
      if (request.long_lines) {
        out.line(line, held_place(&store, store.detail(change.entry)));
      } else {
        out.line(line);
      }
    }
  }
  if (changes.any() && !request.tsv) {
    line.clear();
    append_change_counts(line, changes);
    out.line(line);
  }

  if (request.replace && changes.any()) {
    record->description = catalogued->description;  // kept, as "V" keeps it on J
    put_scanned_directory(store, record, chain);
    if (!save_store(store, name)) return exit_error;
  } else {
    store.release_directory(record);  // the chain gives its entries back as it ends
  }
  return changes.any() ? exit_changed : exit_same;
}

int duplicates_from_shell(const ShellRequest& request, const ShellText& text, ShellOutput& out) {
  DuplicateSelection selection;
  std::vector<std::string> names;
  if (!compile_all(request.operands, text, selection.patterns) || !index_files(request, names)) return exit_error;
  if (request.code_pattern) {
    // Every name on the disks --code names: "*.*" unless patterns were given.
    if (request.operands.empty()) selection.patterns.emplace_back();
    if (!restrict_to_code(request, text, selection.patterns)) return exit_error;
    if (selection.patterns.empty()) return exit_nothing;
  }
  selection.filter = request.filter;
  selection.by_name = request.by_name;

  // Only the entries a specification chooses are read; without one, all.
  KeyFilter wanted = selection.patterns.empty() ? KeyFilter{nullptr, every_key}
                                                : KeyFilter{&selection.patterns, any_pattern_matches};
  StreamedIndex index;
  const CompanionUse companion = request.tsv || request.long_lines ? CompanionUse::attach : CompanionUse::ignore;
  if (!read_streamed(names, wanted, index, companion)) return exit_error;

  if (request.tsv) out.record(std::string(tsv_header) + std::string(group_column) + std::string(tsv_location_columns));
  std::int64_t number = 0;
  std::string line;
  std::int64_t groups = find_duplicate_groups(index.entries, selection, [&](DuplicateGroup group) {
    ++number;
    if (!request.tsv && number > 1) out.line("");
    for (const FileEntry* entry : group) {
      if (request.tsv) {
        out.record(tsv_record(*entry, description_of(index.directories, entry->dir_code())) + "\t" +
                       std::to_string(number),
                   held_location(index.store.get(), index.detail(*entry)));
      } else {
        line.clear();
        append_entry_line(line, *entry);
        if (request.long_lines) {
          out.line(line, held_place(index.store.get(), index.detail(*entry)));
        } else {
          out.line(line);
        }
      }
    }
  });
  return groups > 0 ? exit_found : exit_nothing;
}

}  // namespace talvor
