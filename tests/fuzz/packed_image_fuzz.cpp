// libFuzzer target: fuzzed bytes as a file that may be a zip or gzip file (or any other
// container: they are recognised as open_disk recognises them), opened with small limits so
// that the temporary file is used too, and walked (container_fuzz_common.h). A CUE sheet's
// file names point nowhere.
#include "container_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  talvor::UnpackLimits limits;
  limits.in_memory = 256 * 1024;
  limits.most = 4 << 20;
  talvor::ImageReader file = talvor::ImageReader::from_bytes(std::vector<std::uint8_t>(data, data + size));
  talvor::fuzz::exercise(talvor::open_container(std::move(file), "/nonexistent/fuzzed", limits));
  return 0;
}
