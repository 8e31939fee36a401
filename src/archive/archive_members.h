#pragma once
// The members of an archive found on a disk (ZIP, 7z, tar plain or compressed with gzip, bzip2
// or xz, LZH/LHA, CAB, RAR through libarchive; ARJ natively), listed from a reader of its bytes:
// their paths, sizes and times as the archive's own listing gives them. Only the listing is
// read; members' data are decompressed only where a format must pass through them (a
// compressed tar) and for an archive inside the archive, whose members are listed too, one
// level deep (not inside an ARJ archive, whose data are never decompressed).

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disk/image_reader.h"
#include "text/codepage.h"

namespace talvor {

// Whether name ends in the extension of an archive listed here (any case): .zip .7z .tar .tgz
// .tbz .tbz2 .txz .tar.gz .tar.bz2 .tar.xz .lzh .lha .cab .rar .arj. A lone .gz, .bz2 or .xz is
// one compressed file, no archive.
bool is_archive_name(std::string_view name);

struct ArchiveMember {
  // The folders and the name from the archive's root, "/" between them; no part is empty, "."
  // or "..", and parts are UTF-8 (names in no Unicode form are taken through the code page),
  // at most 255 bytes each.
  // A member of an archive inside the archive follows that archive's own member, its path
  // beginning with that member's path.
  std::string path;
  bool folder = false;  // a folder entry of the archive (its folders also follow from paths)
  std::uint64_t size = 0;
  std::optional<std::time_t> modified;
};

struct ArchiveContents {
  bool opened = false;  // false: the bytes are no archive that could be read at all
  std::vector<ArchiveMember> members;
  // Archives found damaged, this one and those inside it: a structure that does not read, a
  // listing that ends early (also where it would cost more than ArchiveLimits allow); the
  // members before the fault are kept.
  std::int64_t damaged = 0;
  // Archives whose listing needs a password (headers encrypted): listed as far as readable.
  std::int64_t locked = 0;
};

// Limits that keep a hostile archive from taking the machine.
struct ArchiveLimits {
  std::size_t most_members = 1'000'000;
  // An archive inside the archive is read into memory up to this size; a larger one, or one
  // locked with a password, is listed as a file only.
  std::uint64_t most_inner_bytes = 64ull << 20;
  // The member bytes a listing may pass or read, with the archives inside together (a
  // compressed tar expands every member to reach the next header): most_expanded_bytes plus
  // most_expansion_ratio times the archive's own size. Past it the listing ends as damaged.
  std::uint64_t most_expanded_bytes = 256ull << 20;
  std::uint64_t most_expansion_ratio = 2000;
  // The bytes of all members' names as the archives store them, together (each folder or name
  // is kept to 255 bytes of its path).
  std::uint64_t most_name_bytes = 64ull << 20;
};

// A member's name as an archive holds it made a path: split at "/" and "\" (DOS archivers
// wrote either), without empty, "." and ".." parts, each part a long name (disk/disk_names.h:
// UTF-8 kept, other bytes through the code page), cut to 255 bytes where longer (before its
// extension, when that is at most 16 bytes). Empty when nothing is left.
std::string archive_member_path(std::string_view name, const CodePage& code_page);

// The listing of the archive in bytes. An archive that cannot be opened at all counts as
// damaged (its name said it was one), with no members.
ArchiveContents read_archive(const ImageReader& bytes, const CodePage& code_page, const ArchiveLimits& limits = {});

}  // namespace talvor
