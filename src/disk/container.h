#pragma once
// Disk images kept in containers, recognised by their content (never by their name) and read
// as the disk they hold:
//
//   ImageDisk        "IMD " at the start                          imd_image.h
//   TeleDisk         "TD" or "td" and a matching header CRC        teledisk_image.h
//   CopyQM           "CQ" 0x14 at the start                        copyqm_image.h
//   VHD              "conectix" in the last 512 bytes (or the first 512, a dynamic disk's copy)  vhd_image.h
//   raw CD sectors   a MODE1 sector's sync pattern and mode byte at the start    cd_image.h
//   CUE sheet        short text with FILE and TRACK lines; its MODE1 track's file   cd_image.h
//   gzip             0x1F 0x8B 0x08 at the start                   packed_image.h
//   zip              "PK" 3 4 (or "PK" 5 6, an empty one) at the start              packed_image.h
//
// A zip or gzip file holds exactly one file, which may be any of the others but a zip, gzip
// or CUE sheet. A file that is none of these is the image itself (a raw image, an ISO file).
//
// Every reader is native, written from the formats' published descriptions, LibDsk's among
// them for the floppy formats: LibDsk opens its images by path, so it could not read one from
// memory (the image inside a zip file), nor be fuzzed within our bounds, and every byte it
// read would bypass the bounds-checked ImageReader. Its dsktrans is the tests' second reader.

#include <string>

#include "disk/image_reader.h"
#include "disk/packed_image.h"

namespace talvor {

enum class ContainerKind { none, imd, teledisk, copyqm, vhd, mode1_bin, cue, gzip, zip };

struct OpenedImage {
  // The disk's bytes (damaged when its container was); not open when nothing can be read: then
  // damaged when the container was recognised but is too damaged to read, otherwise the file
  // holds no disk image (a zip of several files, a CUE sheet without a MODE1 track).
  ImageReader image;
  ContainerKind kind = ContainerKind::none;
  // A file the container needs could not be opened (a CUE sheet's BIN file), or its image
  // could not be unpacked (no room for the temporary file).
  bool unreadable = false;
};

// The disk image in file, which was opened from path (a CUE sheet names its files relative to
// its own folder); takes the file.
OpenedImage open_container(ImageReader file, const std::string& path, const UnpackLimits& limits = {});

// The host path of the file whose sectors the CUE sheet at path reads, as open_container finds
// it; empty when path holds no CUE sheet with a data track.
std::string cue_data_path(const std::string& path);

}  // namespace talvor
