// The streamed search against the store: reading index files with read_wanted_entries must give
// exactly the entries (and their order) and the directories that loading the same files one
// after the other into an empty store ("L", then "S") gives.

#include "indexfile/index_stream.h"

#include <gtest/gtest.h>

#include <memory>

#include "indexfile/index_loader.h"
#include "index_test_support.h"
#include "listing/file_pattern.h"
#include "store/session.h"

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
  ScriptedKeys keys("");
  Console console(keys, nullptr);
  auto session = std::make_unique<Session>(console);
  for (const std::string& name : names) {
    TextFile file;
    EXPECT_EQ(open_for_reading(file, name), 0) << name;
    IndexFileContents contents(session->store);
    EXPECT_EQ(contents.read(file), IndexReadResult::read) << name;
    contents.merge(console);
  }
  Picture picture;
  const IndexStore& store = session->store;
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
  // More than one read block of entry lines, so lines are cut by the buffer's end.
  ScratchFolder folder;
  std::string bytes = "T A L V O R V2.1\r\n1\r\nA01 0 0 Groot\r\n";
  for (int i = 0; i < 30000; ++i) {
    char name[9];
    std::snprintf(name, sizeof name, "F%07d", i);
    bytes += std::string(name) + "TXTA01 " + std::to_string(i % 70000) + " " + std::to_string(i % 256) + " 20\r\n";
  }
  write_bytes("BIG.INX", bytes);
  expect_same_as_store({"BIG.INX"}, {"*.*", "F00012*.*"});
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
