#include "indexfile/crash_rescue.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "indexfile/index_format.h"

namespace talvor {
namespace {

constexpr int last_rescue_number = 99;
constexpr std::size_t line_bytes = 96;  // the longest line the writers make (index_format.cpp)
constexpr std::size_t spare_lines = 1 << 16;
constexpr std::int64_t most_directories = 1 << 24;
constexpr std::size_t block_bytes = 1 << 16;
constexpr std::size_t path_room = PATH_MAX + 32;  // a folder, "/", a rescue name or the temporary one

// A path built in place; too long a path is refused, never cut.
struct PathBuffer {
  char bytes[path_room] = {};
  std::size_t length = 0;
  bool fits = true;
  void append(std::string_view text) {
    if (length + text.size() >= sizeof bytes) {
      fits = false;
      return;
    }
    std::memcpy(bytes + length, text.data(), text.size());
    length += text.size();
    bytes[length] = '\0';
  }
  void append_number(long value) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    append({digits, static_cast<std::size_t>(end - digits)});
  }
};

// Everything the handler needs, set up beforehand.
std::atomic<const IndexStore*> noted_store{nullptr};
PathBuffer folders[2];  // the current folder, home
std::size_t folder_count = 0;
std::atomic<RescueOutcome> outcome{RescueOutcome::nothing_to_do};
PathBuffer written;
char block[block_bytes];

// Lines into a descriptor through a fixed block; fails on a write error and once the budget
// of bytes is spent.
class DescriptorOutput final : public IndexOutput {
 public:
  DescriptorOutput(int fd, std::size_t budget) : fd_(fd), budget_(budget) {}
  void write(std::string_view bytes) override {
    if (error_ != 0) return;
    if (bytes.size() > budget_) {
      error_ = EFBIG;
      return;
    }
    budget_ -= bytes.size();
    if (used_ + bytes.size() > sizeof block) flush();
    std::memcpy(block + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
  }
  [[nodiscard]] int io_status() override {
    int error = error_;
    error_ = 0;
    return error;
  }
  // Writes what the block holds; 0 or the errno value of the failure.
  int flush() {
    for (std::size_t done = 0; done < used_ && error_ == 0;) {
      ssize_t n = ::write(fd_, block + done, used_ - done);
      if (n < 0 && errno != EINTR) error_ = errno;
      if (n > 0) done += static_cast<std::size_t>(n);
    }
    used_ = 0;
    return error_;
  }

 private:
  int fd_;
  std::size_t budget_;
  std::size_t used_ = 0;
  int error_ = 0;
};

// The rename that never replaces, as the safe save does it: renameat2 where the file system
// has it, else a hard link. 0, or the errno value (EEXIST: the name is taken).
int rename_new(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::link(from, to) != 0) return errno;
  ::unlink(from);
  return 0;
}

// Writes the index beside the rescue names under a temporary name, then gives it the first
// free one. True when written.
bool rescue_in(const PathBuffer& folder, const IndexStore& store) {
  PathBuffer temporary = folder;
  temporary.append("/.talvor-rescue-");
  temporary.append_number(static_cast<long>(::getpid()));
  if (!temporary.fits) return false;
  // The mode is 0666 less the umask, as for an index file the program creates.
  int fd = ::open(temporary.bytes, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return false;
  // The lines the lists should hold, from counts kept apart from the links; the count of
  // directories (which a file may state wrongly) within reason.
  const std::int64_t directories = std::min<std::int64_t>(std::max<std::int64_t>(store.directory_count(), 0), most_directories);
  const std::size_t lines = store.entries_in_use() + static_cast<std::size_t>(directories) + spare_lines;
  DescriptorOutput out(fd, lines * line_bytes);
  bool whole = write_index(store, out) == WriteStatus::written && out.flush() == 0 && ::fsync(fd) == 0;
  whole = ::close(fd) == 0 && whole;
  for (int number = 0; whole && number <= last_rescue_number; ++number) {
    PathBuffer target = folder;
    target.append("/RESCUE");
    if (number > 0) target.append_number(number);
    target.append(".INX");
    if (!target.fits) break;
    int error = rename_new(temporary.bytes, target.bytes);
    if (error == 0) {
      written = target;
      // No companion file is written here (its lines need memory); one left by an older rescue
      // under this name must not describe these entries.
      PathBuffer companion = target;
      std::memcpy(companion.bytes + companion.length - 3, "INL", 3);
      ::unlink(companion.bytes);
      return true;
    }
    if (error != EEXIST) break;
  }
  ::unlink(temporary.bytes);
  return false;
}

}  // namespace

void prepare_crash_rescue(const IndexStore* store) {
  noted_store = nullptr;
  folder_count = 0;
  char path[PATH_MAX];
  folders[folder_count] = {};
  folders[folder_count].append(::getcwd(path, sizeof path) != nullptr ? std::string_view(path) : ".");
  if (folders[folder_count].fits) ++folder_count;
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    folders[folder_count] = {};
    folders[folder_count].append(home);
    if (folders[folder_count].fits) ++folder_count;
  }
  noted_store = store;
}

void rescue_on_crash() noexcept {
  const IndexStore* store = noted_store.load();
  if (store == nullptr || store->saved() || !claim_rescue_attempt()) return;
  outcome = RescueOutcome::failed;
  for (std::size_t i = 0; i < folder_count; ++i) {
    if (rescue_in(folders[i], *store)) {
      outcome = RescueOutcome::written;
      return;
    }
  }
}

RescueOutcome crash_rescue_outcome() noexcept { return outcome.load(); }

const char* crash_rescue_path() noexcept { return outcome.load() == RescueOutcome::written ? written.bytes : ""; }

}  // namespace talvor
