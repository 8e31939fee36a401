#pragma once
// Folder paths inside a disk image. A search's folder part is the image's own name (as INDEX
// gave it) followed by "\" or "/" and folder names; the sources remember the folders they met by
// a key of their names in upper case, joined by "\".

#include <string>
#include <string_view>
#include <vector>

namespace talvor {

// The key of the folder name inside the folder with key parent ("" for the root).
inline std::string folder_key(const std::string& parent, std::string_view name) {
  std::string key = parent;
  if (!key.empty()) key.push_back('\\');
  for (char c : name) key.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  return key;
}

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
