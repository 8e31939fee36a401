// A name shown on a line of the terminal: UTF-8 as it is, nothing a terminal would take for a
// command.
#include "listing/entry_location.h"

#include <gtest/gtest.h>

#include <string>

namespace talvor {
namespace {

TEST(ShownUtf8, ControlCharactersBecomeBlanksAndBadBytesTheReplacementCharacter) {
  const struct {
    std::string held, shown;
  } cases[] = {
      {"Vakantie Itali\xC3\xAB 2019.jpg", "Vakantie Itali\xC3\xAB 2019.jpg"},
      {"a\tb\nc\rd", "a b c d"},
      {"rood\x1b[31m", "rood [31m"},
      {"csi\xC2\x9B" "31m", "csi 31m"},          // U+009B, a C1 control
      {"nbsp\xC2\xA0", "nbsp\xC2\xA0"},          // U+00A0 is printable
      {"latin\xE9", "latin\xEF\xBF\xBD"},         // a byte that is not UTF-8
      {"del\x7F", "del "},
  };
  for (const auto& c : cases) {
    std::string out;
    append_shown_utf8(out, c.held);
    EXPECT_EQ(out, c.shown) << c.held;
  }
}

}  // namespace
}  // namespace talvor
