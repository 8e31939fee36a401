// libFuzzer target: fuzzed bytes as a companion file (DISKS.INL). The reader must end, never
// read outside its bytes, give the same lines when it gets the bytes a piece at a time, and give
// lines that, written again, read back as the same lines. Every line it reads in place must
// read the same in full.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "indexfile/companion_format.h"
#include "indexfile/companion_line.h"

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

// Hands out the bytes a piece at a time, as a file read in parts.
class PieceSource final : public CompanionSource {
 public:
  PieceSource(std::string_view bytes, std::size_t piece) : bytes_(bytes), piece_(piece) {}
  bool read(char* into, std::size_t room, std::size_t& got) override {
    got = std::min({room, piece_, bytes_.size() - at_});
    bytes_.copy(into, got, at_);
    at_ += got;
    return true;
  }

 private:
  std::string_view bytes_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  {
    const std::uint64_t folders_allowed = size == 0 ? 0 : data[size - 1] % 8;
    for (std::size_t start = 0; start < size;) {  // ends: each line moves start on
      CompanionLine in_place;
      const std::size_t end = companion_detail::read_plain_entry(bytes, start, folders_allowed, in_place);
      companion_detail::LineSummary summary;
      const std::size_t line_end = companion_detail::find_line_end(bytes, start, summary);
      if (end != std::string::npos) {
        CompanionLine full;
        std::string unescaped;
        const std::string_view text(bytes.data() + start, line_end - start);
        if (end != line_end ||
            companion_detail::read_entry_line(text, summary, folders_allowed, full, unescaped) != nullptr ||
            full.key != in_place.key || full.bytes != in_place.bytes || !(full.modified == in_place.modified) ||
            full.folder != in_place.folder || full.name != in_place.name) {
          std::fprintf(stderr, "a line read in place reads differently in full\n");
          std::abort();
        }
      }
      if (line_end == std::string::npos) break;
      start = line_end + 1;
    }
  }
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
  // Read in pieces (of a size the first byte picks), the same bytes give the same lines and
  // the same verdict.
  PieceSource source(bytes, size == 0 ? 1 : 1 + data[0] % 13);
  CompanionReader pieces(source);
  std::size_t folders_again = 0;
  while (pieces.next_folder(folder)) {
    if (folders_again >= folders.size() || folder.parent != folders[folders_again].parent ||
        folder.name != folders[folders_again].name) {
      std::fprintf(stderr, "a folder read in pieces differs\n");
      std::abort();
    }
    ++folders_again;
  }
  std::size_t lines_again = 0;
  while (pieces.next(line)) {
    if (lines_again >= lines.size() || line.key != lines[lines_again].key || line.bytes != lines[lines_again].bytes ||
        line.name != lines[lines_again].name) {
      std::fprintf(stderr, "a line read in pieces differs\n");
      std::abort();
    }
    ++lines_again;
  }
  if (folders_again != folders.size() || lines_again != lines.size() || pieces.complete() != reader.complete() ||
      pieces.damage() != reader.damage()) {
    std::fprintf(stderr, "read in pieces, the file reads differently\n");
    std::abort();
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
