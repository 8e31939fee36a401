#pragma once
// The rescue file (rescue.h) written from a crash signal's handler (process/crash.h), where
// memory may be damaged and nothing that allocates or takes a lock may run: the same file
// under the same names (RESCUE.INX, RESCUE1.INX ... RESCUE99.INX, never over a file; the
// current folder, else home), written with system calls only. It has no companion file (the
// entries' long names and paths are not kept); a stale one under its name is removed. What a handler cannot do, such
// as finding the folders' paths, is prepared beforehand. The lines are written straight from the
// store; a budget of bytes ends the writing should damaged links make the lists endless.

#include "indexfile/rescue.h"
#include "store/index_store.h"

namespace talvor {

// Notes the store a crash would rescue, the current folder and home ($HOME), in fixed buffers
// of their own. Null: none (the store is about to go).
void prepare_crash_rescue(const IndexStore* store);

// In the handler: when the noted store holds unsaved work and no rescue has been tried (by
// this or by rescue_unsaved_index), writes the rescue file. Async-signal-safe.
void rescue_on_crash() noexcept;

// What rescue_on_crash did; the path (absolute) stays valid to the end of the program and is
// empty unless written. Async-signal-safe.
RescueOutcome crash_rescue_outcome() noexcept;
const char* crash_rescue_path() noexcept;

}  // namespace talvor
