// Names between Linux and the session code page, case folding and mask matching.
//
// A Linux name is a string of bytes, normally UTF-8. The program shows and edits names
// as code-page bytes. Every character the code page has becomes its byte; the rest is
// written as an escape introduced by the byte 0xFE (a small square in code pages 437
// and 850):
//
//   0xFE H H            one byte, as two hex digits: a byte that is not part of valid
//                       UTF-8, a control character, or one of \ : * ? (which would
//                       change what a path or a mask means)
//   0xFE [ H... ]       a character the code page lacks, as its Unicode value in hex
//
// The square itself (U+25A0) is always written as 0xFE[25A0], so a 0xFE byte in a
// converted name is always the start of an escape and no escape can stand for a name
// that was converted directly: converting back gives exactly the Linux name again.
// Hex digits are read in either case (the program upper- and lower-cases names). When
// a name typed by the user holds 0xFE without a well-formed escape after it, or an
// escape for "/" or NUL, the square stands for itself; so do all squares of a name
// whose escapes would make it "." or "..".
#include <array>
#include <cstring>
#include <mutex>
#include "platform/base/codepage.h"
#include "platform/files/names.h"
#include "platform/files/files_internal.h"

namespace {

constexpr u8 Escape = 0xFE;
constexpr char32_t EscapeGlyph = 0x25A0;
const char Hex[] = "0123456789ABCDEF";

// Decodes one UTF-8 sequence at text[i]; returns its length, 0 when the bytes there
// are not a valid, shortest-form sequence of a Unicode scalar value.
std::size_t DecodeUtf8(std::string_view text, std::size_t i, char32_t& ch) {
  u8 b0 = u8(text[i]);
  if (b0 < 0x80) {
    ch = b0;
    return 1;
  }
  std::size_t length;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, ch = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, ch = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, ch = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    u8 b = u8(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    ch = (ch << 6) | (b & 0x3F);
  }
  if (ch < min || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return 0;
  return length;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void AppendByteEscape(std::string& out, u8 b) {
  out += char(Escape);
  out += Hex[b >> 4];
  out += Hex[b & 15];
}

void AppendCharEscape(std::string& out, char32_t ch) {
  out += char(Escape);
  out += '[';
  char digits[12];
  int count = 0;
  for (char32_t v = ch; v; v >>= 4) digits[count++] = Hex[v & 15];
  while (count) out += digits[--count];
  out += ']';
}

std::string ToCodePage(std::string_view name, bool keepWildcards) {
  u16 cp = SessionCodePage();
  std::string out;
  out.reserve(name.size());
  std::size_t i = 0;
  while (i < name.size()) {
    char32_t ch;
    std::size_t n = DecodeUtf8(name, i, ch);
    if (n == 0) {  // not UTF-8: keep the byte itself
      AppendByteEscape(out, u8(name[i]));
      ++i;
      continue;
    }
    i += n;
    bool special = ch == '\\' || ch == ':' || ((ch == '*' || ch == '?') && !keepWildcards);
    if (ch < 0x20 || ch == 0x7F || special) {
      AppendByteEscape(out, u8(ch));
      continue;
    }
    int byte = ch == EscapeGlyph ? -1 : CodePageByte(ch, cp);
    if (byte >= 0) {
      out += char(byte);
      continue;
    }
    AppendCharEscape(out, ch);
  }
  return out;
}

// The fold tables, one per code page, built on first use.
struct FoldTable {
  std::array<u8, 256> upper{};
};

FoldTable BuildFold(u16 cp) {
  FoldTable t;
  for (int b = 0; b < 256; ++b) {
    t.upper[b] = u8(b);
    char32_t g = CodePageGlyph(u8(b), cp);
    char32_t up = 0;
    if (b >= 'a' && b <= 'z') {
      up = char32_t(b - 32);
    } else if (b >= 0x80) {
      if (g >= 0xE0 && g <= 0xFE && g != 0xF7) up = g - 0x20;
      else if (g == 0xFF) up = 0x178;
    }
    if (up) {
      int ub = CodePageByte(up, cp);
      if (ub >= 0) t.upper[b] = u8(ub);
    }
  }
  return t;
}

const FoldTable& Fold() {
  static const FoldTable t437 = BuildFold(437);
  static const FoldTable t850 = BuildFold(850);
  return SessionCodePage() == 850 ? t850 : t437;
}

u8 FoldOne(u8 byte) { return Fold().upper[byte]; }

// "*" any run, "?" one character. Once the name is used up, "?", "." and "*" left in
// the mask match nothing more, so that "*.*", "????????.???" and "NAME." also find
// names without an extension.
bool Match(std::string_view mask, std::string_view name) {
  const bool escapes = mask.find(char(Escape)) != std::string_view::npos ||
                       name.find(char(Escape)) != std::string_view::npos;
  return escapes ? WildcardsMatch<true, FoldOne>(mask, name, "?.")
                 : WildcardsMatch<false, FoldOne>(mask, name, "?.");
}

}  // namespace

std::string NameToCodePage(std::string_view linuxName) { return ToCodePage(linuxName, false); }

namespace {

// The Linux name of a code-page name; with escapes false every square stands for
// itself.
std::string FromCodePage(std::string_view codePageName, bool escapes) {
  u16 cp = SessionCodePage();
  std::string out;
  out.reserve(codePageName.size());
  std::size_t i = 0;
  const std::size_t size = codePageName.size();
  while (i < size) {
    u8 b = u8(codePageName[i]);
    if (b == 0) {
      ++i;
      continue;
    }
    if (b == Escape && escapes) {
      if (i + 2 < size && HexValue(codePageName[i + 1]) >= 0 &&
          HexValue(codePageName[i + 2]) >= 0) {
        u8 value = u8(HexValue(codePageName[i + 1]) * 16 + HexValue(codePageName[i + 2]));
        if (value != 0 && value != '/') {
          out += char(value);
          i += 3;
          continue;
        }
      } else if (char32_t v = 0; std::size_t n = CharEscapeAt(codePageName, i, v)) {
        AppendUtf8(out, v);
        i += n;
        continue;
      }
    }
    AppendUtf8(out, CodePageGlyph(b, cp));
    ++i;
  }
  return out;
}

bool IsDotName(std::string_view name) { return name == "." || name == ".."; }

}  // namespace

std::size_t CharEscapeAt(std::string_view text, std::size_t at, char32_t& ch) {
  const std::size_t size = text.size();
  if (at + 1 >= size || u8(text[at]) != Escape || text[at + 1] != '[') return 0;
  std::size_t k = at + 2;
  char32_t v = 0;
  int digits = 0;
  while (k < size && HexValue(text[k]) >= 0 && digits < 7) {
    v = v * 16 + char32_t(HexValue(text[k]));
    ++k, ++digits;
  }
  if (digits == 0 || k >= size || text[k] != ']' || v == 0 || v == '/' || v > 0x10FFFF ||
      (v >= 0xD800 && v <= 0xDFFF))
    return 0;
  ch = v;
  return k + 1 - at;
}

FoldedChar FoldedCharAt(std::string_view text, std::size_t at, u8 (*foldByte)(u8)) {
  FoldedChar f;
  char32_t ch = 0;
  if (u8(text[at]) == Escape) {
    if (std::size_t n = CharEscapeAt(text, at, ch); n && ch >= 0x80) {
      f.bytes = n;
      const char32_t up = UpperChar32(ch);
      const int byte = up == EscapeGlyph ? -1 : CodePageByte(up, SessionCodePage());
      f.value = byte >= 0 ? foldByte(u8(byte)) : 0x100 + up;
      return f;
    }
  }
  // A letter of the code page whose other case the code page lacks (the Greek ε of code
  // page 437, whose capital is an escape) compares as that capital.
  const u8 b = u8(text[at]);
  if (b >= 0x80) {
    const char32_t glyph = CodePageGlyph(b, SessionCodePage());
    const char32_t up = UpperChar32(glyph);
    if (up != glyph && CodePageByte(up, SessionCodePage()) < 0) {
      f.value = 0x100 + up;
      return f;
    }
  }
  f.value = foldByte(b);
  return f;
}

std::size_t Utf8CharAt(std::string_view text, std::size_t at, char32_t& ch) {
  return DecodeUtf8(text, at, ch);
}

std::string CharToCodePage(char32_t ch) {
  int byte = ch == EscapeGlyph ? -1 : CodePageByte(ch, SessionCodePage());
  if (byte >= 0) return std::string(1, char(byte));
  std::string out;
  AppendCharEscape(out, ch);
  return out;
}

std::string NameFromCodePage(std::string_view codePageName) {
  std::string out = FromCodePage(codePageName, true);
  // Only a name written as "." or ".." is the directory itself or its parent: one
  // that escapes make so keeps its squares as written, so that a converted component
  // never climbs out of the directory it is taken in.
  if (IsDotName(out)) {
    std::string written = FromCodePage(codePageName, false);
    if (!IsDotName(written)) return written;
  }
  return out;
}

bool IsSingleLinuxName(std::string_view linuxName) {
  return !linuxName.empty() && !IsDotName(linuxName) &&
         linuxName.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

namespace fsimpl {

u8 FoldByte(u8 byte) { return Fold().upper[byte]; }

std::string FoldName(std::string_view name) {
  const auto& up = Fold().upper;
  if (name.find(char(Escape)) == std::string_view::npos) {
    std::string out(name);
    for (auto& c : out) c = char(up[u8(c)]);
    return out;
  }
  // The escape of a letter stands as the escape of its upper case, so that both cases
  // of a letter the code page lacks are one letter and sort together.
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const FoldedChar f = FoldedCharAt(name, i, FoldByte);
    if (f.value < 0x100) out += char(f.value);
    else AppendCharEscape(out, f.value - 0x100);
    i += f.bytes;
  }
  return out;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  const auto& up = Fold().upper;
  if (a.find(char(Escape)) != std::string_view::npos ||
      b.find(char(Escape)) != std::string_view::npos) {
    // Character by character: the escapes of a letter in either case are one letter.
    std::size_t i = 0, k = 0;
    while (i < a.size() && k < b.size()) {
      const FoldedChar x = FoldedCharAt(a, i, FoldOne), y = FoldedCharAt(b, k, FoldOne);
      if (x.value != y.value) return false;
      i += x.bytes, k += y.bytes;
    }
    return i == a.size() && k == b.size();
  }
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (up[u8(a[i])] != up[u8(b[i])]) return false;
  return true;
}

bool HasWildcards(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

bool MaskMatches(std::string_view mask, std::string_view name) {
  return Match(mask, name);
}

std::string NameToCodePageKeepWildcards(std::string_view linuxName) {
  return ToCodePage(linuxName, true);
}

}  // namespace fsimpl
