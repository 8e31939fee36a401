/*
 * Tests CodePage for pages 850 and 437. glyph gives the UTF-8 text shown for a byte, byte_for maps
 * a code point back to a byte or -1, and upper gives the upper-case byte. The tests also check
 * that unknown page numbers fall back to 850, and how a setting string, and the TALVOR_CODEPAGE
 * environment variable for the active page, select a page.
 */
#include "text/codepage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace talvor {
namespace {

struct GlyphCase {
  int page;
  unsigned char byte;
  const char* utf8;
};

TEST(CodePage, ShowsTheCharactersOfEachPage) {
  const GlyphCase cases[] = {
      {850, 0x80, "Ç"}, {850, 0x82, "é"}, {850, 0x9B, "ø"}, {850, 0xB0, "░"}, {850, 0xD5, "ı"},
      {850, 0xE1, "ß"}, {850, 0xBD, "¢"}, {437, 0x82, "é"}, {437, 0x9B, "¢"}, {437, 0x9E, "₧"},
      {437, 0xE1, "ß"}, {437, 0xFB, "√"}, {437, 0xC4, "─"}, {850, 'A', "A"},  {437, '~', "~"},
  };
  const CodePage pages[] = {CodePage(850), CodePage(437)};
  for (const GlyphCase& c : cases) {
    // Only two pages are built, so any case that is not 850 uses the 437 page.
    const CodePage& page = pages[c.page == 850 ? 0 : 1];
    EXPECT_EQ(page.glyph(c.byte), c.utf8) << "page " << c.page << " byte " << int{c.byte};
  }
}

TEST(CodePage, EveryUpperByteRoundTripsThroughItsGlyph) {
  for (const int number : {850, 437}) {
    const CodePage page(number);
    for (int b = 128; b < 256; ++b) {
      const std::string_view text = page.glyph(static_cast<unsigned char>(b));
      // Every byte from 128 up must show as a non-ASCII character, which takes at least two UTF-8
      // bytes.
      ASSERT_GE(text.size(), 2u) << "page " << number << " byte " << b;
      // Decode the glyph's single UTF-8 character independently of the code under test.
      const auto lead = static_cast<unsigned char>(text[0]);
      // The lead byte keeps 5 bits for a two-byte form and 4 bits otherwise. For example, "é" is
      // C3 A9: 0xC3 & 0x1F = 3, and (3 << 6) | 0x29 = 0xE9.
      char32_t cp = text.size() == 2 ? (lead & 0x1F) : (lead & 0x0F);
      for (std::size_t i = 1; i < text.size(); ++i) {
        cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
      }
      // Getting b back shows that no two upper bytes of one page share a glyph.
      EXPECT_EQ(page.byte_for(cp), b) << "page " << number << " byte " << b;
    }
  }
}

TEST(CodePage, AsciiIsItself) {
  const CodePage page(850);
  for (int b = 32; b <= 126; ++b) {
    EXPECT_EQ(page.glyph(static_cast<unsigned char>(b)), std::string(1, static_cast<char>(b)));
    // Printable ASCII maps both ways unchanged.
    EXPECT_EQ(page.byte_for(static_cast<char32_t>(b)), b);
  }
}

TEST(CodePage, ControlBytesShowTheDosScreenGlyphs) {
  for (const int number : {850, 437}) {
    const CodePage page(number);
    std::string shown;
    for (unsigned char b = 1; b < 32; ++b) shown += page.glyph(b);
    // Bytes 1 to 31 show as screen symbols rather than as control characters.
    EXPECT_EQ(shown, "☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼") << "page " << number;
    EXPECT_EQ(page.glyph(127), "⌂");
    // Byte 0 shows as a blank.
    EXPECT_EQ(page.glyph(0), " ");
  }
}

TEST(CodePage, CharactersOutsideThePageHaveNoByte) {
  const CodePage cp850(850);
  const CodePage cp437(437);
  // Control characters, the control-byte screen glyphs and characters neither page holds.
  for (const char32_t cp : {U'\0', U'\t', U'\n', U'\x1b', U'\x7f', U'\u0085', U'\u263A',
                            U'\u2302', U'\u20AC', U'\U0001F600', U'\U0010FFFF'}) {
    // Some of these are the symbols shown for control bytes, such as U+263A for byte 1. byte_for
    // still gives -1 for them, so glyph and byte_for are inverses only for bytes 32 to 255.
    EXPECT_EQ(cp850.byte_for(cp), -1) << "U+" << std::hex << static_cast<unsigned>(cp);
    EXPECT_EQ(cp437.byte_for(cp), -1) << "U+" << std::hex << static_cast<unsigned>(cp);
  }
  EXPECT_EQ(cp437.byte_for(U'ø'), -1);
  EXPECT_EQ(cp850.byte_for(U'ø'), 0x9B);
  EXPECT_EQ(cp850.byte_for(U'₧'), -1);
  EXPECT_EQ(cp437.byte_for(U'₧'), 0x9E);
  // Both pages hold some characters at different bytes.
  EXPECT_EQ(cp850.byte_for(U'¢'), 0xBD);
  EXPECT_EQ(cp437.byte_for(U'¢'), 0x9B);
}

TEST(CodePage, UnknownNumbersGive850) {
  EXPECT_EQ(CodePage(850).number(), 850);
  EXPECT_EQ(CodePage(437).number(), 437);
  const CodePage other(1252);
  // An unsupported number reports 850 and also uses the 850 table, as the glyph for 0x9B shows.
  EXPECT_EQ(other.number(), 850);
  EXPECT_EQ(other.glyph(0x9B), "ø");
}

TEST(CodePage, EnvironmentSettingChoosesThePage) {
  struct Case {
    const char* setting;
    int number;
  };
  // Only an exact "437" or "850" selects a page. Unset, empty, padded, longer or prefixed settings
  // all give 850.
  const Case cases[] = {{nullptr, 850}, {"437", 437}, {"850", 850}, {"", 850},
                        {"437 ", 850},  {"4370", 850}, {"1252", 850}, {"cp437", 850}};
  for (const Case& c : cases) {
    EXPECT_EQ(code_page_number_for(c.setting), c.number) << (c.setting ? c.setting : "(unset)");
  }
  const CodePage& active = active_code_page();
  // active_code_page gives the same object on every call.
  EXPECT_EQ(&active, &active_code_page());
  EXPECT_EQ(active.number(), code_page_number_for(std::getenv("TALVOR_CODEPAGE")));
}

// Names are upper-cased in the code page, as a FAT disk stores them: the small accented
// letters that have a capital there get it; everything else stays.
TEST(CodePage, UpperCasesLettersInThePage) {
  struct Case {
    int page;
    unsigned char byte;
    unsigned char upper;
  };
  const Case cases[] = {
      {850, 'a', 'A'},  {850, 'z', 'Z'},  {850, 'A', 'A'},   {850, '1', '1'},   {850, 0x82, 0x90},  // é É
      {850, 0x87, 0x80}, {850, 0x84, 0x8E}, {850, 0xA4, 0xA5}, {850, 0x90, 0x90}, {850, 0xE1, 0xE1},  // ç ä ñ; É, ß stay
      {437, 0x82, 0x90}, {437, 0x81, 0x9A}, {437, 0xA0, 0xA0},                                         // é ü; á: none in 437
      {850, 0xA0, 0xB5}, {850, 0xB0, 0xB0}, {850, 0x00, 0x00},                                         // á Á; ░, NUL stay
  };
  const CodePage pages[] = {CodePage(850), CodePage(437)};
  for (const Case& c : cases) {
    const CodePage& page = pages[c.page == 850 ? 0 : 1];
    // The same byte can upper-case differently per page. For example, 0xA0 becomes 0xB5 in 850 but
    // stays 0xA0 in 437.
    EXPECT_EQ(page.upper(c.byte), c.upper) << "page " << c.page << " byte " << int{c.byte};
  }
}

}  // namespace
}  // namespace talvor
