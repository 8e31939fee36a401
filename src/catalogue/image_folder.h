#pragma once
// The disk images under a host folder: its files found recursively, in the byte order of their
// paths below the folder, and each one told apart as an image or not by what open_disk() makes
// of it (disk/disk_source.h), never by its name. Containers that open_disk() learns to open
// count as images with no change here.

#include <cstdint>
#include <string>
#include <vector>

namespace talvor {

// The files below a folder. Subfolders are walked (a symbolic link to a folder is not
// followed, so no folder is walked twice); a regular file, or a symbolic link to one, is a
// candidate. Paths are relative to the folder, parts separated by "/", sorted by their bytes.
struct FolderFiles {
  int error = 0;  // errno value when the folder itself could not be opened; nothing listed then
  std::vector<std::string> files;
  std::vector<std::string> unreadable_folders;  // subfolders that could not be listed (relative)
};
[[nodiscard]] FolderFiles list_folder_files(const std::string& folder);

// What a candidate file is.
enum class FileKind : std::uint8_t {
  image,         // open_disk() finds a volume in it: it is catalogued
  not_an_image,  // it holds nothing open_disk() reads
  unreadable,    // it could not be opened or read (or was gone)
  unnamable,     // its path holds a "\", which open_disk() takes as a folder inside an image
  claimed,       // an image read through another one of the folder (a CUE sheet's data file)
};

// What open_disk() makes of the file at path (a host path).
[[nodiscard]] FileKind classify_file(const std::string& path);

// Classifies every file (folder + "/" + each relative path) on up to jobs threads; the result
// is in the order of files, whatever the timing.
[[nodiscard]] std::vector<FileKind> classify_files(const std::string& folder, const std::vector<std::string>& files,
                                                   unsigned jobs);

// Leaves out the images that another image of the list reads already, so each disk counts
// once: the data file a CUE sheet names (beside the sheet, or below its folder) is read through
// its sheet and becomes claimed. files must be sorted by bytes, as list_folder_files gives them.
void leave_out_claimed_images(const std::string& folder, const std::vector<std::string>& files,
                              std::vector<FileKind>& kinds);

}  // namespace talvor
