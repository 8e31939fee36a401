#include "disk/host_enumeration.h"

#include <string>

#include "disk/host_source.h"

namespace talvor {

HostEnumeration::HostEnumeration(const CodePage& code_page) : SourceEnumeration(nullptr, {}), code_page_(code_page) {}

bool HostEnumeration::list_folder(std::string_view folder, std::vector<FoundEntry>& entries) {
  // Below the start in use, by aliases: the way a walk goes down.
  if (has_source() && !root().empty() && folder.substr(0, root().size()) == root()) {
    std::string_view rest = folder.substr(root().size());
    if ((rest.empty() || is_separator(rest[0])) && list_below(rest, entries)) return true;
    entries.clear();
  }

  // The longest beginning that names a host folder as written.
  const std::size_t found = host_folder_prefix(folder);
  if (found == std::string_view::npos) return false;
  std::string_view start = folder.substr(0, found);
  if (!has_source() || root() != start) use_source(std::make_unique<HostSource>(host_folder_path(start), code_page_), std::string(start));
  return list_below(folder.substr(found), entries);
}

}  // namespace talvor
