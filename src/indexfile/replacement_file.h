#pragma once
// A new version of a file, written beside it under a temporary name and put in its place only
// when all of it is on the disk. Until then the previous file (if any) stays exactly as it was,
// so a full disk or a write error costs the new version only.

#include <string>
#include <string_view>

#include "indexfile/index_format.h"

namespace talvor {

class ReplacementFile : public IndexOutput {
 public:
  ReplacementFile() = default;
  // Abandons an uncommitted temporary file.
  ~ReplacementFile() override;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Creates an empty temporary file in the folder of target_path (a host path). A target that
  // is a symbolic link is replaced where the link points. Returns 0 or the errno value.
  [[nodiscard]] int create(const std::string& target_path);

  // Buffered; a failure is kept until io_status() takes it.
  void write(std::string_view bytes) override;
  [[nodiscard]] int io_status() override;

  // Writes out the buffer, syncs the file to the disk, closes it (checked) and renames it over
  // the target. Returns 0 when the target now holds the new version; otherwise the errno value
  // of the first failure, the temporary file is removed and the target is untouched.
  [[nodiscard]] int commit();
  // Closes and removes the temporary file; the target is untouched. Nothing happens when there
  // is none.
  void abandon();

  const std::string& temporary_path() const { return temporary_path_; }

 private:
  void flush_output();

  static constexpr std::size_t write_block = 1 << 18;

  std::string target_path_;
  std::string temporary_path_;
  int fd_ = -1;
  std::string out_;
  int write_error_ = 0;
  int first_error_ = 0;  // kept for commit even after io_status took the status
};

}  // namespace talvor
