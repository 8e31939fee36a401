/*
 * Chooses the source for an opened image: FAT first, then ISO 9660, otherwise a source that lists
 * nothing and only reports problems. Container damage is carried into the chosen source by
 * DamagedSource, which sets the flag once in its constructor.
 */
#include "disk/image_source.h"

#include <utility>

#include "disk/fat_source.h"
#include "disk/iso_source.h"

namespace talvor {
namespace {

class UnreadSource : public DiskSource {
 public:
  explicit UnreadSource(const ReadProblems& problems) { problems_ = problems; }

 protected:
  // Every listing fails, so a walk reaches no folder and only the copied problems reach the
  // caller.
  bool list_folder(const FolderHandle&, bool, std::vector<ListedEntry>&) override { return false; }
};

// A source that counts as damaged from the start.
template <class Source>
class DamagedSource final : public Source {
 public:
  template <class... Arguments>
  explicit DamagedSource(Arguments&&... arguments) : Source(std::forward<Arguments>(arguments)...) {
    this->problems_.damaged = true;
  }
};

template <class Source, class... Arguments>
std::unique_ptr<DiskSource> make_source(bool damaged, Arguments&&... arguments) {
  if (damaged) return std::make_unique<DamagedSource<Source>>(std::forward<Arguments>(arguments)...);
  return std::make_unique<Source>(std::forward<Arguments>(arguments)...);
}

}  // namespace

std::unique_ptr<DiskSource> unread_source(const ReadProblems& problems) { return std::make_unique<UnreadSource>(problems); }

std::unique_ptr<DiskSource> source_for_image(OpenedImage opened, int partition) {
  ReadProblems problems;
  if (opened.unreadable) {
    problems.unreadable_folders = 1;
    return unread_source(problems);
  }
  ImageReader& image = opened.image;
  const bool damaged = image.damaged();
  if (image.is_open()) {
    if (std::optional<FatLayout> layout = find_fat_volume(image, partition)) {
      // image is moved only once a FAT layout is found, so the ISO probe below still sees it open.
      return make_source<FatSource>(damaged, std::move(image), *layout);
    }
    if (std::optional<IsoVolumeStart> volume = find_iso9660_volume(image, partition)) {
      return make_source<IsoSource>(damaged, std::move(image), *volume);
    }
  }
  // Exactly one flag is set: a damaged container with no volume reports damaged, not not_a_disk.
  problems.damaged = damaged;
  problems.not_a_disk = !damaged;
  return unread_source(problems);
}

}  // namespace talvor
