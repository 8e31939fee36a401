#pragma once
// 8.3 aliases for the host's long file names, made the way the Linux vfat driver and mtools
// make them, so that a folder on Linux looks as it would on a DOS disk.
//
// The basis of a name: leading and trailing dots and blanks are dropped; the extension is what
// follows the last dot; blanks and inner dots are skipped; letters are upper-cased and the
// characters converted to the code page; a character the code page lacks, or one an 8.3 name
// may not hold, becomes "_"; the base is cut to 8 characters and the extension to 3. A name
// whose basis loses nothing (upper-casing and trailing dots and blanks aside: "foo.bar." gives
// FOO.BAR, "noext." NOEXT) is exact and keeps it; any other gets the
// lowest free "~N" tail, the base shortened so the whole stays within 8 characters
// ("my file.c" gives MYFILE~1.C, "x.jpeg" gives X~1.JPE, ".profile" gives PROFIL~1).

#include <string>
#include <string_view>
#include <vector>

#include "text/codepage.h"

namespace talvor {

struct ShortNameBasis {
  std::string base;       // at most 8 code-page bytes; "_" for a name of dots and blanks only
  std::string extension;  // at most 3 code-page bytes
  bool lossy = false;     // something was dropped, cut or replaced
};

// The basis of one host name (UTF-8; a byte that is not valid UTF-8 becomes "_").
ShortNameBasis short_name_basis(std::string_view host_name, const CodePage& code_page);

// The aliases of all names of one folder, in the order given, as NAME.EXT (no dot without an
// extension). The order decides collisions: exact names are given first, the first of equal
// ones winning, then the tails in order. Callers pass the names sorted by their bytes, so the
// same folder always gets the same aliases. Linear in the number of names, also when thousands
// share one base.
std::vector<std::string> make_short_names(const std::vector<std::string_view>& host_names, const CodePage& code_page);

}  // namespace talvor
