#include "indexfile/index_format.h"

#include <charconv>

namespace talvor {
namespace {

constexpr std::string_view line_end_bytes = "\r\n";
constexpr char ctrl_z = 26;

// Room for one line: 14 key characters and three numbers, or a directory line.
class LineBuffer {
 public:
  void text(std::string_view bytes) {
    for (char c : bytes) bytes_[length_++] = c;
  }
  void number(std::int64_t value) {
    auto result = std::to_chars(bytes_ + length_, bytes_ + sizeof bytes_, value);
    length_ = static_cast<std::size_t>(result.ptr - bytes_);
  }
  // Text in which a line end or an end-of-file mark would cut the line: blanks in their place.
  void field_text(std::string_view bytes) {
    for (char c : bytes) bytes_[length_++] = c == '\r' || c == '\n' || c == ctrl_z ? ' ' : c;
  }
  void blank() { bytes_[length_++] = ' '; }
  std::string_view view() const { return {bytes_, length_}; }

 private:
  // A directory line is the longest: 3 + 40 + two numbers of 20 characters + 3 blanks + CR LF.
  char bytes_[96] = {};
  std::size_t length_ = 0;
};

// Writes the line and its line end, then takes the status once for the whole line.
WriteStatus put_line(IndexOutput& out, LineBuffer& line) {
  line.text(line_end_bytes);
  out.write(line.view());
  return out.io_status() != 0 ? WriteStatus::failed : WriteStatus::written;
}

}  // namespace

WriteStatus write_index_header(IndexOutput& out, std::int64_t directory_count) {
  LineBuffer title;
  title.text(index_title_line);
  if (put_line(out, title) == WriteStatus::failed) return WriteStatus::failed;
  LineBuffer count;
  count.number(directory_count);
  return put_line(out, count);
}

WriteStatus write_directory_line(IndexOutput& out, std::string_view code, std::int64_t total_k, std::int64_t file_count,
                                 std::string_view description) {
  LineBuffer line;
  line.text(code.substr(0, code_width));
  line.blank();
  line.number(total_k);
  line.blank();
  line.number(file_count);
  line.blank();  // also before an empty description: the reader always consumes one character here
  line.field_text(description.substr(0, description_width));
  return put_line(out, line);
}

WriteStatus write_entry_line(IndexOutput& out, const EntryKey& key, std::int64_t size_k, std::uint8_t date_low,
                             std::uint8_t date_high) {
  LineBuffer line;
  line.text({key.data(), key.size()});
  line.blank();
  line.number(size_k);
  line.blank();
  line.number(date_low);
  line.blank();
  line.number(date_high);
  return put_line(out, line);
}

WriteStatus write_index(const IndexStore& store, IndexOutput& out) {
  if (write_index_header(out, store.directory_count()) == WriteStatus::failed) return WriteStatus::failed;
  for (const DirectoryRecord* record = store.first_directory(); !store.is_directory_tail(record);
       record = record->next) {
    if (record == store.offered()) continue;  // not counted in the header either
    if (write_directory_line(out, record->code.view(), record->total_k, record->file_count,
                             record->description.view()) == WriteStatus::failed)
      return WriteStatus::failed;
  }
  for (const FileEntry* entry = store.first_entry(); !store.is_entry_tail(entry); entry = entry->next) {
    if (write_entry_line(out, entry->key, entry->size_k, entry->date[0], entry->date[1]) == WriteStatus::failed)
      return WriteStatus::failed;
  }
  return WriteStatus::written;
}

}  // namespace talvor
