// Name conversion between Linux and code page 437, wildcard editing of names.
#include <algorithm>
#include <ctime>
#include <cstdlib>
#include <gtest/gtest.h>
#include "support/param_names.h"
#include "platform/base/codepage.h"
#include "platform/files/dates.h"
#include "platform/files/paths.h"
#include "platform/files/names.h"
#include "platform/files/files_internal.h"

namespace {

struct NameCase {
  const char* what;
  std::string linuxName;
  std::string codePage;
};

class NameConversion : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameConversion, ConvertsAndComesBackExactly) {
  SetSessionCodePage(437);
  const NameCase& c = GetParam();
  EXPECT_EQ(NameToCodePage(c.linuxName), c.codePage) << c.what;
  EXPECT_EQ(NameFromCodePage(NameToCodePage(c.linuxName)), c.linuxName) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Names, NameConversion,
    ::testing::Values(
        NameCase{"ascii", "Readme.txt", "Readme.txt"},
        NameCase{"umlauts", "M\xC3\xBC" "ller \xC3\x84rger \xC3\x96l", "M\x81ller \x8Erger \x99l"},
        NameCase{"box and greek glyphs", "\xE2\x94\x82\xCE\xB1", "\xB3\xE0"},
        NameCase{"euro is missing", "Preis \xE2\x82\xAC", "Preis \xFE[20AC]"},
        NameCase{"cjk and emoji", "\xE6\x97\xA5\xF0\x9F\x98\x80", "\xFE[65E5]\xFE[1F600]"},
        NameCase{"latin-1 byte, not UTF-8", "caf\xE9", "caf\xFE" "E9"},
        NameCase{"truncated sequence", "a\xE2\x82", "a\xFE" "E2\xFE" "82"},
        NameCase{"overlong slash", "\xC0\xAF", "\xFE" "C0\xFE" "AF"},
        NameCase{"surrogate", "\xED\xA0\x80", "\xFE" "ED\xFE" "A0\xFE" "80"},
        NameCase{"newline and tab", "a\nb\tc", "a\xFE" "0Ab\xFE" "09c"},
        NameCase{"path characters", "a\\b:c*d?e", "a\xFE" "5Cb\xFE" "3Ac\xFE" "2Ad\xFE" "3F" "e"},
        NameCase{"the escape glyph itself", "\xE2\x96\xA0" "41", "\xFE[25A0]41"},
        NameCase{"house glyph", "\xE2\x8C\x82", "\x7F"},
        NameCase{"smiley glyph", "\xE2\x98\xBA", "\x01"}),
    testnames::ByField<&NameCase::what>());

TEST(NameConversion, DistinctLinuxNamesStayDistinct) {
  SetSessionCodePage(437);
  // Each pair would collide under a naive escape.
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"\xE9", "\xC3\xA9"},                // a Latin-1 byte and the UTF-8 character
      {"\xE2\x96\xA0" "E9", "\xE9"},       // a real square before hex digits
      {"\xE2\x96\xA0[20AC]", "\xE2\x82\xAC"},
      {"a\\b", "a\xE2\x96\xA0" "5Cb"},
  };
  for (const auto& [a, b] : pairs) {
    EXPECT_NE(NameToCodePage(a), NameToCodePage(b)) << a << " / " << b;
    EXPECT_EQ(NameFromCodePage(NameToCodePage(a)), a);
    EXPECT_EQ(NameFromCodePage(NameToCodePage(b)), b);
  }
}

TEST(NameConversion, EscapesSurviveCaseChangesAndTypedText) {
  SetSessionCodePage(437);
  // The case commands lower-case hex digits; the name must still come back.
  EXPECT_EQ(NameFromCodePage("caf\xFE" "e9"), "caf\xE9");
  EXPECT_EQ(NameFromCodePage("\xFE[20ac]"), "\xE2\x82\xAC");
  // A square without a well-formed escape stands for itself.
  EXPECT_EQ(NameFromCodePage("x\xFEZ"), "x\xE2\x96\xA0Z");
  EXPECT_EQ(NameFromCodePage("\xFE[12"), "\xE2\x96\xA0[12");
  // No escape may produce a slash or NUL inside a name.
  EXPECT_EQ(NameFromCodePage("a\xFE" "2Fb"), "a\xE2\x96\xA0" "2Fb");
  EXPECT_EQ(NameFromCodePage("a\xFE[2F]b"), "a\xE2\x96\xA0[2F]b");
  EXPECT_EQ(NameFromCodePage("\xFE" "00"), "\xE2\x96\xA0" "00");
}

