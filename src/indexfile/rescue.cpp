#include "indexfile/rescue.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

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
// folder (EEXIST when all names are taken). The index file claims its name first; its companion
// follows (one that stayed from an older rescue is replaced), and without one it still loads.
int write_in_folder(const std::string& folder, const std::string& bytes, const std::string& companion,
                    std::string& written) {
  for (int number = 0; number <= last_rescue_number; ++number) {
    std::string path = folder + "/" + rescue_name(number);
    int error = save_file(path, bytes, SaveMode::never_replace);
    if (error == 0) {
      written = path;
      (void)save_file(companion_path(path), companion, SaveMode::replace);
      return 0;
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

std::string write_rescue_file(const IndexStore& store, const std::string& home) {
  // Rendered once for every name tried.
  const std::string bytes = render_index(store);
  const std::string companion = render_companion(store);
  std::string written;
  if (write_in_folder(current_folder(), bytes, companion, written) == 0) return written;
  if (!home.empty() && write_in_folder(home, bytes, companion, written) == 0) return written;
  return {};
}

bool claim_rescue_attempt() noexcept {
  static std::atomic<bool> claimed{false};
  return !claimed.exchange(true);
}

Rescue rescue_unsaved_index(const IndexStore& store) {
  if (store.saved() || !claim_rescue_attempt()) return {};
  const char* home = std::getenv("HOME");
  std::string written = write_rescue_file(store, home != nullptr ? home : "");
  if (written.empty()) return {RescueOutcome::failed, {}};
  return {RescueOutcome::written, written};
}

}  // namespace talvor
