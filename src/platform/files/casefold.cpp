// Letter case beyond the code page: the simple upper-case mapping of Unicode for the
// Latin letters of Latin-1, Latin Extended-A and -B and Latin Extended Additional, for
// Greek, Cyrillic (with its supplement) and Armenian, and the fullwidth Latin letters,
// as a table of our own, so that names compare ignoring case in their own letters.
#include <array>

#include "platform/files/names.h"

namespace {

// Runs of pairs where upper and lower case alternate: the upper case at the even
// (evenUpper) or odd code point of each pair.
struct PairRun {
  char32_t first, last;
  bool evenUpper;
};
constexpr PairRun pairRuns[] = {
    {0x0100, 0x012F, true},  {0x0132, 0x0137, true},  {0x0139, 0x0148, false},
    {0x014A, 0x0177, true},  {0x0179, 0x017E, false}, {0x0182, 0x0185, true},
    {0x0187, 0x0188, false}, {0x018B, 0x018C, false}, {0x0191, 0x0192, false},
    {0x0198, 0x0199, true},  {0x01A0, 0x01A5, true},  {0x01A7, 0x01A8, false},
    {0x01AC, 0x01AD, true},  {0x01AF, 0x01B0, false}, {0x01B3, 0x01B6, false},
    {0x01B8, 0x01B9, true},  {0x01BC, 0x01BD, true},  {0x01CD, 0x01DC, false},
    {0x01DE, 0x01EF, true},  {0x01F4, 0x01F5, true},  {0x01F8, 0x021F, true},
    {0x0222, 0x0233, true},  {0x023B, 0x023C, false}, {0x0241, 0x0242, false},
    {0x0246, 0x024F, true},  {0x0370, 0x0373, true},  {0x0376, 0x0377, true},
    {0x03D8, 0x03EF, true},  {0x03F7, 0x03F8, false}, {0x03FA, 0x03FB, true},
    {0x0460, 0x0481, true},  {0x048A, 0x04BF, true},  {0x04C1, 0x04CE, false},
    {0x04D0, 0x052F, true},  {0x1E00, 0x1E95, true},  {0x1EA0, 0x1EFF, true}};

// Runs whose lower case lies a fixed distance above the upper case.
struct OffsetRun {
  char32_t first, last;  // the lower-case letters
  char32_t offset;       // lower - upper
};
constexpr OffsetRun offsetRuns[] = {
    {0x00E0, 0x00F6, 0x20},  {0x00F8, 0x00FE, 0x20},  {0x03B1, 0x03C1, 0x20},
    {0x03C3, 0x03CB, 0x20},  {0x03AD, 0x03AF, 0x25},  {0x03CD, 0x03CE, 0x3F},
    {0x0430, 0x044F, 0x20},  {0x0450, 0x045F, 0x50},  {0x0561, 0x0586, 0x30},
    {0x1F00, 0x1F07, 0x08},  {0x1F10, 0x1F15, 0x08},  {0x1F20, 0x1F27, 0x08},
    {0x1F30, 0x1F37, 0x08},  {0x1F40, 0x1F45, 0x08},  {0x1F60, 0x1F67, 0x08},
    {0xFF41, 0xFF5A, 0x20}};

struct Single {
  char32_t lower, upper;
};
constexpr Single singles[] = {
    {0x00B5, 0x039C}, {0x00FF, 0x0178}, {0x0131, 0x0049}, {0x017F, 0x0053},
    {0x0180, 0x0243}, {0x01C5, 0x01C4}, {0x01C6, 0x01C4}, {0x01C8, 0x01C7},
    {0x01C9, 0x01C7}, {0x01CB, 0x01CA}, {0x01CC, 0x01CA}, {0x01F2, 0x01F1},
    {0x01F3, 0x01F1}, {0x0253, 0x0181}, {0x0254, 0x0186}, {0x0256, 0x0189},
    {0x0257, 0x018A}, {0x0259, 0x018F}, {0x025B, 0x0190}, {0x0260, 0x0193},
    {0x0263, 0x0194}, {0x0268, 0x0197}, {0x0269, 0x0196}, {0x026F, 0x019C},
    {0x0272, 0x019D}, {0x0275, 0x019F}, {0x0280, 0x01A6}, {0x0283, 0x01A9},
    {0x0288, 0x01AE}, {0x028A, 0x01B1}, {0x028B, 0x01B2}, {0x0292, 0x01B7},
    {0x03AC, 0x0386}, {0x03C2, 0x03A3}, {0x03CC, 0x038C}, {0x03D0, 0x0392},
    {0x03D1, 0x0398}, {0x03D5, 0x03A6}, {0x03D6, 0x03A0}, {0x03F0, 0x039A},
    {0x03F1, 0x03A1}, {0x03F2, 0x03F9}, {0x03F5, 0x0395}, {0x04CF, 0x04C0},
    {0x1E9B, 0x1E60}};

// The tables walked for one character.
char32_t UpperByTables(char32_t ch) {
  if (ch < 0x80) return ch >= 'a' && ch <= 'z' ? ch - 0x20 : ch;
  for (const PairRun& r : pairRuns)
    if (ch >= r.first && ch <= r.last) {
      // The lower case is the second of its pair.
      const bool even = (ch & 1) == 0;
      return even == r.evenUpper ? ch : ch - 1;
    }
  for (const OffsetRun& r : offsetRuns)
    if (ch >= r.first && ch <= r.last) return ch - r.offset;
  for (const Single& s : singles)
    if (s.lower == ch) return s.upper;
  return ch;
}

// Below U+0600 (Latin, Greek, Cyrillic, Armenian: the letters of nearly every name
// that is compared or sorted ignoring case) the upper cases come from one table, made
// once from the runs above; from there to U+1E00 no character has another case.
constexpr char32_t DirectEnd = 0x600, NoCaseEnd = 0x1E00;

}  // namespace

char32_t UpperChar32(char32_t ch) {
  static const std::array<char16_t, DirectEnd> direct = [] {
    std::array<char16_t, DirectEnd> t{};
    for (char32_t c = 0; c < DirectEnd; ++c) t[c] = char16_t(UpperByTables(c));
    return t;
  }();
  if (ch < DirectEnd) return direct[ch];
  if (ch < NoCaseEnd) return ch;
  return UpperByTables(ch);
}

std::u32string CaseForms(char32_t ch) {
  const char32_t up = UpperChar32(ch);
  std::u32string forms(1, up);
  auto add = [&](char32_t c) {
    if (UpperChar32(c) == up && forms.find(c) == std::u32string::npos) forms += c;
  };
  add(ch);
  if (up >= 'A' && up <= 'Z') add(up + 0x20);
  // The tables map lower to upper: the lower forms of up are found by going back.
  for (const PairRun& r : pairRuns)
    if (up >= r.first && up < r.last) add(up + 1);
  for (const OffsetRun& r : offsetRuns)
    if (up + r.offset >= r.first && up + r.offset <= r.last) add(up + r.offset);
  for (const Single& s : singles)
    if (s.upper == up) add(s.lower);
  return forms;
}
