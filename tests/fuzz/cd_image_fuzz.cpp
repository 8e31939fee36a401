// libFuzzer target: fuzzed bytes as raw MODE1 CD sectors, read and walked
// (container_fuzz_common.h), and as a CUE sheet, whose track is then read from the same bytes.
#include <algorithm>
#include <string_view>

#include "container_fuzz_common.h"
#include "disk/cd_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  talvor::OpenedImage opened;
  opened.image = talvor::open_mode1_bin(talvor::ImageReader::from_bytes(bytes));
  talvor::fuzz::exercise(std::move(opened));
  // As a CUE sheet only what may be one (open_container asks the same).
  if (!talvor::may_be_cue(std::span(data, std::min<std::size_t>(size, 512)), size)) return 0;
  bool sheet = false;
  std::optional<talvor::CueTrack> track =
      talvor::parse_cue(std::string_view(reinterpret_cast<const char*>(data), size), sheet);
  if (track && !sheet) std::abort();
  if (track && track->raw) {
    talvor::OpenedImage from_sheet;
    from_sheet.image = talvor::open_mode1_bin(talvor::ImageReader::from_bytes(std::move(bytes)), track->offset);
    talvor::fuzz::exercise(std::move(from_sheet));
  }
  return 0;
}
