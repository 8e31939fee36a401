#include "indexfile/index_stream.h"

#include <algorithm>
#include <map>
#include <queue>
#include <set>

namespace talvor {
namespace {

constexpr char carriage_return = '\r';
constexpr char line_feed = '\n';
constexpr int size_digits = 9;  // stays far below the reader's limit of 2147483647
constexpr int byte_digits = 3;
constexpr unsigned byte_limit = 255;

// The longest stretch a plain line's test can look at: the key, three numbers of at most 9, 3
// and 3 digits, each with the byte before it and one digit too many, and CR LF.
constexpr std::size_t longest_look = key_width + 1 + 10 + 1 + 4 + 1 + 4 + 2;

// An unsigned decimal number of 1 to max_digits digits and at most limit at p, followed by
// `after`; p moves past both. False when the text is anything else. Unchecked, the caller
// guarantees that longest_look bytes are there.
template <bool checked>
inline bool plain_number(const char*& p, const char* end, int max_digits, unsigned limit, char after, unsigned& value) {
  const char* start = p;
  const char* stop = p + max_digits;
  if (checked && stop > end) stop = end;
  unsigned number = 0;
  while (p < stop) {
    auto digit = static_cast<unsigned>(static_cast<unsigned char>(*p)) - '0';
    if (digit > 9) break;
    number = number * 10 + digit;
    ++p;
  }
  // A digit where `after` must stand means one digit too many.
  if (p == start || number > limit || (checked && p == end) || *p != after) return false;
  ++p;
  value = number;
  return true;
}

template <bool checked>
std::size_t plain_line_in(std::string_view bytes, unsigned& size_k, unsigned& date_low, unsigned& date_high) {
  const char* p = bytes.data() + key_width;
  const char* end = bytes.data() + bytes.size();
  if (*p++ != ' ') return 0;
  if (!plain_number<checked>(p, end, size_digits, ~0u, ' ', size_k)) return 0;
  if (!plain_number<checked>(p, end, byte_digits, byte_limit, ' ', date_low)) return 0;
  if (!plain_number<checked>(p, end, byte_digits, byte_limit, carriage_return, date_high)) return 0;
  if ((checked && p == end) || *p != line_feed) return 0;
  return static_cast<std::size_t>(p + 1 - bytes.data());
}

// The wanted entries of one file, with the run of equal keys each line belongs to.
struct FileEntries {
  std::vector<FileEntry> entries;
  std::vector<std::uint64_t> runs;
};

// The order the loader's inserts give one file's entries: ascending keys; among equal keys a
// run of consecutive lines stays together in file order, and a later run goes in front of the
// runs before it (its first line is inserted in front of the equal keys already there).
void put_in_store_order(FileEntries& file) {
  std::vector<std::size_t> order(file.entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&file](std::size_t a, std::size_t b) {
    int by_key = compare_keys(file.entries[a].key, file.entries[b].key);
    return by_key != 0 ? by_key < 0 : file.runs[a] > file.runs[b];
  });
  std::vector<FileEntry> sorted;
  sorted.reserve(order.size());
  for (std::size_t i : order) sorted.push_back(file.entries[i]);
  file.entries = std::move(sorted);
}

// Merges the files' sorted entries into one sequence; among equal keys the later file first.
std::vector<FileEntry> merge_files(std::vector<FileEntries>& files) {
  if (files.size() == 1) return std::move(files[0].entries);
  std::vector<FileEntry> merged;
  std::size_t total = 0;
  for (const auto& file : files) total += file.entries.size();
  merged.reserve(total);
  struct Head {
    std::size_t file;
    std::size_t at;
  };
  auto after = [&files](const Head& a, const Head& b) {  // true when a comes after b
    int order = compare_keys(files[a.file].entries[a.at].key, files[b.file].entries[b.at].key);
    return order != 0 ? order > 0 : a.file < b.file;
  };
  std::priority_queue<Head, std::vector<Head>, decltype(after)> heads(after);
  for (std::size_t f = 0; f < files.size(); ++f)
    if (!files[f].entries.empty()) heads.push({f, 0});
  while (!heads.empty()) {
    Head head = heads.top();
    heads.pop();
    merged.push_back(files[head.file].entries[head.at]);
    if (++head.at < files[head.file].entries.size()) heads.push(head);
  }
  return merged;
}

}  // namespace

