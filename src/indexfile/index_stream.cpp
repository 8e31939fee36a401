/*
 * Reads the named index files in turn into one fresh store, each through IndexFileContents' read
 * and then merge, so the loader's merge rules apply across files. The first file that cannot be
 * opened, is malformed or fails to read ends the whole call, and its index in names is reported.
 * The merged entries and directories are then copied out in store order with their links cleared.
 * With the companion attached, the store is kept and each copied entry's detail slot sits at the
 * same index in slots.
 */
#include "indexfile/index_stream.h"

#include <memory>

#include "files/textfile.h"
#include "store/index_store.h"

namespace talvor {

namespace {

// Keeps the lines of damaged companion files.
class CompanionProblems final : public LoadSink {
 public:
  void companion_damaged(const std::string& line) override { lines.push_back(line); }
  std::vector<std::string> lines;
};

}  // namespace

EntryDetails::View StreamedIndex::detail(const FileEntry& entry) const {
  if (store == nullptr || entries.empty()) return {};
  // The entry's offset in entries is its index into slots; with the companion ignored, slots stays
  // empty, so every lookup gives an empty view.
  const auto at = static_cast<std::size_t>(&entry - entries.data());
  return at < slots.size() ? store->details().get(slots[at]) : EntryDetails::View{};
}

EntryDetails::View StreamedIndex::place(const FileEntry& entry) const {
  if (store == nullptr || entries.empty()) return {};
  const auto at = static_cast<std::size_t>(&entry - entries.data());
  return at < slots.size() ? store->details().place(slots[at]) : EntryDetails::View{};
}

StreamedIndex read_wanted_entries(const std::vector<std::string>& names, const KeyFilter& wanted,
                                  CompanionUse companion, IndexDamageCheck* check, const CompanionFilter& filter) {
  auto store = std::make_unique<IndexStore>();
  std::vector<bool> passed_over;
  CompanionReading reading;
  reading.filter = filter;
  // Only with a keep function does the companion reading mark the slots it passed over, which the
  // copy below leaves out.
  if (filter.keep != nullptr) reading.filter.passed_over = &passed_over;
  CompanionProblems quiet;
  std::vector<std::pair<std::size_t, std::string>> damage;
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
    // With a damage check, its counting filter wraps wanted, and its verdict is taken for each
    // valid file before the merge.
    switch (contents.read(file, check != nullptr ? check->counting(wanted) : wanted, companion, reading)) {
      case IndexReadResult::read:
        if (check != nullptr) {
          if (std::string what = check->verdict(contents); !what.empty()) damage.emplace_back(f, std::move(what));
        }
        break;
      case IndexReadResult::malformed:
        return fail(StreamResult::malformed);
      case IndexReadResult::read_error:
        return fail(StreamResult::read_error);
    }
    // The quiet sink drops the directory reports and keeps only the lines about damaged
    // companions.
    contents.merge(quiet);
  }

  StreamedIndex result;
  result.entries.reserve(store->entries_in_use());
  const bool keep_store = companion == CompanionUse::attach;
  if (keep_store) result.slots.reserve(store->entries_in_use());
  std::size_t cursor = 0;
  for (const FileEntry* entry = store->first_entry(); !store->is_entry_tail(entry); entry = entry->next) {
    const std::size_t slot = keep_store ? store->detail_slot(entry, cursor) : 0;
    if (slot < passed_over.size() && passed_over[slot]) continue;  // only with details kept
    result.entries.push_back(*entry);
    result.entries.back().next = nullptr;
    if (keep_store) result.slots.push_back(slot);
  }
  for (const DirectoryRecord* record = store->first_directory(); !store->is_directory_tail(record);
       record = record->next) {
    result.directories.push_back(*record);
    result.directories.back().next = nullptr;
  }
  result.companion_problems = std::move(quiet.lines);
  result.damage = std::move(damage);
  // Otherwise the store is freed at return, and with store null, detail() and place() give empty
  // views.
  if (keep_store) result.store = std::move(store);
  return result;
}

}  // namespace talvor