TEST(NameConversion, NoEscapeMakesTheDirectoryOrItsParent) {
  SetSessionCodePage(437);
  // Every spelling of "." or ".." the escape rules accept keeps its squares as
  // written, so a converted component never names the directory it is taken in, or
  // its parent.
  const std::string square = "\xE2\x96\xA0";
  struct Case {
    std::string written, linuxName;
  };
  const Case cases[] = {
      {"\xFE" "2E", square + "2E"},
      {"\xFE" "2e", square + "2e"},
      {"\xFE[2E]", square + "[2E]"},
      {"\xFE[00002e]", square + "[00002e]"},
      {"\xFE" "2E\xFE" "2E", square + "2E" + square + "2E"},
      {"\xFE" "2e\xFE[2E]", square + "2e" + square + "[2E]"},
      {"\xFE" "2E.", square + "2E."},
      {".\xFE[2e]", "." + square + "[2e]"},
      {std::string("\xFE" "2E\0\xFE" "2E", 7), square + "2E" + square + "2E"},
      // Written as they are, and longer names of dots, they stay what they are.
      {".", "."},
      {"..", ".."},
      {"\xFE" "2E\xFE" "2E\xFE" "2E", "..."},
      {"\xFE" "2Ea", ".a"},
  };
  for (const Case& c : cases) EXPECT_EQ(NameFromCodePage(c.written), c.linuxName) << c.written;
}

TEST(NameConversion, SingleLinuxNames) {
  using namespace std::string_view_literals;
  for (std::string_view name : {"a"sv, "..."sv, ".a"sv, "a b"sv, "\xE2\x96\xA0" "2E"sv})
    EXPECT_TRUE(IsSingleLinuxName(name)) << name;
  for (std::string_view name : {""sv, "."sv, ".."sv, "a/b"sv, "/"sv, "a\0b"sv})
    EXPECT_FALSE(IsSingleLinuxName(name)) << name;
}

TEST(NameConversion, LongNamesOfEveryByte) {
  SetSessionCodePage(437);
  std::string all;
  for (int b = 1; b < 256; ++b)
    if (b != '/') all += char(b);
  EXPECT_EQ(NameFromCodePage(NameToCodePage(all)), all);
  std::string longName(255, '\xE9');
  EXPECT_EQ(NameFromCodePage(NameToCodePage(longName)), longName);
}

TEST(NameConversion, CodePage850) {
  SetSessionCodePage(850);
  // 850 has the currency sign where 437 has none; the square is 0xFE in both.
  EXPECT_EQ(NameToCodePage("\xC2\xA4"), "\xCF");
  EXPECT_EQ(NameFromCodePage(NameToCodePage("\xE2\x96\xA0")), "\xE2\x96\xA0");
  SetSessionCodePage(437);
  EXPECT_EQ(NameToCodePage("\xC2\xA4"), "\xFE[A4]");
}

// Every glyph of both code pages comes back as a byte that shows it, its own byte from
// 0x80 on (850 shows ¶ and § twice: as 0x14 and 0x15 and as 0xF4 and 0xF5, which they
// are given); characters neither has, and the controls, have none.
TEST(NameConversion, EveryGlyphHasItsByte) {
  for (u16 cp : {u16(437), u16(850)}) {
    for (int b = 1; b < 256; ++b) {
      const char32_t glyph = CodePageGlyph(u8(b), cp);
      const int byte = CodePageByte(glyph, cp);
      ASSERT_GE(byte, 1) << cp << " byte " << b;
      EXPECT_EQ(CodePageGlyph(u8(byte), cp), glyph) << cp << " byte " << b;
      if (b >= 0x80) {
        EXPECT_EQ(byte, b) << cp;
      }
    }
    for (char32_t ch : {char32_t(0x0414), char32_t(0x20AC), char32_t(0x65E5), char32_t(0x0A),
                        char32_t(0x7F), char32_t(0x10FFFF)})
      EXPECT_EQ(CodePageByte(ch, cp), -1) << cp << " U+" << std::hex << unsigned(ch);
  }
}

