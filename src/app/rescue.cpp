/*
 * Saves an index the user has not saved into a rescue file. The store is rendered into memory
 * once, then written under the first free name from RESCUE.INX through RESCUE99.INX, first in the
 * current folder and then in the home folder. rescue_unsaved_index does this at most once per run,
 * only while the store is unsaved, and reports the outcome on standard error.
 */
#include "app/rescue.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "indexfile/index_format.h"
#include "indexfile/replacement_file.h"

namespace talvor {
namespace {

constexpr int last_rescue_number = 99;

std::string rescue_name(int number) {
  // Number 0 gives the plain name; 7 gives RESCUE7.INX.
  return number == 0 ? "RESCUE.INX" : "RESCUE" + std::to_string(number) + ".INX";
}

// The index once, rendered; kept for every attempt.
class RenderedIndex : public IndexOutput {
 public:
  void write(std::string_view bytes) override { bytes_.append(bytes); }
  [[nodiscard]] int io_status() override { return 0; }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// Tries every free name in one folder; 0 with `written` set, or the error that closed the
// folder (EEXIST when all names are taken).
int write_in_folder(const std::string& folder, const std::string& bytes, std::string& written) {
  for (int number = 0; number <= last_rescue_number; ++number) {
    std::string path = folder + "/" + rescue_name(number);
    ReplacementFile out;
    out.never_replace();
    // A name that cannot be created is skipped, so the next number is tried.
    if (out.create(path) != 0) continue;
    out.write(bytes);
    int error = out.commit();
    if (error == 0) {
      written = path;
      return 0;
    }
    // EEXIST at commit moves on to the next number; any other commit error gives up this folder.
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

std::string current_folder() {
  char path[PATH_MAX];
  // When getcwd fails, the relative "." stands for the current folder.
  return ::getcwd(path, sizeof path) != nullptr ? std::string(path) : std::string(".");
}

}  // namespace

std::string write_rescue_file(const IndexStore& store, const std::string& home) {
  RenderedIndex rendered;
  // A nonzero result from write_index means rendering failed, and nothing is written.
  if (write_index(store, rendered)) return {};
  std::string written;
  if (write_in_folder(current_folder(), rendered.bytes(), written) == 0) return written;
  if (!home.empty() && write_in_folder(home, rendered.bytes(), written) == 0) return written;
  return {};
}

void rescue_unsaved_index(const IndexStore& store) {
  // The static flag makes any later call return at once, so at most one rescue copy is written.
  static bool done = false;
  if (done || store.saved) return;
  done = true;
  const char* home = std::getenv("HOME");
  std::string written = write_rescue_file(store, home != nullptr ? home : "");
  if (written.empty()) {
    std::fprintf(stderr, "talvor: de onbewaarde index kon nergens worden weggeschreven.\n");
  } else {
    std::fprintf(stderr, "talvor: de onbewaarde index staat in %s\n", written.c_str());
  }
  std::fflush(stderr);
}

}  // namespace talvor
