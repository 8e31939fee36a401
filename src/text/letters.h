#pragma once
// Letter case as the DOS program folds it.

#include <string>

namespace talvor {

// Folds a to z to capitals; every other character stays. Keys at the menu's questions.
constexpr int fold_upper(int key) { return key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key; }

// Upper-cases code-page bytes in place as a FAT disk stores names: a to z and the small letters
// of the active code page (text/codepage.h) that have a capital there. Typed file names,
// specifications and directory codes.
void upper_case_names(std::string& bytes);

}  // namespace talvor
