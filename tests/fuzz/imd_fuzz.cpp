// libFuzzer target: fuzzed bytes as an ImageDisk file, decoded and walked (container_fuzz_common.h).
#include "container_fuzz_common.h"
#include "disk/imd_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  talvor::OpenedImage opened;
  opened.image = talvor::decode_imd(std::vector<std::uint8_t>(data, data + size));
  talvor::fuzz::exercise(std::move(opened));
  return 0;
}
