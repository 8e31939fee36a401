#pragma once
// What the container tests share: files read and written whole, a container's disk bytes as
// open_container decodes them, and writers of containers from their published descriptions
// for what no tool here writes (an ImageDisk file with interleave and chosen sector records,
// TeleDisk's LZHUF compression, raw MODE1 CD sectors). LibDsk (dsktrans) and libcdio
// (cd-info) read what these writers make, as the tests' second readers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "disk/container.h"
#include "disk/image_reader.h"
#include "disk/lzhuf.h"

namespace talvor::test {

inline std::vector<std::uint8_t> read_image_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_image_bytes(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The disk in the file at path as the program decodes it: its bytes (empty when nothing can
// be read) and whether it is damaged.
struct Decoded {
  std::vector<std::uint8_t> bytes;
  bool damaged = false;
  bool open = false;
};
inline Decoded decode_file(const std::string& path) {
  Decoded decoded;
  ImageReader file;
  if (!file.open(path)) return decoded;
  OpenedImage opened = open_container(std::move(file), path);
  decoded.damaged = opened.image.damaged();
  decoded.open = opened.image.is_open();
  if (!decoded.open) return decoded;
  decoded.bytes.resize(static_cast<std::size_t>(opened.image.size()));
  if (!opened.image.read(0, decoded.bytes)) {
    // Sector by sector, what can be read, and a mark where it cannot.
    decoded.bytes.assign(decoded.bytes.size(), 0xEE);
    for (std::size_t at = 0; at < decoded.bytes.size(); at += 512) {
      const std::size_t count = std::min<std::size_t>(512, decoded.bytes.size() - at);
      if (!opened.image.read(at, std::span(decoded.bytes).subspan(at, count))) {
        std::fill_n(decoded.bytes.begin() + static_cast<long>(at), count, std::uint8_t{0xEE});
      }
    }
  }
  return decoded;
}

// ImageDisk record types.
enum ImdRecord : std::uint8_t {
  imd_missing = 0,
  imd_data = 1,
  imd_filled = 2,
  imd_deleted = 3,
  imd_bad = 5,
};

// An ImageDisk file of a raw image of cylinders x heads x per_track 512-byte sectors numbered
// from 1, each track's sectors in the order an interleave of `interleave` gives. record_of
// chooses the record of each sector (by cylinder, head and sector number); by default a
// sector of one byte value is recorded filled, any other with its data.
inline std::vector<std::uint8_t> make_imd(std::span<const std::uint8_t> raw, int per_track, int heads, int interleave,
                                          const std::function<int(int, int, int)>& record_of = nullptr) {
  const std::string text = "IMD 1.18: test writer\r\n\x1A";
  std::vector<std::uint8_t> out(text.begin(), text.end());
  const int cylinders = static_cast<int>(raw.size() / (512u * per_track * heads));
  // The sector numbers in the order they pass the head.
  std::vector<int> order(per_track, 0);
  for (int number = 1, slot = 0; number <= per_track; ++number) {
    while (order[slot] != 0) slot = (slot + 1) % per_track;
    order[slot] = number;
    slot = (slot + interleave) % per_track;
  }
  for (int cylinder = 0; cylinder < cylinders; ++cylinder) {
    for (int head = 0; head < heads; ++head) {
      out.insert(out.end(), {3, static_cast<std::uint8_t>(cylinder), static_cast<std::uint8_t>(head),
                             static_cast<std::uint8_t>(per_track), 2});
      for (int number : order) out.push_back(static_cast<std::uint8_t>(number));
      for (int number : order) {
        const std::size_t at = ((static_cast<std::size_t>(cylinder) * heads + head) * per_track + number - 1) * 512;
        const auto sector = raw.subspan(at, 512);
        const bool uniform = std::all_of(sector.begin(), sector.end(), [&](std::uint8_t b) { return b == sector[0]; });
        int record = uniform ? imd_filled : imd_data;
        if (record_of) record = record_of(cylinder, head, number);
        out.push_back(static_cast<std::uint8_t>(record));
        if (record == 0) continue;
        if (record % 2 == 0) {
          out.push_back(sector[0]);
        } else {
          out.insert(out.end(), sector.begin(), sector.end());
        }
      }
    }
  }
  return out;
}

// LZHUF-compressed data, as TeleDisk's advanced compression holds them: matches found through
// a hash of three bytes, within the window the decoder keeps.
inline std::vector<std::uint8_t> lzhuf_encode(std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> out;
  std::uint32_t pending = 0;
  int pending_bits = 0;
  auto put = [&](std::uint64_t bits, int count) {
    for (int i = count - 1; i >= 0; --i) {
      pending = pending << 1 | static_cast<std::uint32_t>(bits >> i & 1);
      if (++pending_bits == 8) {
        out.push_back(static_cast<std::uint8_t>(pending));
        pending = 0;
        pending_bits = 0;
      }
    }
  };
  LzhufTree tree;
  auto put_symbol = [&](int symbol) {
    std::uint64_t bits = 0;
    int length = 0;
    tree.code_of(symbol, bits, length);
    put(bits, length);
    tree.update(symbol);
  };
  constexpr std::size_t farthest = lzhuf_window - lzhuf_longest;
  std::vector<long> head(1 << 16, -1);
  std::vector<long> previous(data.size(), -1);
  auto hash = [&](std::size_t at) { return (data[at] << 8 ^ data[at + 1] << 4 ^ data[at + 2]) & 0xFFFF; };
  auto insert = [&](std::size_t at) {
    if (data.size() - at < 3) return;
    previous[at] = head[hash(at)];
    head[hash(at)] = static_cast<long>(at);
  };
  for (std::size_t at = 0; at < data.size();) {
    std::size_t best = 0;
    std::size_t distance = 0;
    if (data.size() - at >= lzhuf_shortest) {
      int tries = 0;
      for (long candidate = head[hash(at)]; candidate >= 0 && at - candidate <= farthest && tries < 64;
           candidate = previous[candidate], ++tries) {
        std::size_t length = 0;
        while (length < lzhuf_longest && at + length < data.size() && data[candidate + length] == data[at + length]) ++length;
        if (length > best) {
          best = length;
          distance = at - static_cast<std::size_t>(candidate);
        }
      }
    }
    if (best >= lzhuf_shortest) {
      put_symbol(static_cast<int>(256 + best - lzhuf_shortest));
      const unsigned position = static_cast<unsigned>(distance - 1);
      const int length = lzhuf_position_length(position >> 6);
      put(lzhuf_position_code(position >> 6) >> (8 - length), length);
      put(position & 0x3F, 6);
      for (std::size_t i = 0; i < best; ++i) insert(at + i);
      at += best;
    } else {
      put_symbol(data[at]);
      insert(at);
      ++at;
    }
  }
  if (pending_bits > 0) out.push_back(static_cast<std::uint8_t>(pending << (8 - pending_bits)));
  return out;
}

// The raw MODE1 sectors of a file of 2048-byte sectors: sync pattern, address (from 00:02:00),
// mode 1, user data, and EDC/ECC left zero.
inline std::vector<std::uint8_t> mode1_sectors(std::span<const std::uint8_t> iso) {
  std::vector<std::uint8_t> out;
  auto bcd = [](std::size_t n) { return static_cast<std::uint8_t>(n / 10 << 4 | n % 10); };
  for (std::size_t sector = 0; sector * 2048 < iso.size(); ++sector) {
    const std::size_t address = sector + 150;
    out.push_back(0);
    out.insert(out.end(), 10, 0xFF);
    out.push_back(0);
    out.insert(out.end(), {bcd(address / 75 / 60), bcd(address / 75 % 60), bcd(address % 75), 1});
    const auto user = iso.subspan(sector * 2048, std::min<std::size_t>(2048, iso.size() - sector * 2048));
    out.insert(out.end(), user.begin(), user.end());
    out.insert(out.end(), 2048 - user.size() + 288, 0);
  }
  return out;
}

}  // namespace talvor::test
