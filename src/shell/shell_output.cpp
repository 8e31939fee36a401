/*
 * Writes the command line's data to standard output and its messages to standard error, converting
 * between the index's code page and UTF-8 when the locale asks for it. ShellOutput gathers lines
 * and tab-separated records in a buffer. In writes mode that buffer goes to standard output when a
 * line ends past 64 KiB, at flush and on destruction; in held mode it only collects until take
 * moves it into a writing output. write_side_by_side uses a held output so that a helper thread
 * can format the next run of entries while the caller formats the current one, with runs kept in
 * order. tsv_record builds the fields that record then converts one field at a time.
 */
#include "shell/shell_output.h"

#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>

#include "listing/listing_lines.h"
#include "listing/entry_location.h"
#include "text/codepage.h"
#include "text/utf8.h"

namespace talvor {
namespace {


constexpr std::size_t flush_size = 1 << 16;
// The zero-padded widths of tsv_record's year, month and day.
constexpr int date_field_widths[] = {4, 2, 2};

// A field of a record: a tab, CR or LF in it becomes a blank, so the record keeps its fields;
// blanks go too when without_blanks is set.
void append_field(std::string& out, std::string_view text, bool without_blanks) {
  for (char c : text) {
    // A tab would start a new field, and a CR or LF a new record.
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    // With without_blanks every blank is dropped, including those made from tabs, CR or LF just
    // above.
    if (c != ' ' || !without_blanks) out.push_back(c);
  }
}

void append_zero_padded(std::string& out, int value, int width) {
  std::string digits = std::to_string(value);
  // Digits longer than width are kept whole: 12345 at width 4 stays 12345.
  if (static_cast<int>(digits.size()) < width) out.append(static_cast<std::size_t>(width) - digits.size(), '0');
  out += digits;
}

}  // namespace

bool locale_is_utf8() {
  // A locale that cannot be set from the environment counts as not UTF-8.
  if (std::setlocale(LC_CTYPE, "") == nullptr) return false;
  const char* charset = nl_langinfo(CODESET);
  // Only the exact name "UTF-8" counts; any other spelling returns false.
  return charset != nullptr && std::strcmp(charset, "UTF-8") == 0;
}

void append_utf8(std::string& text, std::string_view bytes, const CodePage& code_page) {
  for (std::size_t at = 0; at < bytes.size();) {
    // A run of printable ASCII, the common case, goes over as it is.
    const std::size_t run = printable_ascii_end(bytes, at);
    if (run != at) {
      text.append(bytes.data() + at, run - at);
      at = run;
    } else {
      // Any byte that is not printable ASCII is replaced by the code page's glyph, one byte at a
      // time.
      text.append(code_page.glyph(static_cast<unsigned char>(bytes[at++])));
    }
  }
}

std::string code_page_to_utf8(std::string_view bytes, const CodePage& code_page) {
  std::string text;
  append_utf8(text, bytes, code_page);
  return text;
}

bool utf8_to_code_page(std::string_view text, const CodePage& code_page, std::string& bytes) {
  bytes.clear();
  for (std::size_t i = 0; i < text.size();) {
    Utf8Step step = next_utf8(text, i);
    // Invalid UTF-8 fails the whole conversion, and bytes then holds only what was converted so
    // far.
    if (!step.code_point) return false;
    if (*step.code_point < 0x80) {
      bytes.push_back(static_cast<char>(*step.code_point));  // ASCII stays, control characters too
    } else {
      int byte = code_page.byte_for(*step.code_point);
      // A character the code page lacks becomes '?', so the conversion still succeeds.
      bytes.push_back(byte < 0 ? '?' : static_cast<char>(byte));
    }
    i += step.length;
  }
  return true;
}

ShellOutput::~ShellOutput() {
  // A write error here is not reported; callers that need the result call flush themselves first.
  if (mode_ == Mode::writes) (void)flush();
}

void ShellOutput::line_ended() {
  // A held output grows until it is taken.
  if (mode_ == Mode::writes && buffer_.size() >= flush_size) (void)flush();
}

void ShellOutput::take(ShellOutput& held) {
  if (mode_ == Mode::held) {
    buffer_ += held.buffer_;
  } else if (flush()) {
    buffer_.swap(held.buffer_);
    (void)flush();
    buffer_.swap(held.buffer_);
  }
  held.buffer_.clear();
}

long long write_side_by_side(std::size_t count, ShellOutput& out, const RunFormat& format) {
  constexpr std::size_t run = side_by_side_run;
  // A second thread is used only when the machine reports at least two cores and there are at
  // least two full runs.
  const bool two = std::thread::hardware_concurrency() >= 2 && count >= 2 * run;
  long long total = 0;
  ShellOutput next(out.code_page(), ShellOutput::Mode::held);
  for (std::size_t begin = 0; begin < count;) {
    const std::size_t middle = std::min(count, begin + run);
    // Each round covers one run here and, with two threads, the next on the helper: for 5 runs the
    // rounds cover runs 1–2, then 3–4, then run 5 alone without a helper.
    const std::size_t end = two ? std::min(count, middle + run) : middle;
    long long theirs = 0;
    std::exception_ptr failure;
    std::thread helper;
    if (end > middle) {
      try {
        helper = std::thread([&] {
          try {
            theirs = format(middle, end, next);
          } catch (...) {
            failure = std::current_exception();
          }
        });
      } catch (const std::system_error&) {
        // Running the helper's run here first keeps the order, since it writes to next, which is
        // taken after out.
        theirs = format(middle, end, next);  // no thread to be had: the next run here too
      }
    }
    try {
      total += format(begin, middle, out);
    } catch (...) {
      // A joinable std::thread must be joined before it is destroyed, or the program is
      // terminated.
      if (helper.joinable()) helper.join();
      throw;
    }
    if (helper.joinable()) helper.join();
    // The helper's exception is rethrown only after its thread has ended.
    if (failure) std::rethrow_exception(failure);
    total += theirs;
    // The helper's lines follow the caller's, so the output keeps the entries' order.
    out.take(next);
    begin = end;
  }
  return total;
}

void ShellOutput::line(std::string_view bytes) { line(bytes, {}); }

void ShellOutput::line(std::string_view bytes, std::string_view held) {
  if (code_page_ != nullptr) {
    append_utf8(buffer_, bytes, *code_page_);
  } else {
    buffer_.append(bytes);
  }
  if (!held.empty()) {
    // Two blanks separate the line from its location.
    buffer_.append("  ");
    append_held(held);
  }
  buffer_.push_back('\n');
  line_ended();
}

void ShellOutput::append_held(std::string_view held) {
  if (code_page_ != nullptr) {
    append_shown_utf8(buffer_, held);
  } else {
    append_shown_raw(buffer_, held);
  }
}

void ShellOutput::record(std::string_view bytes, const HeldLocation& location) {
  // The tabs within bytes separate the fields, and each field is converted on its own.
  append_fields(bytes);
  buffer_.push_back('\t');
  if (location.known) {
    append_held(location.folder);
    buffer_.push_back('\t');
    append_held(location.name);
    buffer_.push_back('\t');
    buffer_.append(std::to_string(location.bytes));
  } else {
    // An unknown location still gives three empty columns, as many as a known one fills.
    buffer_.append("\t\t");
  }
  buffer_.push_back('\n');
  line_ended();
}

void ShellOutput::record(std::string_view bytes) {
  append_fields(bytes);
  buffer_.push_back('\n');
  line_ended();
}

void ShellOutput::append_fields(std::string_view bytes) {
  std::size_t start = 0;
  for (;;) {
    std::size_t tab = bytes.find('\t', start);
    std::string_view field = bytes.substr(start, tab == std::string_view::npos ? tab : tab - start);
    if (code_page_ != nullptr) {
      append_utf8(buffer_, field, *code_page_);
    } else {
      buffer_.append(field);
    }
    if (tab == std::string_view::npos) break;
    buffer_.push_back('\t');
    start = tab + 1;
  }
}

bool ShellOutput::flush() {
  // A held output writes nothing; it only reports failed_, which it never sets itself.
  if (mode_ == Mode::held) return !failed_;
  std::size_t done = 0;
  while (!failed_ && done < buffer_.size()) {
    ssize_t n = ::write(STDOUT_FILENO, buffer_.data() + done, buffer_.size() - done);
    // A write interrupted by a signal is retried.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Once set, failed_ stays, and every later flush writes nothing and drops its buffer.
      failed_ = true;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // The buffer is emptied even after a failed write, so it cannot keep growing.
  buffer_.clear();
  return !failed_;
}

void report_error(std::string_view message, std::string_view detail) {
  report_error(std::string(message) + ": " + std::string(detail));
}

void report_error(std::string_view message) {
  // A message may quote a file's name: its control characters are written out, never sent.
  std::string line = "talvor: " + escaped_controls(message);
  line += '\n';
  // Each message goes out as one fwrite of the whole line.
  std::fwrite(line.data(), 1, line.size(), stderr);
}

std::string tsv_record(const FileEntry& entry, std::string_view description) {
  std::string record;
  append_field(record, entry.dir_code(), /*without_blanks=*/true);
  record.push_back('\t');
  append_field(record, entry.name(), /*without_blanks=*/true);
  // The dot appears only when the extension holds a non-blank: name 'README  ' with extension
  // 'TXT' gives 'README.TXT', and with an all-blank extension just 'README'.
  if (entry.ext().find_first_not_of(' ') != std::string_view::npos) {
    record.push_back('.');
    append_field(record, entry.ext(), /*without_blanks=*/true);
  }
  record.push_back('\t');
  record += std::to_string(entry.size_k);
  record.push_back('\t');
  // A zero first date byte means no date, and the field stays empty.
  if (entry.date[0] != 0) {
    DosDate date = decode_dos_date(entry.date[0], entry.date[1]);
    append_zero_padded(record, date.year, date_field_widths[0]);
    record.push_back('-');
    append_zero_padded(record, date.month, date_field_widths[1]);
    record.push_back('-');
    append_zero_padded(record, date.day, date_field_widths[2]);
  }
  record.push_back('\t');
  append_field(record, description, /*without_blanks=*/false);
  return record;
}

}  // namespace talvor
