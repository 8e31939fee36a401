#pragma once
// What the command line's commands share: the text conversion in force, a console nobody sees
// for the engine's dialogue-bound parts, and loading an index file into a store.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/shell_output.h"
#include "catalogue/scan_chain.h"
#include "indexfile/index_stream.h"
#include "listing/file_pattern.h"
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
  // Where the lines after the last empty one begin: a scan's totals line and its problem lines.
  std::size_t after_last_empty_line() const {
    std::size_t after = 0;
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i].empty()) after = i + 1;
    return after;
  }

  std::vector<std::string> lines;

 private:
  std::string current_;
};

// A session on a console nobody sees whose lines are kept: what the commands that scan run the
// engine in. The session lives on the heap for its size.
struct CapturingSession {
  EnterKeys keys;
  CapturingDisplay display;
  Console console{keys, &display};
  std::unique_ptr<Session> session = std::make_unique<Session>(console);
};

inline constexpr std::string_view absent_directory_text = "Directory is niet aanwezig";

// A directory code without its padding blanks, as messages show it.
inline std::string trimmed_code(std::string_view code) {
  std::size_t end = code.find_last_not_of(' ');
  return std::string(code.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

enum class LoadOutcome { loaded, absent, failed };

// Reads the index file (a host path) whole and merges it into the session's store, as "S"
// does. A file that does not exist gives absent (nothing reported) when absent_allowed, else
// it is an error; every error is reported on standard error and gives failed.
[[nodiscard]] LoadOutcome load_index_into(Session& session, const std::string& name, bool absent_allowed);

// Compiles every specification; false (reported) at the first invalid one.
[[nodiscard]] bool compile_all(const std::vector<std::string>& specifications, const ShellText& text,
                               std::vector<FilePattern>& patterns);
// The index files to read: those named with -i, else every index file of the current folder
// in the order "*" lists them. False (reported) when there is none.
[[nodiscard]] bool index_files(const ShellRequest& request, std::vector<std::string>& names);
// A KeyFilter's test: does one of the patterns (a std::vector<FilePattern>) match the key.
bool any_pattern_matches(const void* context, const char* key);
// The description of the directory with this code among directories sorted by code; empty
// when there is none.
std::string_view description_of(const std::vector<DirectoryRecord>& directories, std::string_view code);
// read_wanted_entries, with its failure reported on standard error (false then).
[[nodiscard]] bool read_streamed(const std::vector<std::string>& names, const KeyFilter& wanted, StreamedIndex& index);

// A code given on the command line as the menu stores a typed one; false (reported) when it is
// empty.
[[nodiscard]] bool directory_code(const std::string& typed, const ShellText& text, std::string& code);
// The whole store through the safe save; false (reported) when the file was not replaced.
[[nodiscard]] bool save_store(const IndexStore& store, const std::string& name);
// Scans the disk at path, as "V" does, into a new directory record of the session's store with
// this code, its entries into chain. Null, with "Disk niet te lezen: PATH" reported, when the
// disk cannot be read: the record and the chain are released then. Otherwise the caller owns
// the record and the chain (put_scanned_directory, or release_chain and release_directory).
[[nodiscard]] DirectoryRecord* scan_new_directory(Session& session, const std::string& path, const std::string& code,
                                                  ScanChain& chain);
// Puts a scanned directory into the store as "V" does: the directory with the record's code,
// when present, goes with its files; then the record and the chain go in and the counters
// rise. The store owns the record and the chain's entries afterwards.
void put_scanned_directory(IndexStore& store, DirectoryRecord* record, ScanChain& chain);

// "--add CODE ... PATH" and "--remove CODE"; the request is checked already (one index file;
// one PATH for add). Return the exit status.
[[nodiscard]] int add_directory_from_shell(const ShellRequest& request, const ShellText& text, ShellOutput& out);
[[nodiscard]] int remove_directory_from_shell(const ShellRequest& request, const ShellText& text);

// "--changes CODE -i FILE PATH [--replace]": exit 0 when the disk is as catalogued, 1 when it
// changed, 2 on an error. "--duplicates [--by-name] [PATTERN ...]": 0 when a group was found, 1
// when none. The request is checked already.
[[nodiscard]] int disk_changes_from_shell(const ShellRequest& request, const ShellText& text, ShellOutput& out);
[[nodiscard]] int duplicates_from_shell(const ShellRequest& request, const ShellText& text, ShellOutput& out);

}  // namespace talvor
