#pragma once
// Whether an index file that reads as valid (index_reader.h) holds what its own lines say. The
// reader's rules let a file cut short, a header that counts more disks than stand in it, or a
// blank line in the middle (which shifts every field after it) read as a smaller catalogue; a
// writer that saved the result would lose the rest for good. A file is damaged when
//   - its directory count (line 2) differs from its directory lines (a line due but missing,
//     or blank, holds no code);
//   - a directory's file count differs from the entry lines with its code;
//   - an entry line names a code that has no directory line.
// A number that does not parse makes the file invalid already (the reader's malformed). The K
// totals are not compared. Blank entry lines hold nothing and are not counted, as the loader
// drops them at the end of a file.
//
// The check rides along with the read: its filter tallies the code of every entry line as the
// reader hands it over, so the file is read once.

#include <cstdint>
#include <string>
#include <vector>

#include "indexfile/index_loader.h"

namespace talvor {

class IndexDamageCheck {
 public:
  // The filter to read one file with: it tallies every entry line's code, then asks wanted.
  // The check must outlive the read; one check serves one file at a time.
  [[nodiscard]] KeyFilter counting(const KeyFilter& wanted);

  // After contents.read() returned read and before merge(): what is wrong with the file, as one
  // line without its name ("de kop telt 3 directories, er staan er 1"); empty when nothing is.
  // Forgets the tally, ready for the next file.
  [[nodiscard]] std::string verdict(const IndexFileContents& contents);

 private:
  struct Slot {
    std::uint32_t code = 0;  // the three code bytes and 3 in the top byte; 0: empty slot
    bool claimed = false;    // a directory line has this code
    std::int64_t lines = 0;
  };
  static bool tally_then_ask(const void* self, const char* key);
  // A line of a code not at the first slot its probe looks at: probes on, adding the code.
  void tally(std::uint32_t code);
  Slot* find(std::uint32_t code);
  void grow();

  KeyFilter wanted_;
  // An open-addressing table of the codes seen: a file has few, each line looks one up.
  std::vector<Slot> slots_ = std::vector<Slot>(64);
  std::size_t used_ = 0;
};

}  // namespace talvor
