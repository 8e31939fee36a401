// The words the shell's writes store (a code, a description), checked before they are used:
// the menu's fields cannot hold more than they show, but a word from the shell can, and what
// does not fit is refused with the reason instead of being cut or replaced.

#include <string>
#include <string_view>

#include "catalogue/directories.h"
#include "shell/shell_support.h"
#include "store/records.h"
#include "text/codepage.h"
#include "text/utf8.h"

namespace talvor {
namespace {

constexpr std::size_t description_limit = description_width;

// The word as a message shows it: in quotes when it is empty or holds a blank, with control
// characters as \xNN so the message stays one line.
std::string shown(std::string_view typed) {
  const std::string text = escaped_controls(typed);
  return typed.empty() || typed.find(' ') != std::string_view::npos ? "'" + text + "'" : text;
}

// The first character of typed (UTF-8) that the code page cannot hold, as typed; empty when
// every one has a byte (ASCII always has). The conversion itself turns such a character into
// "?", which must not happen silently to a stored word.
std::string missing_character(std::string_view typed, const CodePage& code_page) {
  for (std::size_t i = 0; i < typed.size();) {
    Utf8Step step = next_utf8(typed, i);
    if (!step.code_point) return {};  // reported as invalid UTF-8 by the conversion
    if (*step.code_point >= 0x80 && code_page.byte_for(*step.code_point) < 0)
      return std::string(typed.substr(i, step.length));
    i += step.length;
  }
  return {};
}

// The word as code-page bytes; false (reported as "Ongeldig teken in WHAT") when it is not valid
// UTF-8 or holds a character the code page lacks.
bool stored_word(const std::string& typed, const ShellText& text, std::string_view what, std::string& bytes) {
  if (!shell_word(text, typed, what, bytes)) return false;
  if (text.utf8 == nullptr) return true;
  std::string missing = missing_character(typed, *text.utf8);
  if (missing.empty()) return true;
  report_error("Ongeldig teken in " + std::string(what),
               shown(typed) + " (" + missing + " staat niet in codetabel " + std::to_string(text.utf8->number()) + ")");
  return false;
}

}  // namespace

bool directory_code(const std::string& typed, const ShellText& text, std::string& code) {
  std::string bytes;
  if (!stored_word(typed, text, "CODE", bytes)) return false;
  // Blanks at the end are what pads a code anyway.
  bytes.erase(bytes.find_last_not_of(' ') + 1);
  if (bytes.empty()) {
    report_error("Lege code", shown(typed) + " (1 tot 3 tekens)");
    return false;
  }
  if (bytes.size() > code_width) {
    report_error("Code te lang", shown(typed) + " (hooguit " + std::to_string(code_width) + " tekens)");
    return false;
  }
  for (char c : bytes) {
    std::string reason;
    if (c == ':' || c == '*' || c == '?') reason = std::string("'") + c + "' mag niet";
    if (c == ' ') reason = "een spatie mag niet";
    if (is_control_byte(static_cast<unsigned char>(c))) reason = "een stuurteken mag niet";
    if (!reason.empty()) {
      report_error("Ongeldig teken in CODE", shown(typed) + " (" + reason + " in een code)");
      return false;
    }
  }
  code = normalise_directory_code(bytes);
  return true;
}

bool description_bytes(const std::string& typed, const ShellText& text, std::string& bytes) {
  if (!stored_word(typed, text, "de beschrijving", bytes)) return false;
  for (char c : bytes) {
    if (is_control_byte(static_cast<unsigned char>(c))) {
      report_error("Ongeldig teken in de beschrijving", shown(typed) + " (een stuurteken mag niet in een beschrijving)");
      return false;
    }
  }
  if (bytes.size() > description_limit) {
    report_error("Beschrijving te lang", std::to_string(bytes.size()) + " tekens (hooguit " +
                                             std::to_string(description_limit) + ")");
    return false;
  }
  return true;
}

}  // namespace talvor
