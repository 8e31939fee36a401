#include "listing/file_search.h"

#include <string>

#include "listing/listing_lines.h"

namespace talvor {

std::int64_t list_matching_files(const IndexStore& store, const FilePattern& pattern, ListingSink& sink) {
  std::int64_t count = 0;
  std::string line;
  for (const FileEntry* entry = store.first_entry(); !store.is_entry_tail(entry); entry = entry->next) {
    if (!entry_matches(pattern, *entry)) continue;
    line.clear();
    append_entry_line(line, *entry);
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
