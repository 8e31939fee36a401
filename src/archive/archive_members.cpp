#include "archive/archive_members.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <span>

#include "archive/arj_listing.h"
#include "disk/disk_names.h"

namespace talvor {
namespace {

constexpr std::array<std::string_view, 15> archive_endings = {".zip", ".7z",     ".tar",    ".tgz",     ".tbz",
                                                              ".tbz2", ".txz",    ".tar.gz", ".tar.bz2", ".tar.xz",
                                                              ".lzh",  ".lha",    ".cab",    ".rar",     ".arj"};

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
  archive_read_support_filter_lzma(a.get());
  archive_read_support_filter_compress(a.get());
  return a;
}

// The member's path (archive_member_path) from the name libarchive gives.
std::string member_path(archive_entry* entry, const CodePage& code_page) {
  // In the UTF-8 locale of Utf8Names the name in the locale's form is UTF-8 already (or the
  // archive's own bytes, where it holds no charset of its own): asking for its UTF-8 form
  // would convert it a character at a time.
  const char* raw = archive_entry_pathname(entry);
  if (raw == nullptr) raw = archive_entry_pathname_utf8(entry);
  return raw == nullptr ? std::string() : archive_member_path(raw, code_page);
}

// Reads what the member being read holds, up to most bytes; false when it is larger or cannot
// be read.
bool read_member(archive* a, std::uint64_t most, std::vector<std::uint8_t>& data) {
  data.clear();
  std::array<std::uint8_t, 64 * 1024> block{};
  for (;;) {
    const la_ssize_t got = archive_read_data(a, block.data(), block.size());
    if (got == 0) return true;
    if (got < 0 || data.size() + static_cast<std::size_t>(got) > most) return false;
    data.insert(data.end(), block.begin(), block.begin() + got);
  }
}

void list_archive(const ImageReader& bytes, const CodePage& code_page, const ArchiveLimits& limits,
                  const std::string& prefix, bool inner, ArchiveContents& contents) {
  if (starts_as_arj(bytes)) {
    list_arj(bytes, code_page, limits, prefix, contents);
    return;
  }
  ArchivePtr a = new_reader();
  Client client{bytes};
  if (a == nullptr) {
    ++contents.damaged;
    return;
  }
  archive_read_set_callback_data(a.get(), &client);
  archive_read_set_read_callback(a.get(), read_bytes);
  archive_read_set_skip_callback(a.get(), skip_bytes);
  archive_read_set_seek_callback(a.get(), seek_bytes);
  if (archive_read_open1(a.get()) != ARCHIVE_OK) {
    ++contents.damaged;
    return;
  }
  if (!inner) contents.opened = true;
  bool damaged = bytes.damaged();
  std::vector<std::uint8_t> data;
  for (;;) {
    archive_entry* entry = nullptr;
    const int read = archive_read_next_header(a.get(), &entry);
    if (read == ARCHIVE_EOF) break;
    if (read != ARCHIVE_OK && read != ARCHIVE_WARN) {  // a warning leaves the entry usable
      damaged = true;
      break;
    }
    // Passing through compressed data costs time with what they expand to: a bomb ends here.
    const auto expanded = static_cast<std::uint64_t>(std::max<la_int64_t>(archive_filter_bytes(a.get(), 0), 0));
    const auto raw = static_cast<std::uint64_t>(std::max<la_int64_t>(archive_filter_bytes(a.get(), -1), 0));
    if (expanded > limits.most_expanded_bytes && expanded / std::max<std::uint64_t>(raw, 1) > limits.most_expansion_ratio) {
      damaged = true;
      break;
    }
    if (contents.members.size() >= limits.most_members) {
      damaged = true;
      break;
    }
    std::string path = member_path(entry, code_page);
    if (path.empty()) continue;
    const bool folder = archive_entry_filetype(entry) == AE_IFDIR;
    ArchiveMember& member = contents.members.emplace_back();
    member.path = prefix + path;
    member.folder = folder;
    if (!folder && archive_entry_size_is_set(entry) != 0) member.size = static_cast<std::uint64_t>(std::max<la_int64_t>(archive_entry_size(entry), 0));
    if (archive_entry_mtime_is_set(entry) != 0) member.modified = archive_entry_mtime(entry);
    if (inner || folder || !is_archive_name(path) || member.size > limits.most_inner_bytes) continue;
    // An archive inside: its members follow, below its own path.
    if (!read_member(a.get(), limits.most_inner_bytes, data)) {
      ++contents.damaged;
      continue;
    }
    if (archive_entry_size_is_set(entry) == 0) member.size = data.size();  // a stream that did not say
    const std::string inner_prefix = member.path + "/";
    list_archive(ImageReader::from_bytes(std::move(data)), code_page, limits, inner_prefix, true, contents);
    data = {};
  }
  if (damaged) ++contents.damaged;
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
      const bool plain = std::all_of(part.begin(), part.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
      if (plain) {
        path += part;  // what long_name_of_bytes would give back unchanged
      } else {
        path += long_name_of_bytes(part, code_page);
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
  list_archive(bytes, code_page, limits, std::string(), false, contents);
  return contents;
}

}  // namespace talvor
