/*
 * Turns argv into a ShellRequest by driving getopt_long from one table of option rows, and builds
 * the --help and --version texts from the same table. parse_command_line derives getopt_long's
 * short-option string and long-option array from option_rows, maps each value getopt_long returns
 * back to its row, and calls that row's apply to store the value or refuse it. The first unknown
 * option, missing value or refused value stops the parse with a one-line message that ends in the
 * help pointer. The words left after the options become operands in order, and usage_text prints
 * one line per row in table order.
 */
#include "shell/command_line.h"

#include <getopt.h>

#include <array>

#include "version.h"

namespace talvor {
namespace {

// Appended to every parse error, so each failing message ends by pointing to --help.
constexpr std::string_view help_pointer = "; zie talvor --help";
// getopt_long reports a long option without a short form by this value plus its row.
constexpr int long_only_base = 256;
// The column where the help text starts in the usage text; left parts at least this long are not
// padded, only followed by one space.
constexpr std::size_t usage_column = 26;

// Always true, so a flag option fits apply's signature; giving the flag twice is accepted.
bool set_flag(bool& flag) {
  flag = true;
  return true;
}

// A single-valued option given a second time is refused instead of silently replacing the first
// value.
bool set_once(std::optional<std::string>& field, const char* value, std::string_view option, std::string& error) {
  if (field.has_value()) {
    error = "optie --" + std::string(option) + " mag maar 1 keer";
    return false;
  }
  field = value;
  return true;
}

// A size or date bound: given once, and parsed here so a bad value is reported at once.
bool set_size(std::optional<std::int64_t>& bound, const char* value, std::string_view option, std::string& error) {
  std::optional<std::int64_t> size_k = parse_size_k(value);
  // A repeat is reported before a bad value: "--min-size 5M --min-size x" complains about the
  // repeat, not about "x".
  if (bound.has_value() || !size_k) {
    error = bound.has_value() ? "optie --" + std::string(option) + " mag maar 1 keer"
                              : "ongeldige grootte bij --" + std::string(option) + ": " + value +
                                    " (K, of een getal met K, M of G)";
    return false;
  }
  bound = size_k;
  return true;
}

// Same rules as set_size, with parse_day taking the place of parse_size_k.
bool set_day(std::optional<DayNumber>& bound, const char* value, std::string_view option, std::string& error) {
  std::optional<DayNumber> day = parse_day(value);
  if (bound.has_value() || !day) {
    error = bound.has_value() ? "optie --" + std::string(option) + " mag maar 1 keer"
                              : "ongeldige datum bij --" + std::string(option) + ": " + value + " (JJJJ-MM-DD)";
    return false;
  }
  bound = day;
  return true;
}

// The row order is the order of the usage lines, and it fixes the value of each long-only option
// (256 plus its position), so the parser depends on it as well.
const std::array option_rows = {
    OptionRow{"find", 'f', "PATROON", "de files die PATROON kiest, als F (herhaalbaar)",
              [](ShellRequest& r, const char* v, std::string&) {
                // Repeatable options append, keeping the order in which they were given.
                r.find_specifications.emplace_back(v);
                return true;
              }},
    OptionRow{"list", 'd', "PATROON", "directories die PATROON kiest, als D (herhaalbaar)",
              [](ShellRequest& r, const char* v, std::string&) {
                r.list_specifications.emplace_back(v);
                return true;
              }},
    OptionRow{"name", 0, "GLOB", "de files met een lange naam die past (* ? [...])",
              [](ShellRequest& r, const char* v, std::string&) {
                r.name_globs.emplace_back(v);
                return true;
              }},
    OptionRow{"path", 0, "GLOB", "de files met een pad dat past (\\FOTO\\*.jpg)",
              [](ShellRequest& r, const char* v, std::string&) {
                r.path_globs.emplace_back(v);
                return true;
              }},
    OptionRow{"long", 'l', nullptr, "ook pad en lange naam van elke file",
              [](ShellRequest& r, const char*, std::string&) { return set_flag(r.long_lines); }},
    OptionRow{"index", 'i', "FILE", "index file om te lezen of te schrijven (herhaalbaar)",
              [](ShellRequest& r, const char* v, std::string&) {
                r.index_names.emplace_back(v);
                return true;
              }},
    OptionRow{"code", 0, "PATROON", "alleen de disks met een code die past (A0?, B*)",
              [](ShellRequest& r, const char* v, std::string& e) { return set_once(r.code_pattern, v, "code", e); }},
    OptionRow{"tsv", 0, nullptr, "records met tabs: code, naam, K, datum, beschrijving",
              [](ShellRequest& r, const char*, std::string&) { return set_flag(r.tsv); }},
    OptionRow{"raw", 0, nullptr, "bytes van de codetabel, niet omgezet naar UTF-8",
              [](ShellRequest& r, const char*, std::string&) { return set_flag(r.raw); }},
    OptionRow{"add", 0, "CODE", "catalogiseer disk PATH als CODE in de index file",
              [](ShellRequest& r, const char* v, std::string& e) { return set_once(r.add_code, v, "add", e); }},
    OptionRow{"description", 0, "TEXT", "de beschrijving bij --add (hooguit 40 tekens)",
              [](ShellRequest& r, const char* v, std::string& e) {
                return set_once(r.description, v, "description", e);
              }},
    OptionRow{"replace", 0, nullptr, "--add, --changes: vervang de directory in de index",
              [](ShellRequest& r, const char*, std::string&) { return set_flag(r.replace); }},
    OptionRow{"add-images", 0, nullptr, "elk disk image onder FOLDER als eigen disk",
              [](ShellRequest& r, const char*, std::string&) { return set_flag(r.add_images); }},
    OptionRow{"first-code", 0, "CODE", "eerste code bij --add-images (standaard A00)",
              [](ShellRequest& r, const char* v, std::string& e) { return set_once(r.first_code, v, "first-code", e); }},
    OptionRow{"archives", 0, nullptr, "ook de files in archieven (zip, 7z, lzh, arj, ...)",
              [](ShellRequest& r, const char*, std::string&) { return set_flag(r.archives); }},
    OptionRow{"remove", 0, "CODE", "verwijder directory CODE uit de index file",
              [](ShellRequest& r, const char* v, std::string& e) { return set_once(r.remove_code, v, "remove", e); }},
    OptionRow{"changes", 0, "CODE", "wat is er op disk PATH anders dan in CODE",
              [](ShellRequest& r, const char* v, std::string& e) {
                return set_once(r.changes_code, v, "changes", e);
              }},
    OptionRow{"duplicates", 0, nullptr, "files die op meer dan 1 disk staan [PATROON ...]",
              [](ShellRequest& r, const char*, std::string&) { return set_flag(r.duplicates); }},
    OptionRow{"by-name", 0, nullptr, "--duplicates vergelijkt alleen naam en extensie",
              [](ShellRequest& r, const char*, std::string&) { return set_flag(r.by_name); }},
    OptionRow{"min-size", 0, "SIZE", "alleen files van SIZE of groter (K, of met K/M/G)",
              [](ShellRequest& r, const char* v, std::string& e) {
                return set_size(r.filter.min_size_k, v, "min-size", e);
              }},
    OptionRow{"max-size", 0, "SIZE", "alleen files van SIZE of kleiner",
              [](ShellRequest& r, const char* v, std::string& e) {
                return set_size(r.filter.max_size_k, v, "max-size", e);
              }},
    OptionRow{"since", 0, "DATUM", "alleen files van DATUM (JJJJ-MM-DD) of later",
              [](ShellRequest& r, const char* v, std::string& e) { return set_day(r.filter.since, v, "since", e); }},
    OptionRow{"until", 0, "DATUM", "alleen files van DATUM of eerder",
              [](ShellRequest& r, const char* v, std::string& e) { return set_day(r.filter.until, v, "until", e); }},
    OptionRow{"verbose", 'v', nullptr, "--add toont ook alle gevonden files",
              [](ShellRequest& r, const char*, std::string&) { return set_flag(r.verbose); }},
    OptionRow{"help", 'h', nullptr, "deze tekst",
              [](ShellRequest& r, const char*, std::string&) { return set_flag(r.help); }},
    OptionRow{"version", 0, nullptr, "naam en versie van het programma",
              [](ShellRequest& r, const char*, std::string&) { return set_flag(r.version); }},
};

// The long form as the usage text shows it, e.g. "--min-size".
std::string option_name(const OptionRow& row) { return "--" + std::string(row.long_name); }

}  // namespace

// The span views the static array, so it stays valid for the life of the program.
std::span<const OptionRow> option_table() { return option_rows; }

ParsedCommandLine parse_command_line(int argc, char** argv) {
  ParsedCommandLine parsed;
  std::span<const OptionRow> rows = option_table();

  // The leading ":" makes a missing value its own report; the "+" is left out so options may
  // follow operands, as with most programs.
  std::string short_options = ":";
  // Built fresh on each call; getopt_long reads it only during the loop below.
  std::vector<option> long_options;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const OptionRow& row = rows[i];
    // A long-only row gets 256 plus its index, e.g. "name" at index 2 gets 258, which no single
    // character can return, so it cannot clash with a short letter.
    int value = row.short_name != 0 ? row.short_name : long_only_base + static_cast<int>(i);
    // A row with a value_name takes a required value, given as "--find X" or "--find=X".
    long_options.push_back({row.long_name, row.value_name != nullptr ? required_argument : no_argument, nullptr, value});
    if (row.short_name != 0) {
      short_options += row.short_name;
      // A colon after the letter tells getopt that this short option takes a value.
      if (row.value_name != nullptr) short_options += ':';
    }
  }
  // getopt_long needs an all-null entry to find the end of the array.
  long_options.push_back({nullptr, 0, nullptr, 0});