// The letters and their case forms as a search that ignores case looks for them.
TEST(CaseAndMasks, CaseFormsOfALetter) {
  struct {
    char32_t ch;
    std::u32string forms;
  } cases[] = {
      {U'д', U"Дд"},  {U'Д', U"Дд"},  {U'ς', U"Σσς"}, {U'σ', U"Σσς"},
      {U'ſ', U"Sſs"}, {U'ǅ', U"Ǆǅǆ"}, {U'ա', U"Աա"},  {U'日', U"日"},
      {U'a', U"Aa"},  {U'ё', U"Ёё"},
  };
  for (const auto& c : cases) {
    std::u32string forms = CaseForms(c.ch);
    std::u32string expected = c.forms;
    EXPECT_EQ(forms.front(), UpperChar32(c.ch));
    std::sort(forms.begin(), forms.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(forms, expected) << "U+" << std::hex << unsigned(c.ch);
  }
}

TEST(CaseAndMasks, FoldAndMatch) {
  SetSessionCodePage(437);
  EXPECT_TRUE(fsimpl::EqualNoCase("m\x81ller.txt", "M\x9ALLER.TXT"));  // ü / Ü
  EXPECT_TRUE(fsimpl::EqualNoCase("\x82t\x82", "\x90T\x90"));          // é / É
  EXPECT_FALSE(fsimpl::EqualNoCase("a", "b"));
  struct {
    const char* mask;
    const char* name;
    bool match;
  } cases[] = {
      {"*", "anything.at.all", true},   {"*.*", "README", true},
      {"*.*", "a.b", true},             {"*.TXT", "notes.txt", true},
      {"*.TXT", "notes.txt.bak", false}, {"*.TXT", "README", false},
      {"A?C", "abc", true},             {"A?C", "ac", false},
      {"????????.???", "short.c", true}, {"NAME.", "name", true},
      {"*BAK*", "x.bak.old", true},     {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbY", false},         {"*", ".hidden", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fsimpl::MaskMatches(c.mask, c.name), c.match) << c.mask << " ~ " << c.name;
  // Many stars against a long name that nearly matches must not take forever.
  std::string longName(255, 'a');
  EXPECT_FALSE(fsimpl::MaskMatches("*a*a*a*a*a*a*a*a*a*b", longName));
  EXPECT_TRUE(fsimpl::MaskMatches("*a*a*a*a*a*a*a*a*a*", longName));
}

// Letters beyond the code page compare ignoring case too: their escapes in either
// case, and a code-page letter against the escape of its other case.
TEST(CaseAndMasks, LettersOutsideTheCodePage) {
  struct Case {
    const char* mask;
    const char* name;  // Linux names, converted as a listing converts them
    bool match;
  } masks[] = {
      {"*.ДОК", "отчёт.док", true},
      {"*.док", "ОТЧЁТ.ДОК", true},
      {"ОТЧ?Т.*", "отчёт.док", true},        // "?" is one character, a whole escape
      {"????.*", "żółć.md", true},
      {"???.*", "żółć.md", false},
      {"ŻÓŁĆ.MD", "żółć.md", true},          // Latin Extended-A, ó a code-page letter
      {"*ΕΙΣ*", "σημειώσεις.txt", true},     // Greek: ε and ι are code-page bytes
      {"ΚΑΛΗΜΈΡΑ.TXT", "καλημέρα.txt", true},  // α a code-page byte, Α an escape
      {"ԲԱՐ*", "բարև.txt", true},            // Armenian
      {"*.док", "отчёт.дак", false},
      {"日本*", "日本語.txt", true},          // no case: itself
      {"*.Ж", "x.ж", true},
  };
  for (const Case& c : masks) {
    const std::string mask = fsimpl::NameToCodePageKeepWildcards(c.mask);
    const std::string name = NameToCodePage(c.name);
    EXPECT_EQ(fsimpl::MaskMatches(mask, name), c.match) << c.mask << " ~ " << c.name;
  }
  EXPECT_TRUE(fsimpl::EqualNoCase(NameToCodePage("Документы"), NameToCodePage("ДОКУМЕНТЫ")));
  EXPECT_TRUE(fsimpl::EqualNoCase(NameToCodePage("Документы"), "\xFE[414]\xFE[43e]\xFE[43A]"
                                                               "\xFE[443]\xFE[43C]\xFE[435]"
                                                               "\xFE[43D]\xFE[422]\xFE[44B]"));
  EXPECT_FALSE(fsimpl::EqualNoCase(NameToCodePage("Документы"), NameToCodePage("Документ")));
  struct Up {
    char32_t lower, upper;
  } ups[] = {{U'ж', U'Ж'}, {U'ё', U'Ё'}, {U'ż', U'Ż'}, {U'ł', U'Ł'}, {U'ς', U'Σ'},
             {U'ά', U'Ά'}, {U'ω', U'Ω'}, {U'ա', U'Ա'}, {U'ǆ', U'Ǆ'}, {U'ạ', U'Ạ'},
             {U'Ж', U'Ж'}, {U'日', U'日'}, {U'ｂ', U'Ｂ'}, {U'ѣ', U'Ѣ'}};
  for (const Up& u : ups) EXPECT_EQ(UpperChar32(u.lower), u.upper) << unsigned(u.lower);
}

TEST(EditName, WildcardEditingRules) {
  struct {
    const char* source;
    const char* edit;
    const char* result;
  } cases[] = {
      {"A.TXT", "*.BAK", "A.BAK"},
      {"A.TXT", "*.*", "A.TXT"},
      {"A.TXT", "*", "A.TXT"},
      {"README", "*.*", "README"},
      {"README", "*.BAK", "README.BAK"},
      {"REPORT.DOC", "???.*", "REP.DOC"},
      {"REPORT.DOC", "X?????.*", "XEPORT.DOC"},
      {"AB.C", "????????.???", "AB.C"},
      {"ARCHIVE.TAR.GZ", "*.BAK", "ARCHIVE.BAK"},
      {"ARCHIVE.TAR.GZ", "*.*", "ARCHIVE.TAR.GZ"},
      {"DATA.TXT", "*1.*", "DATA1.TXT"},
      {"DATA.TXT", "NEW.*", "NEW.TXT"},
      {"DATA.TXT", "COPY_OF_*.*", "COPY_OF_.TXT"},
      {"C:\\DIR\\A.TXT", "*.OLD", "A.OLD"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(DosEditName(1, c.source, c.edit, out), NO_ERROR) << c.source << " " << c.edit;
    EXPECT_EQ(out, c.result) << c.source << " with " << c.edit;
  }
  std::string out;
  EXPECT_EQ(DosEditName(2, "A.TXT", "*.BAK", out), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosEditName(1, "", "*.*", out), ERROR_INVALID_NAME);
}

TEST(FileTimes, PackClampAndUnpack) {
  FDATE d;
  FTIME t;
  std::tm tm{};
  tm.tm_year = 2005 - 1900, tm.tm_mon = 5, tm.tm_mday = 17, tm.tm_hour = 13, tm.tm_min = 45;
  tm.tm_sec = 31, tm.tm_isdst = -1;
  i64 when = i64(mktime(&tm));
  PackFileTime(when, d, t);
  EXPECT_EQ(d.year(), 2005);
  EXPECT_EQ(d.month(), 6);
  EXPECT_EQ(d.day(), 17);
  EXPECT_EQ(t.hours(), 13);
  EXPECT_EQ(t.minutes(), 45);
  EXPECT_EQ(t.twoSeconds(), 15);
  EXPECT_EQ(UnpackFileTime(d, t), when - 1);  // two-second units

  PackFileTime(0, d, t);  // 1970: before the first representable year
  EXPECT_EQ(d, FDATE::Make(1980, 1, 1));
  EXPECT_EQ(t, FTIME::Make(0, 0, 0));
  PackFileTime(i64(5000000000LL), d, t);  // 2128
  EXPECT_EQ(d, FDATE::Make(2107, 12, 31));
  EXPECT_EQ(t, FTIME::Make(23, 59, 58));
}

TEST(FileTimes, LocalTimeAcrossOffsetChanges) {
  // Every few seconds around changes of the zone offset (summer time in whole and
  // half hours, a zone a quarter hour off) give what the zone look-up itself gives.
  struct Case {
    const char* zone;
    i64 change;  // a moment of an offset change, UTC
  };
  const Case cases[] = {
      {"Europe/Berlin", 1616893200},      // 2021-03-28 01:00 UTC, one hour forward
      {"Europe/Berlin", 1635642000},      // 2021-10-31 01:00 UTC, one hour back
      {"Australia/Lord_Howe", 1617460200},  // 2021-04-03 14:30 UTC, half an hour back
      {"Asia/Kathmandu", 504901800},      // 1986-01-01 00:00 local, +5:30 to +5:45
  };
  const char* old = std::getenv("TZ");
  std::string saved = old ? old : "";
  for (const Case& c : cases) {
    setenv("TZ", c.zone, 1);
    tzset();
    for (i64 t = c.change - 4000; t < c.change + 4000; t += 37) {
      std::time_t tt = std::time_t(t);
      std::tm tm{};
      ASSERT_NE(localtime_r(&tt, &tm), nullptr);
      FDATE d;
      FTIME f;
      PackFileTime(t, d, f);
      EXPECT_EQ(d, FDATE::Make(u16(tm.tm_year + 1900), u16(tm.tm_mon + 1), u16(tm.tm_mday)))
          << c.zone << " " << t;
      EXPECT_EQ(f, FTIME::Make(u16(tm.tm_hour), u16(tm.tm_min), u16(tm.tm_sec)))
          << c.zone << " " << t;
    }
  }
  // The same moment in another zone after the zone changed.
  FDATE d;
  FTIME f;
  setenv("TZ", "UTC", 1);
  tzset();
  PackFileTime(1616893200, d, f);
  EXPECT_EQ(f, FTIME::Make(1, 0, 0));
  setenv("TZ", "Asia/Kathmandu", 1);
  tzset();
  PackFileTime(1616893200, d, f);
  EXPECT_EQ(f, FTIME::Make(6, 45, 0));
  if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
}

}  // namespace
