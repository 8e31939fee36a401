// libFuzzer target: fuzzed bytes as a CopyQM file, decoded and walked (container_fuzz_common.h).
#include "container_fuzz_common.h"
#include "disk/copyqm_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  talvor::OpenedImage opened;
  opened.image = talvor::decode_copyqm(std::span<const std::uint8_t>(data, size));
  talvor::fuzz::exercise(std::move(opened));
  return 0;
}
