#pragma once
// The DOS-style enumeration of an ISO 9660 image (or CD device): the primary volume only, as
// DOS saw a CD. libiso9660 opens the image and reads its sectors; the directory records are
// read here, field by field, so that the primary volume's own names are used (libiso9660's
// directory listing puts Rock Ridge names in their place).
//
// - Names: the version (";1") and the trailing "." of a name without extension removed; a name
//   beyond 8.3 gets an alias by the rules of short_names.h. Joliet and Rock Ridge names are
//   not used. Folders are named by the root path given at construction and the aliases below it.
// - Attribute byte: 16 for a folder, 1 (read-only) for a file. Date and time: the recording
//   date, packed, the year clamped to 1980-2107. Size: the data length.
// - A folder whose extent lies outside the image or cannot be read, or one that leads back to
//   a folder already listed, sets read_problems().damaged; the walk goes on with the rest.

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "text/codepage.h"
#include "disk/dos_enumeration.h"
#include "disk/image_reader.h"

struct _iso9660_s;  // libiso9660's iso9660_t

namespace talvor {

// Where a folder's records lie.
struct IsoExtent {
  std::uint32_t sector = 0;
  std::uint32_t bytes = 0;
};

// The root folder of the image's ISO 9660 primary volume, or nothing when the image holds no
// primary volume descriptor or its root folder does not lie inside the image.
std::optional<IsoExtent> find_iso9660_root(const ImageReader& image);

class IsoEnumeration : public DosEnumeration {
 public:
  // path names the image for libiso9660; root is the path scans name its root folder by;
  // root_extent comes from find_iso9660_root. code_page is not owned and must outlive this.
  IsoEnumeration(std::string root, const std::string& path, std::uint64_t image_size, IsoExtent root_extent,
                 const CodePage& code_page = active_code_page());
  ~IsoEnumeration() override;
  IsoEnumeration(const IsoEnumeration&) = delete;
  IsoEnumeration& operator=(const IsoEnumeration&) = delete;

  // False when libiso9660 could not open the image.
  bool is_open() const { return iso_ != nullptr; }

 protected:
  bool list_folder(std::string_view folder, std::vector<FoundEntry>& entries) override;

 private:
  struct Listed {
    FoundEntry found;
    IsoExtent extent;
  };
  // Reads the records of one folder; false when its extent cannot be read at all.
  bool read_folder(IsoExtent extent, std::vector<Listed>& items);
  // Notes the subfolders of items, listed under key, for the walk to come back to.
  void remember_folders(const std::string& key, const std::vector<Listed>& items);

  std::string root_;
  std::uint64_t image_size_;
  IsoExtent root_extent_;
  const CodePage& code_page_;
  _iso9660_s* iso_ = nullptr;  // closed by the destructor
  std::unordered_map<std::string, IsoExtent> folders_;      // upper-case alias path → extent
  std::unordered_map<std::uint32_t, std::string> listed_;   // first sector → alias path
};

}  // namespace talvor
