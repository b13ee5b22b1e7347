// Names between Linux (UTF-8 bytes) and the session code page, and letter case in a
// name's own letters.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include "platform/base/types.h"

// ---- Names --------------------------------------------------------------------------
// Linux name (UTF-8 bytes) <-> code-page name. Characters the session code page has
// become its bytes. Everything else becomes an escape introduced by the byte 0xFE
// (a small square in code pages 437 and 850):
//   0xFE "[" hex "]"  a character the code page lacks (its Unicode value), and the
//                     characters \ : * ? that have a meaning in the program's paths
//   0xFE hex hex      a byte that is not part of valid UTF-8, or a control character
// A real square (U+25A0) is itself written as an escape, so no escape can stand for a
// name that converted directly: each Linux name comes back exactly. Hex digits are
// read in either case. An escape that would give "/" or NUL stays literal, and so do
// the escapes of a name they would make "." or ".." (only "." and ".." as written are
// the directory itself and its parent).
std::string NameToCodePage(std::string_view linuxName);
std::string NameFromCodePage(std::string_view codePageName);
// The character that a well-formed character escape (0xFE "[" hex "]", a Unicode
// scalar value other than NUL and "/") at text[at] stands for, and the escape's length
// in bytes; 0 when none starts there.
std::size_t CharEscapeAt(std::string_view text, std::size_t at, char32_t& ch);
// A character as a code-page name holds it: its byte where the session code page has
// one (and it is no square), otherwise its escape 0xFE "[" hex "]".
std::string CharToCodePage(char32_t ch);
// The character of the well-formed, shortest-form UTF-8 sequence at text[at] (at below
// the text's size) and its length in bytes; 0 when the bytes there are not one.
std::size_t Utf8CharAt(std::string_view text, std::size_t at, char32_t& ch);
// The simple upper case of a Unicode letter (Latin with its extensions, Greek,
// Cyrillic, Armenian, fullwidth Latin); every other character is its own.
char32_t UpperChar32(char32_t ch);
// Every character whose simple upper case is that of ch (ch itself among them), its
// upper case first: the forms in which a text that ignores case finds ch (Σ, σ, ς).
std::u32string CaseForms(char32_t ch);
// One character of a code-page text as names compare ignoring case: a byte as
// foldByte gives it, and a character escape of a non-ASCII character as its upper case
// (as the code page's byte when it has one, folded too), so that 0xFE[43E] and
// 0xFE[41E] are one letter. bytes is the character's length in the text.
struct FoldedChar {
  char32_t value = 0;
  std::size_t bytes = 1;
};
FoldedChar FoldedCharAt(std::string_view text, std::size_t at, u8 (*foldByte)(u8));

// The wildcard match of a name against a mask of "*" and "?": greedy, with backtracking
// to the last star (a star first takes the empty run and grows by one character
// whenever the rest of the mask fails). Characters compare as foldByte folds them; with
// Escapes an escaped character is one character, compared ignoring case as its letter
// is (FoldedCharAt). Once the name is used up, the mask may still hold characters of
// rest (every mask allows "*" there).
template <bool Escapes, u8 (*foldByte)(u8)>
bool WildcardsMatch(std::string_view mask, std::string_view name, std::string_view rest) {
  auto at = [](std::string_view t, std::size_t i) {
    if constexpr (Escapes) return FoldedCharAt(t, i, foldByte);
    else return FoldedChar{foldByte(u8(t[i])), 1};
  };
  std::size_t m = 0, n = 0;
  std::size_t starM = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == '*') {
      starM = m++;
      starN = n;
      continue;
    }
    const FoldedChar nc = at(name, n);
    if (m < mask.size() && mask[m] == '?') {
      ++m, n += nc.bytes;
    } else if (FoldedChar mc; m < mask.size() && (mc = at(mask, m)).value == nc.value) {
      m += mc.bytes, n += nc.bytes;
    } else if (starM != std::string_view::npos) {
      m = starM + 1;
      n = starN += at(name, starN).bytes;
    } else {
      return false;
    }
  }
  while (m < mask.size() && (mask[m] == '*' || rest.find(mask[m]) != std::string_view::npos)) ++m;
  return m == mask.size();
}
// True when a Linux name is one entry of a directory: not empty, not "." or "..", no
// "/" and no NUL.
bool IsSingleLinuxName(std::string_view linuxName);
