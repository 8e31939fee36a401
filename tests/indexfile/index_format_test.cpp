/*
 * Tests that the index file's writer turns a store into exact bytes and that the loader reads
 * those bytes, and many odd or broken files, back into the store. MemoryOutput stands in for the
 * file being written: it keeps what is written and can fail from a chosen line onward. Loaded
 * pairs a store with the sink that collects what each load reports, so one store can be loaded
 * into more than once. load_bytes writes the bytes to a real file in a scratch folder and runs
 * load_index_file on it, so the loader's own file reading is exercised.
 */
#include "indexfile/index_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "indexfile/index_loader.h"
#include "indexfile/index_test_support.h"

namespace talvor {
namespace {

using test::fill_worked_example;
using test::make_directory;
using test::make_entry;
using test::store_picture;

// Collects the written bytes; the line numbered fail_at (from 1) and every later one fails.
class MemoryOutput : public IndexOutput {
 public:
  // A fail_at of 0 means no line ever fails.
  explicit MemoryOutput(int fail_at = 0) : fail_at_(fail_at) {}
  // Each call counts as one line, and the counter moves before the failure check, so lines() also
  // counts the failed tries. With fail_at 4, calls 1 to 3 append their bytes, and call 4 and every
  // later one only set the error.
  void write(std::string_view bytes) override {
    ++lines_;
    if (fail_at_ != 0 && lines_ >= fail_at_) {
      error_ = 28;  // ENOSPC
      return;
    }
    bytes_.append(bytes);
  }
  // Hands back the pending error once and clears it, so each failed write is seen by a single
  // status check; a later failing write sets it again.
  int io_status() override {
    int error = error_;
    error_ = 0;
    return error;
  }
  const std::string& bytes() const { return bytes_; }
  int lines() const { return lines_; }

