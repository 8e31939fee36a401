#include "catalogue/scanner.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "disk/disk_source.h"
#include "process/termination.h"
#include "store/counter.h"

namespace talvor {
namespace {

constexpr std::string_view default_disk = "A:";
constexpr std::string_view all_entries = "\\*.*";
constexpr std::size_t name_field_length = 12;  // the name field's characters before its last zero

// A name character as it is stored: bit 7 cleared, and a control character made a blank.
char cleaned(char c) {
  c = static_cast<char>(c & 0x7F);
  return c < 0x20 || c == 0x7F ? ' ' : c;
}

// The state one scan shares across every level of its walk.
class ScanState {
 public:
  ScanState(DosEnumeration& enumeration, DirectoryRecord& record, ScanChain& chain, ScanSink& sink)
      : enumeration_(enumeration), record_(record), chain_(chain), sink_(sink) {}

  void find_files(const std::string& path);
  void make_entry(const TransferArea& area);

  std::int64_t count = 0;
  std::int64_t total = 0;

 private:
  DosEnumeration& enumeration_;
  DirectoryRecord& record_;
  ScanChain& chain_;
  ScanSink& sink_;
};

void ScanState::find_files(const std::string& path) {
  TransferArea area;
  enumeration_.set_transfer_area(area);
  std::string pattern = path;
  pattern += all_entries;
  bool found = enumeration_.find_first(pattern, attribute_directory);
  std::string name;
  while (found) {
    end_if_terminating();  // a long scan must not hold off a signal to end
    std::string_view found_name = area.name_text().substr(0, name_field_length);
    name.assign(found_name);
    for (char& c : name) c = static_cast<char>(c & 0x7F);
    if (!name.empty() && name[0] == '.') {
      // "." and "..": the folder itself and its parent
    } else if ((area.attribute & attribute_directory) != 0) {
      // Any entry with the directory bit is a folder: tools set the archive or read-only bit
      // on folders of real disks, and everything below them would otherwise be missing.
      sink_.folder(name);
      // Walked under the name as found, not the shown one with bit 7 cleared (a folder named
      // with an accented letter would be missed), and not cut at 80 characters (a cut path
      // names another folder or none): either way its files would silently be missing.
      find_files(path + "\\" + std::string(found_name));
      enumeration_.set_transfer_area(area);  // find next goes on with this level's search
    } else {
      make_entry(area);
    }
    found = enumeration_.find_next();
  }
}

void ScanState::make_entry(const TransferArea& area) {
  FileEntry* entry = chain_.new_entry();
  entry->key.fill(' ');
  std::string_view code = record_.code.view();
  std::memcpy(entry->dir_code_bytes(), code.data(), std::min(code.size(), code_width));

  // The first "." over all 12 characters of the field, the leftovers behind the zero included;
  // it starts the extension only where the name part stopped.
  const char* field = area.name.data();
  const void* first_dot = std::memchr(field, '.', name_field_length);
  std::size_t dot = first_dot == nullptr ? name_field_length : static_cast<std::size_t>(static_cast<const char*>(first_dot) - field);
  std::size_t stop = 0;
  while (stop < name_width && field[stop] != '\0' && field[stop] != '.') {
    entry->name_bytes()[stop] = cleaned(field[stop]);
    ++stop;
  }
  if (dot == stop) {
    for (std::size_t k = 0; k < ext_width && field[stop + 1 + k] != '\0'; ++k) {
      entry->ext_bytes()[k] = cleaned(field[stop + 1 + k]);
    }
  }

  // Kilobytes rounded up from the whole 64-bit size: a remainder of one byte or more adds 1.
  // (The same as rounding the low 16 bits up and adding 64K per unit of the rest.)
  std::uint64_t size = area.file_size();
  entry->size_k = static_cast<std::int64_t>(size / 1024 + (size % 1024 != 0 ? 1 : 0));
  entry->date = {area.date[0], area.date[1]};
  total = add_counter(total, entry->size_k);
  ++count;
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

ReadProblems scan_disk(DosEnumeration& enumeration, std::string_view path, DirectoryRecord& record, ScanChain& chain,
                       ScanSink& sink) {
  ScanState state(enumeration, record, chain, sink);
  state.find_files(std::string(path));
  record.total_k = state.total;
  record.file_count = state.count;
  return enumeration.read_problems();
}

ReadProblems scan_path(std::string_view path, DirectoryRecord& record, ScanChain& chain, ScanSink& sink) {
  std::unique_ptr<DosEnumeration> source = open_disk_source(path);
  return scan_disk(*source, path, record, chain, sink);
}

}  // namespace talvor
