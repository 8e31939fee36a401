#pragma once
// Directory codes and putting a scanned disk into the catalogue, as both doors do it.

#include <string>
#include <string_view>

#include "catalogue/scan_chain.h"
#include "store/index_store.h"

namespace talvor {

// A typed directory code: its first 3 characters, padded with blanks to 3, its letters
// upper-cased in the code page (text/letters.h); every other character stays.
std::string normalise_directory_code(std::string_view typed);

// A directory code without its padding blanks, as messages show it.
std::string trimmed_code(std::string_view code);

// Puts a scanned disk into the store: the directory with the record's code, when present,
// goes with its files; then the record goes in, counted, and the chain's entries follow it.
// The store owns the record and the entries afterwards; the chain is left empty.
void put_scanned_directory(IndexStore& store, DirectoryRecord* record, ScanChain& chain);

}  // namespace talvor
