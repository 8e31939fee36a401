#pragma once
// ARJ archives, listed natively from their headers (libarchive does not read ARJ): a main
// header, then per member a basic header (checked by its CRC-32) with the member's name, sizes
// and time, extended headers, and the member's compressed data, which is skipped unread.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "archive/archive_members.h"
#include "disk/image_reader.h"

namespace talvor {

// Whether bytes begin as an ARJ archive does (its header mark, 0x60 0xEA).
bool starts_as_arj(const ImageReader& bytes);

// Appends the members of the ARJ archive in bytes to contents, their paths after prefix; counts
// the archive damaged when a header is cut off, too large or fails its CRC (the members before
// it are kept). The main header must be sound for the archive to count as opened.
void list_arj(const ImageReader& bytes, const CodePage& code_page, const ArchiveLimits& limits, const std::string& prefix,
              ArchiveContents& contents);

}  // namespace talvor
