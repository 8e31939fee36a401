// The companion file's lines: written and read back whatever a disk's names hold, and every
// kind of damage seen as damage.
#include "indexfile/companion_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "indexfile/companion_line.h"
#include "text/utf8.h"
#include "support/store_builders.h"

namespace talvor {
namespace {

// The reader's names last until its next call; what is read back keeps its own.
struct Folder {
  // Number of the folder line this folder sits in, counting folder lines from 1; 0 is the root, so
  // "sub" below the second folder line reads back with parent 2.
  std::uint32_t parent = 0;
  std::string name;
};
// One entry line as read back, with the name copied into its own string so it outlives the
// reader's next call.
struct Line {
  EntryKey key{};
  std::uint64_t bytes = 0;
  WallClock modified;
  // 0 for a file in the root, else the 1-based number of its folder line, as in Folder::parent.
  std::uint32_t folder = 0;
  std::string name;
};
// Everything one reading yields, so that a whole-bytes reading and a piecewise one can be compared
// field by field.
struct ReadBack {
  std::vector<Folder> folders;
  std::vector<Line> lines;
  // The reader's one message; it stays empty when nothing is wrong, and also when the header
  // itself is not recognised.
  std::string damage;
  bool complete = false;
};

// Hands out bytes a piece at a time, as a file read in parts does; fails after fail_after
// bytes when that is set.
class PieceSource final : public CompanionSource {
 public:
  // fail_after defaults to npos, so by default the source never fails and hands out all of the
  // bytes.
  PieceSource(std::string_view bytes, std::size_t piece, std::size_t fail_after = std::string::npos)
      : bytes_(bytes), piece_(piece), fail_after_(fail_after) {}
  // The failure test comes before the copy, so at_ may pass fail_after by up to a piece: with
  // pieces of 7 and fail_after 20, three reads give 21 bytes and the fourth fails. At the end of
  // the bytes, got is 0 and the call still succeeds.
  bool read(char* into, std::size_t room, std::size_t& got) override {
    if (at_ >= fail_after_) return false;
    got = std::min({room, piece_, bytes_.size() - at_});
    bytes_.copy(into, got, at_);
    at_ += got;
    return true;
  }

