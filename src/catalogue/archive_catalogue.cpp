#include "catalogue/archive_catalogue.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "archive/archive_members.h"

namespace talvor {

bool holds_archive_members(const IndexStore& store, std::string_view code) {
  const EntryDetails& details = store.details();
  // The disk's archives as (folder, name) and the folders its files lie in.
  std::unordered_map<EntryDetails::FolderId, std::vector<std::string_view>> archives;
  std::vector<EntryDetails::FolderId> file_folders;
  for (const FileEntry* e = store.first_entry(); !store.is_entry_tail(e); e = e->next) {
    if (e->dir_code() != code) continue;
    const EntryDetails::View view = store.detail(e);
    if (!view.known) continue;
    if (is_archive_name(view.long_name)) archives[view.folder].push_back(view.long_name);
    if (view.folder != EntryDetails::root_folder) file_folders.push_back(view.folder);
  }
  if (archives.empty()) return false;
  // Whether a folder is an archive's or lies below one, settled once per folder: parents come
  // before their children in the table, so one pass in id order settles every folder.
  const std::size_t count = details.folder_count();
  std::vector<std::uint8_t> inside(count, 0);
  for (EntryDetails::FolderId folder = 1; folder < count; ++folder) {
    const EntryDetails::FolderId parent = details.folder_parent(folder);
    if (parent < count && inside[parent] != 0) {
      inside[folder] = 1;
      continue;
    }
    const auto known = archives.find(parent);
    if (known == archives.end()) continue;
    for (std::string_view name : known->second)
      if (name == details.folder_name(folder)) inside[folder] = 1;
  }
  for (EntryDetails::FolderId folder : file_folders)
    if (folder < count && inside[folder] != 0) return true;
  return false;
}

}  // namespace talvor
