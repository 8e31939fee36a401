/*
 * Reads MODE1 data out of raw CD sector files and finds the data track of a CUE sheet.
 * open_mode1_bin wraps a file in a Mode1Backing, which maps each user-byte offset to its raw
 * sector and checks every sector's header as it copies. parse_cue splits a sheet into lines and
 * words, keeps the first MODE1 track of a BINARY file, and turns its INDEX 01 time into a byte
 * offset.
 */
#include "disk/cd_image.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace talvor {
namespace {

constexpr std::size_t user_offset = 16;
constexpr std::size_t mode_offset = 15;
constexpr std::uint64_t most_cue_bytes = 64 * 1024;
constexpr std::size_t sectors_at_once = 16;
constexpr std::array<std::uint8_t, 12> sync = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

bool is_mode1_sector(std::span<const std::uint8_t> sector) {
  return std::equal(sync.begin(), sync.end(), sector.begin()) && sector[mode_offset] == 1;
}

class Mode1Backing : public ImageBacking {
 public:
  Mode1Backing(ImageReader file, std::uint64_t offset, std::uint64_t sectors)
      : file_(std::move(file)), offset_(offset), sectors_(sectors) {}

  std::uint64_t size() const override { return sectors_ * user_sector_bytes; }

  // Works in passes of up to 16 raw sectors read into raw_. Example: offset 3000 for 2000 bytes
  // reads sectors 1 and 2; 1096 bytes come from sector 1 at 952 (3000 % 2048) and 904 bytes from
  // sector 2 at 0. One failed file read, or one sector that is not MODE1, fails the whole call.
  bool read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    std::size_t done = 0;
    while (done < out.size()) {
      const std::uint64_t first = (offset + done) / user_sector_bytes;
      const std::uint64_t last = (offset + out.size() - 1) / user_sector_bytes;
      const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(last - first + 1, sectors_at_once));
      raw_.resize(count * raw_sector_bytes);
      if (!file_.read(offset_ + first * raw_sector_bytes, raw_)) return false;
      for (std::size_t i = 0; i < count && done < out.size(); ++i) {
        const std::span<const std::uint8_t> sector(raw_.data() + i * raw_sector_bytes, raw_sector_bytes);
        if (!is_mode1_sector(sector)) return false;
        const auto within = static_cast<std::size_t>((offset + done) % user_sector_bytes);
        const std::size_t take = std::min<std::size_t>(user_sector_bytes - within, out.size() - done);
        std::memcpy(out.data() + done, sector.data() + user_offset + within, take);
        done += take;
      }
    }
    return true;
  }

 private:
  ImageReader file_;
  std::uint64_t offset_;
  std::uint64_t sectors_;
  mutable std::vector<std::uint8_t> raw_;  // the raw sectors read last
};

// The first three words of a CUE line (all a command needs here); a word in double quotes may
// hold spaces.
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  // A quoted word without its closing quote runs to the line's end; at then lies past the end,
  // which ends the loop.
  while (at < line.size() && words.size() < 3) {
    if (line[at] == ' ' || line[at] == '\t') {
      ++at;
    } else if (line[at] == '"') {
      const std::size_t end = line.find('"', at + 1);
      const std::size_t stop = end == std::string_view::npos ? line.size() : end;
      words.push_back(line.substr(at + 1, stop - at - 1));
      at = stop + 1;
    } else {
      const std::size_t end = std::min(line.find_first_of(" \t", at), line.size());
      words.push_back(line.substr(at, end - at));
      at = end;
    }
  }
  return words;
}

bool same_word(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x >= 'a' && x <= 'z' ? x - 32 : x) == (y >= 'a' && y <= 'z' ? y - 32 : y);
         });
}

// mm:ss:ff as a count of 75ths of a second (sectors); nothing when it is not that.
std::optional<std::uint64_t> frames_of(std::string_view time) {
  std::uint64_t parts[3] = {};
  int part = 0;
  for (char c : time) {
    if (c == ':') {
      if (++part > 2) return std::nullopt;
    } else if (c >= '0' && c <= '9' && parts[part] < 100000) {
      parts[part] = parts[part] * 10 + static_cast<std::uint64_t>(c - '0');
    } else {
      return std::nullopt;
    }
  }
  // Example: 01:02:03 gives (1 * 60 + 2) * 75 + 3 = 4653 frames. Minutes are unbounded; seconds
  // must be below 60 and frames below 75.
  if (part != 2 || parts[1] >= 60 || parts[2] >= 75) return std::nullopt;
  return (parts[0] * 60 + parts[1]) * 75 + parts[2];
}

}  // namespace

bool is_mode1_bin(const ImageReader& file) {
  std::array<std::uint8_t, user_offset> head{};
  return file.size() >= raw_sector_bytes && file.read(0, head) && is_mode1_sector(head);
}

ImageReader open_mode1_bin(ImageReader file, std::uint64_t offset) {
  const std::uint64_t bytes = file.size() > offset ? file.size() - offset : 0;
  // Only whole sectors after offset are used. 5000 bytes from offset 0 give 2 sectors (4096 user
  // bytes), and the 296 bytes left over mark the image damaged.
  const bool damaged = file.damaged() || bytes % raw_sector_bytes != 0;
  return ImageReader(std::make_unique<Mode1Backing>(std::move(file), offset, bytes / raw_sector_bytes), damaged);
}

bool may_be_cue(std::span<const std::uint8_t> start, std::uint64_t file_size) {
  return file_size > 0 && file_size <= most_cue_bytes && std::find(start.begin(), start.end(), 0) == start.end();
}

std::optional<CueTrack> parse_cue(std::string_view text, bool& sheet_found) {
  bool file_seen = false;
  bool track_seen = false;
  std::optional<CueTrack> found;
  std::string file;
  bool binary = false;
  bool in_track = false;  // inside the first MODE1 track, before its INDEX 01
  for (std::size_t at = 0; at < text.size();) {
    // A CR LF ending yields an empty line between the CR and the LF, which the empty-words check
    // skips.
    const std::size_t end = std::min(text.find_first_of("\r\n", at), text.size());
    const std::vector<std::string_view> words = words_of(text.substr(at, end - at));
    at = end + 1;
    if (words.empty()) continue;
    if (same_word(words[0], "FILE") && words.size() >= 3) {
      file_seen = true;
      file = std::string(words[1]);
      binary = same_word(words[2], "BINARY");
      in_track = false;
    } else if (same_word(words[0], "TRACK") && words.size() >= 3) {
      track_seen = true;
      in_track = false;
      const bool raw = same_word(words[2], "MODE1/2352");
      // Only the first such track is kept. Every TRACK line resets in_track, so an INDEX line of a
      // later track never moves the offset.
      if (!found && file_seen && binary && (raw || same_word(words[2], "MODE1/2048"))) {
        found = CueTrack{file, raw, 0};
        in_track = true;
      }
    } else if (in_track && same_word(words[0], "INDEX") && words.size() >= 3 && (words[1] == "01" || words[1] == "1")) {
      if (std::optional<std::uint64_t> frames = frames_of(words[2])) {
        // Example: INDEX 01 00:02:00 is 150 frames, which is 352800 bytes into a MODE1/2352 file
        // or 307200 bytes into a MODE1/2048 one. A time that does not parse leaves the offset at
        // 0.
        found->offset = *frames * (found->raw ? raw_sector_bytes : user_sector_bytes);
      }
      in_track = false;
    }
  }
  sheet_found = file_seen && track_seen;
  return sheet_found ? found : std::nullopt;
}

}  // namespace talvor
