#pragma once
// What the command line's commands share: the text conversion in force, a console nobody sees
// for the engine's dialogue-bound parts, and loading an index file into a store.

#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/shell_output.h"
#include "console/console.h"
#include "store/session.h"

namespace talvor {

// The conversion between the shell's text and code-page bytes: null when the bytes go as they
// are (--raw, or a locale that is not UTF-8).
struct ShellText {
  const CodePage* utf8 = nullptr;
  // A word typed in the shell (a specification, a code, a description) as code-page bytes.
  std::string input(std::string_view typed) const {
    return utf8 != nullptr ? utf8_to_code_page(typed, *utf8) : std::string(typed);
  }
};

// Keys for a console nobody sees: a listing's pause is answered with Enter at once, so the
// listing runs through; any question gets its default.
class EnterKeys final : public KeyInput {
 public:
  int next_key() override { return enter_key; }
};

// Keeps the lines a console writes, for the scan's output.
class CapturingDisplay final : public Display {
 public:
  void on_text(std::string_view bytes) override { current_.append(bytes); }
  void on_line_end() override {
    lines.push_back(std::move(current_));
    current_.clear();
  }
  bool flush(const Screen&) override { return true; }

  std::vector<std::string> lines;

 private:
  std::string current_;
};

enum class LoadOutcome { loaded, absent, failed };

// Reads the index file (a host path) whole and merges it into the session's store, as "S"
// does. A file that does not exist gives absent (nothing reported) when absent_allowed, else
// it is an error; every error is reported on standard error and gives failed.
[[nodiscard]] LoadOutcome load_index_into(Session& session, const std::string& name, bool absent_allowed);

// "--add CODE ... PATH" and "--remove CODE"; the request is checked already (one index file;
// one PATH for add). Return the exit status.
[[nodiscard]] int add_directory_from_shell(const ShellRequest& request, const ShellText& text, ShellOutput& out);
[[nodiscard]] int remove_directory_from_shell(const ShellRequest& request, const ShellText& text);

}  // namespace talvor
