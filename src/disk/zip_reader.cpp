/*
 * Lists a zip archive's members and streams one member's data. list_zip finds the end of central
 * directory record by searching back from the end of the file. It takes zip64 values instead when
 * a locator and a zip64 end record lie just before that record, then reads the central headers
 * into ZipMember values. Without a usable directory it walks the local headers from the start
 * instead. read_zip_member checks the member's local header, then reads stored data or inflates
 * raw deflate data in chunks. It passes each piece to take, keeps a CRC-32, and reports the data
 * as whole, damaged or unsupported.
 */
#include "disk/zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <optional>

namespace talvor {
namespace {

constexpr std::uint32_t local_signature = 0x04034B50;
constexpr std::uint32_t central_signature = 0x02014B50;
constexpr std::uint32_t end_signature = 0x06054B50;
constexpr std::uint32_t end64_locator_signature = 0x07064B50;
constexpr std::uint32_t end64_signature = 0x06064B50;
constexpr std::size_t local_bytes = 30;
constexpr std::size_t central_bytes = 46;
constexpr std::size_t end_bytes = 22;
constexpr std::size_t end64_locator_bytes = 20;
constexpr std::size_t end64_bytes = 56;
constexpr std::size_t longest_comment = 65535;
constexpr std::uint16_t encrypted_flag = 0x0001;
constexpr std::uint16_t descriptor_flag = 0x0008;
constexpr std::uint16_t zip64_field = 0x0001;
constexpr std::uint32_t all_ones = 0xFFFFFFFF;
constexpr std::size_t chunk_bytes = 64 * 1024;

std::uint64_t le64(std::span<const std::uint8_t> bytes, std::size_t at) {
  return std::uint64_t{le32(bytes, at)} | std::uint64_t{le32(bytes, at + 4)} << 32;
}

// The 64-bit values of a zip64 extra field, for the fields that were recorded as all ones, in
// the field's order: size, compressed size, header offset.
void take_zip64(std::span<const std::uint8_t> extra, ZipMember& member, bool size, bool compressed, bool offset) {
  // Every pass takes at least the four bytes of a field's header.
  for (std::size_t at = 0; extra.size() - at >= 4;) {
    // Each extra field is an ID and a length, then that many bytes. A field claiming more bytes
    // than remain ends the search.
    const std::uint16_t id = le16(extra, at);
    const std::size_t length = le16(extra, at + 2);
    at += 4;
    if (length > extra.size() - at) return;
    if (id == zip64_field) {
      const auto field = extra.subspan(at, length);
      std::size_t next = 0;
      auto take = [&](bool wanted, std::uint64_t& value) {
        // Values not recorded as all ones are absent from the field, so only the wanted ones are
        // taken, each only when eight bytes remain. If only the compressed size was all ones, the
        // field's first eight bytes become compressed_size.
        if (wanted && field.size() - next >= 8) {
          value = le64(field, next);
          next += 8;
        }
      };
      take(size, member.size);
      take(compressed, member.compressed_size);
      take(offset, member.header_offset);
      // Only the first zip64 field is used.
      return;
    }
    at += length;
  }
}

// The name's bytes are kept as they are, with no conversion of code page.
std::string text_of(std::span<const std::uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

// Where the end of central directory record is: searched back from the end of the file, over
// a comment of up to 65535 bytes.
std::optional<std::uint64_t> find_end(const ImageReader& archive) {
  if (archive.size() < end_bytes) return std::nullopt;
  // The record is 22 bytes and may be followed by a comment of up to 65535, so only that much of
  // the tail can hold it.
  const std::uint64_t tail_bytes = std::min<std::uint64_t>(archive.size(), end_bytes + longest_comment);
  std::vector<std::uint8_t> tail(static_cast<std::size_t>(tail_bytes));
  const std::uint64_t tail_at = archive.size() - tail_bytes;
  if (!archive.read(tail_at, tail)) return std::nullopt;
  // Searches from the last possible start backwards, so the signature nearest the end wins. In a
  // 100-byte file, positions 78 down to 0 are tried.
  for (std::size_t at = tail.size() - end_bytes + 1; at-- > 0;) {
    if (le32(tail, at) == end_signature) return tail_at + at;
  }
  return std::nullopt;
}

// Lists from the local headers one after the other from the start, as long as each tells its
// compressed size: for an archive whose central directory is lost.
void list_local_headers(const ImageReader& archive, std::size_t most_members, ZipListing& listing) {
  std::uint64_t at = 0;
  std::vector<std::uint8_t> name;
  while (listing.members.size() < most_members) {
    std::array<std::uint8_t, local_bytes> header{};
    // The walk stops at the first byte run that is not a local header; one header found is enough
    // to call the file a zip.
    if (at > archive.size() || !archive.read(at, header) || le32(header, 0) != local_signature) return;
    listing.is_zip = true;
    ZipMember& member = listing.members.emplace_back();
    const std::uint16_t flags = le16(header, 6);
    member.method = le16(header, 8);
    member.encrypted = (flags & encrypted_flag) != 0;
    // With a data descriptor, the sizes follow the data, so the next header's place is unknown.
    member.sizes_known = (flags & descriptor_flag) == 0;
    member.crc = le32(header, 14);
    member.compressed_size = le32(header, 18);
    member.size = le32(header, 22);
    member.header_offset = at;
    const std::size_t name_bytes = le16(header, 26);
    const std::size_t extra_bytes = le16(header, 28);
    std::vector<std::uint8_t> fields(name_bytes + extra_bytes);
    if (!archive.read(at + local_bytes, fields)) return;
    member.name = text_of(std::span(fields).first(name_bytes));
    member.is_folder = !member.name.empty() && member.name.back() == '/';
    // A local header has no offset field, so its zip64 field can only hold sizes.
    take_zip64(std::span(fields).subspan(name_bytes), member, le32(header, 22) == all_ones, le32(header, 18) == all_ones, false);
    // The member is listed, but the walk cannot go past it.
    if (!member.sizes_known) return;
    const std::uint64_t next = at + local_bytes + fields.size() + member.compressed_size;
    // A next position that does not move forward, from wrapping sizes, ends the walk.
    if (next <= at) return;
    at = next;
  }
}

}  // namespace

ZipListing list_zip(const ImageReader& archive, std::size_t most_members) {
  ZipListing listing;
  const std::optional<std::uint64_t> end_at = find_end(archive);
  std::array<std::uint8_t, end_bytes> end{};
  if (!end_at || !archive.read(*end_at, end)) {
    list_local_headers(archive, most_members, listing);
    return listing;
  }
  // Once the end record is found, the file counts as a zip even if its directory then cannot be
  // read.
  listing.is_zip = true;
  // Total entry count at 10, directory size at 12, directory offset at 16.
  std::uint64_t entries = le16(end, 10);
  std::uint64_t directory_bytes = le32(end, 12);
  std::uint64_t directory_at = le32(end, 16);
  std::array<std::uint8_t, end64_locator_bytes> locator{};
  std::array<std::uint8_t, end64_bytes> end64{};
  // The locator is the 20 bytes just before the end record; its offset at 8 leads to the zip64 end
  // record, whose fields at 32, 40 and 48 replace the narrower values.
  if (*end_at >= end64_locator_bytes && archive.read(*end_at - end64_locator_bytes, locator) &&
      le32(locator, 0) == end64_locator_signature && archive.read(le64(locator, 8), end64) && le32(end64, 0) == end64_signature) {
    entries = le64(end64, 32);
    directory_bytes = le64(end64, 40);
    directory_at = le64(end64, 48);
  }
  // A directory that does not lie within the file is ignored, and the local headers are walked
  // instead.
  if (directory_at > archive.size() || directory_bytes > archive.size() - directory_at) {
    list_local_headers(archive, most_members, listing);
    return listing;
  }
  std::vector<std::uint8_t> directory(static_cast<std::size_t>(directory_bytes));
  // A failed read leaves a listing marked as a zip but with no members.
  if (!archive.read(directory_at, directory)) return listing;
  std::size_t at = 0;
  // Every pass takes at least a central header's 46 bytes of the directory.
  while (listing.members.size() < std::min<std::uint64_t>(entries, most_members)) {
    // A header that does not fit or lacks its signature ends the listing early, leaving it
    // incomplete.
    if (directory.size() - at < central_bytes || le32(directory, at) != central_signature) return listing;
    const auto header = std::span(directory).subspan(at, central_bytes);
    const std::size_t name_bytes = le16(header, 28);
    const std::size_t extra_bytes = le16(header, 30);
    const std::size_t comment_bytes = le16(header, 32);
    // The name, extra field and comment must all fit in what remains of the directory.
    if (directory.size() - at - central_bytes < name_bytes + extra_bytes + comment_bytes) return listing;
    ZipMember& member = listing.members.emplace_back();
    member.method = le16(header, 10);
    member.encrypted = (le16(header, 8) & encrypted_flag) != 0;
    member.crc = le32(header, 16);
    member.compressed_size = le32(header, 20);
    member.size = le32(header, 24);
    member.header_offset = le32(header, 42);
    member.name = text_of(std::span(directory).subspan(at + central_bytes, name_bytes));
    member.is_folder = !member.name.empty() && member.name.back() == '/';
    // Here all three values may be in the zip64 field, in the order size, compressed size, offset.
    take_zip64(std::span(directory).subspan(at + central_bytes + name_bytes, extra_bytes), member,
               member.size == all_ones, member.compressed_size == all_ones, member.header_offset == all_ones);
    at += central_bytes + name_bytes + extra_bytes + comment_bytes;
  }
  // False when most_members cut the listing short as well as when headers ran out.
  listing.complete = listing.members.size() == entries;
  return listing;
}

ZipData read_zip_member(const ImageReader& archive, const ZipMember& member,
                        const std::function<bool(std::span<const std::uint8_t>)>& take) {
  // Only stored (0) and deflated data can be read, and never encrypted ones.
  if (member.encrypted || (member.method != 0 && member.method != Z_DEFLATED)) return ZipData::unsupported;
  std::array<std::uint8_t, local_bytes> header{};
  if (member.header_offset > archive.size() || !archive.read(member.header_offset, header) ||
      le32(header, 0) != local_signature) {
    return ZipData::damaged;
  }
  // The local header's own name and extra lengths are used, since they may differ from the
  // directory's.
  const std::uint64_t data_at = member.header_offset + local_bytes + le16(header, 26) + le16(header, 28);
  if (data_at > archive.size()) return ZipData::damaged;
  const std::uint64_t held = archive.size() - data_at;
  // A local header that records a CRC other than the directory's: one of them is wrong.
  bool damaged = (member.sizes_known && member.compressed_size > held) ||
                 ((le16(header, 6) & descriptor_flag) == 0 && le32(header, 14) != member.crc);
  // With unknown sizes, everything up to the end of the file is offered, and the deflate stream's
  // own end marks where the data stop.
  const std::uint64_t length = member.sizes_known ? std::min(member.compressed_size, held) : held;

  z_stream stream{};
  // Negative window bits select raw deflate with no zlib header, as zip stores it.
  if (member.method == Z_DEFLATED && inflateInit2(&stream, -MAX_WBITS) != Z_OK) return ZipData::damaged;
  std::vector<std::uint8_t> in(chunk_bytes);
  std::vector<std::uint8_t> out(4 * chunk_bytes);
  std::uint64_t read = 0;
  std::uint64_t given = 0;
  uLong crc = crc32(0, nullptr, 0);
  bool ended = member.method == 0;  // stored data end with their length
  bool stopped = false;
  // Every pass reads more of the data, or takes output from what was read, or ends.
  while (!stopped) {
    // Stored data are always read afresh; deflated input is read again only after inflate has
    // taken all of it. Reaching length without a stream end leaves ended false.
    if (member.method == 0 || stream.avail_in == 0) {
      if (read == length) break;
      const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), length - read));
      if (!archive.read(data_at + read, std::span(in).first(count))) {
        damaged = true;
        break;
      }
      read += count;
      if (member.method == 0) {
        crc = crc32(crc, in.data(), static_cast<uInt>(count));
        given += count;
        // take returning false stops reading at once.
        stopped = !take(std::span(in).first(count));
        continue;
      }
      stream.next_in = in.data();
      stream.avail_in = static_cast<uInt>(count);
    }
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&stream, Z_NO_FLUSH);
    const std::size_t produced = out.size() - stream.avail_out;
    crc = crc32(crc, out.data(), static_cast<uInt>(produced));
    given += produced;
    // Z_BUF_ERROR only means no progress with the present buffers, so more input is read.
    stopped = produced > 0 && !take(std::span(out).first(produced));
    if (result == Z_STREAM_END) {
      ended = true;
      break;
    }
    if (result != Z_OK && result != Z_BUF_ERROR) {
      damaged = true;
      break;
    }
  }
  if (member.method == Z_DEFLATED) inflateEnd(&stream);
  // Data that take stopped are reported whole, without checking size or CRC.
  if (stopped) return ZipData::whole;
  // Stored data that end short fail the size check, and inflated data fail if their stream never
  // ended.
  damaged = damaged || !ended || (member.sizes_known && (given != member.size || crc != member.crc));
  return damaged ? ZipData::damaged : ZipData::whole;
}

}  // namespace talvor
