/*
 * Decides how a host file is read as a disk image, judging from its first 512 bytes.
 * open_container unpacks gzip or zip and passes the inner bytes to open_self_contained; it tries a
 * short NUL-free file as a CUE sheet; otherwise open_self_contained decodes IMD, CopyQM or
 * Teledisk from memory, then tries VHD, then a raw MODE1 BIN, and else uses the file as it stands.
 * cue_data_path goes through the same read_sheet.
 */
#include "disk/container.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "disk/cd_image.h"
#include "disk/copyqm_image.h"
#include "disk/imd_image.h"
#include "disk/teledisk_image.h"
#include "disk/vhd_image.h"

namespace talvor {
namespace {

// The largest floppy container file read: a floppy's sectors and their headers fit many times.
constexpr std::uint64_t most_floppy_file_bytes = std::uint64_t{32} << 20;

// All of file in memory; nothing when it is larger than most.
std::optional<std::vector<std::uint8_t>> whole(const ImageReader& file, std::uint64_t most) {
  // Only a read failure or a size above most gives nothing; read_sheet passes the sheet's own size
  // as most.
  if (file.size() > most) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.size()));
  if (!file.read(0, bytes)) return std::nullopt;
  return bytes;
}

bool is_gzip(std::span<const std::uint8_t> start) {
  return start.size() >= 3 && start[0] == 0x1F && start[1] == 0x8B && start[2] == 8;
}

bool is_zip(std::span<const std::uint8_t> start) {
  return start.size() >= 4 && start[0] == 'P' && start[1] == 'K' &&
         ((start[2] == 3 && start[3] == 4) || (start[2] == 5 && start[3] == 6));
}

// The folder part of path, with its final "/", or nothing.
std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The sheet's data track and the host path of its file; sheet_found false when the text is
// no CUE sheet.
struct SheetTrack {
  bool sheet_found = false;
  std::optional<CueTrack> track;
  std::string data_path;  // empty without a track or a file name
};

SheetTrack read_sheet(const ImageReader& sheet, const std::string& path) {
  SheetTrack read;
  std::optional<std::vector<std::uint8_t>> text = whole(sheet, sheet.size());
  if (text) read.track = parse_cue(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()), read.sheet_found);
  if (!read.track) return read;
  std::string name = read.track->file;
  std::replace(name.begin(), name.end(), '\\', '/');  // a sheet written on DOS or Windows
  // A name with a leading "/" stays as it is; any other name is joined to the sheet's folder. For
  // example, path cds/game.cue and name data\game.bin give cds/data/game.bin. A sheet path without
  // "/" leaves the name alone.
  if (!name.empty()) read.data_path = name.front() == '/' ? name : folder_of(path) + name;
  return read;
}

OpenedImage from_cue(const ImageReader& sheet, const std::string& path) {
  OpenedImage opened;
  const SheetTrack read = read_sheet(sheet, path);
  if (!read.sheet_found) return opened;  // no CUE sheet: kind none, the text itself is looked at
  opened.kind = ContainerKind::cue;
  if (!read.track) return opened;  // no data track: no disk image
  ImageReader file;
  // A sheet whose data file cannot be named or opened is unreadable, not merely "no image".
  if (read.data_path.empty() || !file.open(read.data_path)) {
    opened.unreadable = true;
    return opened;
  }
  const CueTrack& track = *read.track;
  if (track.raw) {
    opened.image = open_mode1_bin(std::move(file), track.offset);
  } else {
    const std::uint64_t size = file.size() > track.offset ? file.size() - track.offset : 0;
    // A MODE1/2048 file is used as plain sectors from the track's offset on; a remainder that is
    // not a whole 2048-byte sector marks it damaged.
    opened.image = ImageReader::window(std::move(file), track.offset, size, size % user_sector_bytes != 0);
  }
  return opened;
}

