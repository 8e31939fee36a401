#pragma once
// What the command line writes: data lines on standard output, each ended by LF, in UTF-8 when
// the locale's character set is UTF-8 (else, or with --raw, the code-page bytes as they are);
// one-line messages on standard error.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "text/codepage.h"
#include "store/records.h"

namespace talvor {

// True when the locale of the environment (LC_ALL, LC_CTYPE, LANG) uses UTF-8. Sets LC_CTYPE
// from the environment as a side effect.
bool locale_is_utf8();

// Code-page bytes as UTF-8: every byte as the screen shows it (CodePage::glyph), so a byte
// 128-255 becomes its character and a control byte its screen symbol.
std::string code_page_to_utf8(std::string_view bytes, const CodePage& code_page);
// The same, appended to text.
void append_utf8(std::string& text, std::string_view bytes, const CodePage& code_page);
// UTF-8 text (as typed in a shell) as code-page bytes in bytes: a character the code page lacks
// becomes "?". False, with bytes undefined, when text is not valid UTF-8 (an overlong form, a
// surrogate, a stray or missing continuation byte).
[[nodiscard]] bool utf8_to_code_page(std::string_view text, const CodePage& code_page, std::string& bytes);

// Where an entry is, for the end of a line or record; known false: nothing is known.
struct HeldLocation {
  bool known = false;
  std::string folder;  // "\" or "\FOTO\2019"
  std::string name;    // the long name
  std::uint64_t bytes = 0;
};

// Standard output, buffered. Lines are converted when a code page is given (null: raw bytes).
class ShellOutput {
 public:
  // held: lines are kept until another output takes them (take()), never written by this one.
  enum class Mode : std::uint8_t { writes, held };
  explicit ShellOutput(const CodePage* utf8_from, Mode mode = Mode::writes) : code_page_(utf8_from), mode_(mode) {}
  ~ShellOutput();
  ShellOutput(const ShellOutput&) = delete;
  ShellOutput& operator=(const ShellOutput&) = delete;

  void line(std::string_view bytes);
  // A line with where its entry is at its end: two blanks and held, the folder path and long
  // name as the disk gives them (listing/entry_location.h: shown as UTF-8, or raw bytes).
  void line(std::string_view bytes, std::string_view held);
  // A --tsv record: the same, but its tabs stay the separators they are.
  void record(std::string_view bytes);
  // A --tsv record and its last three columns: pad, lange_naam, bytes (empty when unknown).
  void record(std::string_view bytes, const HeldLocation& location);
  // Writes what is buffered; false when standard output refuses it (the error is kept).
  [[nodiscard]] bool flush();
  bool failed() const { return failed_; }
  // Writes the lines held by held after this one's, and empties it.
  void take(ShellOutput& held);
  const CodePage* code_page() const { return code_page_; }

 private:
  void append_fields(std::string_view bytes);
  void append_held(std::string_view held);
  void line_ended();

  const CodePage* code_page_;
  Mode mode_;
  std::string buffer_;
  bool failed_ = false;
};

// Writes the lines of count items in their order, formatted by format(begin, end, out) for the
// items [begin, end): with many items on two cores, this thread formats a run of them and writes
// it while a thread formats the next run into an output of its own, written after it (format
// must only read what the two share). Returns the sum of what format returned.
using RunFormat = std::function<long long(std::size_t begin, std::size_t end, ShellOutput& out)>;
long long write_side_by_side(std::size_t count, ShellOutput& out, const RunFormat& format);
// The items in a run: enough that starting a thread costs little beside their lines, few enough
// that the lines held stay a few megabytes. Fewer than two runs are formatted on this thread.
inline constexpr std::size_t side_by_side_run = std::size_t{1} << 14;

// "talvor: " and the message on standard error, one line.
void report_error(std::string_view message);
// "talvor: message: detail" on standard error.
void report_error(std::string_view message, std::string_view detail);

// The header line of --tsv.
inline constexpr std::string_view tsv_header = "code\tnaam\tgrootte_k\tdatum\tbeschrijving";
// The last three columns of every --tsv header, after any others a command adds.
inline constexpr std::string_view tsv_location_columns = "\tpad\tlange_naam\tbytes";
// One --tsv record: the code and the name (NAME.EXT, or NAME without extension) without blanks,
// the size in K, the date as YYYY-MM-DD (empty without a date, as the listings show none), the
// description. A tab, CR or LF inside a field becomes a blank, so the record keeps its five
// fields also in raw bytes.
std::string tsv_record(const FileEntry& entry, std::string_view description);

}  // namespace talvor
