#include "catalogue/scanner.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "archive/archive_members.h"
#include "catalogue/archive_folders.h"
#include "disk/disk_walk.h"
#include "process/termination.h"
#include "store/counter.h"
#include "text/codepage.h"

namespace talvor {
namespace {

constexpr std::string_view default_disk = "A:";

// The name a disk gives an entry beside its 8.3 name.
// A walk always names its entries; a source that did not is given the 8.3 name.
std::string_view long_name_of(const FoundEntry& found) {
  return found.long_name.empty() ? found.name_text() : std::string_view(found.long_name);
}

// The walk's entries made into the catalogue's entries, each with its folder, long name, byte
// size and time kept beside it (store/entry_details.h).
class ScanWalk final : public WalkSink {
 public:
  ScanWalk(DiskSource& source, DirectoryRecord& record, ScanChain& chain, ScanSink& sink, const ScanOptions& options)
      : source_(source), record_(record), chain_(chain), sink_(sink), options_(options), details_(chain.store().details()) {
    folders_.push_back(EntryDetails::root_folder);
  }

  void enter_folder(const FoundEntry& folder) override {
    end_if_terminating();  // a long scan must not hold off a signal to end
    folders_.push_back(details_.add_folder(folders_.back(), long_name_of(folder)));
    // The name up to a zero byte, as the header shows it.
    std::string_view found = folder.name_text();
    sink_.folder(found.substr(0, found.find('\0')));
  }
  void leave_folder() override {
    if (folders_.size() > 1) folders_.pop_back();
  }
  void file(const FoundEntry& found) override;
  void listed_file(const ListedEntry& listed) override {
    file(listed.found);
    // An empty file holds no archive, whatever its name.
    if (options_.archives && listed.found.size > 0 && is_archive_name(long_name_of(listed.found))) archive_members(listed);
  }

  std::int64_t count = 0;
  std::int64_t total = 0;
  std::int64_t damaged_archives = 0;
  std::int64_t locked_archives = 0;

 private:
  // The members of an archive, as the files of a folder named after it.
  void archive_members(const ListedEntry& listed) {
    const ImageReader bytes = source_.open_file(listed);
    if (!bytes.is_open()) {
      ++damaged_archives;  // named an archive, but it cannot be read
      return;
    }
    const ArchiveContents contents = read_archive(bytes, active_code_page());
    damaged_archives += contents.damaged;
    locked_archives += contents.locked;
    walk_archive_members(listed.found, contents.members, active_code_page(), *this);
  }

  DiskSource& source_;
  DirectoryRecord& record_;
  ScanChain& chain_;
  ScanSink& sink_;
  const ScanOptions& options_;
  EntryDetails& details_;
  std::vector<EntryDetails::FolderId> folders_;  // the way down from the root
};

void ScanWalk::file(const FoundEntry& found) {
  end_if_terminating();
  FileEntry* entry = chain_.new_entry();
  entry->key.fill(' ');
  std::string_view code = record_.code.view();
  std::memcpy(entry->dir_code_bytes(), code.data(), std::min(code.size(), code_width));

  // The name field as DOS fills it: NAME.EXT ended by a zero byte. The base stops at a zero
  // byte, a "." or its 8th character; the extension follows only where the first "." of the
  // field stands right there.
  std::array<char, short_name_length + 1> field{};
  std::memcpy(field.data(), found.name.data(), found.name_length);
  const void* first_dot = std::memchr(field.data(), '.', short_name_length);
  std::size_t dot = first_dot == nullptr ? short_name_length
                                         : static_cast<std::size_t>(static_cast<const char*>(first_dot) - field.data());
  std::size_t stop = 0;
  while (stop < name_width && field[stop] != '\0' && field[stop] != '.') {
    entry->name_bytes()[stop] = blank_if_control(field[stop]);
    ++stop;
  }
  if (dot == stop) {
    for (std::size_t k = 0; k < ext_width && field[stop + 1 + k] != '\0'; ++k) {
      entry->ext_bytes()[k] = blank_if_control(field[stop + 1 + k]);
    }
  }

  entry->size_k = size_k_of(found.size);  // from the whole 64-bit size
  entry->date = {static_cast<std::uint8_t>(found.date), static_cast<std::uint8_t>(found.date >> 8)};
  total = add_counter(total, entry->size_k);
  ++count;
  chain_.store().set_detail(entry, found.size, folders_.back(), long_name_of(found), found.modified);
  sink_.file(*entry);
}

}  // namespace

std::string disk_path() {
  const char* index = std::getenv("INDEX");
  std::string path = index == nullptr || *index == '\0' ? std::string(default_disk) : std::string(index);
  // A drive letter names the same drive in either case: "a:" is "A:".
  if (path.size() >= 2 && path[1] == ':' && path[0] >= 'a' && path[0] <= 'z') path[0] = static_cast<char>(path[0] - 'a' + 'A');
  return path;
}

ReadProblems scan_disk(DiskSource& source, DirectoryRecord& record, ScanChain& chain, ScanSink& sink,
                       const ScanOptions& options) {
  ScanWalk walk(source, record, chain, sink, options);
  ReadProblems problems = walk_disk(source, walk);
  problems.damaged_archives = walk.damaged_archives;
  problems.locked_archives = walk.locked_archives;
  record.total_k = walk.total;
  record.file_count = walk.count;
  return problems;
}

ReadProblems scan_path(std::string_view path, DirectoryRecord& record, ScanChain& chain, ScanSink& sink,
                       const ScanOptions& options) {
  std::unique_ptr<DiskSource> source = open_disk(path);
  return scan_disk(*source, record, chain, sink, options);
}

}  // namespace talvor
