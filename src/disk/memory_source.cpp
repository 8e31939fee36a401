/*
 * Keeps a folder tree as a vector of nodes, node 0 the root, where a folder entry's handle
 * identity is its node's index. add resolves a path through find, which walks from the root one
 * part at a time, then appends through add_to. list_folder hands back a copy of a node's entries.
 */
#include "disk/memory_source.h"

namespace talvor {

// One node exists from the start, the root, and the start handle names it.
MemorySource::MemorySource() : nodes_(1) { start_ = FolderHandle{0, 0, 0}; }

std::optional<std::size_t> MemorySource::find(std::string_view folder) const {
  std::size_t node = 0;
  while (!folder.empty()) {
    std::size_t end = folder.find('\\');
    std::string_view part = folder.substr(0, end);
    folder = end == std::string_view::npos ? std::string_view{} : folder.substr(end + 1);
    // Empty parts are skipped, whether they come from a leading, trailing or doubled "\", so
    // "\SUB" finds the same folder as "SUB".
    if (part.empty()) continue;
    const ListedEntry* found = nullptr;
    for (const ListedEntry& entry : nodes_[node].entries) {
      if ((entry.found.attribute & attribute_directory) != 0 && same_short_name(entry.found.name_text(), part)) {
        found = &entry;
        break;
      }
    }
    if (found == nullptr) return std::nullopt;
    node = static_cast<std::size_t>(found->folder.identity);
  }
  return node;
}

FolderHandle MemorySource::add_to(const FolderHandle& folder, std::string_view name, std::uint8_t attribute,
                                  std::uint64_t size, std::string_view long_name) {
  if (folder.identity >= nodes_.size()) return folder;
  const auto node = static_cast<std::size_t>(folder.identity);
  ListedEntry entry;
  entry.found.attribute = attribute;
  entry.found.size = size;
  entry.found.set_name(name);
  entry.found.long_name = long_name.empty() ? name : long_name;
  if ((attribute & attribute_directory) != 0) {
    // The new folder's node is the one emplaced next, so its identity is the node count before the
    // emplace.
    entry.folder = FolderHandle{nodes_.size(), 0, 0};
    nodes_.emplace_back();
  }
  nodes_[node].entries.push_back(entry);
  return (attribute & attribute_directory) != 0 ? entry.folder : folder;
}

bool MemorySource::add(std::string_view folder, std::string_view name, std::uint8_t attribute, std::uint64_t size,
                       std::uint16_t date, std::string_view long_name) {
  std::optional<std::size_t> node = find(folder);
  if (!node) return false;
  (void)add_to(FolderHandle{*node, 0, 0}, name, attribute, size, long_name);
  // add_to appended the entry last, so back() is it; the date is set here because add_to takes
  // none.
  nodes_[*node].entries.back().found.date = date;
  return true;
}

void MemorySource::make_unreadable(std::string_view folder) {
  if (std::optional<std::size_t> node = find(folder)) nodes_[*node].readable = false;
}

bool MemorySource::list_folder(const FolderHandle& folder, bool, std::vector<ListedEntry>& entries) {
  if (folder.identity >= nodes_.size() || !nodes_[folder.identity].readable) return false;
  entries = nodes_[folder.identity].entries;
  return true;
}

}  // namespace talvor
