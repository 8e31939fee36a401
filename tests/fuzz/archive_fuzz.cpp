// libFuzzer target: fuzzed bytes as an archive found on a disk (any of the formats libarchive
// is asked to read, archives inside it included), listed with small limits so that the limits
// themselves are reached, then reported as a folder of members (container_fuzz_common.h's
// checking sink: folders entered and left in pairs, 8.3 names in bounds).
#include "archive/archive_members.h"
#include "catalogue/archive_folders.h"
#include "container_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  talvor::ArchiveLimits limits;
  limits.most_members = 5000;
  limits.most_inner_bytes = 4 << 20;
  limits.most_expanded_bytes = 16 << 20;
  limits.most_expansion_ratio = 100;
  const talvor::ImageReader bytes = talvor::ImageReader::from_bytes(std::vector<std::uint8_t>(data, data + size));
  const talvor::ArchiveContents contents = talvor::read_archive(bytes, talvor::active_code_page(), limits);
  if (contents.members.size() > limits.most_members || contents.damaged < 0 || contents.locked < 0) std::abort();
  for (const talvor::ArchiveMember& member : contents.members)
    if (member.path.empty() || member.path.front() == '/' || member.path.back() == '/') std::abort();
  talvor::FoundEntry archive;
  archive.set_name("FUZZ.ZIP");
  archive.long_name = "fuzz.zip";
  talvor::fuzz::CheckingSink sink;
  talvor::walk_archive_members(archive, contents.members, talvor::active_code_page(), sink);
  sink.check_ended();
  return 0;
}
