// The EA viewer's lines: five per attribute, the size of the whole entry, the type
// text from the value's first word, the data as characters or hex bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ea/ea.h"
#include "platform/files/eas.h"
#include "platform/files/names.h"

namespace {

std::string TypeWord(u16 code) { return {char(code & 0xFF), char(code >> 8)}; }

std::vector<std::string> Lines(const std::vector<EaItem>& items, bool hex) {
  return EaDisplayLines(BuildFeaList(items), hex);
}

TEST(EaViewerLines, FiveLinesPerAttributeWithSizeAndType) {
  struct Case {
    const char* name;
    u16 type;
    std::size_t valueLength;
    const char* sizeLine;
    const char* typeLine;
  };
  const Case cases[] = {
      // 5 + 5 + 20 = 30 bytes for a 20-byte value under a five-letter name.
      {".TYPE", 0xFFDF, 20, "SIZE:    30", "TYPE: Multi-value multi-type"},
      {".LONGNAME", 0xFFFD, 12, "SIZE:    26", "TYPE: Length preceded ASCII"},
      {"ICON", 0xFFF9, 2000, "SIZE: 2,009", "TYPE: Length preceded icon"},
      {"X", 0xFFFE, 4, "SIZE:    10", "TYPE: Length preceded binary"},
      {"M", 0xFFFA, 2, "SIZE:     8", "TYPE: Metafile"},
      {"B", 0xFFFB, 2, "SIZE:     8", "TYPE: Length preceded bitmap"},
      {"E", 0xFFEE, 2, "SIZE:     8", "TYPE: EA name of assoc. data"},
      {"S", 0xFFDE, 2, "SIZE:     8", "TYPE: Multi-value single-type"},
      {"A", 0xFFDD, 2, "SIZE:     8", "TYPE: ASN.1"},
      {"Z", 0x0000, 2, "SIZE:     8", "TYPE: Unknown EA type"},
      {"Q", 0x1234, 2, "SIZE:     8", "TYPE: Unknown EA type"},
  };
  for (const Case& c : cases) {
    std::string value = TypeWord(c.type);
    value.resize(c.valueLength, 'v');
    const auto lines = Lines({{0, c.name, value}}, false);
    ASSERT_EQ(lines.size(), 6u) << c.name;
    EXPECT_EQ(lines[1], std::string("NAME: ") + c.name);
    EXPECT_EQ(lines[2], c.sizeLine) << c.name;
    EXPECT_EQ(lines[3], c.typeLine) << c.name;
    EXPECT_EQ(lines[4].substr(0, 6), "DATA: ");
    EXPECT_EQ(lines[4].size(), 6 + c.valueLength);
    EXPECT_EQ(lines[5], "");
  }
}

TEST(EaViewerLines, CriticalFlagNulBytesAndHexMode) {
  const std::string value = TypeWord(0xFFFD) + std::string("a\0b", 3);
  const auto characters = Lines({{FEA_NEEDEA, "CRIT", value}}, false);
  ASSERT_EQ(characters.size(), 6u);
  EXPECT_EQ(characters[3].substr(40), "(Critical EA)");
  EXPECT_EQ(characters[4], "DATA: \xFD\xFF" "a b");
  const auto hex = Lines({{0, "CRIT", value}}, true);
  EXPECT_EQ(hex[4], "DATA: FD FF 61 00 62 ");
  EXPECT_EQ(hex[3], "TYPE: Length preceded ASCII");
}

// A value's UTF-8 letters become what a name holds: a code-page byte where the code
// page has the letter, an escape (shown as the letter) where not; other bytes stay.
TEST(EaViewerLines, Utf8LettersAsTheCodePageHoldsThem) {
  struct Case {
    const char* what;
    std::string value, data;
  } cases[] = {
      {"Cyrillic", "Дом", NameToCodePage("Дом")},
      {"a letter of the code page", "\xC3\xBC" "ber", "\x81" "ber"},
      {"CJK", "日本", NameToCodePage("日本")},
      {"a byte that is no UTF-8 stays", "\xC3" "x\xFF", "\xC3" "x\xFF"},
      {"a type word and NUL around a letter", TypeWord(0xFFFD) + std::string("\x02\0", 2) + "ж",
       "\xFD\xFF\x02 " + NameToCodePage("ж")},
  };
  for (const Case& c : cases) {
    const auto lines = Lines({{0, "T", c.value}}, false);
    ASSERT_EQ(lines.size(), 6u) << c.what;
    EXPECT_EQ(lines[4], "DATA: " + c.data) << c.what;
    // Hex mode shows the bytes as they are.
    EXPECT_EQ(Lines({{0, "T", c.value}}, true)[4].size(), 6 + 3 * c.value.size()) << c.what;
  }
}

TEST(EaViewerLines, LongValueWholeAsCharactersAndCutInHex) {
  std::string value = TypeWord(0xFFFE) + std::string(29998, 'x');
  const auto characters = Lines({{0, "BIG", value}}, false);
  EXPECT_EQ(characters[2], "SIZE: 30,008");  // wider than its five columns: not cut
  EXPECT_EQ(characters[4].size(), 6u + 30000u);
  const auto hex = Lines({{0, "BIG", value}}, true);
  ASSERT_EQ(hex[4].size(), 6u + 21000u * 3u - 1u + 4u);
  EXPECT_EQ(hex[4].substr(hex[4].size() - 6), "78 ...");
}

TEST(EaViewerLines, SeveralAttributesInListOrderAndDamagedLists) {
  const std::vector<u8> list =
      BuildFeaList({{0, "ONE", TypeWord(0xFFFD) + "1"}, {0, "TWO", TypeWord(0xFFFD) + "22"}});
  const auto lines = EaDisplayLines(list, false);
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[1], "NAME: ONE");
  EXPECT_EQ(lines[6], "NAME: TWO");
  // A list whose second entry runs past the total length shows the first one only; a
  // list too short for its length field shows nothing.
  std::vector<u8> damaged = list;
  damaged.resize(damaged.size() - 1);
  damaged[0] = u8(damaged.size());
  EXPECT_EQ(EaDisplayLines(damaged, false).size(), 6u);
  EXPECT_EQ(EaDisplayLines({1, 0}, false).size(), 1u);
}

}  // namespace