std::size_t IndexStream::plain_line(std::string_view bytes, PlainLine& line) {
  if (bytes.size() >= longest_look) return plain_line_in<false>(bytes, line.size_k, line.date_low, line.date_high);
  if (bytes.size() <= key_width) return 0;
  return plain_line_in<true>(bytes, line.size_k, line.date_low, line.date_high);
}

bool IndexStream::next_wanted_entry(FileEntry& entry, const KeyFilter& wanted) {
  PlainLine plain;
  while (!reader_.at_end_of_index()) {  // which also refills an empty buffer
    // The plain lines in the buffer, one after the other; the buffer is given back at once.
    std::string_view bytes = file_.buffered();
    std::size_t used = 0;
    while (used < bytes.size() && bytes[used] != IndexReader::ctrl_z) {
      std::size_t length = plain_line(bytes.substr(used), plain);
      if (length == 0) break;
      std::memcpy(entry.key.data(), bytes.data() + used, key_width);
      used += length;
      note_key(entry.key.data());
      if (wanted(entry.key)) {
        file_.skip_buffered(used);
        // Numbers the reader would take as they are: the same values.
        entry.size_k = static_cast<decltype(entry.size_k)>(plain.size_k);
        entry.date = {static_cast<std::uint8_t>(plain.date_low), static_cast<std::uint8_t>(plain.date_high)};
        return true;
      }
    }
    file_.skip_buffered(used);
    if (used > 0) continue;

    // A line of another shape, or one that runs past the buffer: the format's reader takes it
    // by its own rules.
    reader_.read_entry_line(entry);
    if (reader_.malformed()) return false;
    note_key(entry.key.data());
    if (wanted(entry.key)) return true;
  }
  return false;
}

StreamedIndex read_wanted_entries(const std::vector<std::string>& names, const KeyFilter& wanted) {
  StreamedIndex result;
  std::vector<FileEntries> files(names.size());
  std::map<std::string, DirectoryRecord> directories;  // ordered like the store's codes

  for (std::size_t f = 0; f < names.size(); ++f) {
    auto fail = [&](StreamResult why) {
      StreamedIndex failed;
      failed.result = why;
      failed.failed_file = f;
      return failed;
    };
    TextFile file;
    if (open_path_for_reading(file, names[f]) != 0) return fail(StreamResult::no_access);
    IndexStream stream(file);

    // Directory lines first, as the loader handles them: a code already present replaces that
    // directory, and the entries of the files before that carry it go (a code of fewer than
    // three characters matches no entry).
    auto count = stream.read_index_header();
    std::set<std::string> replaced;
    for (decltype(count) i = 0; i < count && !stream.malformed(); ++i) {
      DirectoryRecord record;
      stream.read_directory_line(record);
      std::string code(record.code.view());
      auto [at, inserted] = directories.try_emplace(code, record);
      if (!inserted) {
        at->second = record;
        if (code.size() == code_width) replaced.insert(code);
      }
    }
    if (!replaced.empty()) {
      // Only files already in store order are kept, so their runs are no longer needed.
      for (std::size_t earlier = 0; earlier < f; ++earlier) {
        std::erase_if(files[earlier].entries, [&replaced](const FileEntry& e) {
          return replaced.count(std::string(e.dir_code())) != 0;
        });
      }
    }

    FileEntry entry;
    while (stream.next_wanted_entry(entry, wanted)) {
      entry.next = nullptr;
      files[f].entries.push_back(entry);
      files[f].runs.push_back(stream.run());
    }
    if (file.read_error() != 0) return fail(StreamResult::read_error);
    if (stream.malformed()) return fail(StreamResult::malformed);
    if (!stream.in_key_order()) put_in_store_order(files[f]);
    files[f].runs = {};
  }

  result.entries = merge_files(files);
  result.directories.reserve(directories.size());
  for (auto& [code, record] : directories) {
    record.next = nullptr;
    result.directories.push_back(record);
  }
  return result;
}

}  // namespace talvor
