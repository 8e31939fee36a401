#include "indexfile/index_save.h"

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

}  // namespace

std::string render_index(const IndexStore& store) {
  std::string bytes;
  StringOutput out(bytes);
  (void)write_index(store, out);  // memory takes every line
  return bytes;
}

int save_index_file(const IndexStore& store, const std::string& path, SaveMode mode, StopRequested stop_requested) {
  return save_file(path, render_index(store), mode, stop_requested);
}

}  // namespace talvor
