#include "indexfile/index_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "indexfile/companion_format.h"
#include "indexfile/index_format.h"

namespace talvor {
namespace {

// Lines gathered in memory, which never fails.
class StringOutput final : public IndexOutput {
 public:
  explicit StringOutput(std::string& bytes) : bytes_(bytes) {}
  void write(std::string_view bytes) override { bytes_.append(bytes); }
  [[nodiscard]] int io_status() override { return 0; }

 private:
  std::string& bytes_;
};

enum class Target { absent, regular, other };

// The whole of the file at path into bytes: 0, or the errno value of the failure.
int read_file(const std::string& path, std::string& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return errno;
  bytes.clear();
  char block[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return error;
    }
    bytes.append(block, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return 0;
}

Target target_kind(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return Target::absent;
  return S_ISREG(info.st_mode) ? Target::regular : Target::other;
}

}  // namespace

std::string render_index(const IndexStore& store) {
  std::string bytes;
  StringOutput out(bytes);
  (void)write_index(store, out);  // memory takes every line
  return bytes;
}

std::string render_companion(const IndexStore& store) {
  const EntryDetails& details = store.details();
  if (details.known_count() == 0) return companion_header_line(0, 0);
  // The folders the entries stand in and those above them, numbered in id order (a parent's id
  // is below its children's, so a parent's line comes first). Each folder is marked once: the
  // walk up stops at a marked one, so all of this is linear in folders and entries.
  constexpr std::uint32_t unused = 0xFFFFFFFF;
  std::vector<std::uint32_t> number(details.folder_count(), unused);
  number[EntryDetails::root_folder] = 0;
  for (const FileEntry* entry = store.first_entry(); !store.is_entry_tail(entry); entry = entry->next) {
    const EntryDetails::View detail = store.detail(entry);
    if (!detail.known) continue;
    for (EntryDetails::FolderId at = detail.folder; number[at] == unused; at = details.folder_parent(at)) number[at] = 1;
  }
  std::string folders;
  std::uint32_t folder_lines = 0;
  for (EntryDetails::FolderId id = 1; id < details.folder_count(); ++id) {
    if (number[id] == unused) continue;
    number[id] = ++folder_lines;
    append_companion_folder(folders, number[details.folder_parent(id)], details.folder_name(id));
  }
  std::string lines;
  std::uint64_t count = 0;
  for (const FileEntry* entry = store.first_entry(); !store.is_entry_tail(entry); entry = entry->next) {
    const EntryDetails::View detail = store.detail(entry);
    if (!detail.known) continue;
    append_companion_line(lines, entry->key, detail.bytes, detail.modified, number[detail.folder], detail.long_name);
    ++count;
  }
  return companion_header_line(folder_lines, count) + folders + lines;
}

int save_index_file(const IndexStore& store, const std::string& path, SaveMode mode, StopRequested stop_requested,
                    SavedFile* failed) {
  auto fail = [failed](SavedFile which, int error) {
    if (failed != nullptr) *failed = which;
    return error;
  };
  const Target target = target_kind(path);
  if (mode == SaveMode::never_replace && target != Target::absent) return fail(SavedFile::index, EEXIST);
  // The companion first: a save that stops between the two leaves companion lines that the old
  // index file does not hold, which the next load drops. A target that is no ordinary file (a
  // device, a FIFO) gets none, and so does a store that knows no details, unless a companion
  // is there already (it must not describe entries it no longer matches). An index file that
  // cannot be written is found out before the companion is touched.
  // Should the index file then fail (a full disk, a signal), the companion it had is put back,
  // so the pair stays as it was.
  std::string companion;
  Target companion_kind = Target::absent;
  bool companion_written = false;
  std::optional<std::string> old_companion;
  if (target != Target::other) {
    companion = companion_path_of_file(path);
    companion_kind = target_kind(companion);
    if (store.details().known_count() != 0 || companion_kind == Target::regular) {
      if (const int error = save_file_writable(path); error != 0) return fail(SavedFile::index, error);
      if (companion_kind == Target::regular) {
        old_companion.emplace();
        if (read_file(companion, *old_companion) != 0) old_companion.reset();  // write-only: not put back
      }
      const int error = save_file(companion, render_companion(store), SaveMode::replace, stop_requested);
      if (error != 0) return fail(SavedFile::companion, error);
      companion_written = true;
    }
  }
  const int error = save_file(path, render_index(store), mode, stop_requested);
  if (error == 0) return 0;
  if (companion_written) {
    if (old_companion) {
      (void)save_file(companion, *old_companion, SaveMode::replace);
    } else if (companion_kind != Target::regular) {
      (void)::unlink(companion.c_str());
    }
  }
  return fail(SavedFile::index, error);
}

}  // namespace talvor
