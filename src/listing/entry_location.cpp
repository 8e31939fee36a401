#include "listing/entry_location.h"

#include "text/utf8.h"

namespace talvor {
namespace {

bool is_control(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

}  // namespace

void append_shown_utf8(std::string& out, std::string_view held) {
  for (std::size_t at = 0; at < held.size();) {
    const auto byte = static_cast<unsigned char>(held[at]);
    if (byte >= 0x20 && byte < 0x7F) {
      out.push_back(static_cast<char>(byte));
      ++at;
      continue;
    }
    const Utf8Step step = next_utf8(held, at);
    if (!step.code_point) {
      append_utf8(out, U'\uFFFD');
    } else if (*step.code_point < 0x80 && is_control(static_cast<unsigned char>(*step.code_point))) {
      out.push_back(' ');
    } else {
      out.append(held.substr(at, step.length));
    }
    at += step.length;
  }
}

void append_shown_raw(std::string& out, std::string_view held) {
  for (char c : held) out.push_back(is_control(static_cast<unsigned char>(c)) ? ' ' : c);
}

void append_in_code_page(std::string& out, std::string_view held, const CodePage& code_page) {
  for (std::size_t at = 0; at < held.size();) {
    const Utf8Step step = next_utf8(held, at);
    if (step.code_point && *step.code_point < 0x80 && is_control(static_cast<unsigned char>(*step.code_point))) {
      out.push_back(' ');
    } else {
      const int byte = step.code_point ? code_page.byte_for(*step.code_point) : -1;
      out.push_back(byte < 0 ? '?' : static_cast<char>(byte));
    }
    at += step.length;
  }
}

std::string short_name_text(const FileEntry& entry, const CodePage& code_page) {
  std::string text;
  auto add = [&](std::string_view part) {
    for (char c : part)
      if (c != ' ') text.append(code_page.glyph(static_cast<unsigned char>(c)));
  };
  add(entry.name());
  if (entry.ext().find_first_not_of(' ') != std::string_view::npos) {
    text.push_back('.');
    add(entry.ext());
  }
  return text;
}

std::string name_for_matching(const FileEntry& entry, const EntryDetails::View& view, const CodePage& code_page) {
  return view.known ? std::string(view.long_name) : short_name_text(entry, code_page);
}

std::string path_for_matching(const IndexStore& store, const FileEntry& entry, const EntryDetails::View& view,
                              const CodePage& code_page) {
  if (!view.known) return short_name_text(entry, code_page);
  std::string text;
  store.details().append_location(text, view);
  return text;
}

}  // namespace talvor
