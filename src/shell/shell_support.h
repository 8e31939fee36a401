#pragma once
// What the command line's commands share: the text conversion in force, loading index files
// into a store, reading them streamed, the codes and the saves.

#include <string>
#include <string_view>
#include <vector>

#include "catalogue/scan_chain.h"
#include "catalogue/scanner.h"
#include "disk/found_entry.h"
#include "files/save_lock.h"
#include "indexfile/index_stream.h"
#include "listing/file_pattern.h"
#include "shell/command_line.h"
#include "shell/shell_output.h"
#include "store/index_store.h"

namespace talvor {

inline constexpr std::string_view absent_directory_text = "Directory is niet aanwezig";
inline constexpr std::string_view no_access_text = "File niet te benaderen";
inline constexpr std::string_view invalid_index_text = "Geen geldige index file";

// The conversion between the shell's text and code-page bytes: null when the bytes go as they
// are (--raw, or a locale that is not UTF-8).
struct ShellText {
  const CodePage* utf8 = nullptr;
  // A word typed in the shell (a specification, a code, a description) as code-page bytes:
  // false (nothing converted) when it is not valid UTF-8 while UTF-8 is in force.
  [[nodiscard]] bool input(std::string_view typed, std::string& bytes) const {
    if (utf8 != nullptr) return utf8_to_code_page(typed, *utf8, bytes);
    bytes.assign(typed);
    return true;
  }
};

// A word typed in the shell as code-page bytes, reported ("ongeldige UTF-8 in WHAT: ...") when it
// is no valid UTF-8; what names the word's role (a pattern, a code, a description).
[[nodiscard]] bool shell_word(const ShellText& text, std::string_view typed, std::string_view what,
                              std::string& bytes);

enum class LoadOutcome { loaded, absent, failed };
// What a load is for: a damaged file (indexfile/index_damage.h) is read on, but not written.
enum class LoadFor { reading, writing };
inline constexpr const char* damaged_text = " is beschadigd";

// Reads the index file (a host path) whole and merges it into the store, as "S" does. A file
// that does not exist gives absent (nothing reported) when absent_allowed, else it is an error;
// every error is reported on standard error and gives failed. A damaged file is named on
// standard error ("talvor: NAME is beschadigd: " and what is wrong); it is merged for reading
// and gives failed, the store unchanged, for writing.
[[nodiscard]] LoadOutcome load_index_into(IndexStore& store, const std::string& name, bool absent_allowed,
                                          LoadFor use = LoadFor::reading);

// Compiles every specification; false (reported) at the first invalid one.
[[nodiscard]] bool compile_all(const std::vector<std::string>& specifications, const ShellText& text,
                               std::vector<FilePattern>& patterns);
// Restricts every pattern to the codes --code names, when it is given; a pattern that can match
// no such code is left out. False (reported) when the --code value is not a code part of a
// file specification.
[[nodiscard]] bool restrict_to_code(const ShellRequest& request, const ShellText& text, std::vector<FilePattern>& patterns);
// The index files to read: those named with -i, else every index file of the current folder
// in the order "*" lists them. False (reported) when there is none.
[[nodiscard]] bool index_files(const ShellRequest& request, std::vector<std::string>& names);
// A KeyFilter's test: does one of the patterns (a std::vector<FilePattern>) match the key.
bool any_pattern_matches(const void* context, const char* key);
// The description of the directory with this code among directories sorted by code; empty
// when there is none.
std::string_view description_of(const std::vector<DirectoryRecord>& directories, std::string_view code);
// read_wanted_entries, with its failure reported on standard error (false then), and each
// damaged file named there (the read goes on).
[[nodiscard]] bool read_streamed(const std::vector<std::string>& names, const KeyFilter& wanted, StreamedIndex& index,
                                 CompanionUse companion = CompanionUse::ignore, const CompanionFilter& filter = {});

// A code given on the command line (--add, --remove, --changes) as the menu stores a typed one:
// 1 to 3 characters of the code page, blanks at the end left out, without ":", "*", "?", a
// blank or a control character. False, reported with what is wrong ("Code te lang: A011
// (hooguit 3 tekens)"), otherwise; nothing is cut or replaced silently.
[[nodiscard]] bool directory_code(const std::string& typed, const ShellText& text, std::string& code);
// A --description as code-page bytes: at most 40 characters, each one the code page holds and
// none a control character (the index file is made of lines). False (reported) otherwise.
[[nodiscard]] bool description_bytes(const std::string& typed, const ShellText& text, std::string& bytes);
// Takes the lock (files/save_lock.h) of the index file `name` for a write from the shell
// (--add, --remove, --changes --replace); taken before the file is read and held in `lock`
// until the save is done. While another program holds it, this waits, saying once after one
// second "talvor: wacht op NAME: een ander programma schrijft erin" on standard error; a signal
// to end while waiting ends the program at once. False (reported) when it cannot be taken, or
// when the file does not exist and absent_allowed is false (no lock file is made then).
[[nodiscard]] bool hold_for_writing(const std::string& name, bool absent_allowed, SaveLock& lock);
// The whole store through the safe save; false (reported) when the file was not replaced.
[[nodiscard]] bool save_store(const IndexStore& store, const std::string& name);

// A disk scanned into a new directory record, as "V" scans it.
struct ScannedDisk {
  DirectoryRecord* record = nullptr;  // null when the disk could not be read
  ReadProblems problems;
};
// Scans the disk at path into a new directory record of the store with this code, its entries
// into chain, the scan's lines into lines when it is given (-v). A null record, with
// "Disk niet te lezen: PATH" reported, when the disk cannot be read: the record and the chain's
// entries are given back then. Otherwise the caller owns the record (put_scanned_directory, or
// release_directory).
[[nodiscard]] ScannedDisk scan_new_directory(IndexStore& store, const std::string& path, const std::string& code,
                                             ScanChain& chain, std::vector<std::string>* lines,
                                             const ScanOptions& options);

// "--add CODE ... PATH" and "--remove CODE"; the request is checked already (one index file;
// one PATH for add). Return the exit status.
[[nodiscard]] int add_directory_from_shell(const ShellRequest& request, const ShellText& text, ShellOutput& out);
[[nodiscard]] int remove_directory_from_shell(const ShellRequest& request, const ShellText& text);

// "--add-images -i FILE [--first-code CODE] FOLDER": every disk image under FOLDER as a disk of
// its own; 0 when images were added, 1 when none was found, 2 on an error (nothing written).
// add_images_problem: what is wrong with a request that holds --add-images or --first-code, or
// nothing.
[[nodiscard]] int add_images_from_shell(const ShellRequest& request, const ShellText& text, ShellOutput& out);
[[nodiscard]] std::string add_images_problem(const ShellRequest& request);

// "--changes CODE -i FILE PATH [--replace]": exit 0 when the disk is as catalogued, 1 when it
// changed, 2 on an error. "--duplicates [--by-name] [PATTERN ...]": 0 when a group was found, 1
// when none. The request is checked already.
[[nodiscard]] int disk_changes_from_shell(const ShellRequest& request, const ShellText& text, ShellOutput& out);
[[nodiscard]] int duplicates_from_shell(const ShellRequest& request, const ShellText& text, ShellOutput& out);

// "--name GLOB" or "--path GLOB" (repeatable): the files whose long name, or folder path and
// long name, a GLOB matches (listing/name_glob.h); 0 when one was found, 1 when none.
[[nodiscard]] int find_by_name_from_shell(const ShellRequest& request, const ShellText& text, ShellOutput& out);

// Where an entry is, for a record's last columns and a line's end (-l); nothing known without a
// store (details not read) or when the view knows nothing.
HeldLocation held_location(const IndexStore* store, const EntryDetails::View& view);
// The folder path and long name: "\FOTO\2019\Brief.txt"; empty when not known.
std::string held_place(const IndexStore* store, const EntryDetails::View& view);

}  // namespace talvor
