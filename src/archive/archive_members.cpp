#include "archive/archive_members.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "archive/arj_listing.h"
#include "disk/disk_names.h"
#include "process/termination.h"
#include "text/utf8.h"

namespace talvor {
namespace {

constexpr std::array<std::string_view, 15> archive_endings = {".zip", ".7z",     ".tar",    ".tgz",     ".tbz",
                                                              ".tbz2", ".txz",    ".tar.gz", ".tar.bz2", ".tar.xz",
                                                              ".lzh",  ".lha",    ".cab",    ".rar",     ".arj"};

constexpr std::size_t most_name_bytes = 255;

bool ends_in(std::string_view name, std::string_view ending) {
  if (name.size() <= ending.size()) return false;  // a name of an extension alone is none
  const std::string_view tail = name.substr(name.size() - ending.size());
  return std::equal(tail.begin(), tail.end(), ending.begin(), [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

// The archive's bytes as libarchive asks for them: read on, skip, seek (ZIP's central
// directory and 7z's header stand at the end).
struct Client {
  const ImageReader& bytes;
  std::uint64_t position = 0;
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(64 * 1024);
};

la_ssize_t read_bytes(archive* a, void* data, const void** out) {
  Client& client = *static_cast<Client*>(data);
  const std::uint64_t left = client.bytes.size() - std::min(client.position, client.bytes.size());
  const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(left, client.buffer.size()));
  *out = client.buffer.data();
  if (count == 0) return 0;
  if (termination_signal() != 0) {  // a signal to end: a long archive stops being read
    archive_set_error(a, EINTR, "interrupted");
    return ARCHIVE_FATAL;
  }
  if (!client.bytes.read(client.position, std::span(client.buffer).first(count))) {
    archive_set_error(a, EIO, "read error");
    return ARCHIVE_FATAL;
  }
  client.position += count;
  return static_cast<la_ssize_t>(count);
}

la_int64_t skip_bytes(archive*, void* data, la_int64_t request) {
  Client& client = *static_cast<Client*>(data);
  if (request <= 0) return 0;
  const std::uint64_t left = client.bytes.size() - std::min(client.position, client.bytes.size());
  const std::uint64_t skipped = std::min<std::uint64_t>(left, static_cast<std::uint64_t>(request));
  client.position += skipped;
  return static_cast<la_int64_t>(skipped);
}

la_int64_t seek_bytes(archive*, void* data, la_int64_t offset, int whence) {
  Client& client = *static_cast<Client*>(data);
  const auto size = static_cast<la_int64_t>(std::min<std::uint64_t>(client.bytes.size(), INT64_MAX / 2));
  la_int64_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<la_int64_t>(client.position);
  if (whence == SEEK_END) base = size;
  if (offset < -base || offset > size - base) return ARCHIVE_FATAL;
  client.position = static_cast<std::uint64_t>(base + offset);
  return static_cast<la_int64_t>(client.position);
}

struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

ArchivePtr new_reader() {
  ArchivePtr a(archive_read_new());
  if (a == nullptr) return a;
  archive_read_support_format_zip(a.get());
  archive_read_support_format_7zip(a.get());
  archive_read_support_format_tar(a.get());
  archive_read_support_format_lha(a.get());
  archive_read_support_format_cab(a.get());
  archive_read_support_format_rar(a.get());
  archive_read_support_format_rar5(a.get());
  archive_read_support_filter_gzip(a.get());
  archive_read_support_filter_bzip2(a.get());
  archive_read_support_filter_xz(a.get());
  archive_read_support_filter_compress(a.get());
  // LZH headers hold no charset: without one named, libarchive gives up on the first name
  // beyond ASCII. Latin-1 takes every byte as it is; member_path() gets the bytes back.
  archive_read_set_format_option(a.get(), "lha", "hdrcharset", "ISO-8859-1");
  return a;
}

// The member's path (archive_member_path) from the name libarchive gives.
// The bytes of a name read as Latin-1 and given in UTF-8: each character below U+0100 is one
// byte again; anything else is kept as it is.
std::string latin1_bytes(std::string_view utf8) {
  std::string bytes;
  bytes.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    const Utf8Step step = next_utf8(utf8, at);
    if (step.code_point && *step.code_point < 0x100) {
      bytes += static_cast<char>(*step.code_point);
    } else {
      bytes.append(utf8.substr(at, step.length));
    }
    at += step.length;
  }
  return bytes;
}

// Also adds the name's length as stored to name_bytes: reading long names costs with it.
// Nothing when libarchive gives no name (one marked UTF-8 that is not, say).
std::optional<std::string> member_path(archive* a, archive_entry* entry, const CodePage& code_page,
                                       std::uint64_t& name_bytes) {
  // In the UTF-8 locale of Utf8Names the name in the locale's form is UTF-8 already (or the
  // archive's own bytes, where it holds no charset of its own): asking for its UTF-8 form
  // would convert it a character at a time.
  const char* raw = archive_entry_pathname(entry);
  if (raw == nullptr) raw = archive_entry_pathname_utf8(entry);
  if (raw == nullptr) return std::nullopt;
  name_bytes += std::strlen(raw);
  // An LZH name's own bytes: UTF-8 where they are (an archiver on Linux), else the code page's
  // (one from DOS).
  if ((archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_LHA) return archive_member_path(latin1_bytes(raw), code_page);
  return archive_member_path(raw, code_page);
}

enum class MemberRead { read, too_large, failed };

// Reads what the member being read holds, up to most bytes.
MemberRead read_member(archive* a, std::uint64_t most, std::vector<std::uint8_t>& data) {
  data.clear();
  std::array<std::uint8_t, 64 * 1024> block{};
  for (;;) {
    if (termination_signal() != 0) return MemberRead::too_large;  // left unread; the scan ends
    const la_ssize_t got = archive_read_data(a, block.data(), block.size());
    if (got == 0) return MemberRead::read;
    if (got < 0) return MemberRead::failed;
    if (data.size() + static_cast<std::size_t>(got) > most) return MemberRead::too_large;
    data.insert(data.end(), block.begin(), block.begin() + got);
  }
}

// What listing an archive may cost, for it and the archives inside it together: the bytes its
// members hold, which a compressed tar or a solid 7z block must expand to pass them, and which
// an archive inside is read into. Fixed by the outermost archive's size, so a few kilobytes
// cannot make gigabytes of work.
struct Budget {
  std::uint64_t allowed = 0;
  std::uint64_t spent = 0;
  std::uint64_t name_bytes = 0;  // of the members' names as stored, against ArchiveLimits::most_name_bytes
  bool takes(std::uint64_t bytes) const { return bytes <= allowed - std::min(spent, allowed); }
};

enum class Passed { passed, unreadable, over_budget, broken, stopped };

// Passes the data of the member being read, counting what they expand to against the budget.
// unreadable: libarchive cannot decode this member (a method it lacks) but can go on.
Passed pass_data(archive* a, Budget& budget) {
  for (;;) {
    if (termination_signal() != 0) return Passed::stopped;
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int read = archive_read_data_block(a, &block, &size, &offset);
    if (read == ARCHIVE_EOF) return Passed::passed;
    if (read == ARCHIVE_FAILED) return Passed::unreadable;
    if (read != ARCHIVE_OK && read != ARCHIVE_WARN) return Passed::broken;
    budget.spent += size;
    if (budget.spent > budget.allowed) return Passed::over_budget;
  }
}

// Whether libarchive stopped at an archive it cannot read without a password (7z with its
// headers encrypted), rather than at damage.
// Asked only once a format has taken the archive: libarchive answers it through the format.
bool locked(archive* a) { return archive_format(a) != 0 && archive_read_has_encrypted_entries(a) > 0; }

// Whether a zip's end record (its central directory's end) stands in its last 64 KB: a zip
// read from its local headers, as libarchive reads one that streams, says nothing of it, and
// one cut short lists its members as if it were whole.
bool zip_end_present(const ImageReader& bytes) {
  constexpr std::uint64_t end_record = 22, longest_comment = 0xFFFF;
  if (bytes.size() < end_record) return false;
  std::vector<std::uint8_t> tail(static_cast<std::size_t>(std::min(bytes.size(), end_record + longest_comment)));
  if (!bytes.read(bytes.size() - tail.size(), tail)) return false;
  for (std::size_t at = tail.size() - end_record + 1; at-- > 0;) {
    if (tail[at] == 'P' && tail[at + 1] == 'K' && tail[at + 2] == 5 && tail[at + 3] == 6) return true;
  }
  return false;
}

void list_archive(const ImageReader& bytes, const CodePage& code_page, const ArchiveLimits& limits,
                  const std::string& prefix, bool inner, Budget& budget, ArchiveContents& contents) {
  if (starts_as_arj(bytes)) {
    list_arj(bytes, code_page, limits, prefix, contents);
    return;
  }
  Client client{bytes};  // before the reader, which refers to it until it is freed
  ArchivePtr a = new_reader();
  if (a == nullptr) {
    ++contents.damaged;
    return;
  }
  archive_read_set_callback_data(a.get(), &client);
  archive_read_set_read_callback(a.get(), read_bytes);
  archive_read_set_skip_callback(a.get(), skip_bytes);
  archive_read_set_seek_callback(a.get(), seek_bytes);
  if (archive_read_open1(a.get()) != ARCHIVE_OK) {
    ++(locked(a.get()) ? contents.locked : contents.damaged);
    return;
  }
  if (!inner) contents.opened = true;
  bool damaged = bytes.damaged();
  bool is_locked = false;
  std::vector<std::uint8_t> data;
  for (;;) {
    if (termination_signal() != 0) break;  // the scan ends the program; what was read stays
    archive_entry* entry = nullptr;
    const int read = archive_read_next_header(a.get(), &entry);
    if (read == ARCHIVE_EOF) break;
    if (read != ARCHIVE_OK && read != ARCHIVE_WARN) {  // a warning leaves the entry usable
      (locked(a.get()) ? is_locked : damaged) = true;
      break;
    }
    const bool size_known = archive_entry_size_is_set(entry) != 0;
    const std::uint64_t declared = size_known ? static_cast<std::uint64_t>(std::max<la_int64_t>(archive_entry_size(entry), 0)) : 0;
    const bool encrypted = archive_entry_is_encrypted(entry) != 0;
    const std::optional<std::string> named = member_path(a.get(), entry, code_page, budget.name_bytes);
    if (budget.name_bytes > limits.most_name_bytes) {
      damaged = true;
      break;
    }
    // A member whose name cannot be read is not listed, and the archive is told as damaged.
    if (!named) damaged = true;
    const std::string path = named.value_or(std::string());
    if (!path.empty()) {
      if (contents.members.size() >= limits.most_members) {
        damaged = true;
        break;
      }
      const bool folder = archive_entry_filetype(entry) == AE_IFDIR;
      ArchiveMember& member = contents.members.emplace_back();
      member.path = prefix + path;
      member.folder = folder;
      if (!folder) member.size = declared;
      if (archive_entry_mtime_is_set(entry) != 0) member.modified = archive_entry_mtime(entry);
      // An archive inside (a file of its own: no link, no password), read into memory: its
      // members follow, below its own path. One too large is a file only.
      const bool own_file = archive_entry_filetype(entry) == AE_IFREG && archive_entry_hardlink(entry) == nullptr;
      if (!inner && own_file && !encrypted && is_archive_name(path) && (!size_known || (declared > 0 && declared <= limits.most_inner_bytes))) {
        if (!budget.takes(declared)) {
          damaged = true;  // what is left would cost more than the archive may
          break;
        }
        const MemberRead got = read_member(a.get(), limits.most_inner_bytes, data);
        if (got == MemberRead::failed) {
          damaged = true;  // the archive's own data end here
          break;
        }
        budget.spent += data.size();
        if (got == MemberRead::read) {
          if (!size_known) member.size = data.size();  // a stream that did not say
          const std::string inner_prefix = member.path + "/";
          list_archive(ImageReader::from_bytes(std::move(data)), code_page, limits, inner_prefix, true, budget, contents);
          data = {};
          continue;  // its data are passed already
        }
      }
    }
    // The next header lies past this member's data. Where they are compressed in one stream (a
    // compressed tar, a solid 7z block, a CAB folder) or their end is not told, libarchive must
    // expand them to get there: that is done here, a block at a time, within the budget and
    // open to a signal. Elsewhere the next header is a seek away. RAR is left to libarchive:
    // most RAR archives are not solid, and passing their data here would unpack them whole.
    const int format = archive_format(a.get()) & ARCHIVE_FORMAT_BASE_MASK;
    const bool expands = archive_filter_count(a.get()) > 1 || format == ARCHIVE_FORMAT_7ZIP ||
                         format == ARCHIVE_FORMAT_CAB || !size_known;
    if (!expands || encrypted) continue;
    if (size_known && !budget.takes(declared)) {
      damaged = true;  // stopped before the work, not after it
      break;
    }
    const Passed passed = pass_data(a.get(), budget);
    if (passed == Passed::stopped) break;
    if (passed == Passed::over_budget || passed == Passed::broken) {
      damaged = true;
      break;
    }
  }
  if (!damaged && (archive_format(a.get()) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP && !zip_end_present(bytes)) {
    damaged = true;
  }
  if (damaged) ++contents.damaged;
  if (is_locked) ++contents.locked;
}

// While it lives, this thread's character type is UTF-8: libarchive converts names from the
// archive's character set (UTF-16 in 7z, UTF-8 flagged in ZIP) into the current locale's, and
// in the "C" locale every name beyond ASCII would be lost.
class Utf8Names {
 public:
  Utf8Names() : utf8_(::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr))) {
    if (utf8_ != static_cast<locale_t>(nullptr)) previous_ = ::uselocale(utf8_);
  }
  ~Utf8Names() {
    if (utf8_ == static_cast<locale_t>(nullptr)) return;
    ::uselocale(previous_);
    ::freelocale(utf8_);
  }
  Utf8Names(const Utf8Names&) = delete;
  Utf8Names& operator=(const Utf8Names&) = delete;

 private:
  locale_t utf8_;
  locale_t previous_ = static_cast<locale_t>(nullptr);
};

}  // namespace

std::string archive_member_path(std::string_view name, const CodePage& code_page) {
  std::string path;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    if (!part.empty() && part != "." && part != "..") {
      if (!path.empty()) path += '/';
      const bool plain = printable_ascii_end(part, 0) == part.size();
      const std::size_t before = path.size();
      if (plain) {
        path += part;  // what long_name_of_bytes would give back unchanged
      } else {
        path += long_name_of_bytes(part, code_page);
      }
      // No file system holds a longer name: cut at a character's start, before its extension
      // (a short one, kept: the file keeps its type and its alias its extension).
      if (path.size() - before > most_name_bytes) {
        const std::size_t dot = path.rfind('.');
        const bool keep_extension = dot != std::string::npos && dot > before && path.size() - dot <= 16;
        const std::string extension = keep_extension ? path.substr(dot) : std::string();
        std::size_t cut = before + most_name_bytes - extension.size();
        while (cut > before && is_utf8_continuation(static_cast<unsigned char>(path[cut]))) --cut;
        path.resize(cut);
        path += extension;
      }
    }
    start = end + 1;
  }
  return path;
}

bool is_archive_name(std::string_view name) {
  return std::any_of(archive_endings.begin(), archive_endings.end(),
                     [&](std::string_view ending) { return ends_in(name, ending); });
}

ArchiveContents read_archive(const ImageReader& bytes, const CodePage& code_page, const ArchiveLimits& limits) {
  ArchiveContents contents;
  const Utf8Names utf8;
  Budget budget;
  constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t ratio = std::max<std::uint64_t>(limits.most_expansion_ratio, 1);
  const std::uint64_t scaled = std::min(bytes.size(), most / ratio) * ratio;
  budget.allowed = scaled > most - limits.most_expanded_bytes ? most : scaled + limits.most_expanded_bytes;
  list_archive(bytes, code_page, limits, std::string(), false, budget, contents);
  return contents;
}

}  // namespace talvor
