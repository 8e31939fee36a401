#include "indexfile/rescue.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "files/safe_save.h"
#include "indexfile/companion_format.h"
#include "indexfile/index_save.h"

namespace talvor {
namespace {

constexpr int last_rescue_number = 99;

std::string rescue_name(int number) {
  return number == 0 ? "RESCUE.INX" : "RESCUE" + std::to_string(number) + ".INX";
}

// Tries every free name in one folder; 0 with `written` set, or the error that closed the
// folder (EEXIST when all names are taken). The index file claims its name first. With a
// companion the two go together or not at all: an index file whose companion cannot be
// written is removed again, and the next name is tried unless the disk is full or read-only.
// Without one, a companion that stayed from an older rescue under that name is removed: it
// describes another index.
int write_in_folder(const std::string& folder, const std::string& bytes, const std::string* companion,
                    std::string& written) {
  for (int number = 0; number <= last_rescue_number; ++number) {
    std::string path = folder + "/" + rescue_name(number);
    int error = save_file(path, bytes, SaveMode::never_replace);
    if (error == 0) {
      const std::string beside = companion_path(path);
      if (companion == nullptr) {
        (void)::unlink(beside.c_str());
        written = path;
        return 0;
      }
      error = save_file(beside, *companion, SaveMode::replace);
      if (error == 0) {
        written = path;
        return 0;
      }
      (void)::unlink(path.c_str());
      // A full or read-only disk closes the folder; anything else (a folder standing in the
      // companion's name, a file that may not be replaced) only this name.
      if (error == ENOSPC || error == EDQUOT || error == EROFS) return error;
      continue;
    }
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

std::string current_folder() {
  char path[PATH_MAX];
  return ::getcwd(path, sizeof path) != nullptr ? std::string(path) : std::string(".");
}

}  // namespace

std::string write_rescue_file(const IndexStore& store, const std::string& home, bool* places_written) {
  // Rendered once for every name tried.
  const std::string bytes = render_index(store);
  const std::string companion = render_companion(store);
  std::vector<std::string> folders{current_folder()};
  if (!home.empty()) folders.push_back(home);
  std::string written;
  // The index file with its companion where a folder takes both, else the index file alone.
  for (const std::string* with : {&companion, static_cast<const std::string*>(nullptr)}) {
    for (const std::string& folder : folders) {
      if (write_in_folder(folder, bytes, with, written) == 0) {
        if (places_written != nullptr) *places_written = with != nullptr;
        return written;
      }
    }
  }
  return {};
}

bool claim_rescue_attempt() noexcept {
  static std::atomic<bool> claimed{false};
  return !claimed.exchange(true);
}

Rescue rescue_unsaved_index(const IndexStore& store) {
  if (store.saved() || !claim_rescue_attempt()) return {};
  const char* home = std::getenv("HOME");
  bool places = false;
  std::string written = write_rescue_file(store, home != nullptr ? home : "", &places);
  if (written.empty()) return {RescueOutcome::failed, {}};
  return {RescueOutcome::written, written, places};
}

}  // namespace talvor
