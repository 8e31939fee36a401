#pragma once
// Joliet names for the entries of an ISO 9660 image's primary volume.
//
// The walk stays on the primary volume's records; a Joliet volume is a second tree of records
// over the same data, so each primary record is paired with its Joliet record, folder by
// folder, and only where the pair is sure:
// - A file of data by its extent (first sector and length): the one Joliet file of the paired
//   folder with that extent. Where several share an extent (links to one file), by their names
//   (below) among them.
// - An empty file by its name (below) among the empty Joliet files: empty files have no data
//   to pair by, and the two trees are sorted differently (by ISO name, by UCS-2 code).
// - A folder by its witness, the first extent (lowest sector) of all the files of data
//   anywhere below it: a file's extent is one file's in both trees, so the one Joliet
//   subfolder with the same witness. The witnesses are gathered bottom-up once per folder
//   extent, so each tree is read once for them whatever its depth. A folder moved to rr_moved
//   (Rock Ridge RE) adds nothing to witnesses: Joliet has its files at its old place. Folders left
//   pair by name (below), never two whose witnesses differ; and when one folder of each is
//   left and their witnesses do not differ, those two.
// - By name: both names in one form, the form a mastering tool gives an ISO name: letters as
//   capitals, each character other than a letter or digit as "_" (a space, "-", a second
//   ".", a ";" of a relaxed ISO name, which Joliet has as "_"), a character beyond ASCII as
//   one "_" or (as genisoimage makes it) one for each of its UTF-8 bytes; base name and
//   extension split at the last "." (not a leading one). The ISO name is alike to the Joliet
//   name wholly; cut where tools cut (base name and extension each a start of the Joliet
//   one's: to 8 and 3 characters in a folder whose ISO names all fit 8.3, or a name of 30
//   characters or more; an extension never dropped); or, among the records left after
//   those, with a tail (1 to 4 digits and capitals, a digit among them, ending the base
//   name: a name that clashed, HOLID000). A pair is sure when each record is alike to the
//   other alone of the records left; each pair made leaves fewer, which may make others
//   sure. A record alike to several stays unpaired: where 8.3 names clash, genisoimage may
//   give the whole name ABCDEFGH to abcdefghi.txt and a tail to abcdefgh.txt. More than
//   most_compared_by_name comparisons in a folder end its pairing by name.
// The root folders pair with each other. A record without a sure partner, or whose Joliet
// name a long name cannot hold (disk_names.h), has no Joliet name (the caller then takes the
// Rock Ridge name or the ISO name). Each folder's partner is kept for its listing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "disk/image_reader.h"
#include "disk/iso_folder.h"
#include "disk/iso_volume.h"

namespace talvor {

class JolietNames {
 public:
  // Bounds the comparing by name in one folder.
  static constexpr std::size_t most_compared_by_name = std::size_t{1} << 20;

  // image and rock_ridge (null without Rock Ridge) are not owned and must outlive this;
  // volume has a Joliet root.
  JolietNames(const ImageReader& image, const IsoVolumeStart& volume, const RockRidgeNames* rock_ridge);

  // Sets names to the Joliet names (UTF-8) of items, the entries of the primary folder at
  // folder (read_iso_folder), one for each, empty where there is none.
  void name(IsoExtent folder, const std::vector<IsoItem>& items, std::vector<std::string>& names);

  // A name as the records are compared by (above): letters and digits, letters as capitals,
  // each other character "_"; the base name and the extension apart, without the ".".
  struct IsoForm {
    std::string base;
    std::string extension;
    std::string whole() const;  // base "." extension
  };

 private:
  // A Joliet name's forms: one "_" for each character beyond ASCII, one for each UTF-8 byte.
  struct IsoForms {
    IsoForm by_character;
    IsoForm by_byte;
  };

  static IsoForm form_of(std::string_view name, bool bytes);
  void pair_files(const std::vector<IsoItem>& items, std::vector<std::string>& names);
  void pair_folders(const std::vector<IsoItem>& items, std::vector<std::string>& names);
  // Pairs, among primary (indexes into items) and joliet (into joliet_), those whose names
  // are surely alike; witnesses, when given, of items then joliet_, keep apart records whose
  // witnesses differ.
  void pair_by_names(const std::vector<IsoItem>& items, const std::vector<std::size_t>& primary,
                     const std::vector<std::size_t>& joliet, const std::vector<std::uint64_t>* witnesses,
                     std::vector<std::string>& names);
  void take(const IsoItem& primary, std::size_t primary_index, std::size_t joliet, std::string& name);
  // The witness of the folder at extent (above), of the primary tree or the Joliet one;
  // all ones when it has none. Folders moved to rr_moved (Rock Ridge) are left out below.
  std::uint64_t witness(IsoExtent folder, bool primary);

  IsoFolderReader reader_;
  const RockRidgeNames* rock_ridge_;
  // For each primary folder paired (by its first sector), its Joliet folder.
  std::unordered_map<std::uint32_t, IsoExtent> joliet_of_;
  // The witness of each folder extent met, of either tree; none also while it is gathered.
  std::unordered_map<std::uint64_t, std::uint64_t> witness_of_;
  std::vector<IsoItem> joliet_;       // the Joliet folder's entries
  std::vector<std::string> decoded_;  // their names, empty where unusable
  std::vector<IsoForms> forms_;       // their ISO forms
  std::vector<bool> taken_;           // of joliet_
  std::vector<bool> paired_;          // of the primary items
  bool eight_three_ = false;          // the primary folder's names all fit 8.3
  std::vector<IsoItem> inside_;       // a folder read for its witness
};

}  // namespace talvor