 private:
  std::string_view bytes_;
  std::size_t piece_;
  std::size_t fail_after_;
  std::size_t at_ = 0;
};

// Drains all folder lines before asking for the first entry line, following the file's order of
// header, folder lines, then entry lines.
ReadBack read_back(CompanionReader& reader) {
  ReadBack back;
  CompanionFolder folder;
  while (reader.next_folder(folder)) back.folders.push_back({folder.parent, std::string(folder.name)});
  CompanionLine line;
  while (reader.next(line)) {
    back.lines.push_back({line.key, line.bytes, line.modified, line.folder, std::string(line.name)});
  }
  // Damage and completeness are taken only after both loops, once the reader has stopped.
  back.damage = reader.damage();
  back.complete = reader.complete();
  return back;
}

// The file read whole, and read from a source in pieces of one byte, of seven and of a
// megabyte: all four must read the same.
ReadBack read_all(const std::string& bytes) {
  // A reader built over the whole string, the reference the piecewise readings are held against.
  CompanionReader whole(bytes);
  ReadBack back = read_back(whole);
  // Pieces of 1 byte split every field and every multibyte sequence; pieces of 7 fall across line
  // ends at shifting places; a megabyte takes these test files in one read.
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
    PieceSource source(bytes, piece);
    CompanionReader reader(source);
    const ReadBack parts = read_back(reader);
    // Only the counts, names, keys and folder names are compared for the piecewise readings;
    // sizes, times and folder numbers are checked against the whole reading alone.
    EXPECT_EQ(parts.complete, back.complete) << "pieces of " << piece;
    EXPECT_EQ(parts.damage, back.damage) << "pieces of " << piece;
    EXPECT_EQ(parts.folders.size(), back.folders.size()) << "pieces of " << piece;
    EXPECT_EQ(parts.lines.size(), back.lines.size()) << "pieces of " << piece;
    // Compares up to the shorter list, so a count mismatch still points at the first line that
    // differs.
    for (std::size_t i = 0; i < std::min(parts.lines.size(), back.lines.size()); ++i) {
      EXPECT_EQ(parts.lines[i].name, back.lines[i].name) << "pieces of " << piece << ", line " << i;
      EXPECT_EQ(parts.lines[i].key, back.lines[i].key) << "pieces of " << piece << ", line " << i;
    }
    for (std::size_t i = 0; i < std::min(parts.folders.size(), back.folders.size()); ++i) {
      EXPECT_EQ(parts.folders[i].name, back.folders[i].name) << "pieces of " << piece << ", folder " << i;
    }
  }
  return back;
}

TEST(CompanionFormat, NamesOfEveryKindReadBackAsWritten) {
  struct Case {
    const char* label;
    std::string folder;  // in the root; empty: the file is in the root
    std::string name;
  };
  const std::vector<Case> cases = {
      {"the root", "", "README.TXT"},
      {"accents and blanks", "FOTO 2019", "Vakantie Italië 2019.jpg"},
      {"a tab, a line end and a percent sign", "a\tb", "50%\nkorting\r.txt"},
      {"a backslash inside names", "a\\b", "c\\d"},
      {"bytes that are not UTF-8", "\xff\xfe", "caf\xe9.txt"},
      {"a control character", "x\x01y", "\x7f"},
      {"a name longer than a reader's buffer", "", std::string(300000, 'n')},
  };
  // Folder and entry lines are built apart and joined behind the header at the end, since the
  // header announces both counts.
  std::string folders;
  std::string lines;
  // Counts folder lines written; right after each folder append it is also that folder's number,
  // which entry lines refer to.
  std::uint32_t folder_lines = 0;
  // One key for every line, so the cases differ only in folder and name.
  EntryKey key = test::make_key("CAF\x90", "TXT", "A01");  // a code-page byte in the key
  for (const Case& c : cases) {
    std::uint32_t folder = 0;
    if (!c.folder.empty()) {
      append_companion_folder(folders, 0, c.folder);
      // The five non-empty folders become 1 to 5; "sub" then becomes 6, with parent 2, the "a\tb"
      // folder.
      folder = ++folder_lines;
    }
    // 123456789012 needs more than 32 bits, so the size field must carry 64.
    append_companion_line(lines, key, 123456789012ull, WallClock{2019, 7, 14, 10, 22, 5}, folder, c.name);
  }
  // A folder below another.
  append_companion_folder(folders, 2, "sub");
  ++folder_lines;
  // A default WallClock is an unknown time; it reads back as unknown (checked at the end).
  append_companion_line(lines, key, 1, {}, folder_lines, "deep.txt");
  // Here the header announces 6 folder lines and 8 entry lines.
  const std::string file = companion_header_line(folder_lines, cases.size() + 1) + folders + lines;
  // The key's 8 name characters ("CAF" plus the byte, padded with blanks), "TXT" and "A01" come
  // first, the byte 0x90 written as %90, then a tab.
  EXPECT_NE(file.find("CAF%90    TXTA01\t"), std::string::npos) << "the key's code-page byte is %90";
  EXPECT_NE(file.find("Vakantie Italië 2019.jpg\n"), std::string::npos) << "UTF-8 names stay readable";

  // Every check below rests on the four readings agreeing.
  const ReadBack back = read_all(file);
  EXPECT_EQ(back.damage, "");
  EXPECT_TRUE(back.complete);
  ASSERT_EQ(back.lines.size(), cases.size() + 1);
  ASSERT_EQ(back.folders.size(), folder_lines);
  // Renumbers the folders exactly as the writing loop did.
  std::uint32_t folder = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].label);
    if (!cases[i].folder.empty()) {
      ++folder;
      EXPECT_EQ(back.folders[folder - 1].name, cases[i].folder);
      EXPECT_EQ(back.folders[folder - 1].parent, 0u);
    }
    EXPECT_EQ(back.lines[i].folder, cases[i].folder.empty() ? 0u : folder);
    EXPECT_EQ(back.lines[i].name, cases[i].name);
    EXPECT_EQ(back.lines[i].key, key);
    EXPECT_EQ(back.lines[i].bytes, 123456789012ull);
    EXPECT_EQ(back.lines[i].modified, (WallClock{2019, 7, 14, 10, 22, 5}));
  }
  EXPECT_EQ(back.folders.back().parent, 2u);
  EXPECT_EQ(back.lines.back().folder, folder_lines);
  EXPECT_FALSE(back.lines.back().modified.known());
}

