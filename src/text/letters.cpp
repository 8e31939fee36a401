/*
 * Upper-cases a string in place, byte by byte, through the active code page's capital table.
 */
#include "text/letters.h"

#include "text/codepage.h"

namespace talvor {

void upper_case_names(std::string& bytes) {
  const CodePage& code_page = active_code_page();
  for (char& c : bytes) c = static_cast<char>(code_page.upper(static_cast<unsigned char>(c)));
}

}  // namespace talvor
