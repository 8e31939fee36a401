#pragma once
// Joliet names for the entries of an ISO 9660 image's primary volume.
//
// The walk stays on the primary volume's records; a Joliet volume is a second tree of records
// over the same data, so each primary record is matched to its Joliet record:
// - A file by its data: the Joliet file of the matched folder whose first record has the same
//   extent (first sector and length). Where several share it (empty files share a sector), the
//   first not yet taken whose name is alike (below), else the first not yet taken.
// - A folder by the files it holds: the Joliet subfolder of the matched parent holding a file
//   (of data) whose extent a file of the primary subfolder has; the first 16 sectors of each
//   Joliet subfolder and the first 4 of each primary subfolder are compared, which bounds the
//   work for folders of thousands of subfolders. A folder without such files by its name: the
//   first Joliet subfolder not yet taken whose name is alike; and when one folder is left on
//   each side, those two.
// - Names are alike when, letters a to z made capitals, the ISO name is the Joliet name, or the
//   Joliet name with each character an ISO name cannot hold (other than letters A to Z, digits,
//   "_" and ".") made "_" ("Foto map" is alike to FOTO_MAP).
// The root folders match each other. An entry without a match, or whose Joliet name a long name
// cannot hold (disk_names.h), has no Joliet name. Each folder's match is kept for its listing.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "disk/image_reader.h"
#include "disk/iso_folder.h"
#include "disk/iso_volume.h"

namespace talvor {

class JolietNames {
 public:
  // image is not owned and must outlive this; volume has a Joliet root.
  JolietNames(const ImageReader& image, const IsoVolumeStart& volume);

  // Sets names to the Joliet names (UTF-8) of items, the entries of the primary folder at
  // folder (read_iso_folder), one for each, empty where there is none.
  void name(IsoExtent folder, const std::vector<IsoItem>& items, std::vector<std::string>& names);

 private:
  void match_folders(const std::vector<IsoItem>& items, std::vector<std::string>& names);
  void take(const IsoItem& primary, std::size_t joliet, std::string& name);

  IsoFolderReader reader_;
  // For each primary folder matched (by its first sector), its Joliet folder.
  std::unordered_map<std::uint32_t, IsoExtent> joliet_of_;
  std::vector<IsoItem> joliet_;    // the Joliet folder's entries
  std::vector<std::string> decoded_;  // their names, empty where unusable
  std::vector<bool> taken_;
  std::vector<IsoItem> inside_;    // a subfolder's first entries, for the matching
};

}  // namespace talvor
