// The character set of a terminal that does not speak UTF-8: the locale's 8-bit set
// (ISO-8859-x, KOI8-x, CP1252, ...). Each code-page glyph is sent as the set's own
// byte where the set has the character, as a line-drawing character of the terminal's
// DEC graphics set where it is a box piece or shade the set lacks, and as a plain
// substitute otherwise. The terminal's bytes of that set are read back as Unicode.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include "platform/base/types.h"

struct TermCharset {
  struct Glyph {
    char byte = '?';
    bool graphics = false;  // a character of the DEC graphics set (shifted out, G1)
  };
  std::string name;         // the locale's name of the set, as nl_langinfo gives it
  Glyph cp437[256], cp850[256];
  char32_t input[128] = {};  // bytes 0x80-0xFF of the set as Unicode; 0 for none

  const Glyph& Of(u8 byte, u16 codePage) const {
    return (codePage == 850 ? cp850 : cp437)[byte];
  }
};

// The character set the locale gives the terminal (LC_ALL, LC_CTYPE, LANG), read
// without changing the program's own locale.
std::string LocaleCodeset();
// The tables for an 8-bit set; none (UTF-8 output) for UTF-8 itself, for the C and
// POSIX locales' ASCII (today's terminals speak UTF-8 there), for a multibyte set
// other than UTF-8 and for a set the system cannot convert.
std::unique_ptr<TermCharset> MakeTermCharset(std::string_view codeset);
// Appends the terminal's bytes of the set as UTF-8, so the key decoder always reads
// UTF-8; bytes below 0x80 are copied.
void AppendAsUtf8(const TermCharset& set, std::string_view bytes, std::string& out);
