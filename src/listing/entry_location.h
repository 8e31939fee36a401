#pragma once
// Where an entry is on its disk, as the listings show it: the folder path and long name kept
// beside the entry (store/entry_details.h), made fit for a line of text. Names are held as the
// disk gives them (UTF-8 from FAT and ISO disks, a host's bytes as they are).

#include <string>
#include <string_view>

#include "store/index_store.h"
#include "text/codepage.h"

namespace talvor {

// Appends held as UTF-8 for a line: well-formed UTF-8 as it is, a byte that is not as U+FFFD,
// a control character (a tab, a line end, or one of C1) as a blank, so the line stays one
// line and no terminal takes it for a command.
void append_shown_utf8(std::string& out, std::string_view held);
// Appends held for a line in raw bytes: only control characters become blanks, with c1_too
// also bytes 0x80-0x9F (controls to a terminal of single bytes).
void append_shown_raw(std::string& out, std::string_view held, bool c1_too = false);
// Appends held in code-page bytes (the menu's screen and print files): each character the code
// page holds as its byte, any other character or byte as "?", a control character as a blank.
void append_in_code_page(std::string& out, std::string_view held, const CodePage& code_page);

// The entry's 8.3 name as text: "NAME.EXT", or "NAME" without an extension, blanks left out,
// in UTF-8 from the code page. What --name matches where no long name is known.
std::string short_name_text(const FileEntry& entry, const CodePage& code_page);

// The text --name matches: the long name, or the 8.3 name where none is known (long_name
// empty; made in buffer). The text is valid while buffer and long_name are.
std::string_view name_for_matching(const FileEntry& entry, std::string_view long_name, const CodePage& code_page,
                                   std::string& buffer);
// The text --path matches: the folder path and long name ("\FOTO\2019\Brief.txt"), or the 8.3
// name alone where no place is known; made in buffer.
std::string_view path_for_matching(const IndexStore& store, const FileEntry& entry, const EntryDetails::View& view,
                                   const CodePage& code_page, std::string& buffer);

}  // namespace talvor
