/*
 * Gives DosEnumeration the listings of a FAT volume read through FatVolume. resolve() turns a
 * folder path into a first cluster through folders_, a map from path key to first cluster.
 * list_folder() fills that map with every subfolder it lists, and resolve() fills it parent by
 * parent for folders not yet met. listed_ remembers the key each cluster was first listed under.
 */
#include "disk/fat_enumeration.h"

#include "disk/image_folders.h"

namespace talvor {
namespace {

// Dot entries never enter folders_, so a path part "." or ".." never resolves.
bool is_dot_entry(std::string_view name) { return name == "." || name == ".."; }

}  // namespace

FatEnumeration::FatEnumeration(std::string root, ImageReader image, const FatLayout& layout)
    : root_(std::move(root)),
      image_(std::make_unique<ImageReader>(std::move(image))),
      volume_(*image_, layout) {}

std::optional<std::uint32_t> FatEnumeration::resolve(const std::vector<std::string>& parts) {
  std::string key;
  // An empty parts list resolves to the root itself.
  std::uint32_t cluster = volume_.root();
  for (const std::string& part : parts) {
    std::string wanted = folder_key(key, part);
    auto known = folders_.find(wanted);
    if (known == folders_.end()) {
      // Not met in a listing yet (a starting folder inside the image): look in the parent.
      std::vector<FatEntry> entries;
      // Reading a parent records all of its subfolders, so a later sibling costs no second read.
      if (is_dot_entry(part) || !volume_.read_folder(cluster, entries)) return std::nullopt;
      for (const FatEntry& entry : entries) {
        if ((entry.found.attribute & attribute_directory) != 0 && !is_dot_entry(entry.found.name_text())) {
          folders_.try_emplace(folder_key(key, entry.found.name_text()), entry.first_cluster);
        }
      }
      known = folders_.find(wanted);
      if (known == folders_.end()) return std::nullopt;
    }
    key = std::move(wanted);
    cluster = known->second;
  }
  return cluster;
}

bool FatEnumeration::list_folder(std::string_view folder, std::vector<FoundEntry>& entries) {
  std::vector<std::string> parts;
  if (!folder_parts(root_, folder, parts)) return false;

  std::optional<std::uint32_t> cluster = resolve(parts);
  problems_.damaged = problems_.damaged || volume_.damaged();
  if (!cluster) return false;
  std::string key;
  for (const std::string& part : parts) key = folder_key(key, part);
  // A subfolder whose entry names the root or a folder listed under another path would make
  // the walk go round or list the same files twice.
  if ((!parts.empty() && *cluster == volume_.root()) || listed_.try_emplace(*cluster, key).first->second != key) {
    problems_.damaged = true;
    return false;
  }

  std::vector<FatEntry> found;
  bool readable = volume_.read_folder(*cluster, found);
  problems_.damaged = problems_.damaged || volume_.damaged();
  if (!readable) return false;
  entries.reserve(found.size());
  for (const FatEntry& entry : found) {
    entries.push_back(entry.found);
    if ((entry.found.attribute & attribute_directory) != 0 && !is_dot_entry(entry.found.name_text())) {
      folders_.try_emplace(folder_key(key, entry.found.name_text()), entry.first_cluster);
    }
  }
  return true;
}

}  // namespace talvor
