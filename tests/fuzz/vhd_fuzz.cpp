// libFuzzer target: fuzzed bytes as a VHD file held in memory, opened and walked
// (container_fuzz_common.h).
#include "container_fuzz_common.h"
#include "disk/vhd_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  talvor::ImageReader file = talvor::ImageReader::from_bytes(std::vector<std::uint8_t>(data, data + size));
  talvor::OpenedImage opened;
  opened.image = talvor::open_vhd(std::move(file));
  talvor::fuzz::exercise(std::move(opened));
  return 0;
}