// The time field holds four digits of year. A host file or a tar member dated after 9999 gets
// an empty time, so its line (and with it every place of the file) still reads.
TEST(CompanionFormat, ATimeAfterTheYear9999IsWrittenAsNotKnown) {
  // The last time that fits four digits of year, and two that do not.
  const WallClock times[] = {{9999, 12, 31, 23, 59, 59}, {10000, 1, 1, 0, 0, 0}, {32767, 12, 31, 23, 59, 59}};
  const EntryKey key = test::make_key("FAR", "TXT", "A01");
  std::string lines;
  for (const WallClock& t : times) append_companion_line(lines, key, 2, t, 0, "far.txt");
  const ReadBack back = read_all(companion_header_line(0, std::size(times)) + lines);
  EXPECT_EQ(back.damage, "");
  EXPECT_TRUE(back.complete);
  ASSERT_EQ(back.lines.size(), std::size(times));
  EXPECT_EQ(back.lines[0].modified, times[0]);
  EXPECT_FALSE(back.lines[1].modified.known());
  EXPECT_FALSE(back.lines[2].modified.known());
}

TEST(CompanionFormat, DamageOfEveryKindIsSeen) {
  // Version 1, one folder line, one entry line.
  const std::string header = "TALVOR INL 1\t1\t1\n";
  const std::string folder = "0\tBRIEVEN\n";
  // Tab-separated fields: key, size, time, folder number, name.
  const std::string good_line = "BRIEF   TXTA01\t4711\t2019-07-14 10:22:05\t1\tBrief.txt\n";
  struct Case {
    const char* label;
    std::string bytes;
    bool header_valid;
    const char* damage;  // what the reader says (the header is line 1)
  };
  const Case cases[] = {
      {"cut short in a line", header + folder + good_line.substr(0, 20), true, "afgebroken"},
      {"cut short between lines", "TALVOR INL 1\t1\t2\n" + folder + good_line, true, "afgebroken"},
      {"cut short in the folders", "TALVOR INL 1\t2\t1\n" + folder, true, "afgebroken"},
      {"more lines than announced", header + folder + good_line + good_line, true, "meer regels dan aangekondigd"},
      {"one more line, cut short", header + folder + good_line + "BRIEF", true, "meer regels dan aangekondigd"},
      {"a line that does not parse", header + folder + "onzin\n", true, "te weinig velden in regel 3"},
      {"a tab too many", header + folder + "BRIEF   TXTA01\t4\t\t0\tx\ty\n", true, "te veel velden in regel 3"},
      {"a folder in a folder after it", "TALVOR INL 1\t2\t0\n2\tA\n0\tB\n", true, "ongeldige folder in regel 2"},
      {"a folder in itself", "TALVOR INL 1\t1\t0\n1\tA\n", true, "ongeldige folder in regel 2"},
      {"a folder without a name", "TALVOR INL 1\t1\t0\n0\t\n", true, "ongeldige foldernaam in regel 2"},
      {"a folder name not UTF-8", "TALVOR INL 1\t1\t0\n0\t\xc3\n", true, "geen geldige UTF-8 in regel 2"},
      {"an entry in a folder that is not there", header + folder + "BRIEF   TXTA01\t4\t\t2\tx\n", true,
       "ongeldige folder in regel 3"},
      {"a key of 13 characters", header + folder + "BRIEF   TXTA0\t1\t\t0\tx\n", true, "ongeldige sleutel in regel 3"},
      {"letters in the size", header + folder + "BRIEF   TXTA01\t4x\t\t0\tx\n", true, "ongeldige grootte in regel 3"},
      {"a size beyond 64 bits", header + folder + "BRIEF   TXTA01\t18446744073709551616\t\t0\tx\n", true,
       "ongeldige grootte in regel 3"},
      {"a month 13", header + folder + "BRIEF   TXTA01\t4\t2019-13-01 00:00:00\t0\tx\n", true, "ongeldige datum in regel 3"},
      {"a letter in the time", header + folder + "BRIEF   TXTA01\t4\t2019-12-01 0a:00:00\t0\tx\n", true,
       "ongeldige datum in regel 3"},
      {"a bad escape", header + folder + "BRIEF   TXTA01\t4\t\t0\tx%4\n", true, "ongeldige naam in regel 3"},
      {"an empty name", header + folder + "BRIEF   TXTA01\t4\t\t0\t\n", true, "ongeldige naam in regel 3"},
      {"not UTF-8", header + folder + "BRIEF   TXTA01\t4\t\t0\tcaf\xe9\n", true, "geen geldige UTF-8 in regel 3"},
      {"not UTF-8 in the key", header + folder + "BRIEF  \xe9TXTA01\t4\t\t0\tx\n", true, "geen geldige UTF-8 in regel 3"},
      {"another file's header", "T A L V O R V2.1\r\n1\r\n", false, ""},
      {"another version", "TALVOR INL 2\t0\t0\n", false, ""},
      {"a header without its folder count", "TALVOR INL 1\t0\n", false, ""},
      {"empty", "", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Read from a whole-bytes reader: each case with an empty damage text also has an invalid
    // header.
    EXPECT_EQ(CompanionReader(c.bytes).header_valid(), c.header_valid);
    const ReadBack back = read_all(c.bytes);
    // Every case here, header or no header, leaves the reading incomplete.
    EXPECT_FALSE(back.complete);
    EXPECT_EQ(back.damage, c.damage);
  }
  EXPECT_TRUE(read_all(header + folder + good_line).complete) << "the good lines alone";
  const std::string good = header + folder + good_line;
  for (std::size_t fail_after : {std::size_t{0}, std::size_t{20}, good.size() - 1}) {
    PieceSource failing(good, 7, fail_after);
    CompanionReader reader(failing);
    const ReadBack back = read_back(reader);
    EXPECT_FALSE(back.complete) << "a source that fails after " << fail_after << " bytes";
    // Damage is checked only when the reader got as far as a valid header; with fail_after 0 it
    // may never have seen one.
    if (reader.header_valid()) {
      EXPECT_EQ(back.damage, "niet te lezen") << fail_after;
    }
  }
  // Zero folders and zero lines announced, and nothing after the header: complete.
  const ReadBack empty = read_all("TALVOR INL 1\t0\t0\n");
  EXPECT_TRUE(empty.complete) << "a catalogue without entries";
  EXPECT_TRUE(empty.lines.empty());
}

// A line as every writer lays it out is read in place; every other valid line is left to the
// full reading; both read the same fields.
TEST(CompanionFormat, LinesReadInPlaceReadAsInFull) {
  struct Case {
    const char* label;
    std::string text;   // without its line end
    bool in_place;      // read in place (else by the full reading only)
    bool at_the_end = false;  // the line's end is the end of the bytes
  };
  // The 14-character key with its tab, shared by most cases.
  const std::string key = "BRIEF   TXTA01\t";
  // Zeros in front past nineteen digits, folder numbers of ten digits, escapes, and short lines
  // that end the bytes are left to the full reading; the full reading still accepts them all.
  const Case cases[] = {
      {"as written", key + "4711\t2019-07-14 10:22:05\t1\tBrief aan Jan.txt", true},
      {"no time", key + "4711\t\t1\tx", true},
      {"a size of 0", key + "0\t\t0\tx", true},
      {"seven digits", key + "1234567\t\t0\tx", true},
      {"eight digits", key + "12345678\t\t0\tx", true},
      {"nine digits", key + "123456789\t\t0\tx", true},
      {"nineteen digits", key + "9999999999999999999\t\t0\tx", true},
      {"twenty digits with zeros in front", key + "00000000000000000001\t\t0\tx", false},
      {"a folder of nine digits", key + "1\t\t000000002\tx", true},
      {"a folder of ten digits", key + "1\t\t0000000002\tx", false},
      {"a name beyond ASCII", key + "1\t\t2\tVakantie Italië 2019 \xf0\x9f\x98\x80.jpg", true},
      {"a name with a carriage return", key + "1\t\t2\ta\rb", true},
      {"an escaped name", key + "1\t\t2\t50%25 korting", false},
      {"an escaped key", "CAF%90    TXTA01\t1\t\t0\tx", false},
      {"a control character in the key", "BRIEF\x01  TXTA01\t1\t\t0\tx", true},
      {"a short line at the end of the bytes", key + "1\t\t0\tx", false, true},
      {"a long name at the end of the bytes", key + "1\t\t0\t" + std::string(40, 'n'), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The 40 blanks after the line end put bytes past the line unless at_the_end is set.
    const std::string bytes = c.text + "\n" + (c.at_the_end ? "" : std::string(40, ' '));
    CompanionLine in_place;
    // Gives the offset of the line's end when the line is taken in place, else npos.
    const std::size_t end = companion_detail::read_plain_entry(bytes, 0, 5, in_place);
    companion_detail::LineSummary summary;
    // Fills the summary the full reading needs and finds the same end offset.
    ASSERT_EQ(companion_detail::find_line_end(bytes, 0, summary), c.text.size());
    CompanionLine full;
    std::string unescaped;
    // A null result means the full reading found the line valid, which each case here must be.
    ASSERT_EQ(companion_detail::read_entry_line(c.text, summary, 5, full, unescaped), nullptr) << "a valid line";
    // Each field the in-place reading sets must match the full reading.
    EXPECT_EQ(end != std::string::npos, c.in_place);
    if (end == std::string::npos) continue;
    EXPECT_EQ(end, c.text.size());
    EXPECT_EQ(in_place.key, full.key);
    EXPECT_EQ(in_place.bytes, full.bytes);
    EXPECT_EQ(in_place.modified, full.modified);
    EXPECT_EQ(in_place.folder, full.folder);
    EXPECT_EQ(in_place.name, full.name);
  }
}

// A name's bytes beyond ASCII are judged sixteen at a time where they pair up as Latin letters
// do, else by the one UTF-8 check: wherever a sequence stands against those sixteen, and
// whether the line ends the bytes or not, the name is taken in place exactly when it is UTF-8.
TEST(CompanionFormat, NamesBeyondAsciiAreTakenExactlyWhenTheyAreUtf8) {
  // Well-formed and ill-formed sequences, alone and in runs, judged against is_valid_utf8 rather
  // than by a list of expected answers.
  const char* pieces[] = {"\xC3\xA9",     "\xC3\xAB\xC3\xAB", "\xC2\x80",     "\xDF\xBF",         "\xE2\x82\xAC",
                          "\xF0\x9F\x98\x80", "\xC3",         "\xAB",         "\xC0\x80",         "\xC1\xBF",
                          "\xC3\xC3",     "\xE2\x82",      "\xED\xA0\x80", "\xF5\x80\x80\x80", "a\xC3\xA9\xAB",
                          "\xC0",         "\xE2",           "\xFF"};
  const std::string key = "BRIEF   TXTA01\t1\t\t0\t";
  for (const char* piece : pieces) {
    // The name starts at byte 20 of the line, so shifting it by 0 to 33 blanks moves the piece
    // across more than two sixteen-byte groups.
    for (std::size_t before = 0; before < 34; ++before) {
      // The piece ends the name, sits one byte before its end, or is followed by more than sixteen
      // bytes.
      for (std::size_t after : {0, 1, 17}) {
        for (bool at_the_end : {false, true}) {
          const std::string name = std::string(before, 'n') + piece + std::string(after, 'x');
          const std::string bytes = key + name + "\n" + (at_the_end ? "" : std::string(40, ' '));
          CompanionLine line;
          const std::size_t end = companion_detail::read_plain_entry(bytes, 0, 5, line);
          SCOPED_TRACE(testing::Message() << "name " << testing::PrintToString(name) << (at_the_end ? " at the end" : ""));
          // A line shorter than 32 bytes that ends them is left to the full reading.
          if (bytes.size() >= 32) {
            ASSERT_EQ(end != std::string::npos, is_valid_utf8(name));
          } else {
            ASSERT_EQ(end, std::string::npos);
          }
          if (end != std::string::npos) {
            EXPECT_EQ(line.name, name);
          }
        }
      }
    }
  }
}

// The companion keeps the index file's folder and base name and takes the extension INL, in
// capitals.
TEST(CompanionFormat, TheCompanionStandsBesideItsIndexFile) {
  struct Case {
    const char* index;
    const char* companion;
  };
  // An extension is replaced whatever its case; a name without one gets ".INL" appended; a dot in
  // the folder name is not taken for an extension.
  const Case cases[] = {{"DISKS.INX", "DISKS.INL"}, {"/data/disks.inx", "/data/disks.inl"}, {"a.b/DISKS", "a.b/DISKS.INL"},
                        {"CAT.BAK", "CAT.INL"},     {"x/Mixed.Inx", "x/Mixed.INL"}};
  for (const Case& c : cases) EXPECT_EQ(companion_path(c.index), c.companion) << c.index;
}

}  // namespace
}  // namespace talvor
