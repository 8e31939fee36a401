#include "indexfile/index_stream.h"

#include <memory>

#include "files/textfile.h"
#include "store/index_store.h"

namespace talvor {

StreamedIndex read_wanted_entries(const std::vector<std::string>& names, const KeyFilter& wanted) {
  auto store = std::make_unique<IndexStore>();
  LoadSink quiet;
  for (std::size_t f = 0; f < names.size(); ++f) {
    auto fail = [f](StreamResult why) {
      StreamedIndex failed;
      failed.result = why;
      failed.failed_file = f;
      return failed;
    };
    TextFile file;
    if (open_path_for_reading(file, names[f]) != 0) return fail(StreamResult::no_access);
    IndexFileContents contents(*store);
    switch (contents.read(file, wanted)) {
      case IndexReadResult::read:
        break;
      case IndexReadResult::malformed:
        return fail(StreamResult::malformed);
      case IndexReadResult::read_error:
        return fail(StreamResult::read_error);
    }
    contents.merge(quiet);
  }

  StreamedIndex result;
  result.entries.reserve(store->entries_in_use());
  for (const FileEntry* entry = store->first_entry(); !store->is_entry_tail(entry); entry = entry->next) {
    result.entries.push_back(*entry);
    result.entries.back().next = nullptr;
  }
  for (const DirectoryRecord* record = store->first_directory(); !store->is_directory_tail(record);
       record = record->next) {
    result.directories.push_back(*record);
    result.directories.back().next = nullptr;
  }
  return result;
}

}  // namespace talvor
