#include "disk/host_enumeration.h"

#include <string>

#include "disk/host_source.h"
#include "disk/image_folders.h"

namespace talvor {

HostEnumeration::HostEnumeration(const CodePage& code_page) : SourceEnumeration(nullptr, {}), code_page_(code_page) {}

bool HostEnumeration::list_folder(std::string_view folder, std::vector<FoundEntry>& entries) {
  std::vector<std::string> parts;
  // Below the start in use, by aliases: the way a walk goes down.
  if (has_source() && !root().empty() && folder_parts(root(), folder, parts) && list_below(parts, entries)) return true;
  entries.clear();

  // The longest beginning that names a host folder as written.
  const std::size_t found = host_folder_prefix(folder);
  if (found == std::string_view::npos) return false;
  std::string_view start = folder.substr(0, found);
  if (!has_source() || root() != start) use_source(std::make_unique<HostSource>(host_folder_path(start), code_page_), std::string(start));
  return list_below(path_parts(folder.substr(found)), entries);
}

}  // namespace talvor
