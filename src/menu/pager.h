#pragma once
// The listing pager. Every line a listing writes first passes through begin_listing_line: on
// the screen it pauses after a screenful ("<<RETURN om door te gaan, E voor einde >>"); in the
// print file it starts every page with a five-line header that carries the page number.
//
// A ListingOutput is where the lines go: the screen (through the Console) or the print file
// (through a TextFile, with CR LF line ends).

#include <cstdint>
#include <string>
#include <string_view>

#include "files/textfile.h"
#include "listing/file_pattern.h"
#include "listing/listing_sink.h"
#include "menu/session.h"
#include "terminal/console.h"

namespace talvor {

// Screen: a pause comes when the count is this or more; the count after a pause and at start.
inline constexpr std::int16_t screen_pause_count = 22;
inline constexpr std::int16_t screen_start_count = 1;
// Print: a page header comes when the count is this or more (also the start value); the count
// after a header.
inline constexpr std::int16_t print_header_count = 56;
inline constexpr std::int16_t print_count_after_header = 4;
// Page header: "Directory Index", 52 blanks, "Pagina ", the page number in at least 2 columns.
inline constexpr std::string_view page_title_text = "Directory Index";
inline constexpr std::size_t page_title_gap = 52;
inline constexpr std::string_view page_label_text = "Pagina ";
inline constexpr int page_number_width = 2;
inline constexpr char form_feed = '\f';

class ListingOutput {
 public:
  virtual ~ListingOutput() = default;
  virtual void write(std::string_view text) = 0;
  virtual void end_line() = 0;
  // Print files get page headers; the screen gets pauses.
  virtual bool printing() const = 0;
  // True once a write has failed; a failed output takes no more lines.
  virtual bool failed() const = 0;
};

// The screen. Does not own the console.
class ScreenOutput final : public ListingOutput {
 public:
  explicit ScreenOutput(Console& console) : console_(console) {}
  void write(std::string_view text) override { console_.show_text(text); }
  void end_line() override { console_.line_end(); }
  bool printing() const override { return false; }
  bool failed() const override { return false; }

 private:
  Console& console_;
};

// An open print file. Does not own it; the caller creates and closes it. A write error, taken
// from the file after every line, makes the output failed for good.
class PrintOutput final : public ListingOutput {
 public:
  explicit PrintOutput(TextFile& file) : file_(file) {}
  void write(std::string_view text) override { file_.write(text); }
  void end_line() override;
  bool printing() const override { return true; }
  bool failed() const override { return failed_; }

 private:
  TextFile& file_;
  bool failed_ = false;
};

// The pager's state for one listing. The screen console is always needed: the pause is shown
// there. Neither reference is owned.
class Pager {
 public:
  Pager(Console& console, ListingOutput& destination) : console_(console), destination_(destination) {}

  ListingOutput& destination() { return destination_; }
  bool printing() const { return destination_.printing(); }

  // The start values for one specification: page 0, the count 56 (print) or 1 (screen), and a
  // blank continue key.
  void start();
  // Call immediately before each listing line. Returns false when the listing must write
  // nothing more for its specification: "E" at a pause, or a failed destination.
  [[nodiscard]] bool begin_listing_line();
  // Makes the next begin_listing_line start a new page (used when printing).
  void force_new_page() { listing_line_count = print_header_count; }

  std::int16_t listing_line_count = 0;
  std::int64_t page_number = 0;  // a print of millions of entries runs past 32767 pages
  // A blank at the start; after a pause, Enter (13) or 'E'.
  char continue_key = ' ';

 private:
  void write_page_header();

  Console& console_;
  ListingOutput& destination_;
  std::string header_;
};

// A listing's lines through the pager into its destination: each line is preceded by
// begin_listing_line, and printing keeps a directory together on one page where it can.
// With TALVOR_PADEN=1 in the environment, file lines end in their folder path and long name: on
// the screen cut at its edge, in a print file whole.
class PagedListing final : public ListingSink {
 public:
  explicit PagedListing(Pager& pager);
  [[nodiscard]] bool line(std::string_view text) override;
  void directory_begins(const DirectoryRecord& directory) override;
  const CodePage* places_in() const override { return places_; }
  std::size_t place_line_limit() const override;

 private:
  Pager& pager_;
  const CodePage* places_ = nullptr;
};

inline constexpr std::string_view specification_prompt = "Filespecificatie? ";

// An empty line, "Filespecificatie? ", one line read with echo, compiled.
[[nodiscard]] FileSpecification ask_file_specification(Console& console);

// An empty line, then "Ongeldige filespecificatie" on a line of its own.
void report_invalid_specification(Console& console);

// Lists one valid specification into a sink; returns the count it showed.
using ListSpecification = std::int64_t (*)(const IndexStore& store, const FilePattern& pattern, ListingSink& sink);

// The loop both listings share: asks for file specifications until an empty answer; an invalid
// one is reported on the screen, a valid one listed by `list` through the pager, from its start
// values. Stops when the destination fails.
void run_listing(Session& session, ListingOutput& destination, ListSpecification list);

}  // namespace talvor
