#pragma once
// Letter case as the DOS program folds it: typed codes, names and specifications.

namespace talvor {

// Folds a to z to capitals; every other character stays.
constexpr int fold_upper(int key) { return key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key; }

}  // namespace talvor
