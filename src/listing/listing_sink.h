#pragma once
// Where a listing's lines go: the menu pages them onto the screen or into a print file, the
// shell prints them, a test collects them.

#include <cstddef>
#include <string_view>

#include "store/records.h"
#include "text/codepage.h"

namespace talvor {

class ListingSink {
 public:
  virtual ~ListingSink() = default;
  // One line of the listing, without its line end. False when the listing must stop: nothing
  // more is written for its specification.
  [[nodiscard]] virtual bool line(std::string_view text) = 0;
  // The directory listing is about to write this directory's lines (a print file keeps a
  // directory on one page where it can).
  virtual void directory_begins(const DirectoryRecord& /*directory*/) {}
  // Non-null: the file search ends each entry's line in two blanks and the entry's folder path
  // and long name where they are known, in this code page's bytes.
  virtual const CodePage* places_in() const { return nullptr; }
  // The longest such line, cut there (the screen's edge); 0: whole.
  virtual std::size_t place_line_limit() const { return 0; }
};

}  // namespace talvor
