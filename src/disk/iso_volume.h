#pragma once
// An ISO 9660 volume read from an image (or a CD device) through the image reader: the volume
// descriptors (the primary one, and a Joliet supplementary one) and the directory records,
// field by field. Every extent is checked against the image's size before it is read; records
// never reach past their sector.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "disk/image_reader.h"

namespace talvor {

inline constexpr std::uint32_t iso_block_bytes = 2048;

// Where a file's or a folder's data lie, in sectors of the volume.
struct IsoExtent {
  std::uint32_t sector = 0;
  std::uint32_t bytes = 0;
};

// Where a volume lies in an image and where its root folders are.
struct IsoVolumeStart {
  std::uint64_t offset = 0;              // of the volume's sector 0, in bytes from the image's start
  IsoExtent root;                        // of the primary volume
  std::optional<IsoExtent> joliet_root;  // of a Joliet volume (escape sequence %/@, %/C or %/E)
};

// The ISO 9660 volume of an image: at the start of the image, or else in the first partition of
// an MBR partition table that holds one (a CD image with a partition table, type 0x17 or any
// other); with partition 1 to 4, only in that partition. Nothing when no primary volume
// descriptor stands among the volume descriptors (sector 16 on, up to the terminator). A
// primary root folder beyond the image's end (an image cut short) still makes it a volume,
// which reading then finds damaged; a Joliet root that does not lie inside the image is left out.
std::optional<IsoVolumeStart> find_iso9660_volume(const ImageReader& image, int partition = 0);

// One directory record, its fields as stored.
struct IsoRecord {
  static constexpr std::uint8_t flag_hidden = 0x01;       // "existence": not to be shown
  static constexpr std::uint8_t flag_directory = 0x02;
  static constexpr std::uint8_t flag_multi_extent = 0x80;  // the file goes on in the next record

  IsoExtent extent;
  std::array<std::uint8_t, 7> recorded{};  // years since 1900, month, day, hour, minute, second, zone
  std::uint8_t flags = 0;
  std::span<const std::uint8_t> identifier;  // the file identifier: "NAME.EXT;1", or 0 / 1 for "." / ".."
  std::span<const std::uint8_t> system_use;  // what follows the identifier (Rock Ridge lives here)

  bool is_directory() const { return (flags & flag_directory) != 0; }
  // The record of the folder itself (identifier 0) or of its parent (identifier 1).
  bool is_self_or_parent() const { return identifier.size() == 1 && identifier[0] <= 1; }
};

// How reading one record of a sector ended.
enum class IsoRecordRead { record, sector_end, damaged };

// Reads the record at offset at of sector (one directory sector) into record, whose spans then
// point into sector; sets length to its length. sector_end: a zero length byte, or too few bytes
// left for a record (records do not cross sectors; the rest of a sector is padding). damaged: a
// record shorter than its fixed part, reaching past the sector, or whose identifier does not
// fit in it.
IsoRecordRead read_iso_record(std::span<const std::uint8_t> sector, std::size_t at, IsoRecord& record, std::size_t& length);

// Reads the sectors of a folder's extent one by one, for its records.
class IsoFolderReader {
 public:
  // image is not owned and must outlive the reader; offset is the volume's (IsoVolumeStart).
  IsoFolderReader(const ImageReader& image, std::uint64_t offset) : image_(image), offset_(offset) {}

  // Starts on the folder at extent; false, with damaged() set, when the extent does not lie
  // inside the image or is larger than any folder (16 MiB).
  [[nodiscard]] bool start(IsoExtent extent);
  // The next sector of the folder, or an empty span after the last or when it cannot be read
  // (damaged() then set). Valid until the next call.
  std::span<const std::uint8_t> next_sector();
  // Whether anything read so far was damaged; cleared by start().
  bool damaged() const { return damaged_; }
  // Whether a file's data at extent lie wholly inside the image.
  bool inside(IsoExtent extent) const;

  const ImageReader& image() const { return image_; }
  std::uint64_t offset() const { return offset_; }

 private:
  const ImageReader& image_;
  std::uint64_t offset_;
  IsoExtent extent_;
  std::uint32_t next_ = 0;
  std::uint32_t sectors_ = 0;
  bool damaged_ = false;
  std::array<std::uint8_t, iso_block_bytes> sector_{};
};

}  // namespace talvor
