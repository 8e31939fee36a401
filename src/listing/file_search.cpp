#include "listing/file_search.h"

#include <string>

#include "listing/listing_lines.h"

namespace talvor {

std::int64_t list_matching_files(Pager& pager, const IndexStore& store, const FilePattern& pattern) {
  pager.start();
  ListingOutput& out = pager.destination();
  std::int64_t count = 0;
  std::string line;
  for (const FileEntry* entry = store.first_entry(); !store.is_entry_tail(entry); entry = entry->next) {
    if (!entry_matches(pattern, *entry)) continue;
    if (!pager.begin_listing_line()) return count;
    ++count;
    line.clear();
    append_entry_line(line, *entry);
    out.write(line);
    out.end_line();
  }
  if (!pager.begin_listing_line()) return count;
  out.end_line();
  (void)write_totals_line(pager, out, count);
  return count;
}

void file_search_listing(Session& session, ListingOutput& destination) {
  run_listing(session, destination, list_matching_files);
}

}  // namespace talvor
