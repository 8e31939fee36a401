#pragma once
// The disk scanner: walks a drive or folder tree and makes a FileEntry for every file it finds,
// reporting each folder and entry to a sink as it goes (the menu draws them live, the shell
// prints them with -v, a test collects them). It never shows anything itself.

#include <cstdint>
#include <string>
#include <string_view>

#include "catalogue/scan_chain.h"
#include "disk/disk_source.h"
#include "store/index_store.h"

namespace talvor {

// What a scan reports while it walks.
class ScanSink {
 public:
  virtual ~ScanSink() = default;
  // A subfolder is entered; its files follow. name: as the catalogue stores names.
  virtual void folder(std::string_view /*name*/) {}
  // An entry was made and appended to the chain.
  virtual void file(const FileEntry& /*entry*/) {}
};

// The path a scan walks: the environment variable INDEX, or "A:" when it is unset or empty; a
// drive letter in lower case ("a:", "b:\GAMES") is upper-cased. It is not cut: on Linux a cut
// path names another folder, or none.
std::string disk_path();

// How a scan reads what it finds.
struct ScanOptions {
  // An archive (by its name, archive/archive_members.h) is catalogued as a file and its members
  // as the files of a folder named after it; archives that could not be read whole are
  // counted in the problems.
  bool archives = false;
};

// Walks the disk from the source's start folder (disk/disk_walk.h: depth first, in the
// source's order) and catalogues it for record: chain (empty) receives the new entries in the
// order found, each carrying record's code. Afterwards record.total_k and record.file_count
// hold the total in K and the count (64-bit: their true values); nothing else of the record
// changes. A disk without a start folder adds nothing: a missing disk is an empty scan.
// Returns what the walk could not read. A signal to end the program ends it from here
// (process/termination.h).
ReadProblems scan_disk(DiskSource& source, DirectoryRecord& record, ScanChain& chain, ScanSink& sink,
                       const ScanOptions& options = {});

// The same for the disk that path names, through the source open_disk() chooses for it.
ReadProblems scan_path(std::string_view path, DirectoryRecord& record, ScanChain& chain, ScanSink& sink,
                       const ScanOptions& options = {});

}  // namespace talvor
