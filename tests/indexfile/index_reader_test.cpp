// The reader takes a line whole in its read buffer by the plain shape when the line has it, and
// by the general rules otherwise (another shape, or a line cut by the buffer's end). Each line
// below is read in a small file, and in a large one where the end of the first read block cuts
// it at each of its bytes (from the plain test's word reads to the general rules): every way
// must give the fields its row states.

#include "indexfile/index_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "indexfile/index_loader.h"
#include "indexfile/index_test_support.h"

namespace talvor {
namespace {

// TextFile reads a file in blocks of this many bytes; the first block ends here.
constexpr std::size_t read_block_bytes = std::size_t{1} << 18;
const std::string title = "T A L V O R V2.1\r\n";
// Follows the line under test, so that its line end must have been taken exactly.
const std::string next_line = "ZZZZZZZZZZZZZZ 7 8 9\r\n";
const std::string next_entry = "ZZZZZZZZZZZZZZ|7|8|9";
// The line before the one under test: a directory line whose description runs up to it (all
// but its first 40 bytes skipped as the rest of the line), so the line starts where it must.
const std::string filler_record = "dir ~~~|0|0|" + std::string(description_width, 'x');

struct Loaded {
  IndexReadResult result = IndexReadResult::read;
  std::vector<std::string> picture;
};

Loaded load(const std::string& bytes) {
  test::write_bytes("IN.INX", bytes);
  TextFile file;
  EXPECT_EQ(open_for_reading(file, "IN.INX"), 0);
  IndexStore store;
  LoadSink quiet;
  Loaded loaded;
  loaded.result = load_index_file(store, file, quiet);
  loaded.picture = test::store_picture(store);
  return loaded;
}

// A file of `directories` directory lines, the filler first, whose line under test (the last
// directory line or the first entry line) starts at byte `start`; next_line after it.
std::string line_at(std::size_t start, int directories, const std::string& line) {
  std::string bytes = title + std::to_string(directories) + "\r\n~~~ 0 0 ";
  bytes.append(start - bytes.size() - 2, 'x');
  return bytes + "\r\n" + line + next_line;
}

// The places of a row's line: the first read block ends `cut` bytes into it, for every cut from
// its first byte to just after its last.
std::vector<std::size_t> cut_starts(const std::string& line) {
  std::vector<std::size_t> starts;
  for (std::size_t cut = 0; cut <= line.size(); ++cut) starts.push_back(read_block_bytes - cut);
  return starts;
}

struct Row {
  const char* label;
  std::string line;
  std::string record;  // as store_picture shows it; empty: the file is not an index file
};

const Row entry_rows[] = {
    {"plain, CR LF", "BRIEF   TXTA01 5 110 18\r\n", "BRIEF   TXTA01|5|110|18"},
    {"plain, LF", "BRIEF   TXTA01 5 110 18\n", "BRIEF   TXTA01|5|110|18"},
    {"plain, CR alone", "BRIEF   TXTA01 5 110 18\r", "BRIEF   TXTA01|5|110|18"},
    {"eight digits each", "ACHT    DATA01 12345678 87654321 10000001\r\n", "ACHT    DATA01|12345678|177|129"},
    {"nine digits each", "NEGEN   DATA01 123456789 999999999 100000000\r\n", "NEGEN   DATA01|123456789|255|0"},
    {"leading zeros", "NUL     DATA01 007 000000255 01\r\n", "NUL     DATA01|7|255|1"},
    {"ten digits", "TIEN    DATA01 1234567890 2147483647 1\r\n", "TIEN    DATA01|1234567890|255|1"},
    {"two blanks and a tab", "RUIMTE  DATA01  5 \t1 2\r\n", "RUIMTE  DATA01|5|1|2"},
    {"signs", "TEKEN   DATA01 -5 +1 -1\r\n", "TEKEN   DATA01|-5|1|255"},
    {"text after the date", "MEER    DATA01 5 1 2 meer\r\n", "MEER    DATA01|5|1|2"},
    {"a blank after the date", "EINDE   DATA01 5 1 2 \r\n", "EINDE   DATA01|5|1|2"},
    {"blanks and Ctrl-Z inside the key", "A B\x1a    C  A01 5 1 2\r\n", "A B\x1a    C  A01|5|1|2"},
    {"a letter in a number", "FOUT    DATA01 5x 1 2\r\n", ""},
    {"a date byte past 2147483647", "GROOT   DATA01 5 1 2147483648\r\n", ""},
};

TEST(IndexReaderBuffer, EntryLinesReadTheSameWholeAndCutAnywhere) {
  test::ScratchFolder folder;
  for (const Row& row : entry_rows) {
    SCOPED_TRACE(row.label);
    Loaded whole = load(title + "0\r\n" + row.line + next_line);
    if (row.record.empty()) {
      EXPECT_EQ(whole.result, IndexReadResult::malformed);
    } else {
      EXPECT_EQ(whole.picture, (std::vector<std::string>{row.record, next_entry, "counts 0 2"}));
    }
    for (std::size_t start : cut_starts(row.line)) {
      SCOPED_TRACE(read_block_bytes - start);
      Loaded cut = load(line_at(start, 1, row.line));
      if (row.record.empty()) {
        EXPECT_EQ(cut.result, IndexReadResult::malformed);
      } else {
        EXPECT_EQ(cut.picture, (std::vector<std::string>{filler_record, row.record, next_entry, "counts 1 2"}));
      }
    }
  }
}

const Row directory_rows[] = {
    {"plain, CR LF", "A01 57 2 Tekstverwerking\r\n", "dir A01|57|2|Tekstverwerking"},
    {"plain, LF", "A01 57 2 Tekstverwerking\n", "dir A01|57|2|Tekstverwerking"},
    {"plain, CR alone", "A01 57 2 Tekstverwerking\r", "dir A01|57|2|Tekstverwerking"},
    {"an empty description", "C01 0 0 \r\n", "dir C01|0|0|"},
    {"leading blanks of the description", "C02 1 1   twee\r\n", "dir C02|1|1|  twee"},
    {"a description past 40", "D01 1 1 0123456789012345678901234567890123456789TE VEEL\r\n",
     "dir D01|1|1|0123456789012345678901234567890123456789"},
    {"eighteen digits and a sign", "BIG -123456789012345678 123456789012345678 groot\r\n",
     "dir BIG|-123456789012345678|123456789012345678|groot"},
    {"the extremes of 64 bits", "MAX 9223372036854775807 -9223372036854775808 \r\n",
     "dir MAX|9223372036854775807|-9223372036854775808|"},
    {"a code with a blank", "B2 3 1 x\r\n", "dir B2 |3|1|x"},
    {"no separator: the line end is taken for it", "E01 5 1\r\n", "dir E01|5|1|"},
    {"two blanks, a tab as the separator", "E02  5  1\tx\r\n", "dir E02|5|1|x"},
    {"a letter in a number", "E03 5x 1 x\r\n", ""},
};

TEST(IndexReaderBuffer, DirectoryLinesReadTheSameWholeAndCutAnywhere) {
  test::ScratchFolder folder;
  for (const Row& row : directory_rows) {
    SCOPED_TRACE(row.label);
    Loaded whole = load(title + "1\r\n" + row.line + next_line);
    if (row.record.empty()) {
      EXPECT_EQ(whole.result, IndexReadResult::malformed);
    } else {
      EXPECT_EQ(whole.picture, (std::vector<std::string>{row.record, next_entry, "counts 1 1"}));
    }
    for (std::size_t start : cut_starts(row.line)) {
      SCOPED_TRACE(read_block_bytes - start);
      Loaded cut = load(line_at(start, 2, row.line));
      if (row.record.empty()) {
        EXPECT_EQ(cut.result, IndexReadResult::malformed);
      } else {
        EXPECT_EQ(cut.picture, (std::vector<std::string>{row.record, filler_record, next_entry, "counts 2 1"}));
      }
    }
  }
}

}  // namespace
}  // namespace talvor
