#include "disk/memory_enumeration.h"

namespace talvor {
namespace {

std::string folded(std::string_view path) {
  std::string key(path);
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

}  // namespace

bool MemoryEnumeration::add(std::string_view folder, std::string_view name, std::uint8_t attribute, std::uint64_t size,
                            std::uint16_t date) {
  std::string key = folded(folder);
  auto place = folders_.find(key);
  if (place == folders_.end()) return false;
  FoundEntry entry;
  entry.attribute = attribute;
  entry.size = size;
  entry.date = date;
  entry.set_name(name);
  place->second.entries.push_back(entry);
  if ((attribute & attribute_directory) != 0) {
    std::string child = key.empty() ? folded(name) : key + "\\" + folded(name);
    folders_.try_emplace(std::move(child));
  }
  return true;
}

void MemoryEnumeration::make_unreadable(std::string_view folder) {
  if (auto place = folders_.find(folded(folder)); place != folders_.end()) place->second.readable = false;
}

bool MemoryEnumeration::list_folder(std::string_view folder, std::vector<FoundEntry>& entries) {
  std::string path = folded(folder);
  std::string root = folded(root_);
  std::string key;
  if (path == root) {
    key = "";
  } else if (path.size() > root.size() + 1 && path.compare(0, root.size(), root) == 0 && path[root.size()] == '\\') {
    key = path.substr(root.size() + 1);
  } else {
    return false;
  }
  auto place = folders_.find(key);
  if (place == folders_.end() || !place->second.readable) return false;
  entries = place->second.entries;
  return true;
}

}  // namespace talvor
