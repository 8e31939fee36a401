#pragma once
// Names as images hold them, turned into the UTF-8 of FoundEntry::long_name: UTF-16 names (VFAT
// long names, Joliet), 8.3 names in the code page and ISO 9660 identifiers. A long name made here
// is never empty and never holds NUL or "/", so a path built from long names stays a path.

#include <span>
#include <string>
#include <string_view>

#include "text/codepage.h"

namespace talvor {

// Appends to out the UTF-8 of a name in UTF-16 units (a surrogate pair is one code point).
// False, with out as it was, for an empty name, "." or "..", an unpaired surrogate, or a
// character a long name cannot hold: a control character (below U+0020, U+007F) or one of
// / \ : * ? " < > |, which neither VFAT nor Joliet allows.
[[nodiscard]] bool append_utf16_name(std::span<const char16_t> units, std::string& out);

// The UTF-8 of an 8.3 name, BASE.EXT (BASE without an extension) from its two parts in
// code-page bytes, each in small letters when its flag says so (the NT case flags of a FAT
// entry: A to Z and the code page's capitals that have a small letter). A control character,
// "/" or "\" (no DOS name holds them: damage) becomes "_", and so does a name of nothing.
std::string long_name_of_short(std::string_view base, std::string_view extension, bool small_base,
                               bool small_extension, const CodePage& code_page);

// The UTF-8 of a name in bytes of unknown encoding (an ISO 9660 identifier): kept as it is when
// it is well-formed UTF-8, else each byte from 128 on through the code page. A control character,
// "/" or "\" becomes "_", and so do a name of nothing and the dots of "." and "..".
std::string long_name_of_bytes(std::string_view bytes, const CodePage& code_page);

}  // namespace talvor
