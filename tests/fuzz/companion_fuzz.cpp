// libFuzzer target: fuzzed bytes as a companion file (DISKS.INL). The reader must end, never
// read outside its bytes, and give lines that, written again, read back as the same lines.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "indexfile/companion_format.h"

using namespace talvor;

namespace {

// The reader's names last until its next call; the lines kept here hold their own.
struct Folder {
  std::uint32_t parent = 0;
  std::string name;
};
struct Line {
  EntryKey key{};
  std::uint64_t bytes = 0;
  WallClock modified;
  std::uint32_t folder = 0;
  std::string name;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  CompanionReader reader(bytes);
  std::vector<Folder> folders;
  std::vector<Line> lines;
  CompanionFolder folder;
  while (reader.next_folder(folder)) {
    folders.push_back({folder.parent, std::string(folder.name)});
    if (folders.size() > size) std::abort();  // every line takes at least one byte
  }
  CompanionLine line;
  while (reader.next(line)) {
    lines.push_back({line.key, line.bytes, line.modified, line.folder, std::string(line.name)});
    if (lines.size() > size) std::abort();
  }
  if (!reader.complete()) return 0;

  std::string again = companion_header_line(folders.size(), lines.size());
  for (const Folder& f : folders) append_companion_folder(again, f.parent, f.name);
  for (const Line& l : lines) append_companion_line(again, l.key, l.bytes, l.modified, l.folder, l.name);
  CompanionReader second(again);
  std::size_t i = 0;
  while (second.next_folder(folder)) {
    const Folder& first = folders.at(i++);
    if (folder.parent != first.parent || folder.name != first.name) {
      std::fprintf(stderr, "a folder read back differently\n");
      std::abort();
    }
  }
  std::size_t j = 0;
  while (second.next(line)) {
    const Line& first = lines.at(j++);
    if (line.key != first.key || line.bytes != first.bytes || !(line.modified == first.modified) ||
        line.folder != first.folder || line.name != first.name) {
      std::fprintf(stderr, "a line read back differently\n");
      std::abort();
    }
  }
  if (!second.complete() || i != folders.size() || j != lines.size()) {
    std::fprintf(stderr, "the file written again is not complete: %s\n", second.damage().c_str());
    std::abort();
  }
  return 0;
}
