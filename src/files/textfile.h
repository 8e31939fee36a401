#pragma once
// Text files that the user names (index, print and help files): a file variable bound to a
// name, opened for reading or created for writing, with result codes instead of failures.
// Result codes are 0 or the errno value of the failed call.
//
// Names are DOS-style: cut to 20 characters, "\" separates folders like "/", and a name that
// does not exist as given finds a file of its folder whose name matches without regard to case.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_stamp.h"

namespace talvor {

inline constexpr std::size_t file_name_length = 20;
inline constexpr int end_of_file = -1;

enum class FileMode { closed, reading, writing };

class TextFile {
 public:
  TextFile() = default;
  ~TextFile();  // closes an open file, like close_file
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  FileMode mode() const { return mode_; }
  bool is_open() const { return mode_ != FileMode::closed; }
  const std::string& name() const { return name_; }    // as bound, cut to 20
  const std::string& path() const { return path_; }    // the host path it resolved to

  // Reading, in large blocks. end_of_file (-1) at the end of the file or after a read error.
  int peek() {
    if (position_ == filled_ && !refill()) return end_of_file;
    return static_cast<unsigned char>(buffer_[position_]);
  }
  int get() {
    int c = peek();
    if (c != end_of_file) ++position_;
    return c;
  }
  int read_error() const { return read_error_; }
  // The stamp (files/file_stamp.h) of the open file itself, whatever its name leads to now:
  // 0, or the errno value of the failure (EBADF when it is not open).
  [[nodiscard]] int stamp(FileStamp& stamp) const { return stamp_of_descriptor(fd_, stamp); }
  // The bytes read ahead and not yet taken, for a reader that looks at a whole line at once;
  // skip_buffered takes n of them (n at most buffered().size()).
  std::string_view buffered() const { return {buffer_.data() + position_, filled_ - position_}; }
  void skip_buffered(std::size_t n) { position_ += n; }

  // Writing, buffered. A failure is kept until io_status() takes it.
  void write(std::string_view bytes);
  void write_char(char c) {
    out_.push_back(c);
    if (out_.size() >= write_block) flush_output();
  }
  // The error of the last failed write since the previous call (0: none); taking it clears it.
  int io_status();

 private:
  friend int open_for_reading(TextFile&, std::string_view);
  friend int open_path_for_reading(TextFile&, std::string_view);
  friend int create_for_writing(TextFile&, std::string_view);
  friend int close_file(TextFile&);
  friend void erase_file(TextFile&);
  static constexpr std::size_t read_block = 1 << 18;
  static constexpr std::size_t write_block = 1 << 16;

  bool refill();
  void flush_output();
  int bind_and_open(std::string_view name, bool for_writing, bool cut = true);

  std::string name_;
  std::string path_;
  int fd_ = -1;
  FileMode mode_ = FileMode::closed;
  std::vector<char> buffer_;
  std::size_t position_ = 0;
  std::size_t filled_ = 0;
  int read_error_ = 0;
  std::string out_;
  int write_error_ = 0;
};

// Binds the variable to name (cut to 20) and opens the existing file for reading. A failure
// held by an earlier erase_file becomes the result instead, and nothing is opened.
[[nodiscard]] int open_for_reading(TextFile& file, std::string_view name);
// The same for a name given on the shell's command line: taken whole, not cut to 20.
[[nodiscard]] int open_path_for_reading(TextFile& file, std::string_view name);
// The same, but creates the file for writing: new and empty, or an existing file emptied.
[[nodiscard]] int create_for_writing(TextFile& file, std::string_view name);
// Closes an open file; written text is on the disk afterwards. Nothing happens when the file is
// not open. Returns 0, or the error of the final write, sync or close (callers may ignore it).
int close_file(TextFile& file);
// Deletes the file the variable is bound to (it must not be open). A failure is held and
// becomes the result of the next open_for_reading or create_for_writing.
void erase_file(TextFile& file);

// The position (from 1) of the first occurrence of part in text, both cut to 80; 0 when absent.
int position_of(std::string_view part, std::string_view text);

// The host path for a DOS-style name: "\" becomes "/", and a last component that does not
// exist is matched without regard to case among its folder's entries.
std::string host_path(std::string_view name);

}  // namespace talvor