// The containers that need nothing but their own bytes.
OpenedImage open_self_contained(ImageReader file, std::span<const std::uint8_t> start) {
  OpenedImage opened;
  // Taken before file is moved into a decoder and set again on the result, so a damaged host read
  // stays visible however the bytes were decoded.
  const bool was_damaged = file.damaged();
  const bool floppy = is_imd(start) || is_copyqm(start) || is_teledisk(start);
  if (floppy) {
    opened.kind = is_imd(start) ? ContainerKind::imd : is_copyqm(start) ? ContainerKind::copyqm : ContainerKind::teledisk;
    std::optional<std::vector<std::uint8_t>> bytes = whole(file, most_floppy_file_bytes);
    if (!bytes) {
      // A floppy container above 32 MiB, or one that cannot be read whole, gives a reader with no
      // backing, marked damaged.
      opened.image = ImageReader(nullptr, /*damaged=*/true);
    } else if (opened.kind == ContainerKind::imd) {
      opened.image = decode_imd(std::move(*bytes));
    } else if (opened.kind == ContainerKind::copyqm) {
      opened.image = decode_copyqm(*bytes);
    } else {
      opened.image = decode_teledisk(std::move(*bytes));
    }
  } else if (is_vhd(file)) {
    opened.kind = ContainerKind::vhd;
    opened.image = open_vhd(std::move(file));
  } else if (is_mode1_bin(file)) {
    opened.kind = ContainerKind::mode1_bin;
    opened.image = open_mode1_bin(std::move(file));
  } else {
    opened.image = std::move(file);
  }
  if (was_damaged) opened.image.mark_damaged();
  return opened;
}

}  // namespace

std::string cue_data_path(const std::string& path) {
  ImageReader sheet;
  if (!sheet.open(path)) return {};
  std::array<std::uint8_t, 512> head{};
  // Up to 512 bytes are read only to test for a sheet. A file that cannot be opened, a failed
  // read, a file that cannot be a sheet, or a sheet without a usable track gives an empty path.
  const std::span<std::uint8_t> start(head.data(), static_cast<std::size_t>(std::min<std::uint64_t>(sheet.size(), head.size())));
  if (!sheet.read(0, start) || !may_be_cue(start, sheet.size())) return {};
  return read_sheet(sheet, path).data_path;
}

OpenedImage open_container(ImageReader file, const std::string& path, const UnpackLimits& limits) {
  std::array<std::uint8_t, 512> head{};
  const std::span<const std::uint8_t> start(head.data(), static_cast<std::size_t>(std::min<std::uint64_t>(file.size(), head.size())));
  if (!file.read(0, std::span(head).first(start.size()))) return OpenedImage{std::move(file), ContainerKind::none, false};

  if (is_gzip(start) || is_zip(start)) {
    const ContainerKind kind = is_gzip(start) ? ContainerKind::gzip : ContainerKind::zip;
    Unpacked unpacked = kind == ContainerKind::gzip ? unpack_gzip(file, limits) : unpack_one_zipped_file(file, limits);
    if (unpacked.unreadable || !unpacked.image.is_open()) return OpenedImage{std::move(unpacked.image), kind, unpacked.unreadable};
    std::array<std::uint8_t, 512> inner_head{};
    const auto inner_size = static_cast<std::size_t>(std::min<std::uint64_t>(unpacked.image.size(), inner_head.size()));
    if (!unpacked.image.read(0, std::span(inner_head).first(inner_size))) return OpenedImage{std::move(unpacked.image), kind, false};
    OpenedImage inner = open_self_contained(std::move(unpacked.image), std::span(inner_head).first(inner_size));
    // The outer kind replaces the inner one, so a gzipped IMD reports gzip. An unpacked file is
    // never tried as a CUE sheet.
    inner.kind = kind;
    return inner;
  }
  if (may_be_cue(start, file.size())) {
    // from_cue only borrows the file, so when the text is no sheet, the same file and start bytes
    // go on to the self-contained checks.
    OpenedImage cue = from_cue(file, path);
    if (cue.kind == ContainerKind::cue) return cue;
  }
  return open_self_contained(std::move(file), start);
}

}  // namespace talvor
