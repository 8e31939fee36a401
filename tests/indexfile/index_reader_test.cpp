// The reader takes a line whole in its read buffer by the plain shape when the line has it, and
// by the general rules otherwise (another shape, or a line cut by the buffer's end). Each line
// below is read in a small file, and in a large one where the end of the first read block cuts
// it at each of its bytes: every way must give the fields its row states.

#include "indexfile/index_reader.h"

#include <gtest/gtest.h>

#include <memory>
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
const std::string filler_entry_line = "FILLER  DATF01 1 2 3\r\n";
const std::string filler_description = "opvulling";

// What a load gave: the result, how many filler records it holds, and every other record as
// store_picture shows it, in store order, then the counters.
struct Loaded {
  IndexReadResult result = IndexReadResult::read;
  long long filler_entries = 0;
  long long filler_directories = 0;
  std::vector<std::string> others;
};

Loaded load(const std::string& bytes) {
  test::write_bytes("IN.INX", bytes);
  TextFile file;
  EXPECT_EQ(open_for_reading(file, "IN.INX"), 0);
  auto store = std::make_unique<IndexStore>();
  LoadSink quiet;
  Loaded loaded;
  loaded.result = load_index_file(*store, file, quiet);
  // store_picture's lines, the fillers counted instead.
  const EntryKey filler_key = test::make_key("FILLER", "DAT", "F01");
  for (const DirectoryRecord* d = store->first_directory(); !store->is_directory_tail(d); d = d->next) {
    if (d->description.view().ends_with(filler_description)) {
      ++loaded.filler_directories;
    } else {
      loaded.others.push_back("dir " + std::string(d->code.view()) + "|" + std::to_string(d->total_k) + "|" +
                              std::to_string(d->file_count) + "|" + std::string(d->description.view()));
    }
  }
  for (const FileEntry* e = store->first_entry(); !store->is_entry_tail(e); e = e->next) {
    if (e->key == filler_key && e->size_k == 1 && e->date[0] == 2 && e->date[1] == 3) {
      ++loaded.filler_entries;
    } else {
      loaded.others.push_back(std::string(e->key.data(), key_width) + "|" + std::to_string(e->size_k) + "|" +
                              std::to_string(e->date[0]) + "|" + std::to_string(e->date[1]));
    }
  }
  loaded.others.push_back("counts " + std::to_string(store->directory_count()) + " " +
                          std::to_string(store->entry_count()));
  return loaded;
}

// A file whose entry line under test starts at byte `start`, filler entry lines before it (the
// one directory's description takes up the odd bytes), next_line after it.
std::string entry_line_at(std::size_t start, const std::string& line, long long& fillers) {
  const std::string head = title + "1\r\nF01 0 0 ";
  const std::size_t room = start - head.size() - 2;  // the description and its CR LF
  fillers = static_cast<long long>(room / filler_entry_line.size());
  std::string bytes = head + std::string(room % filler_entry_line.size(), 'x') + "\r\n";
  bytes.reserve(start + line.size() + next_line.size());
  for (long long i = 0; i < fillers; ++i) bytes += filler_entry_line;
  return bytes + line + next_line;
}

// A file whose directory line under test starts at byte `start`, filler directory lines of
// their own codes before it (the first one's description takes up the odd bytes), next_line
// after it. The count has 7 digits whatever its value.
std::string directory_line_at(std::size_t start, const std::string& line, long long& fillers) {
  auto filler = [](long long n) {
    std::string code = {static_cast<char>('a' + n / 676), static_cast<char>('a' + n / 26 % 26),
                        static_cast<char>('a' + n % 26)};
    return code + " 1 2 " + filler_description + "\r\n";
  };
  const std::size_t count_bytes = 9;
  const std::size_t room = start - title.size() - count_bytes;
  const std::size_t filler_bytes = filler(0).size();
  fillers = static_cast<long long>(room / filler_bytes);
  std::string count = std::to_string(fillers + 1);
  std::string bytes = title + std::string(count_bytes - 2 - count.size(), '0') + count + "\r\n";
  bytes.reserve(start + line.size() + next_line.size());
  for (long long i = 0; i < fillers; ++i) {
    std::string one = filler(i);
    if (i == 0) one.insert(one.size() - 2 - filler_description.size(), room % filler_bytes, '+');
    bytes += one;
  }
  return bytes + line + next_line;
}

// A line of a row: the first read block ends `cut` bytes into it, for every cut from its first
// byte to just after its last.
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
    std::vector<std::string> expected = {row.record, next_entry, "counts 0 2"};
    Loaded whole = load(title + "0\r\n" + row.line + next_line);
    if (row.record.empty()) {
      EXPECT_EQ(whole.result, IndexReadResult::malformed);
    } else {
      EXPECT_EQ(whole.others, expected);
    }
    for (std::size_t start : cut_starts(row.line)) {
      SCOPED_TRACE(read_block_bytes - start);
      long long fillers = 0;
      Loaded cut = load(entry_line_at(start, row.line, fillers));
      if (row.record.empty()) {
        ASSERT_EQ(cut.result, IndexReadResult::malformed);
        continue;
      }
      ASSERT_EQ(cut.result, IndexReadResult::read);
      EXPECT_EQ(cut.filler_entries, fillers);
      expected.back() = "counts 1 " + std::to_string(fillers + 2);
      ASSERT_EQ(cut.others.size(), 4u);
      EXPECT_EQ(std::vector<std::string>(cut.others.begin() + 1, cut.others.end()), expected);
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
      EXPECT_EQ(whole.others, (std::vector<std::string>{row.record, next_entry, "counts 1 1"}));
    }
    for (std::size_t start : cut_starts(row.line)) {
      SCOPED_TRACE(read_block_bytes - start);
      long long fillers = 0;
      Loaded cut = load(directory_line_at(start, row.line, fillers));
      if (row.record.empty()) {
        ASSERT_EQ(cut.result, IndexReadResult::malformed);
        continue;
      }
      ASSERT_EQ(cut.result, IndexReadResult::read);
      EXPECT_EQ(cut.filler_directories, fillers);
      EXPECT_EQ(cut.others,
                (std::vector<std::string>{row.record, next_entry, "counts " + std::to_string(fillers + 1) + " 1"}));
    }
  }
}

}  // namespace
}  // namespace talvor
