#pragma once
// The rescue file: when the program is ended from outside (a termination signal, the end of
// keyboard input, a screen that can no longer be written) while the index holds unsaved
// changes, the whole index is written as an ordinary index file before the program ends, so
// that "L" can bring it back.

#include <string>

#include "store/index_store.h"

namespace talvor {

// Writes the store through the safe save, never replacing a file, under the first free name of
// RESCUE.INX, RESCUE1.INX ... RESCUE99.INX in the current folder, or in `home` when the
// current folder cannot take it, with its companion (places, long names) beside it. Where no
// folder takes both, the index file alone (places_written false). Returns the path written
// (absolute when the folder's path is known), or an empty string when no name anywhere could
// be written.
[[nodiscard]] std::string write_rescue_file(const IndexStore& store, const std::string& home,
                                            bool* places_written = nullptr);

// What rescue_unsaved_index did.
enum class RescueOutcome { nothing_to_do, written, failed };
struct Rescue {
  RescueOutcome outcome = RescueOutcome::nothing_to_do;
  std::string path;     // when written
  bool places = true;   // its companion was written beside it
};

// Called on the way out: when the store is not saved, writes the rescue file (folders as above,
// home from $HOME). Does something only the first time a rescue is tried (here or on a crash,
// crash_rescue.h); nothing when saved. The door tells the user where it went.
[[nodiscard]] Rescue rescue_unsaved_index(const IndexStore& store);

// Takes the program's one attempt at a rescue: true the first time only. Async-signal-safe.
[[nodiscard]] bool claim_rescue_attempt() noexcept;

}  // namespace talvor
