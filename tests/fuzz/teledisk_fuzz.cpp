// libFuzzer target: fuzzed bytes as a TeleDisk file (a "td" one through the LZHUF decoder),
// decoded and walked (container_fuzz_common.h); and the same bytes as LZHUF data.
#include "container_fuzz_common.h"
#include "disk/lzhuf.h"
#include "disk/teledisk_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  talvor::OpenedImage opened;
  opened.image = talvor::decode_teledisk(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  talvor::fuzz::exercise(std::move(opened));
  bool overflowed = false;
  const std::size_t most = 1 << 20;
  if (talvor::lzhuf_decode(bytes, most, overflowed).size() > most) std::abort();
  return 0;
}
