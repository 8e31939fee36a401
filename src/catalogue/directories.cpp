/*
 * Normalises and trims directory codes, and puts a scanned disk into the store. A directory
 * already holding the record's code is removed with its files first; then the record is offered,
 * the chain is inserted, and the offer is accepted, in that order.
 */
#include "catalogue/directories.h"

#include "text/letters.h"

namespace talvor {

std::string normalise_directory_code(std::string_view typed) {
  std::string code(typed.substr(0, code_width));
  code.resize(code_width, ' ');
  upper_case_names(code);
  return code;
}

// An all-blank or empty code has no non-blank character, so it trims to an empty string.
std::string trimmed_code(std::string_view code) {
  std::size_t end = code.find_last_not_of(' ');
  return std::string(code.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

void put_scanned_directory(IndexStore& store, DirectoryRecord* record, ScanChain& chain) {
  const std::string code(record->code.view());
  if (store.find_directory(code) != nullptr) (void)store.remove_directory(code);
  // The code is free now: the record is offered and accepted at once.
  [[maybe_unused]] DirectoryInsert inserted = store.offer_directory(record);
  chain.insert_into_store();
  store.accept_offered();
}

}  // namespace talvor