  opterr = 0;  // the messages below are the program's own
  optind = 0;  // a fresh scan, also when parsed before
  for (;;) {
    int index = -1;
    int c = getopt_long(argc, argv, short_options.c_str(), long_options.data(), &index);
    if (c == -1) break;
    // ':' is returned only because short_options starts with ':'; without it a missing value would
    // also come back as '?'.
    if (c == '?' || c == ':') {
      // The word in question: a short option by its letter, a long one as it was written.
      std::string last(argv[optind - 1]);
      // Long options and unknown long ones (optopt 0 or at least 256) are shown as written, cut
      // before any '=': "--colour=red" gives "--colour". A short one is shown by its letter alone:
      // "-x" found inside the bundle "-lx" gives "-x".
      std::string word = last.starts_with("--") || optopt <= 0 || optopt >= long_only_base
                             ? last.substr(0, last.find('='))
                             : "-" + std::string(1, static_cast<char>(optopt));
      parsed.ok = false;
      parsed.error = (c == '?' ? "onbekende optie " : "waarde ontbreekt bij ") + word + std::string(help_pointer);
      return parsed;
    }
    // Recomputes each row's value exactly as the loop above did, so a returned value leads back to
    // its row.
    const OptionRow* row = nullptr;
    for (const OptionRow& candidate : rows) {
      int value = candidate.short_name != 0 ? candidate.short_name
                                            : long_only_base + static_cast<int>(&candidate - rows.data());
      if (value == c) row = &candidate;
    }
    if (row == nullptr) continue;  // cannot happen: every value comes from the table
    // Set as soon as any option is recognised, even one whose value is refused below, which stops
    // the menu from being started.
    parsed.request.any_option = true;
    std::string error;
    // optarg is null for an option without a value, and the row's apply ignores it in that case.
    if (!row->apply(parsed.request, optarg, error)) {
      parsed.ok = false;
      parsed.error = error + std::string(help_pointer);
      return parsed;
    }
  }
  // getopt_long moves operands behind the options while it scans, so everything from optind on is
  // an operand, including words after "--".
  for (int i = optind; i < argc; ++i) parsed.request.operands.emplace_back(argv[i]);
  return parsed;
}

