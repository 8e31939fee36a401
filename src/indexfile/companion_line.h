#pragma once
// The reading of one entry line of a companion file (companion_format.h), in its two ways: in
// place, for a line laid out as every writer lays it out, and in full, for any line (which also
// says what is wrong with it). Apart from the reader so that a test can hold one against the
// other, and so that parts of a file can be read side by side (companion_load.cpp).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "indexfile/companion_format.h"

namespace talvor::companion_detail {

// What the pass that finds a line's end tells of its bytes.
struct LineSummary {
  bool ascii = true;  // whether every byte is ASCII
};

// Where the line that begins at start ends (its line feed), its bytes summed up; npos when
// bytes hold no line feed after start (the summary then covers what there is).
std::size_t find_line_end(std::string_view bytes, std::size_t start, LineSummary& summary);

// The entry line that begins at bytes[start], read in place as its end is looked for, when it
// is laid out as every writer lays it out: a key of 14 characters, none of them a tab, "%" or
// beyond ASCII, at most 19 digits of bytes, a time empty or in full, at most 9 digits of a
// folder no higher than folders, a name without "%", and a line feed within bytes. Where that
// line feed is; npos for any other line, which read_entry_line then judges.
std::size_t read_plain_entry(std::string_view bytes, std::size_t start, std::uint64_t folders, CompanionLine& line);

// Any entry line's text read in full; null when it is an entry line, else what is wrong with it
// in a few Dutch words. A name with escapes is undone into unescaped, which line.name then views.
const char* read_entry_fields(std::string_view text, std::uint64_t folders, CompanionLine& line,
                              std::string& unescaped);

// Any entry line's text read with what find_line_end told of it: its bytes checked as UTF-8
// where they are not all ASCII, then read in full (read_entry_fields). Null when it is an entry
// line, else what is wrong with it. Callers try read_plain_entry first.
const char* read_entry_line(std::string_view text, const LineSummary& summary, std::uint64_t folders,
                            CompanionLine& line, std::string& unescaped);

}  // namespace talvor::companion_detail
