// The attribute text and the case rule.
#include "fileops/entryops.h"
#include "fixture.h"

namespace {

TEST(ApplyAttributeText, SetsResetsAndResetWins) {
  struct Case {
    u16 before;
    const char* text;
    u16 after;
  };
  const Case cases[] = {
      {0x00, "H", 0x02},
      {0x01, "-R H", 0x02},       // clears read-only, sets hidden
      {0x27, "-H-R-S-A", 0x00},
      {0x00, "RASH", 0x27},
      {0x00, "R -R", 0x00},       // "-R" wins over "R"
      {0x10, "A", 0x30},          // the directory bit stays
      {0x05, "        ", 0x05},   // nothing named: nothing changes
      {0x00, "-", 0x00},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ApplyAttributeText(c.before, c.text), c.after) << c.text;
}

TEST(CaseOfName, LastPartOnlyWithTheUmlauts) {
  struct Case {
    const char* name;
    NameCase mode;
    const char* expected;
  };
  const Case cases[] = {
      {"readme.txt", NameCase::Upper, "README.TXT"},
      {"README.TXT", NameCase::Lower, "readme.txt"},
      {"C:\\dir\\file", NameCase::Upper, "C:\\dir\\FILE"},
      {"c:file", NameCase::Upper, "c:FILE"},
      {"\x81\x84\x94.x", NameCase::Upper, "\x9A\x8E\x99.X"},
      {"\x9A\x8E\x99", NameCase::Lower, "\x81\x84\x94"},
      {"\x82\xE1-1_2", NameCase::Upper, "\x82\xE1-1_2"},  // no other character changes
  };
  for (const Case& c : cases) EXPECT_EQ(CaseOfName(c.name, c.mode), c.expected) << c.name;
}

}  // namespace
