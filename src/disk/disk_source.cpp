#include "disk/disk_source.h"

#include <sys/stat.h>

#include <string>

#include "disk/fat_enumeration.h"
#include "disk/host_enumeration.h"
#include "disk/image_reader.h"
#include "disk/iso_enumeration.h"

namespace talvor {
namespace {

// A source that lists nothing and reports why.
class UnreadSource : public DosEnumeration {
 public:
  explicit UnreadSource(bool not_a_disk) {
    if (not_a_disk) {
      problems_.not_a_disk = true;
    } else {
      problems_.unreadable_folders = 1;
    }
  }

 protected:
  bool list_folder(std::string_view, std::vector<FoundEntry>&) override { return false; }
};

enum class Kind { missing, folder, image, other };

Kind kind_of(const std::string& path) {
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return Kind::missing;
  if (S_ISDIR(info.st_mode)) return Kind::folder;
  if (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode)) return Kind::image;
  return Kind::other;
}

// The partition number of a name ending in "@1" to "@4", else 0.
int partition_suffix(std::string_view name) {
  if (name.size() < 3 || name[name.size() - 2] != '@') return 0;
  char digit = name.back();
  return digit >= '1' && digit <= '4' ? digit - '0' : 0;
}

}  // namespace

std::unique_ptr<DosEnumeration> open_disk_source(std::string_view path) {
  const std::string image_part(path.substr(0, path.find('\\')));
  std::string file = image_part;
  int partition = 0;
  Kind kind = kind_of(file);
  if (kind == Kind::missing && partition_suffix(image_part) != 0) {
    partition = partition_suffix(image_part);
    file = image_part.substr(0, image_part.size() - 2);
    kind = kind_of(file);
    if (kind != Kind::image) kind = Kind::missing;
  }
  if (kind == Kind::missing || kind == Kind::folder) return std::make_unique<HostEnumeration>();
  if (kind == Kind::other) return std::make_unique<UnreadSource>(/*not_a_disk=*/true);

  ImageReader image;
  if (!image.open(file)) return std::make_unique<UnreadSource>(/*not_a_disk=*/false);
  if (std::optional<FatLayout> layout = find_fat_volume(image, partition)) {
    return std::make_unique<FatEnumeration>(image_part, std::move(image), *layout);
  }
  if (std::optional<IsoExtent> root = partition == 0 ? find_iso9660_root(image) : std::nullopt) {
    auto iso = std::make_unique<IsoEnumeration>(image_part, file, image.size(), *root);
    if (iso->is_open()) return iso;
  }
  return std::make_unique<UnreadSource>(/*not_a_disk=*/true);
}

}  // namespace talvor
