#pragma once
// The command line: options parsed the getopt_long way (short and long forms, values after a
// blank or "=", options anywhere, "--" ends them) from one table, and what they ask for. Without
// any option the program is the menu, started with the first operand as today.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "listing/entry_filter.h"

namespace talvor {

// Everything the options and operands ask for. A row of the option table fills its field.
struct ShellRequest {
  bool any_option = false;  // false: start the menu with operands[0] (if any)
  bool help = false;
  bool version = false;
  std::vector<std::string> find_specifications;
  std::vector<std::string> list_specifications;
  std::vector<std::string> index_names;
  bool tsv = false;
  bool raw = false;
  bool verbose = false;
  bool replace = false;
  std::optional<std::string> add_code;
  std::optional<std::string> description;
  std::optional<std::string> remove_code;
  bool add_images = false;                // --add-images: the one operand is a folder of images
  std::optional<std::string> first_code;  // --first-code: the first code --add-images gives
  std::optional<std::string> changes_code;
  bool archives = false;  // --archives: archives' members are catalogued too
  bool duplicates = false;
  std::optional<std::string> code_pattern;  // --code: only the disks whose code matches
  bool by_name = false;
  std::vector<std::string> name_globs;  // --name
  std::vector<std::string> path_globs;  // --path
  bool long_lines = false;              // -l: lines end in the folder path and long name
  EntryFilter filter;  // --min-size, --max-size, --since, --until
  std::vector<std::string> operands;  // the words that are no option, in order
};

// One option. apply stores the value (null for an option without one) in the request; it
// returns false with a message in the program's voice when the value is not acceptable.
struct OptionRow {
  const char* long_name;
  char short_name;         // 0: long form only
  const char* value_name;  // shown in the usage text; null: the option takes no value
  const char* help;        // the rest of its usage line
  bool (*apply)(ShellRequest& request, const char* value, std::string& error);
};

// The table the parser, the usage text and the man page's list follow.
std::span<const OptionRow> option_table();

struct ParsedCommandLine {
  bool ok = true;
  std::string error;  // one line, when not ok
  ShellRequest request;
};

// Parses argv (which getopt_long may reorder). An unknown option or a missing value gives not ok
// and a message that points to --help.
[[nodiscard]] ParsedCommandLine parse_command_line(int argc, char** argv);

// The usage text of --help: the forms, every option on one line, an example.
std::string usage_text();
// The text of --version.
std::string version_text();

}  // namespace talvor
