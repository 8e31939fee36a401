/*
 * Pages listing output to the print file or the screen. run_listing asks for file specifications
 * until the user ends or the destination fails, and hands each valid one to list. The listing code
 * calls begin_listing_line before each line. That call writes a page header when the print count
 * runs out, or pauses a full screen, and start resets the count.
 */
#include "listing/pager.h"

#include <charconv>

#include "console/dialogue.h"
#include "listing/listing_lines.h"
#include "store/int16.h"

namespace talvor {

void append_right_aligned(std::string& text, long long value, int width) {
  char digits[24];
  // to_chars writes the digits without a terminator; end marks where they stop, so length is the
  // digit count.
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  (void)error;  // 24 characters hold every long long
  auto length = static_cast<int>(end - digits);
  // Padding happens only when the number is shorter: 7 at width 3 gives "  7", and a wider number
  // is written whole, never cut.
  if (length < width) text.append(static_cast<std::size_t>(width - length), ' ');
  text.append(digits, end);
}

void PrintOutput::end_line() {
  // The print file is a text file of the platform: CR LF, like the index file.
  file_.write("\r\n");
  // failed_ is only ever set here, never cleared, so a later good write does not hide an earlier
  // failure.
  if (!failed_ && file_.io_status() != 0) failed_ = true;
}

void Pager::start() {
  page_number = 0;
  // Starting the print count at the header threshold makes the first begin_listing_line write the
  // header for page 1 (page_number 0 becomes 1).
  listing_line_count = printing() ? print_header_count : screen_start_count;
  continue_key = ' ';
}

bool Pager::begin_listing_line() {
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
    return !destination_.failed();
  }
  if (listing_line_count >= screen_pause_count) {
    // Only 'E' stops the listing; after Enter the screen is cleared and the count restarts.
    continue_key = static_cast<char>(continue_or_end(console_));
    listing_line_count = screen_start_count;
  } else {
    listing_line_count = add16(listing_line_count, 1);
  }
  // continue_key keeps 'E' after the pause, so every later call returns false until start resets
  // it.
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

bool write_totals_line(Pager& pager, ListingOutput& out, std::int64_t count) {
  if (!pager.begin_listing_line()) return false;
  std::string line;
  append_totals_line(line, count);
  out.write(line);
  out.end_line();
  return true;
}

void run_listing(Session& session, ListingOutput& destination, ListSpecification list) {
  Pager pager(session.console, destination);
  while (!destination.failed()) {
    FileSpecification specification = ask_file_specification(session.console);
    switch (specification.outcome) {
      case SpecificationOutcome::ended:
        return;
      case SpecificationOutcome::invalid:
        report_invalid_specification(session.console);
        break;
      case SpecificationOutcome::valid:
        (void)list(pager, session.store, specification.pattern);
        break;
    }
  }
}

}  // namespace talvor
