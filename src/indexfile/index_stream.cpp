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

// An unsigned decimal number of 1 to max_digits digits and at most limit at p, followed by
// `after`; p moves past both. False when the text is anything else.
bool plain_number(const char*& p, const char* end, int max_digits, unsigned limit, char after, unsigned& value) {
  value = 0;
  int digits = 0;
  while (p < end && *p >= '0' && *p <= '9') {
    if (++digits > max_digits) return false;
    value = value * 10 + static_cast<unsigned>(*p - '0');
    ++p;
  }
  if (digits == 0 || value > limit || p == end || *p != after) return false;
  ++p;
  return true;
}

// One wanted entry of one file, with the run of equal keys its line belongs to.
struct Collected {
  FileEntry entry;
  std::uint64_t run;
};

// The order the loader's inserts give one file's entries: ascending keys; among equal keys a
// run of consecutive lines stays together in file order, and a later run goes in front of the
// runs before it (its first line is inserted in front of the equal keys already there).
void put_in_store_order(std::vector<Collected>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const Collected& a, const Collected& b) {
    int order = compare_keys(a.entry.key, b.entry.key);
    return order != 0 ? order < 0 : a.run > b.run;
  });
}

// Merges the files' sorted entries into one sequence; among equal keys the later file first.
std::vector<FileEntry> merge_files(const std::vector<std::vector<Collected>>& files) {
  std::vector<FileEntry> merged;
  std::size_t total = 0;
  for (const auto& file : files) total += file.size();
  merged.reserve(total);
  if (files.size() == 1) {
    for (const Collected& c : files[0]) merged.push_back(c.entry);
    return merged;
  }
  struct Head {
    std::size_t file;
    std::size_t at;
  };
  auto after = [&files](const Head& a, const Head& b) {  // true when a comes after b
    int order = compare_keys(files[a.file][a.at].entry.key, files[b.file][b.at].entry.key);
    return order != 0 ? order > 0 : a.file < b.file;
  };
  std::priority_queue<Head, std::vector<Head>, decltype(after)> heads(after);
  for (std::size_t f = 0; f < files.size(); ++f)
    if (!files[f].empty()) heads.push({f, 0});
  while (!heads.empty()) {
    Head head = heads.top();
    heads.pop();
    merged.push_back(files[head.file][head.at].entry);
    if (++head.at < files[head.file].size()) heads.push(head);
  }
  return merged;
}

}  // namespace

std::size_t IndexStream::plain_line(PlainLine& line) const {
  std::string_view bytes = file_.buffered();
  if (bytes.size() <= key_width) return 0;
  const char* p = bytes.data() + key_width;
  const char* end = bytes.data() + bytes.size();
  if (*p++ != ' ') return 0;
  if (!plain_number(p, end, size_digits, ~0u, ' ', line.size_k)) return 0;
  if (!plain_number(p, end, byte_digits, byte_limit, ' ', line.date_low)) return 0;
  if (!plain_number(p, end, byte_digits, byte_limit, carriage_return, line.date_high)) return 0;
  if (p == end || *p != line_feed) return 0;
  return static_cast<std::size_t>(p + 1 - bytes.data());
}

bool IndexStream::next_wanted_entry(FileEntry& entry, const KeyFilter& wanted) {
  PlainLine plain;
  while (!reader_.at_end_of_index()) {
    std::size_t length = plain_line(plain);
    if (length == 0) {
      // A line of another shape, or one that runs past the buffer: the format's reader takes
      // it by its own rules.
      reader_.read_entry_line(entry);
      if (reader_.malformed()) return false;
      note_key(entry.key.data());
      if (wanted(entry.key)) return true;
      continue;
    }
    std::memcpy(entry.key.data(), file_.buffered().data(), key_width);
    file_.skip_buffered(length);
    note_key(entry.key.data());
    if (wanted(entry.key)) {
      // Numbers the reader would take as they are: the same values.
      entry.size_k = static_cast<decltype(entry.size_k)>(plain.size_k);
      entry.date = {static_cast<std::uint8_t>(plain.date_low), static_cast<std::uint8_t>(plain.date_high)};
      return true;
    }
  }
  return false;
}

StreamedIndex read_wanted_entries(const std::vector<std::string>& names, const KeyFilter& wanted) {
  StreamedIndex result;
  std::vector<std::vector<Collected>> files(names.size());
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
      for (std::size_t earlier = 0; earlier < f; ++earlier) {
        std::erase_if(files[earlier], [&replaced](const Collected& c) {
          return replaced.count(std::string(c.entry.dir_code())) != 0;
        });
      }
    }

    FileEntry entry;
    while (stream.next_wanted_entry(entry, wanted)) {
      entry.next = nullptr;
      files[f].push_back({entry, stream.run()});
    }
    if (file.read_error() != 0) return fail(StreamResult::read_error);
    if (stream.malformed()) return fail(StreamResult::malformed);
    if (!stream.in_key_order()) put_in_store_order(files[f]);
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