 private:
  int fail_at_;
  int lines_ = 0;
  int error_ = 0;
  std::string bytes_;
};

// A store to load into, and what the loads reported.
struct Loaded {
  IndexStore& store() { return store_; }
  // The lines the directory sink collected during loads, in the order they were reported.
  std::vector<std::string>& reports() { return sink.lines; }
  IndexStore store_;
  test::DirectoryReports sink;
};

// Reads bytes as an index file into the store, through a real file.
IndexReadResult load_bytes(Loaded& t, const std::string& bytes) {
  // The scratch folder lives for the whole call, and the file is closed before the folder goes out
  // of scope.
  test::ScratchFolder folder;
  test::write_bytes("IN.INX", bytes);
  TextFile file;
  // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
  // void; a failed open still goes on to the load.
  EXPECT_EQ(open_for_reading(file, "IN.INX"), 0);
  IndexReadResult result = load_index_file(t.store(), file, t.sink);
  close_file(file);
  return result;
}

// The writer's output must equal the worked example's bytes exactly, line ends included.
TEST(IndexFormat, WritesTheWorkedExampleByteForByte) {
  IndexStore store;
  fill_worked_example(store);
  MemoryOutput out;
  EXPECT_EQ(write_index(store, out), WriteStatus::written);
  EXPECT_EQ(out.bytes(), test::worked_example_bytes);
}

// Loading checks both the store's contents and the directory reports the sink received, against
// the worked example's known list.
TEST(IndexFormat, ReadsTheWorkedExampleIntoTheSameStore) {
  Loaded t;
  ASSERT_EQ(load_bytes(t, test::worked_example_bytes), IndexReadResult::read);
  IndexStore expected;
  fill_worked_example(expected);
  EXPECT_EQ(store_picture(t.store()), store_picture(expected));
  EXPECT_EQ(t.reports(), test::worked_example_reports);
}

// Each store is written as the bytes given and read back into the same store.
TEST(IndexFormat, WritesEdgeCasesAndReadsThemBack) {
  // fill builds the store that is written; bytes is the exact file expected from it.
  struct Case {
    const char* label;
    void (*fill)(IndexStore&);
    std::string bytes;
  };
  const Case cases[] = {
      {"empty store: title and 0", [](IndexStore&) {}, "T A L V O R V2.1\r\n0\r\n"},
      {"empty description keeps its separator blank",
       [](IndexStore& s) {
         (void)s.insert_directory(make_directory(s, "C01", "", 0, 0));
         // count_loaded adds to the store's directory and entry counts, which are part of the
         // picture, so each case sets them itself.
         s.count_loaded(1, 0);
       },
       "T A L V O R V2.1\r\n1\r\nC01 0 0 \r\n"},
      {"leading blanks of a description stay",
       [](IndexStore& s) {
         (void)s.insert_directory(make_directory(s, "C01", "  twee blanks", 1, 1));
         s.count_loaded(1, 0);
       },
       "T A L V O R V2.1\r\n1\r\nC01 1 1   twee blanks\r\n"},
      {"40 characters of description, blanks at the end too",
       [](IndexStore& s) {
         (void)s.insert_directory(make_directory(s, "Z9 ", "0123456789012345678901234567890123456   ", 0, 0));
         s.count_loaded(1, 0);
       },
       "T A L V O R V2.1\r\n1\r\nZ9  0 0 0123456789012345678901234567890123456   \r\n"},
      {"values past 16 bits are written as they are: 40000, not -25536",
       [](IndexStore& s) {
         (void)s.insert_directory(make_directory(s, "BIG", "groot", 40000, -1));
         s.insert_entry(make_entry(s, "HUGE", "DAT", "BIG", 40000, 255, 0));
         // 8589934592 is 2^33, so sizes past 32 bits must also be written unchanged.
         s.insert_entry(make_entry(s, "HUGER", "DAT", "BIG", 8589934592, 1, 2));
         s.count_loaded(1, 0);
         // The two calls add up to 1 directory and 2 entries.
         s.count_loaded(0, 2);
       },
       "T A L V O R V2.1\r\n1\r\nBIG 40000 -1 groot\r\nHUGE    DATBIG 40000 255 0\r\nHUGER   DATBIG 8589934592 1 2\r\n"},
      {"the extremes of 64 bits",
       [](IndexStore& s) {
         (void)s.insert_directory(make_directory(s, "MAX", "", INT64_MAX, INT64_MIN));
         s.count_loaded(1, 0);
       },
       "T A L V O R V2.1\r\n1\r\nMAX 9223372036854775807 -9223372036854775808 \r\n"},
      {"entries without a directory, blanks inside the key",
       [](IndexStore& s) {
         // Key "A B", an empty extension and the code "X  " are each padded to fixed widths (8, 3
         // and 3 characters), which gives the eleven characters between "A B" and "X" in the
         // expected line.
         s.insert_entry(make_entry(s, "A B", "", "X  ", 0, 0, 0));
         s.count_loaded(0, 1);
       },
       "T A L V O R V2.1\r\n0\r\nA B        X   0 0 0\r\n"},
  };
  // Every case is both written and read back; the read-back is compared by picture, not by bytes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    IndexStore original;
    c.fill(original);
    MemoryOutput out;
    EXPECT_EQ(write_index(original, out), WriteStatus::written);
    EXPECT_EQ(out.bytes(), c.bytes);

    Loaded t;
    ASSERT_EQ(load_bytes(t, out.bytes()), IndexReadResult::read);
    EXPECT_EQ(store_picture(t.store()), store_picture(original));
  }
}

// Files of the DOS era hold signed 16-bit numbers, wrapped ones among them: they read as
// written, negative totals included, and are written back byte for byte.
TEST(IndexFormat, AFileWithWrappedSixteenBitValuesReadsAndWritesBackByteForByte) {
  // 40000 wrapped to signed 16 bits is 40000 - 65536 = -25536; such values must stay negative on
  // reading and be written back exactly as read.
  const std::string bytes =
      "T A L V O R V2.1\r\n"
      "2\r\n"
      "A01 -25536 -32768 groot\r\n"
      "B2  32767 -1 \r\n"
      "BIG     DATA01 -25536 33 18\r\n"
      "HUGE    DATA01 -32768 0 0\r\n"
      "SMALL   TXTB2  32767 255 255\r\n";
  Loaded t;
  ASSERT_EQ(load_bytes(t, bytes), IndexReadResult::read);
  EXPECT_EQ(store_picture(t.store()),
            (std::vector<std::string>{"dir A01|-25536|-32768|groot", "dir B2 |32767|-1|", "BIG     DATA01|-25536|33|18",
                                      "HUGE    DATA01|-32768|0|0", "SMALL   TXTB2 |32767|255|255", "counts 2 3"}));
  // The first report is the first directory line, with its fields separated by bars.
  EXPECT_EQ(t.reports().front(), "A01|-25536|-32768|groot");
  MemoryOutput out;
  EXPECT_EQ(write_index(t.store(), out), WriteStatus::written);
  EXPECT_EQ(out.bytes(), bytes);
}

// Many disks, and lines in any order: the store is the one the sorted file gives, and merging
// the file again into that store (every directory replaced) gives it once more.
TEST(IndexFormat, ShuffledLinesAndManyDisksLoadAsTheSortedFile) {
  // 3000 disks with 30000 entries gives 10 entries per disk.
  const int disks = 3000;
  const int entries = 30000;
  std::vector<std::string> directory_lines;
  std::vector<std::string> entry_lines;
  char line[64];
  for (int d = 0; d < disks; ++d) {
    // Codes of three characters in ascending order: the sorted file's own order.
    std::snprintf(line, sizeof line, "%c%02d %d %d schijf %d\r\n", 'A' + d / 100, d % 100, d * 3, entries / disks, d);
    directory_lines.emplace_back(line);
  }
  for (int e = 0; e < entries; ++e) {
    // Entry e goes on disk e % disks with key F plus e / disks in seven digits: e = 4321 gives
    // "F0000001DATN21 4321 225 21".
    int d = e % disks;
    std::snprintf(line, sizeof line, "F%07dDAT%c%02d %d %d %d\r\n", e / disks, 'A' + d / 100, d % 100, e, e % 256,
                  e % 100);
    entry_lines.emplace_back(line);
  }
  // Key, extension and code are fixed width, so sorting whole lines sorts them by key.
  std::sort(entry_lines.begin(), entry_lines.end());  // every key differs: one right order
  auto file_of = [&](const std::vector<std::string>& dirs, const std::vector<std::string>& lines) {
    std::string bytes = "T A L V O R V2.1\r\n" + std::to_string(disks) + "\r\n";
    for (const std::string& l : dirs) bytes += l;
    for (const std::string& l : lines) bytes += l;
    return bytes;
  };
  const std::string sorted = file_of(directory_lines, entry_lines);

  // A fixed seed keeps the shuffled order the same on every run.
  std::mt19937 random(9);
  std::vector<std::string> shuffled_dirs = directory_lines;
  std::vector<std::string> shuffled_lines = entry_lines;
  std::shuffle(shuffled_dirs.begin(), shuffled_dirs.end(), random);
  std::shuffle(shuffled_lines.begin(), shuffled_lines.end(), random);
  std::vector<std::string> reversed_lines(entry_lines.rbegin(), entry_lines.rend());
  struct Case {
    const char* label;
    std::string bytes;
  };
  const Case cases[] = {
      {"sorted", sorted},
      {"entry lines shuffled", file_of(directory_lines, shuffled_lines)},
      {"entry lines reversed", file_of(directory_lines, reversed_lines)},
      {"directory and entry lines shuffled", file_of(shuffled_dirs, shuffled_lines)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Loaded t;
    ASSERT_EQ(load_bytes(t, c.bytes), IndexReadResult::read);
    MemoryOutput once;
    EXPECT_EQ(write_index(t.store(), once), WriteStatus::written);
    // Whatever order the lines were read in, the writer must produce the sorted file.
    EXPECT_TRUE(once.bytes() == sorted);

    // The same bytes are loaded again into the already filled store, so every directory and entry
    // is merged over an existing one.
    ASSERT_EQ(load_bytes(t, c.bytes), IndexReadResult::read);
    EXPECT_EQ(t.store().directory_count(), disks);  // the count added again, one taken off per replaced disk
    EXPECT_EQ(t.store().entry_count(), entries);
    MemoryOutput twice;
    EXPECT_EQ(write_index(t.store(), twice), WriteStatus::written);
    EXPECT_TRUE(twice.bytes() == sorted);
  }
}

// Each case picks the line that fails, and checks how many lines were tried and what reached the
// output before the failure.
TEST(IndexFormat, WritingStopsAtTheFirstFailedLine) {
  IndexStore store;
  fill_worked_example(store);
  struct Case {
    int fail_at;
    int lines_tried;  // the failed line is the last one tried
    std::string written;
  };
  const Case cases[] = {
      {1, 1, ""},  // the title fails: the count is not written
      {2, 2, "T A L V O R V2.1\r\n"},
      {4, 4, "T A L V O R V2.1\r\n2\r\nA01 57 2 Tekstverwerking\r\n"},
      {7, 7, test::worked_example_bytes.substr(0, test::worked_example_bytes.rfind("NOTES"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fail_at);
    MemoryOutput out(c.fail_at);
    // MemoryOutput fails every line after fail_at as well, so lines() equal to fail_at shows that
    // no write was tried after the first failure.
    EXPECT_EQ(write_index(store, out), WriteStatus::failed);
    EXPECT_EQ(out.lines(), c.lines_tried);
    EXPECT_EQ(out.bytes(), c.written);
  }
}

// Files no writer of ours produces, read by the format's reading rules.
TEST(IndexReader, ReadsOddFilesByTheReadingRules) {
  // Every case must load as read; picture lists what the store then holds, ending with its counts.
  const std::string title = "T A L V O R V2.1\r\n";
  struct Case {
    const char* label;
    std::string bytes;
    std::vector<std::string> picture;
  };
  const Case cases[] = {
      {"zero-length file", "", {"counts 0 0"}},
      {"any first line is accepted", "ANDERE TITEL V9\r\n0\r\nA       TXTA01 1 2 3\r\n",
       {"A       TXTA01|1|2|3", "counts 0 1"}},
      {"no line end after the last line", title + "0\r\nA       TXTA01 1 2 3",
       {"A       TXTA01|1|2|3", "counts 0 1"}},
      {"Ctrl-Z after the last line", title + "0\r\nA       TXTA01 1 2 3\r\n\x1a" "B       TXTA01 1 2 3\r\n",
       {"A       TXTA01|1|2|3", "counts 0 1"}},
      {"text after the count and after the date is ignored",
       title + "1 directories\r\nA01 5 1 x\r\nA       TXTA01 1 2 3 rest\r\n",
       {"dir A01|5|1|x", "A       TXTA01|1|2|3", "counts 1 1"}},
      {"the count may stand on a later line, after blanks and tabs", title + "\r\n \t1\r\nA01 5 1 x\r\n",
       {"dir A01|5|1|x", "counts 1 0"}},
      {"a description is cut to 40, the rest of its line ignored",
       title + "1\r\nA01 5 1 0123456789012345678901234567890123456789TOO MUCH\r\n",
       {"dir A01|5|1|0123456789012345678901234567890123456789", "counts 1 0"}},
      {"numbers keep their value, date bytes their low 8 bits",
       title + "0\r\nA       TXTA01 2147483647 +300 -1\r\nB       TXTA01 65536 007 -2147483647\r\n"
               "C       TXTA01 -9223372036854775808 0 0\r\n",
       {"A       TXTA01|2147483647|44|255", "B       TXTA01|65536|7|1", "C       TXTA01|-9223372036854775808|0|0",
        "counts 0 3"}},
      {"a negative count reads no directory lines", title + "-1\r\nA       TXTA01 1 2 3\r\n",
       {"A       TXTA01|1|2|3", "counts -1 1"}},
      {"a count beyond the directory lines reads empty ones",
       title + "3\r\nA01 5 1 x\r\n",
       {"dir |0|0|", "dir A01|5|1|x", "counts 2 0"}},
      {"a directory line without its separator has an empty description; the next line stays",
       title + "1\r\nA01 5 1\r\nA       TXTA01 1 2 3\r\n",
       {"dir A01|5|1|", "A       TXTA01|1|2|3", "counts 1 1"}},
      {"an empty last line adds nothing", title + "0\r\n\r\n", {"counts 0 0"}},
      {"a description ends at LF alone", title + "1\nA01 5 1 x\nA       TXTA01 1 2 3\n",
       {"dir A01|5|1|x", "A       TXTA01|1|2|3", "counts 1 1"}},
      {"entries out of key order end up sorted",
       title + "0\r\nC       TXTA01 3 0 0\r\nB       TXTA01 2 0 0\r\nA       TXTA01 1 0 0\r\nD       TXTA01 4 0 0\r\n",
       {"A       TXTA01|1|0|0", "B       TXTA01|2|0|0", "C       TXTA01|3|0|0", "D       TXTA01|4|0|0",
        "counts 0 4"}},
  };
  // None of these files may be rejected; each must read as read and give exactly its picture.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Loaded t;
    ASSERT_EQ(load_bytes(t, c.bytes), IndexReadResult::read);
    EXPECT_EQ(store_picture(t.store()), c.picture);
  }
}

// The worked example with other line ends, and with empty or blank lines after its last entry
// line, reads as the worked example itself.
TEST(IndexReader, ReadsLinuxLineEndsAndIgnoresTrailingBlankLines) {
  // Every CR is dropped and every LF becomes line_end, so each CR LF pair turns into line_end.
  auto with_line_ends = [](std::string_view line_end) {
    std::string bytes;
    for (char c : test::worked_example_bytes) {
      if (c == '\r') continue;
      if (c == '\n') bytes += line_end;
      else bytes += c;
    }
    return bytes;
  };
  const std::string lf = with_line_ends("\n");
  struct Case {
    const char* label;
    std::string bytes;
  };
  const Case cases[] = {
      {"LF alone", lf},
      {"CR alone", with_line_ends("\r")},
      {"LF, then empty lines", lf + "\n\n"},
      {"CR LF, then an empty line", test::worked_example_bytes + "\r\n"},
      {"then lines of blanks and of Ctrl-Z", test::worked_example_bytes + "   \r\n\r\n \x1a\r\n\x1a\r\n"},
      {"LF, then blanks without a line end", lf + "     "},
  };
  IndexStore expected;
  fill_worked_example(expected);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Loaded t;
    ASSERT_EQ(load_bytes(t, c.bytes), IndexReadResult::read);
    EXPECT_EQ(store_picture(t.store()), store_picture(expected));
    EXPECT_EQ(t.reports(), test::worked_example_reports);
    EXPECT_EQ(t.store().entries_in_use(), 3u) << "the blank lines' records were given back";
  }
}

// A file with a number field that holds no valid number changes nothing and shows nothing.
TEST(IndexReader, RejectsAFileWithAnInvalidNumberWhole) {
  const std::string title = "T A L V O R V2.1\r\n";
  const std::string dir_line = "A01 5 1 x\r\n";
  const std::string good_entry = "A       TXTA01 1 2 3\r\n";
  struct Case {
    const char* label;
    std::string bytes;
  };
  const Case cases[] = {
      {"a text file in its place", "Dit is een brief.\r\nBeste Jan,\r\n"},
      {"the title line is missing", "1\r\n" + dir_line + good_entry},
      {"a count with letters", title + "2x\r\n"},
      {"total_k past 64 bits", title + "1\r\nA01 9223372036854775808 1 x\r\n" + good_entry},
      {"a negative file_count past 64 bits", title + "1\r\nA01 1 -9223372036854775809 x\r\n" + good_entry},
      {"size_k of twenty digits", title + "0\r\nA       TXTA01 18446744073709551617 2 3\r\n"},
      {"a date byte past 2147483647", title + "0\r\nA       TXTA01 1 2147483648 3\r\n"},
      {"a date byte of -2147483648", title + "0\r\nA       TXTA01 1 2 -2147483648\r\n"},
      {"a directory count past 16 bits with fewer lines", title + "40000\r\n" + dir_line + good_entry},
      {"a sign alone", title + "1\r\nA01 5 - x\r\n" + good_entry},
      {"two signs", title + "0\r\nA       TXTA01 +-1 2 3\r\n"},
      {"a hexadecimal number", title + "0\r\nA       TXTA01 $1F 2 3\r\n"},
      {"a decimal point", title + "0\r\nA       TXTA01 1.5 2 3\r\n"},
      {"a short entry line shifts the next key into the numbers",
       title + "1\r\n" + dir_line + "SHORT\r\nBRIEF   TXTA01 5 110 18\r\n"},
      {"the last date byte of the last line", title + "1\r\n" + dir_line + good_entry + "B       TXTA01 1 2 3z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Loaded t;
    // The store is filled first and marked saved, so any change a rejected load made would show in
    // the picture, the saved flag or the record count.
    fill_worked_example(t.store());
    t.store().mark_saved();
    std::vector<std::string> before = store_picture(t.store());
    std::size_t records_before = t.store().entries_in_use();

    // The cases put the accepted range at 64-bit signed for sizes and counts, and at -2147483647
    // to 2147483647 for date bytes: one past either end rejects the whole file.
    EXPECT_EQ(load_bytes(t, c.bytes), IndexReadResult::malformed);
    EXPECT_EQ(store_picture(t.store()), before);
    EXPECT_TRUE(t.store().saved());
    EXPECT_EQ(t.store().entries_in_use(), records_before) << "records read were given back";
    EXPECT_TRUE(t.reports().empty()) << "nothing reported for a rejected file";
  }
}

// Reading this process's memory from address 0 fails with EIO after the open succeeded: the
// device failing in the middle of a load.
TEST(IndexReader, AReadErrorChangesNothing) {
  Loaded t;
  fill_worked_example(t.store());
  std::vector<std::string> before = store_picture(t.store());
  TextFile file;
  // ASSERT that the open succeeds, so the failure under test can only come from the read.
  ASSERT_EQ(open_for_reading(file, "/proc/self/mem"), 0);
  // A read failure must be reported as read_error, not as malformed, and must leave the store and
  // the reports as they were.
  EXPECT_EQ(load_index_file(t.store(), file, t.sink), IndexReadResult::read_error);
  close_file(file);
  EXPECT_EQ(store_picture(t.store()), before);
  EXPECT_TRUE(t.reports().empty());
}

}  // namespace
}  // namespace talvor