// The three forms come first, then one line per row, then the fixed notes and examples.
std::string usage_text() {
  std::string text =
      "Gebruik: talvor [INDEX]              het menu, met de index file INDEX geladen\n"
      "         talvor -- -INDEX            idem, voor een naam die met - begint\n"
      "         talvor OPTIES [PATH]        zonder menu, vanuit de shell\n"
      "Opties:\n";
  for (const OptionRow& row : option_table()) {
    std::string left = "  ";
    // Rows without a short form get four spaces, so every long name starts in the same column.
    left += row.short_name != 0 ? std::string("-") + row.short_name + ", " : "    ";
    left += option_name(row);
    if (row.value_name != nullptr) left += std::string(" ") + row.value_name;
    // E.g. "  -f, --find PATROON" is 20 characters long, so it gets 6 spaces to reach column 26,
    // and then one more space before the help text.
    if (left.size() < usage_column) left.append(usage_column - left.size(), ' ');
    text += left + " " + row.help + "\n";
  }
  text +=
      "PATROON is een filespecificatie als in het menu: *.EXE, A0?:READ*.*, A01:\n"
      "Zonder -i: alle index files (*.INX) van deze directory, in volgorde.\n"
      "Uitkomst: 0 gevonden of gedaan, 1 niets gevonden, 2 fout (melding op stderr);\n"
      "          bij --changes 0 als gecatalogiseerd, 1 veranderd.\n"
      "Voorbeelden: talvor -i DISKS.INX -f '*.EXE'\n"
      "             talvor -i DISKS.INX --add A01 --description Backup /media/usb\n"
      "             talvor -i DISKS.INX --changes A01 /media/usb\n"
      "             talvor --duplicates --min-size 100M '*.*'\n";
  return text;
}

// The name and version on one line, ending in a newline.
std::string version_text() { return "talvor " + std::string(program_version) + "\n"; }

}  // namespace talvor
