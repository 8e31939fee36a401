/*
 * Makes held names fit for one line of output in three ways: as UTF-8 with ill-formed bytes as
 * U+FFFD, as raw bytes, or as code-page bytes, each with control characters as blanks. The 8.3
 * name is rebuilt from the key's padded fields through the code page's glyphs. The matching
 * helpers fall back to it where no long name or place is known, building the text in the caller's
 * buffer, so the returned view lives as long as that buffer.
 */
#include "listing/entry_location.h"

#include "text/codepage.h"
#include "text/utf8.h"

namespace talvor {

void append_shown_utf8(std::string& out, std::string_view held) {
  for (std::size_t at = 0; at < held.size();) {
    // A run of printable ASCII, the common case, goes over as it is.
    const std::size_t run = printable_ascii_end(held, at);
    if (run != at) {
      out.append(held.data() + at, run - at);
      at = run;
      continue;
    }
    const Utf8Step step = next_utf8(held, at);
    // No code point means an ill-formed sequence; its step.length bytes are skipped all the same
    // after the replacement character.
    if (!step.code_point) {
      append_utf8(out, U'\uFFFD');
    } else if ((*step.code_point < 0x80 && is_control_byte(static_cast<unsigned char>(*step.code_point))) ||
               (*step.code_point >= 0x80 && *step.code_point < 0xA0)) {  // C1 controls too: U+009B begins a sequence
      out.push_back(' ');
    } else {
      // The held bytes are copied rather than encoded again, so a well-formed character stays byte
      // for byte as the disk gave it.
      out.append(held.substr(at, step.length));
    }
    at += step.length;
  }
}

void append_shown_raw(std::string& out, std::string_view held, bool c1_too) {
  for (char c : held) {
    const auto byte = static_cast<unsigned char>(c);
    // Each byte gives exactly one output byte, so the text keeps the length of held.
    out.push_back(is_control_byte(byte) || (c1_too && byte >= 0x80 && byte < 0xA0) ? ' ' : c);
  }
}

void append_in_code_page(std::string& out, std::string_view held, const CodePage& code_page) {
  for (std::size_t at = 0; at < held.size();) {
    const Utf8Step step = next_utf8(held, at);
    if (step.code_point && *step.code_point < 0x80 && is_control_byte(static_cast<unsigned char>(*step.code_point))) {
      out.push_back(' ');
    } else {
      // A code point the code page cannot hold and an ill-formed sequence both come out as "?"
      // through a byte below 0.
      const int byte = step.code_point ? code_page.byte_for(*step.code_point) : -1;
      out.push_back(byte < 0 ? '?' : static_cast<char>(byte));
    }
    at += step.length;
  }
}

std::string short_name_text(const FileEntry& entry, const CodePage& code_page) {
  std::string text;
  // Blanks only pad the fixed fields, so dropping them turns "COMMAND " and "COM" into
  // "COMMAND.COM"; every other byte goes through the code page's glyph as UTF-8.
  auto add = [&](std::string_view part) {
    for (char c : part)
      if (c != ' ') text.append(code_page.glyph(static_cast<unsigned char>(c)));
  };
  add(entry.name());
  // An extension of blanks only adds no dot: "README", not "README.".
  if (entry.ext().find_first_not_of(' ') != std::string_view::npos) {
    text.push_back('.');
    add(entry.ext());
  }
  return text;
}

std::string_view name_for_matching(const FileEntry& entry, std::string_view long_name, const CodePage& code_page,
                                   std::string& buffer) {
  if (!long_name.empty()) return long_name;
  buffer = short_name_text(entry, code_page);
  return buffer;
}

std::string_view path_for_matching(const IndexStore& store, const FileEntry& entry, const EntryDetails::View& view,
                                   const CodePage& code_page, std::string& buffer) {
  // Without a known place the 8.3 name stands in, so --path still has text to match.
  if (!view.known) {
    buffer = short_name_text(entry, code_page);
  } else {
    buffer.clear();
    store.details().append_location(buffer, view);
  }
  return buffer;
}

}  // namespace talvor
