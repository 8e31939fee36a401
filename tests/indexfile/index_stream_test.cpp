// The streamed search against the store: reading index files with read_wanted_entries must give
// exactly the entries (and their order) and the directories that loading the same files one
// after the other into an empty store ("L", then "S") gives.

#include "indexfile/index_stream.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <random>

#include "indexfile/index_loader.h"
#include "index_test_support.h"
#include "listing/file_pattern.h"

namespace talvor {
namespace {

using test::ScratchFolder;
using test::write_bytes;

std::string entry_text(const FileEntry& e) {
  return std::string(e.key.data(), key_width) + "|" + std::to_string(e.size_k) + "|" + std::to_string(e.date[0]) +
         "|" + std::to_string(e.date[1]);
}
std::string directory_text(const DirectoryRecord& d) {
  return std::string(d.code.view()) + "|" + std::string(d.description.view());
}

struct Picture {
  std::vector<std::string> entries;
  std::vector<std::string> directories;
};

// What the store holds after loading the files in order, entries filtered by the pattern.
Picture through_the_store(const std::vector<std::string>& names, const FilePattern& pattern) {
  auto store_owner = std::make_unique<IndexStore>();
  IndexStore& store = *store_owner;
  LoadSink quiet;
  for (const std::string& name : names) {
    TextFile file;
    EXPECT_EQ(open_for_reading(file, name), 0) << name;
    IndexFileContents contents(store);
    EXPECT_EQ(contents.read(file), IndexReadResult::read) << name;
    contents.merge(quiet);
  }
  Picture picture;
  for (const FileEntry* e = store.first_entry(); !store.is_entry_tail(e); e = e->next)
    if (pattern.matches(e->key)) picture.entries.push_back(entry_text(*e));
  for (const DirectoryRecord* d = store.first_directory(); !store.is_directory_tail(d); d = d->next)
    picture.directories.push_back(directory_text(*d));
  return picture;
}

bool pattern_wants(const void* context, const char* key) {
  return static_cast<const FilePattern*>(context)->matches_key_bytes(key);
}

Picture streamed(const std::vector<std::string>& names, const FilePattern& pattern) {
  StreamedIndex index = read_wanted_entries(names, KeyFilter{&pattern, pattern_wants});
  EXPECT_EQ(index.result, StreamResult::read);
  Picture picture;
  for (const FileEntry& e : index.entries) picture.entries.push_back(entry_text(e));
  for (const DirectoryRecord& d : index.directories) picture.directories.push_back(directory_text(d));
  return picture;
}

void expect_same_as_store(const std::vector<std::string>& names, const std::vector<std::string>& specifications) {
  for (const std::string& specification : specifications) {
    FilePattern pattern = compile_file_specification(specification).pattern;
    Picture expected = through_the_store(names, pattern);
    Picture actual = streamed(names, pattern);
    EXPECT_EQ(actual.entries, expected.entries) << specification;
    EXPECT_EQ(actual.directories, expected.directories) << specification;
  }
}

// Sorted, in the writer's shape; one entry whose code has no directory line.
const std::string first_file =
    "T A L V O R V2.1\r\n2\r\n"
    "A01 10 3 Eerste\r\nB01 5 2 Tweede\r\n"
    "BRIEF   TXTA01 5 110 18\r\nBRIEF   TXTB01 4 110 18\r\nEDIT    EXEA01 52 98 17\r\n"
    "NOTES   DOCB01 3 52 18\r\nZZ      TXTX99 1 0 0\r\n";

// Replaces A01 (twice), names X99 (only an orphan code so far), shares keys with the first
// file, and holds lines out of order and of other shapes: a negative size, extra blanks, text
// after the date, a date byte above 255, a size of ten digits, a run of equal keys broken by
// another key, no line end at the end.
const std::string second_file =
    "T A L V O R V2.1\r\n3\r\n"
    "A01 7 2 Nieuw\r\nX99 1 1 Wees\r\nA01 7 2 Nogmaals\r\n"
    "NOTES   DOCB01 3 52 18\r\n"
    "BRIEF   TXTA01 -25536 110 18\r\n"
    "AAA     TXTA01 2 0 0\r\n"
    "NOTES   DOCB01 9   52 18 meer\r\n"
    "NOTES   DOCB01 8 52 18\r\n"
    "DATUM   TXTB01 5 300 18\r\n"
    "GROOT   DATB01 1234567890 1 1\r\n"
    "BRIEF   TXTA01 6 110 18\r\n"
    "ZZ      TXTX99 2 1 1";

TEST(IndexStream, OneSortedFileGivesTheStoresEntriesAndDirectories) {
  ScratchFolder folder;
  write_bytes("ONE.INX", first_file);
  expect_same_as_store({"ONE.INX"}, {"*.*", "*.TXT", "A01:", "X*:ZZ.*", "NIETS.*"});
}

TEST(IndexStream, AnUnsortedFileOfOddLinesGivesTheStoresOrder) {
  ScratchFolder folder;
  write_bytes("TWO.INX", second_file);
  expect_same_as_store({"TWO.INX"}, {"*.*", "NOTES.DOC", "BRIEF.*"});
}

TEST(IndexStream, SeveralFilesCombineAsMergingThemDoes) {
  ScratchFolder folder;
  write_bytes("ONE.INX", first_file);
  write_bytes("TWO.INX", second_file);
  expect_same_as_store({"ONE.INX", "TWO.INX"}, {"*.*", "*.TXT", "B01:", "X99:"});
  expect_same_as_store({"TWO.INX", "ONE.INX"}, {"*.*"});
  expect_same_as_store({"ONE.INX", "ONE.INX"}, {"*.*"});
}

TEST(IndexStream, LinesAcrossTheReadBufferAreReadWhole) {
  // More than one read block of entry lines, so lines are cut by the buffer's end, with each
  // line end the reader takes; out of order, with runs of equal keys.
  ScratchFolder folder;
  for (std::string end : {"\r\n", "\n", "\r"}) {
    std::string bytes = "T A L V O R V2.1" + end + "1" + end + "A01 0 0 Groot" + end;
    for (int i = 0; i < 30000; ++i) {
      char name[9];
      std::snprintf(name, sizeof name, "F%07d", i * 7919 % 20000);
      bytes += std::string(name) + "TXTA01 " + std::to_string(i) + " " + std::to_string(i % 256) + " 20" + end;
    }
    write_bytes("BIG.INX", bytes);
    SCOPED_TRACE(end == "\r" ? "CR" : end == "\n" ? "LF" : "CR LF");
    expect_same_as_store({"BIG.INX"}, {"*.*", "F00012*.*"});
  }
}

// Loads the files into a store; empty when one of them is not read whole.
std::optional<Picture> loaded_or_not(const std::vector<std::string>& names) {
  auto store_owner = std::make_unique<IndexStore>();
  IndexStore& store = *store_owner;
  LoadSink quiet;
  for (const std::string& name : names) {
    TextFile file;
    if (open_for_reading(file, name) != 0) return std::nullopt;
    IndexFileContents contents(store);
    if (contents.read(file) != IndexReadResult::read) return std::nullopt;
    contents.merge(quiet);
  }
  Picture picture;
  for (const FileEntry* e = store.first_entry(); !store.is_entry_tail(e); e = e->next)
    picture.entries.push_back(entry_text(*e));
  for (const DirectoryRecord* d = store.first_directory(); !store.is_directory_tail(d); d = d->next)
    picture.directories.push_back(directory_text(*d));
  return picture;
}

// Index files put together from pieces the reader must get right: LF, CR or CR LF line ends,
// equal and unordered keys (each line's size tells it apart), shared and short codes, numbers
// of every size and sign up to 64 bits, lines short of a number, blank lines in the middle and
// empty, blank or Ctrl-Z lines at the end, now and then a directory count that the file does
// not hold or a token that is no number.
std::string random_index_file(std::mt19937& random) {
  auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  static const char* const line_ends[] = {"\r\n", "\n", "\r"};
  static const char* const codes[] = {"A01", "B01", "X99", "A0", "A01"};
  static const char* const keys[] = {"BRIEF   TXTA01", "BRIEF   TXTB01", "NOTES   DOCB01", "AAA     TXTX99",
                                     "ZZ      TXTA0 ", "BRIEF   TXTA01", "\x82TUDE   TXTA01"};
  static const char* const odd_tails[] = {" 40000 1 2", " -25536 3 4", " 7 300 2", " 1234567890 1 1",
                                          " 9999999999 1 1", "  5  1 2", " 5 1 2 meer", " 5 1", "", " 0 0 0",
                                          " 9223372036854775807 1 1", " -9223372036854775808 2 2",
                                          " 5 2147483647 1", " 123456789 999 999999999", " 5 -1 -2"};
  static const char* const malformed_tails[] = {" x 1 2", " 9223372036854775808 1 1", " 5 2147483648 1",
                                                " -9223372036854775809 1 1", " 5 1 2x"};
  static const char* const trailing_lines[] = {"", "  ", "\x1a", " \x1a "};
  std::string end = line_ends[pick(3)];
  auto some_end = [&] { return pick(10) == 0 ? std::string(line_ends[pick(3)]) : end; };

  std::string bytes = "T A L V O R V2.1" + end;
  int count = pick(4);
  int written_count = pick(40) == 0 ? 40000 : count;  // 40000: more lines than the file holds
  bytes += std::to_string(written_count) + end;
  for (int i = 0; i < count; ++i)
    bytes += std::string(codes[pick(5)]) + " 1 1 D" + std::to_string(pick(9)) + some_end();
  int lines = pick(16);
  for (int i = 0; i < lines; ++i) {
    if (pick(30) == 0) bytes += std::string(pick(2) == 0 ? "" : "   ") + some_end();  // a blank line
    bytes += keys[pick(7)];
    if (pick(80) == 0) {
      bytes += malformed_tails[pick(5)];
    } else if (pick(4) == 0) {
      bytes += odd_tails[pick(15)];
    } else {
      bytes += " " + std::to_string(i) + " " + std::to_string(pick(256)) + " " + std::to_string(pick(256));
    }
    bytes += some_end();
  }
  if (pick(3) == 0)
    for (int i = pick(3) + 1; i > 0; --i) bytes += trailing_lines[pick(4)] + some_end();
  if (pick(8) == 0) bytes += "\x1a";
  return bytes;
}

TEST(IndexStream, GeneratedFilesGiveTheStoresResult) {
  ScratchFolder folder;
  std::mt19937 random(20261213);
  FilePattern everything;
  FilePattern some = compile_file_specification("BRIEF.*").pattern;
  const std::vector<std::string> all_names = {"ONE.INX", "TWO.INX", "DRIE.INX"};
  for (int round = 0; round < 600; ++round) {
    std::vector<std::string> names(all_names.begin(), all_names.begin() + 1 + round % 3);
    for (const std::string& name : names) write_bytes(name, random_index_file(random));
    std::optional<Picture> expected = loaded_or_not(names);
    for (const FilePattern* pattern : {&everything, &some}) {
      StreamedIndex index = read_wanted_entries(names, KeyFilter{pattern, pattern_wants});
      ASSERT_EQ(index.result == StreamResult::read, expected.has_value()) << "round " << round;
      if (!expected) continue;
      Picture actual;
      for (const FileEntry& e : index.entries) actual.entries.push_back(entry_text(e));
      for (const DirectoryRecord& d : index.directories) actual.directories.push_back(directory_text(d));
      std::vector<std::string> wanted;
      for (const std::string& line : expected->entries) {
        EntryKey key;
        std::copy_n(line.begin(), key_width, key.begin());
        if (pattern->matches(key)) wanted.push_back(line);
      }
      ASSERT_EQ(actual.entries, wanted) << "round " << round;
      ASSERT_EQ(actual.directories, expected->directories) << "round " << round;
    }
  }
}

TEST(IndexStream, AFileThatFailsIsNamedAndNothingElseIsGiven) {
  ScratchFolder folder;
  write_bytes("ONE.INX", first_file);
  write_bytes("BAD.INX", "T A L V O R V2.1\r\n0\r\nBRIEF   TXTA01 5 110 18\r\nEDIT    EXEA01 x 98 17\r\n");
  FilePattern everything;
  KeyFilter all{&everything, pattern_wants};

  StreamedIndex bad = read_wanted_entries({"ONE.INX", "BAD.INX"}, all);
  EXPECT_EQ(bad.result, StreamResult::malformed);
  EXPECT_EQ(bad.failed_file, 1u);
  EXPECT_TRUE(bad.entries.empty());

  StreamedIndex missing = read_wanted_entries({"ONE.INX", "GEEN.INX"}, all);
  EXPECT_EQ(missing.result, StreamResult::no_access);
  EXPECT_EQ(missing.failed_file, 1u);
}

}  // namespace
}  // namespace talvor
