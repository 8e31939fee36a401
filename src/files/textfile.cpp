/*
 * Opens text files by name for buffered reading or writing. host_path turns backslashes into
 * slashes and, when that path does not exist, matches each missing component without regard to
 * case. Reads come block by block through refill, and writes gather in out_. Errors wait in the
 * object until io_status takes them, and close_file flushes, syncs and frees the buffers.
 */
#include "files/textfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace talvor {
namespace {

// The error of a failed erase, waiting for the next opening (as DOS keeps it).
int held_error = 0;

std::string cut_name(std::string_view name) { return std::string(name.substr(0, file_name_length)); }

}  // namespace

std::string host_path(std::string_view name) {
  std::string path(name);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  struct stat info {};
  // A path that exists as written is taken without scanning any folder, even as a dangling link,
  // since lstat is used.
  if (path.empty() || ::lstat(path.c_str(), &info) == 0) return path;

  // Resolve component by component: each one that does not exist as written is looked up
  // among its folder's entries without regard to case.
  std::string resolved = path[0] == '/' ? "/" : "";
  std::size_t start = path[0] == '/' ? 1 : 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(start, slash - start);
    std::string candidate = resolved + part;
    // Empty parts (a doubled or trailing slash) skip the lookup; a part that no entry matches
    // stays as written.
    if (!part.empty() && ::lstat(candidate.c_str(), &info) != 0) {
      DIR* dir = ::opendir(resolved.empty() ? "." : resolved.c_str());
      if (dir != nullptr) {
        while (dirent* entry = ::readdir(dir)) {
          // The first match in readdir order wins, for example when both "data" and "DATA" exist.
          if (::strcasecmp(entry->d_name, part.c_str()) == 0) {
            candidate = resolved + entry->d_name;
            break;
          }
        }
        ::closedir(dir);
      }
    }
    resolved = candidate;
    if (slash == path.size()) break;
    resolved += '/';
    start = slash + 1;
  }
  return resolved;
}

TextFile::~TextFile() { close_file(*this); }

int TextFile::bind_and_open(std::string_view name, bool for_writing, bool cut) {
  if (is_open()) close_file(*this);
  name_ = cut ? cut_name(name) : std::string(name);
  path_ = host_path(name_);
  // A failed erase is reported once here, instead of opening; the file stays closed with the new
  // name bound.
  if (held_error != 0) {
    int error = held_error;
    held_error = 0;
    return error;
  }
  // Reading opens without waiting (a FIFO with no writer), then reads in the ordinary way.
  int fd = for_writing ? ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)
                       : ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  if (!for_writing) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  struct stat info {};
  // Opening a folder for reading succeeds, so it is refused here.
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    return EISDIR;
  }
  fd_ = fd;
  mode_ = for_writing ? FileMode::writing : FileMode::reading;
  position_ = filled_ = 0;
  read_error_ = write_error_ = 0;
  out_.clear();
  return 0;
}

int open_for_reading(TextFile& file, std::string_view name) { return file.bind_and_open(name, false); }

int open_path_for_reading(TextFile& file, std::string_view name) {
  return file.bind_and_open(name, false, /*cut=*/false);
}

int create_for_writing(TextFile& file, std::string_view name) { return file.bind_and_open(name, true); }

bool TextFile::refill() {
  if (mode_ != FileMode::reading) return false;
  if (buffer_.size() != read_block) buffer_.resize(read_block);
  for (;;) {
    ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
    if (n < 0 && errno == EINTR) continue;
    // End of file and a read error both leave an empty buffer; only the error is noted.
    if (n <= 0) {
      if (n < 0) read_error_ = errno;
      position_ = filled_ = 0;
      return false;
    }
    position_ = 0;
    filled_ = static_cast<std::size_t>(n);
    return true;
  }
}

void TextFile::write(std::string_view bytes) {
  out_.append(bytes);
  if (out_.size() >= write_block) flush_output();
}

void TextFile::flush_output() {
  std::size_t done = 0;
  while (done < out_.size() && write_error_ == 0) {
    ssize_t n = ::write(fd_, out_.data() + done, out_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      write_error_ = errno;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // After a write error the unsent bytes are dropped, as are those of later flushes until
  // io_status clears the error.
  out_.clear();
}

int TextFile::io_status() {
  // A write error outranks a read error; both are cleared, so each is reported once.
  int error = write_error_ != 0 ? write_error_ : read_error_;
  write_error_ = 0;
  read_error_ = 0;
  return error;
}

int close_file(TextFile& file) {
  if (file.mode_ == FileMode::closed) return 0;
  int error = 0;
  if (file.mode_ == FileMode::writing) {
    file.flush_output();
    error = file.write_error_;
    // A file that cannot be synced (EINVAL, EROFS) is no error; the first failure of flush, sync
    // or close is returned.
    if (::fsync(file.fd_) != 0 && error == 0 && errno != EINVAL && errno != EROFS) error = errno;
  }
  if (::close(file.fd_) != 0 && error == 0) error = errno;
  file.fd_ = -1;
  file.mode_ = FileMode::closed;
  file.buffer_.clear();
  file.buffer_.shrink_to_fit();
  file.position_ = file.filled_ = 0;
  file.out_.clear();
  file.write_error_ = 0;
  return error;
}

void erase_file(TextFile& file) {
  if (file.is_open()) return;
  std::string path = host_path(file.name_);
  if (::unlink(path.c_str()) != 0) held_error = errno;
}

int position_of(std::string_view part, std::string_view text) {
  // Only the first 80 characters count: part "lo" in "hello" is found at index 3 and returned as
  // 4; 0 means absent or an empty part.
  part = part.substr(0, 80);
  text = text.substr(0, 80);
  if (part.empty()) return 0;
  std::size_t at = text.find(part);
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

}  // namespace talvor
