/*
 * Walks the whole file list once, writing a line for each entry the pattern matches, then an empty
 * line and the totals line. When the sink gives a code page, a line whose entry has a known place
 * gets two blanks and that place in the code page's bytes, cut to the sink's limit.
 */
#include "listing/file_search.h"

#include <string>

#include "listing/entry_location.h"
#include "listing/listing_lines.h"

namespace talvor {

std::int64_t list_matching_files(const IndexStore& store, const FilePattern& pattern, ListingSink& sink) {
  std::int64_t count = 0;
  std::string line;
  std::string place;
  const CodePage* places = sink.places_in();
  for (const FileEntry* entry = store.first_entry(); !store.is_entry_tail(entry); entry = entry->next) {
    if (!entry_matches(pattern, *entry)) continue;
    line.clear();
    append_entry_line(line, *entry);
    if (places != nullptr) {
      const EntryDetails::View view = store.detail(entry);
      if (view.known) {
        place.clear();
        store.details().append_location(place, view);
        line.append("  ");
        append_in_code_page(line, place, *places);
        const std::size_t limit = sink.place_line_limit();
        if (limit != 0 && line.size() > limit) line.resize(limit);
      }
    }
    // A stop returns the lines written so far, so after a stop neither the empty line nor the
    // totals line is written.
    if (!sink.line(line)) return count;
    ++count;
  }
  if (!sink.line("")) return count;
  line.clear();
  append_totals_line(line, count);
  (void)sink.line(line);
  return count;
}

}  // namespace talvor
