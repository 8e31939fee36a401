/*
 * Carries a listing's lines to the screen or a print file, counting them so the screen pauses
 * after a screenful and the print file gets a numbered header on each page. run_listing asks for
 * specifications in a loop; each valid one resets the Pager with start and is listed through a
 * PagedListing, whose line calls begin_listing_line before writing. PrintOutput notes a write
 * error after each line end, and once it has failed both the line gate and run_listing stop.
 */
#include "menu/pager.h"

#include <charconv>
#include <cstdlib>

#include "listing/directory_listing.h"
#include "listing/listing_lines.h"
#include "menu/dialogue.h"
#include "process/termination.h"
#include "store/int16.h"
#include "text/numbers.h"

namespace talvor {

void PrintOutput::end_line() {
  // The print file is a text file of the platform: CR LF, like the index file.
  file_.write("\r\n");
  // failed_ is sticky: a later successful write does not clear it, so one error stops the whole
  // listing.
  if (!failed_ && file_.io_status() != 0) failed_ = true;
}

void Pager::start() {
  page_number = 0;
  // Printing starts at 56, so the very first line crosses the threshold and writes page 1's
  // header.
  listing_line_count = printing() ? print_header_count : screen_start_count;
  continue_key = ' ';
}

bool Pager::begin_listing_line() {
  end_if_terminating();  // a long listing into a file must not hold off a signal to end
  if (destination_.failed()) return false;
  if (printing()) {
    if (listing_line_count >= print_header_count) {
      ++page_number;
      write_page_header();
      // The line that follows the header is not counted.
      listing_line_count = print_count_after_header;
    } else {
      listing_line_count = add16(listing_line_count, 1);
    }
    // The header's own writes can fail, so the destination is checked again before the line is
    // allowed.
    return !destination_.failed();
  }
  if (listing_line_count >= screen_pause_count) {
    continue_key = static_cast<char>(continue_or_end(console_));
    listing_line_count = screen_start_count;
  } else {
    listing_line_count = add16(listing_line_count, 1);
  }
  // continue_key keeps the answer of the last pause; once it is E every further line of this
  // specification is refused until start resets it.
  return continue_key != 'E';
}

void Pager::write_page_header() {
  ListingOutput& out = destination_;
  out.write(std::string_view(&form_feed, 1));
  out.end_line();
  out.end_line();
  header_.assign(page_title_text);
  header_.append(page_title_gap, ' ');
  header_.append(page_label_text);
  append_right_aligned(header_, page_number, page_number_width);
  out.write(header_);
  out.end_line();
  out.end_line();
  out.end_line();
}

PagedListing::PagedListing(Pager& pager) : pager_(pager) {
  const char* setting = std::getenv("TALVOR_PADEN");
  // Only the exact value "1" turns on folder paths and long names; any other value leaves them
  // off.
  if (setting != nullptr && std::string_view(setting) == "1") places_ = &active_code_page();
}

std::size_t PagedListing::place_line_limit() const {
  // Zero for a print file, where lines are written whole; the screen's width otherwise.
  return pager_.printing() ? 0 : static_cast<std::size_t>(screen_columns);
}

bool PagedListing::line(std::string_view text) {
  if (!pager_.begin_listing_line()) return false;
  pager_.destination().write(text);
  pager_.destination().end_line();
  return true;
}

void PagedListing::directory_begins(const DirectoryRecord& directory) {
  // Keep-together: the whole directory's stored file count, not its matching files.
  int room = print_header_count - pager_.listing_line_count;
  // room is what is left before the count reaches 56; when the directory's estimated lines plus 5
  // exceed it, its first line starts a new page. The screen never forces one.
  if (pager_.printing() && room < directory.file_count / files_per_line + 5) pager_.force_new_page();
}

FileSpecification ask_file_specification(Console& console) {
  console.line_end();
  console.show_text(specification_prompt);
  return compile_file_specification(console.read_line(specification_length));
}

void report_invalid_specification(Console& console) {
  console.line_end();
  console.show_text(invalid_specification_text);
  console.line_end();
}

void run_listing(Session& session, ListingOutput& destination, ListSpecification list) {
  Pager pager(session.console, destination);
  PagedListing lines(pager);
  // A failed print file ends the loop after the current specification, without asking for another.
  while (!destination.failed()) {
    FileSpecification specification = ask_file_specification(session.console);
    switch (specification.outcome) {
      case SpecificationOutcome::ended:
        return;
      case SpecificationOutcome::invalid:
        report_invalid_specification(session.console);
        break;
      case SpecificationOutcome::valid:
        pager.start();
        (void)list(session.store, specification.pattern, lines);
        break;
    }
  }
}

}  // namespace talvor
