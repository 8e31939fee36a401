#pragma once
// The DOS-style enumeration of an ISO 9660 image (or CD device) through libiso9660: the
// primary volume only, as DOS saw a CD.
//
// - Names: the version (";1") and the trailing "." of a name without extension removed; a name
//   beyond 8.3 gets an alias by the rules of short_names.h. Joliet and Rock Ridge names are
//   not used. Folders are named by the root path given at construction and the aliases below it.
// - Attribute byte: 16 for a folder, 1 (read-only) for a file. Date and time: the recording
//   date, packed, the year clamped to 1980-2107. Size: the data length.
// - A folder whose extent lies outside the image, one libiso9660 cannot read, or one that
//   leads back to a folder already listed sets read_problems().damaged.

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "console/codepage.h"
#include "disk/dos_enumeration.h"
#include "disk/image_reader.h"

struct _iso9660_s;  // libiso9660's iso9660_t

namespace talvor {

// Whether the image holds an ISO 9660 primary volume descriptor whose root folder lies inside it.
bool looks_like_iso9660(const ImageReader& image);

class IsoEnumeration : public DosEnumeration {
 public:
  // path names the image for libiso9660; root is the path scans name its root folder by.
  // code_page is not owned and must outlive the enumeration.
  IsoEnumeration(std::string root, const std::string& path, std::uint64_t image_size,
                 const CodePage& code_page = active_code_page());
  ~IsoEnumeration() override;

  // False when libiso9660 could not open the image.
  bool is_open() const { return iso_ != nullptr; }

 protected:
  bool list_folder(std::string_view folder, std::vector<FoundEntry>& entries) override;

 private:
  struct Listed {
    FoundEntry found;
    std::string iso_name;  // as stored, version included
  };
  // Reads the folder at iso_path ("/" or "/A/B"); false when it cannot be read.
  bool read_folder(const std::string& iso_path, std::vector<Listed>& items);

  std::string root_;
  std::uint64_t image_size_;
  const CodePage& code_page_;
  _iso9660_s* iso_ = nullptr;  // closed by the destructor
  std::unordered_map<std::string, std::string> folders_;  // upper-case alias path → ISO path
  std::unordered_map<std::uint32_t, std::string> listed_; // first sector → alias path
};

}  // namespace talvor
