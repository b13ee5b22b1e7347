/*
 * Fills tables that map code page 437 and 850 bytes to what a terminal with an 8-bit character set
 * can show, and converts text in such a set to UTF-8. MakeTermCharset takes a codeset name in the
 * form LocaleCodeset returns, opens iconv in both directions and sends each code page byte through
 * GlyphFor, so the iconv work is done once, up front. A null result stands for UTF-8. AppendAsUtf8
 * reads the input table filled in the same call.
 */
#include "platform/terminal/termcharset.h"
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <algorithm>
#include <cctype>
#include <cstring>
#include "platform/base/codepage.h"

namespace {

// The DEC graphics set's characters (final byte of ESC ) 0, shown between SO and SI).
struct DecPiece {
  char32_t ch;
  // Shows as ch only while the graphics set is shifted in, so a Glyph made from it must have
  // graphics set; otherwise 'q' would print as a letter, not a line.
  char dec;
};
constexpr DecPiece decPieces[] = {
    {0x25C6, '`'}, {0x2666, '`'}, {0x2592, 'a'}, {0x00B0, 'f'}, {0x00B1, 'g'},
    {0x2518, 'j'}, {0x2510, 'k'}, {0x250C, 'l'}, {0x2514, 'm'}, {0x253C, 'n'},
    {0x2500, 'q'}, {0x251C, 't'}, {0x2524, 'u'}, {0x2534, 'v'}, {0x252C, 'w'},
    {0x2502, 'x'}, {0x2264, 'y'}, {0x2265, 'z'}, {0x03C0, '{'}, {0x2260, '|'},
    {0x00A3, '}'}, {0x00B7, '~'}, {0x2219, '~'}};

// Box pieces the DEC set has only in single lines, and shades it has only one of.
char32_t SingleLineOf(char32_t ch) {
  switch (ch) {
    case 0x2550: return 0x2500;
    case 0x2551: return 0x2502;
    case 0x2552: case 0x2553: case 0x2554: return 0x250C;
    case 0x2555: case 0x2556: case 0x2557: return 0x2510;
    case 0x2558: case 0x2559: case 0x255A: return 0x2514;
    case 0x255B: case 0x255C: case 0x255D: return 0x2518;
    case 0x255E: case 0x255F: case 0x2560: return 0x251C;
    case 0x2561: case 0x2562: case 0x2563: return 0x2524;
    case 0x2564: case 0x2565: case 0x2566: return 0x252C;
    case 0x2567: case 0x2568: case 0x2569: return 0x2534;
    case 0x256A: case 0x256B: case 0x256C: return 0x253C;
    case 0x2591: case 0x2593: case 0x2588: return 0x2592;
    // Unchanged means no simpler form, which GlyphFor uses to skip a second lookup in the set.
    default: return ch;
  }
}

// Plain ASCII for the glyphs no 8-bit set and no line drawing has.
char PlainSubstitute(char32_t ch) {
  switch (ch) {
    case 0x2191: case 0x25B2: return '^';
    case 0x2193: case 0x25BC: return 'v';
    case 0x2192: case 0x25BA: return '>';
    case 0x2190: case 0x25C4: return '<';
    case 0x2195: case 0x21A8: case 0x2320: case 0x2321: return '|';
    case 0x2194: case 0x25AC: case 0x2310: case 0x00AC: return '-';
    case 0x2022: case 0x25D8: case 0x2665: case 0x2663: case 0x2660: case 0x263C:
    case 0x266A: case 0x266B: case 0x2642: case 0x2640: return '*';
    case 0x25CB: case 0x25D9: case 0x263A: case 0x263B: return 'o';
    case 0x25A0: case 0x2584: case 0x2580: case 0x258C: case 0x2590: return '#';
    case 0x203C: return '!';
    case 0x221F: return 'L';
    case 0x2302: return '^';
    case 0x2261: return '=';
    case 0x2248: return '~';
    case 0x221A: return 'v';
    case 0x221E: return '8';
    case 0x2229: return 'n';
    case 0x207F: return 'n';
    case 0x00A0: return ' ';
    case 0x03B1: return 'a';
    case 0x0393: return 'G';
    case 0x03A3: return 'S';
    case 0x03C3: return 's';
    case 0x03C4: return 't';
    case 0x03A6: case 0x03C6: return 'f';
    case 0x0398: case 0x03A9: return 'O';
    case 0x03B4: return 'd';
    case 0x03B5: return 'e';
    case 0x0192: return 'f';
    case 0x0131: return 'i';
    case 0x2017: return '_';
    case 0x20A7: return 'P';
    default: break;
  }
  // Latin-1 letters by their base letter, signs by their nearest ASCII.
  constexpr char latin1[] =
      " !cL*Y|S\"ca<--r-o+23'uP.,1o>%%%?"  // A0-BF
      "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYTs"    // C0-DF
      "aaaaaaaceeeeiiiidnooooo:ouuuuyty";   // E0-FF
  // The table is indexed by position, so one character lost or added would shift all that follow;
  // 0xE9 takes index 73, an 'e'.
  static_assert(sizeof latin1 == 96 + 1);
  if (ch >= 0xA0 && ch <= 0xFF) return latin1[ch - 0xA0];
  return 0;
}

// One conversion direction of iconv, closed when it goes.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  // A copy would close the same descriptor twice.
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != iconv_t(-1); }
  // The whole input converted, or an empty result.
  std::string Convert(const char* in, size_t n) {
    // One converter serves many characters; this puts it back in its initial state, so a failed
    // conversion leaves nothing behind for the next.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char buf[16];
    char* src = const_cast<char*>(in);
    char* dst = buf;
    size_t left = n, room = sizeof buf;
    if (iconv(cd_, &src, &left, &dst, &room) == size_t(-1) || left != 0) return {};
    // Writes out whatever a stateful set still holds, such as a closing shift sequence; SetByte
    // then sees more than one byte and refuses the character.
    if (iconv(cd_, nullptr, nullptr, &dst, &room) == size_t(-1)) return {};
    return std::string(buf, size_t(dst - buf));
  }

 private:
  iconv_t cd_;
};

