#pragma once
// Folder paths inside a disk image: the image's own name (as INDEX gave it) followed by "\"
// or "/" and folder names.

#include <string>
#include <string_view>
#include <vector>

namespace talvor {

// The folder names of folder below root, empty ones left out; false when folder is not root
// or a path below it.
inline bool folder_parts(std::string_view root, std::string_view folder, std::vector<std::string>& parts) {
  if (folder.substr(0, root.size()) != root) return false;
  std::string_view rest = folder.substr(root.size());
  if (!rest.empty() && rest[0] != '\\' && rest[0] != '/') return false;
  while (!rest.empty()) {
    std::size_t end = rest.find_first_of("\\/");
    if (end != 0) parts.emplace_back(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  }
  return true;
}

}  // namespace talvor
