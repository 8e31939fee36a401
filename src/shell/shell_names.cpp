// --name and --path: files found by their long name or their place on the disk; and where an
// entry is, for the ends of the other commands' lines (-l) and records (--tsv).

#include "listing/entry_location.h"
#include "listing/listing_lines.h"
#include "listing/name_glob.h"
#include "shell/shell_commands.h"
#include "shell/shell_support.h"

namespace talvor {

HeldLocation held_location(const IndexStore* store, const EntryDetails::View& view) {
  HeldLocation location;
  if (store == nullptr || !view.known) return location;
  location.known = true;
  store->details().append_folder_path(location.folder, view);
  location.name = view.long_name;
  location.bytes = view.bytes;
  return location;
}

std::string held_place(const IndexStore* store, const EntryDetails::View& view) {
  std::string place;
  if (store != nullptr) store->details().append_location(place, view);
  return place;
}

int find_by_name_from_shell(const ShellRequest& request, const ShellText& text, ShellOutput& out) {
  const bool by_path = !request.path_globs.empty();
  const std::vector<std::string>& typed = by_path ? request.path_globs : request.name_globs;
  std::vector<NameGlob> globs;
  for (const std::string& word : typed) {
    std::string error;
    std::optional<NameGlob> glob = NameGlob::compile(word, error);
    if (!glob) {
      report_error(std::string(by_path ? "ongeldig patroon bij --path" : "ongeldig patroon bij --name") + " (" + error + ")",
                   word);
      return exit_error;
    }
    globs.push_back(std::move(*glob));
  }
  // --code keeps the disks whose code matches; the names decide the rest.
  std::vector<FilePattern> codes(1);
  std::vector<std::string> names;
  if (!restrict_to_code(request, text, codes) || !index_files(request, names)) return exit_error;
  if (codes.empty()) return exit_nothing;

  // By name, only the companion lines whose long name matches keep their details, and only their
  // entries and those without a line come back (the test is made as the companion is read, in
  // parts side by side where it is large).
  CompanionFilter matching;
  if (!by_path) {
    matching.context = &globs;
    matching.keep = [](const void* context, std::string_view long_name) {
      for (const NameGlob& glob : *static_cast<const std::vector<NameGlob>*>(context)) {
        if (glob.matches(long_name)) return true;
      }
      return false;
    };
  }
  // Without --code every entry is wanted, and none is tested for it.
  const KeyFilter wanted = request.code_pattern ? KeyFilter{&codes, any_pattern_matches} : KeyFilter{};
  StreamedIndex index;
  if (!read_streamed(names, wanted, index, CompanionUse::attach, matching)) return exit_error;

  const CodePage& code_page = active_code_page();
  if (request.tsv) out.record(std::string(tsv_header) + std::string(tsv_location_columns));
  // The entries' lines are formatted on two cores where there are many: the folder paths are
  // made first, so that both only read the store.
  if (index.store != nullptr && index.entries.size() >= 2 * side_by_side_run) {
    index.store->details().make_all_paths();
  }
  auto show = [&](std::size_t begin, std::size_t end, ShellOutput& lines) {
    long long shown = 0;
    std::string line;
    std::string buffer;
    std::string place;
    for (std::size_t i = begin; i < end; ++i) {
      const FileEntry& entry = index.entries[i];
      if (!request.filter.passes(entry)) continue;
      // By name, a long name known was judged as the companion was read (an entry whose long
      // name does not match is not among the entries); where none is known, the 8.3 name
      // stands in.
      EntryDetails::View view;
      std::string_view matched;
      bool hit = false;
      if (by_path) {
        view = index.detail(entry);
        matched = path_for_matching(*index.store, entry, view, code_page, buffer);
      } else {
        view = index.place(entry);
        hit = view.known;  // a long name is kept only when it matched as it was read
        if (!hit) matched = name_for_matching(entry, {}, code_page, buffer);
      }
      for (const NameGlob& glob : globs) hit = hit || glob.matches(matched);
      if (!hit) continue;
      ++shown;
      if (request.tsv) {
        lines.record(tsv_record(entry, description_of(index.directories, entry.dir_code())),
                     held_location(index.store.get(), by_path ? view : index.detail(entry)));
      } else {
        line.clear();
        append_entry_line(line, entry);
        place.clear();
        index.store->details().append_location(place, view);
        lines.line(line, place);
      }
    }
    return shown;
  };
  const long long shown = write_side_by_side(index.entries.size(), out, show);
  return shown > 0 ? exit_found : exit_nothing;
}

}  // namespace talvor