// The byte order is fixed to match "UTF-32LE" on any host: 0x2500 becomes 00 25 00 00.
std::string Utf32(char32_t ch) {
  char b[4] = {char(ch & 0xFF), char((ch >> 8) & 0xFF), char((ch >> 16) & 0xFF), char(ch >> 24)};
  return std::string(b, 4);
}

// The set's byte for a character: one byte, no control character.
int SetByte(Converter& exact, char32_t ch) {
  std::string w = Utf32(ch);
  std::string out = exact.Convert(w.data(), w.size());
  if (out.size() != 1) return -1;
  u8 b = u8(out[0]);
  return b < 0x20 || b == 0x7F ? -1 : b;
}

// Tries the closest match first: the set's own byte, the single-line form in the set, the DEC
// piece, plain ASCII, then '?'. In a set without box drawing, 0x2554 folds to 0x250C and goes out
// as graphics 'l'.
TermCharset::Glyph GlyphFor(char32_t ch, Converter& exact) {
  if (ch < 0x80) return {char(ch), false};
  if (int b = SetByte(exact, ch); b >= 0) return {char(b), false};
  const char32_t single = SingleLineOf(ch);
  if (single != ch)
    if (int b = SetByte(exact, single); b >= 0) return {char(b), false};
  for (const DecPiece& p : decPieces)
    if (p.ch == single) return {p.dec, true};
  if (char plain = PlainSubstitute(ch)) return {plain, false};
  return {'?', false};
}

// Makes spellings compare equal: "utf-8" and "UTF_8" both give "UTF8". Dots stay, so
// "ANSI_X3.4-1968" gives "ANSIX3.41968".
std::string Upper(std::string_view s) {
  std::string u;
  for (char c : s)
    if (c != '-' && c != '_') u += char(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

}  // namespace

std::string LocaleCodeset() {
  // Reads the environment's locale without changing the process's own, so no earlier setlocale
  // call is needed.
  locale_t loc = newlocale(LC_CTYPE_MASK, "", locale_t(0));
  if (loc == locale_t(0)) return "ANSI_X3.4-1968";  // a locale not installed is C
  // Copied before freelocale, which may invalidate the returned pointer.
  std::string name = nl_langinfo_l(CODESET, loc);
  freelocale(loc);
  return name;
}

std::unique_ptr<TermCharset> MakeTermCharset(std::string_view codeset) {
  const std::string key = Upper(codeset);
  if (key.empty() || key == "UTF8" || key == "ANSIX3.41968" || key == "ASCII" ||
      key == "USASCII")
    return nullptr;
  // iconv_open needs a terminated string, which a string_view does not promise, and the name as
  // spelled, not the key.
  const std::string name(codeset);
  Converter exact(name.c_str(), "UTF-32LE");
  Converter back("UTF-32LE", name.c_str());
  if (!exact.ok() || !back.ok()) return nullptr;
  auto set = std::make_unique<TermCharset>();
  set->name = name;
  // A set whose high bytes are mostly not characters of their own is a multibyte set
  // (EUC, GB, Big5, Shift-JIS): this renderer cannot speak it, UTF-8 is the better guess.
  int single = 0;
  for (int b = 0x80; b < 0x100; ++b) {
    char byte = char(b);
    std::string w = back.Convert(&byte, 1);
    // Empty for an unassigned byte or a lone lead byte; other sizes are not one character.
    if (w.size() != 4) continue;
    char32_t ch = char32_t(u8(w[0])) | char32_t(u8(w[1])) << 8 | char32_t(u8(w[2])) << 16 |
                  char32_t(u8(w[3])) << 24;
    ++single;
    // Control characters below 0xA0 count as single but get no entry, so AppendAsUtf8 passes their
    // bytes on unchanged.
    if (ch >= 0xA0) set->input[b - 0x80] = ch;
  }
  // At least half of the 128 high bytes must stand alone.
  if (single < 64) return nullptr;
  for (int b = 0; b < 256; ++b) {
    set->cp437[b] = GlyphFor(CodePageGlyph(u8(b), 437), exact);
    set->cp850[b] = GlyphFor(CodePageGlyph(u8(b), 850), exact);
  }
  return set;
}

// A zero entry means no mapping, and the byte is copied as it is. With ISO-8859-15, 0xA4 reads
// entry 0x24, which holds 0x20AC, and goes out as E2 82 AC.
void AppendAsUtf8(const TermCharset& set, std::string_view bytes, std::string& out) {
  for (char c : bytes) {
    const u8 b = u8(c);
    if (b < 0x80 || set.input[b - 0x80] == 0) out += c;
    else AppendUtf8(out, set.input[b - 0x80]);
  }
}
