// libFuzzer target: fuzzed bytes as a companion file (DISKS.INL). The reader must end, never
// read outside its bytes, and give lines that, written again, read back as the same lines.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "indexfile/companion_format.h"

using namespace talvor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  CompanionReader reader(bytes);
  std::vector<CompanionLine> lines;
  CompanionLine line;
  while (reader.next(line)) {
    lines.push_back(line);
    if (lines.size() > size) std::abort();  // every line takes at least one byte
  }
  if (!reader.complete()) return 0;

  std::string again = companion_header_line(lines.size());
  for (const CompanionLine& l : lines) append_companion_line(again, l.key, l.bytes, l.modified, l.path, l.name);
  CompanionReader second(again);
  std::size_t i = 0;
  while (second.next(line)) {
    const CompanionLine& first = lines.at(i++);
    if (line.key != first.key || line.bytes != first.bytes || !(line.modified == first.modified) ||
        line.path != first.path || line.name != first.name) {
      std::fprintf(stderr, "a line read back differently\n");
      std::abort();
    }
  }
  if (!second.complete() || i != lines.size()) {
    std::fprintf(stderr, "the file written again is not complete: %s\n", second.damage().c_str());
    std::abort();
  }
  return 0;
}
