#include "indexfile/index_stream.h"

#include <algorithm>
#include <bit>
#include <map>
#include <queue>
#include <set>

#include "store/entry_runs.h"

namespace talvor {
namespace {

constexpr char carriage_return = '\r';
constexpr char line_feed = '\n';
constexpr int number_digits = 9;  // stays far below the reader's limits

// The longest stretch a plain line's test can look at: the key, three numbers, each with the
// byte before it and one digit too many, and CR LF.
constexpr std::size_t longest_look = key_width + 3 * (1 + number_digits + 1) + 2;

// An unsigned decimal number of 1 to 9 digits at p, followed by a blank (the last number: by
// CR or LF, where p then stays); p moves past the number and the blank. False when the text is
// anything else. Unchecked, the caller guarantees that longest_look bytes are there.
template <bool checked, bool last>
inline bool plain_number(const char*& p, const char* end, unsigned& value) {
  const char* start = p;
  const char* stop = p + number_digits;
  if (checked && stop > end) stop = end;
  unsigned number = 0;
  while (p < stop) {
    auto digit = static_cast<unsigned>(static_cast<unsigned char>(*p)) - '0';
    if (digit > 9) break;
    number = number * 10 + digit;
    ++p;
  }
  // A digit where the byte after must stand means one digit too many.
  if (p == start || (checked && p == end)) return false;
  value = number;
  if (last) return *p == carriage_return || *p == line_feed;
  return *p++ == ' ';
}

template <bool checked>
std::size_t plain_line_in(std::string_view bytes, unsigned& size_k, unsigned& date_low, unsigned& date_high) {
  const char* p = bytes.data() + key_width;
  const char* end = bytes.data() + bytes.size();
  if (*p++ != ' ') return 0;
  if (!plain_number<checked, false>(p, end, size_k)) return 0;
  if (!plain_number<checked, false>(p, end, date_low)) return 0;
  if (!plain_number<checked, true>(p, end, date_high)) return 0;
  // LF, CR LF or CR ends the line; after a CR the next byte decides, so it must be there.
  if (*p++ == carriage_return) {
    if (checked && p == end) return 0;
    if (*p == line_feed) ++p;
  }
  return static_cast<std::size_t>(p - bytes.data());
}

// The same test eight bytes at a time, for the lines a search passes over: true byte flags
// (0x80 in each byte) are computed for a whole word and gathered into bit masks.
constexpr std::uint64_t byte_ones = 0x0101010101010101ull;
constexpr std::uint64_t byte_lows = 0x7F7F7F7F7F7F7F7Full;
constexpr std::uint64_t byte_highs = 0x8080808080808080ull;
// The longest tail the word test looks at (two words) and the byte after it.
constexpr std::size_t word_look = 2 * sizeof(std::uint64_t) + 1;

std::uint64_t load_word(const char* p) {
  std::uint64_t word = 0;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;  // byte i of the text in bits 8i to 8i+7
}
std::uint64_t zero_flags(std::uint64_t word) {
  std::uint64_t t = (word & byte_lows) + byte_lows;
  return ~(t | word | byte_lows);
}
std::uint64_t equal_flags(std::uint64_t word, unsigned char c) { return zero_flags(word ^ (byte_ones * c)); }
std::uint64_t digit_flags(std::uint64_t word) {
  std::uint64_t low = word & byte_lows;  // no carry between bytes below: at most 0x7F + 0x50
  std::uint64_t from_zero = low + byte_ones * (0x80 - '0');
  std::uint64_t past_nine = low + byte_ones * (0x80 - '9' - 1);
  return from_zero & ~past_nine & ~word & byte_highs;
}
// Flag of byte i to bit i.
unsigned gather(std::uint64_t flags) {
  return static_cast<unsigned>(((flags >> 7) * 0x0102040810204080ull) >> 56);
}

// The length of a plain tail " size low high" and its line end at p (word_look bytes must be
// there), when its CR or LF stands within 16 bytes and each number has 1 to 9 digits (any such
// number is one the reader takes); 0 otherwise.
std::size_t plain_tail(const char* p) {
  std::uint64_t first = load_word(p);
  std::uint64_t second = load_word(p + sizeof first);
  unsigned digits = gather(digit_flags(first)) | gather(digit_flags(second)) << 8;
  unsigned blanks = gather(equal_flags(first, ' ')) | gather(equal_flags(second, ' ')) << 8;
  unsigned ends = gather(equal_flags(first, carriage_return) | equal_flags(first, line_feed)) |
                  gather(equal_flags(second, carriage_return) | equal_flags(second, line_feed)) << 8;
  if (ends == 0 || (blanks & 1u) == 0) return 0;
  auto end = static_cast<unsigned>(std::countr_zero(ends));
  unsigned before = (1u << end) - 1;
  if (((digits | blanks) & before) != before) return 0;
  unsigned rest = blanks & before & ~1u;  // exactly two more blanks
  unsigned after_second = rest & (rest - 1);
  if (rest == 0 || after_second == 0 || (after_second & (after_second - 1)) != 0) return 0;
  auto second_blank = static_cast<unsigned>(std::countr_zero(rest));
  auto third_blank = static_cast<unsigned>(std::countr_zero(after_second));
  unsigned lengths[] = {second_blank - 1, third_blank - second_blank - 1, end - third_blank - 1};
  for (unsigned length : lengths)
    if (length == 0 || length > static_cast<unsigned>(number_digits)) return 0;
  // LF, CR LF or CR (the byte after the CR is within word_look).
  return p[end] == carriage_return && p[end + 1] == line_feed ? end + 2 : end + 1;
}

// Puts one file's wanted entries in the order loading the file gives them, by the loader's
// sort, with the runs the file's lines formed.
void put_in_store_order(WantedEntries& file) {
  if (file.run_starts.size() < 2) return;
  std::vector<FileEntry*> runs;
  runs.reserve(file.run_starts.size());
  for (std::size_t start : file.run_starts) runs.push_back(&file.entries[start]);
  for (std::size_t i = 0; i + 1 < file.entries.size(); ++i) file.entries[i].next = &file.entries[i + 1];
  file.entries.back().next = nullptr;
  sort_entry_runs(&file.entries.front(), runs);
  for (FileEntry& entry : file.entries) entry.next = nullptr;
}

// Merges the files' sorted entries into one sequence; among equal keys the later file first.
std::vector<FileEntry> merge_files(std::vector<WantedEntries>& files) {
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

void IndexStream::read_entry_lines(WantedEntries& into, const KeyFilter& wanted) {
  // Where the entries stand after the last line with text: blank lines after it are given back.
  std::size_t entries_after_text = into.entries.size();
  std::size_t runs_after_text = into.run_starts.size();
  PlainLine plain;
  while (!reader_.at_end_of_index()) {  // which also refills an empty buffer
    // The plain lines in the buffer, one after the other; the buffer is given back at once.
    std::string_view bytes = file_.buffered();
    std::size_t used = 0;
    while (used < bytes.size() && bytes[used] != IndexReader::ctrl_z) {
      const char* line = bytes.data() + used;
      std::size_t room = bytes.size() - used;
      // Most lines are passed over: the word test only checks them; a wanted line needs its
      // numbers, which the byte test reads.
      std::size_t length = room >= key_width + word_look ? plain_tail(line + key_width) : 0;
      bool have_numbers = false;
      if (length != 0) {
        length += key_width;
      } else {
        length = plain_line({line, room}, plain);
        if (length == 0) break;
        have_numbers = true;
      }
      // The key is tested where it stands in the buffer; only a wanted one is copied.
      bool is_wanted = wanted(line);
      if (is_wanted && !have_numbers && plain_line({line, room}, plain) == 0) break;  // the reader takes it
      note_key(line);
      used += length;
      if (!is_wanted) continue;
      FileEntry& entry = keep(into);
      std::memcpy(entry.key.data(), line, key_width);
      // Numbers the reader would take as they are: the same values.
      entry.size_k = static_cast<decltype(entry.size_k)>(plain.size_k);
      entry.date = {static_cast<std::uint8_t>(plain.date_low), static_cast<std::uint8_t>(plain.date_high)};
    }
    file_.skip_buffered(used);
    if (used > 0) {  // every plain line holds text
      entries_after_text = into.entries.size();
      runs_after_text = into.run_starts.size();
      continue;
    }

    // A line of another shape, or one that runs past the buffer: the format's reader takes it
    // by its own rules.
    FileEntry entry;
    reader_.read_entry_line(entry);
    if (reader_.malformed()) return;
    note_key(entry.key.data());
    if (wanted(entry.key.data())) {
      FileEntry& kept = keep(into);
      kept = entry;
      kept.next = nullptr;
    }
    if (!reader_.entry_line_was_blank()) {
      entries_after_text = into.entries.size();
      runs_after_text = into.run_starts.size();
    }
  }
  into.entries.resize(entries_after_text);
  into.run_starts.resize(runs_after_text);
}

StreamedIndex read_wanted_entries(const std::vector<std::string>& names, const KeyFilter& wanted) {
  StreamedIndex result;
  std::vector<WantedEntries> files(names.size());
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
      if (stream.directory_line_missing(i)) return fail(StreamResult::malformed);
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
      // The files before are in store order already; taking entries out keeps it.
      for (std::size_t earlier = 0; earlier < f; ++earlier) {
        std::erase_if(files[earlier].entries, [&replaced](const FileEntry& e) {
          return replaced.count(std::string(e.dir_code())) != 0;
        });
      }
    }

    stream.read_entry_lines(files[f], wanted);
    if (file.read_error() != 0) return fail(StreamResult::read_error);
    if (stream.malformed()) return fail(StreamResult::malformed);
    put_in_store_order(files[f]);
    files[f].run_starts = {};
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
