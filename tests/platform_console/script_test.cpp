// Key names and the lines of QOR_SCRIPT files.
#include "platform/terminal/console_script.h"
#include <gtest/gtest.h>
#include "support/param_names.h"
#include "platform_console/describe.h"

namespace {

// Flattens a parsed command into one string, so a single comparison in Parse covers its kind, its
// payload and the quick flag. Entries are joined by single spaces; a key list with no entries
// gives an empty string, which is what the bare "text" row expects.
std::string Describe(const ScriptCommand& c) {
  using K = ScriptCommand::Kind;
  std::string s;
  switch (c.kind) {
    case K::Nothing: return "nothing";
    case K::Keys:
      for (const PcKey& k : c.keys) s += (s.empty() ? "" : " ") + DescribeKey(k);
      return s + (c.quick ? " quick" : "");
    case K::Mouse:
      // One command holds a list of button states that share one position and shift state: "click
      // 12 40" has 04 then 00 and reads "M04@12,40 M00@12,40".
      for (u16 b : c.buttons) s += (s.empty() ? "" : " ") + DescribeMouse(b, c.row, c.column, c.shiftState);
      return s + (c.quick ? " quick" : "");
    case K::WaitIdle: return "wait-idle";
    case K::Sleep: return "sleep " + std::to_string(c.milliseconds);
    case K::Screen: return "screen";
    case K::Attrs: return "attrs";
    case K::Print: return "print " + c.text;
  }
  // Reached only by a kind without a case above. No row expects "?", so such a kind fails its
  // comparison.
  return "?";
}

struct Case {
  const char* line;
  const char* expected;
};

class ScriptLines : public ::testing::TestWithParam<Case> {};

// The assertion ends the test on a rejected line, so Describe never runs on a command that failed
// to parse.
TEST_P(ScriptLines, Parse) {
  ScriptCommand cmd;
  std::string error;
  ASSERT_TRUE(ParseScriptLine(GetParam().line, cmd, error)) << GetParam().line << ": " << error;
  EXPECT_EQ(Describe(cmd), GetParam().expected) << GetParam().line;
}

// Expected keys read character/scan code in hex, then the shift states. The scan code separates
// keys that share a character: Enter is 0D/1C, Ctrl-M 0D/32. With Ctrl and Shift together the Ctrl
// code wins, so F5 gives 62. A hyphen after a modifier's own hyphen is the key itself, as in
// "Alt--".
const Case keyLines[] = {
    {"F2", "00/3C"},
    {"F10", "00/44"},
    {"F11", "00/85"},
    {"Shift-F12", "00/88+s"},
    {"Alt-X", "00/2D+a"},
    {"alt-x", "00/2D+a"},
    {"Alt-F4", "00/6B+a"},
    {"Ctrl-F10", "00/67+c"},
    {"Shift-F7", "00/5A+s"},
    {"Enter", "0D/1C"},
    {"Ctrl-Enter", "0A/1C+c"},
    {"Alt-Enter", "00/1C+a"},
    {"Ctrl-M", "0D/32+c"},
    {"Esc", "1B/01"},
    {"Tab", "09/0F"},
    {"Shift-Tab", "00/0F+s"},
    {"Backspace", "08/0E"},
    {"Space", "20/39"},
    {"Up", "00/48"},
    {"Ctrl-Left", "00/73+c"},
    {"Ctrl-Right", "00/74+c"},
    {"Ctrl-Home", "00/77+c"},
    {"Ctrl-End", "00/75+c"},
    {"Ctrl-PgUp", "00/84+c"},
    {"Ctrl-PgDn", "00/76+c"},
    {"Ctrl-Up", "00/8D+c"},
    {"Ctrl-Down", "00/91+c"},
    {"Ctrl-Ins", "00/92+c"},
    {"Ctrl-Del", "00/93+c"},
    {"PageDown", "00/51"},
    {"Alt-+", "00/1B+a"},
    {"Alt--", "00/35+a"},
    {"Alt-1", "00/78+a"},
    {"Alt-0", "00/81+a"},
    {"Ctrl-C", "03/2E+c"},
    {"Ctrl-c", "03/2E+c"},
    {"Ctrl-Shift-F5", "00/62+s+c"},
    {"Shift-a", "41/1E+s"},
    {"y", "79/15"},
    {"-", "2D/0C"},
    {"\xc3\xa4", "84/00"},
    {"Down Down Enter", "00/50 00/50 0D/1C"},
    {"  F1  F2 ", "00/3B 00/3C"},
};

// Just one space after "text" or "paste" is the separator; further and trailing spaces are typed.
// The euro sign, U+20AC, becomes FE, "[", the digits 2 0 A C and "]", seven keys in all.
const Case otherLines[] = {
    {"text Hello you", "48/23 65/12 6C/26 6C/26 6F/18 20/39 79/15 6F/18 75/16"},
    {"text  x ", "20/39 78/2D 20/39"},
    {"text \xc3\xa4", "84/00"},
    // A character the code page lacks is typed as its escape, key by key.
    {"text \xe2\x82\xac", "FE/00 5B/1A 32/03 30/0B 41/1E 43/2E 5D/1B"},
    {"text \xe6\x97\xa5!", "FE/00 5B/1A 36/07 35/06 45/12 35/06 5D/1B 21/02"},
    {"text", ""},
    {"paste a b", "61/1E 20/39 62/30 quick"},  // all at once, as a terminal pastes
    {"paste  C:\\x ", "20/39 43/2E 3A/27 5C/2B 78/2D 20/39 quick"},
    {"click 12 40", "M04@12,40 M00@12,40"},
    {"press 0 0", "M04@0,0"},
    {"release 24 79", "M00@24,79"},
    {"rclick 1 2", "M10@1,2 M00@1,2"},
    {"rpress 1 2", "M10@1,2"},
    {"rrelease 1 2", "M00@1,2"},
    {"mclick 1 2", "M40@1,2 M00@1,2"},
    {"shift-click 5 3", "M04@5,3+s M00@5,3+s"},
    {"ctrl-click 5 3", "M04@5,3+c M00@5,3+c"},
    {"ctrl-shift-rclick 5 3", "M10@5,3+s+c M00@5,3+s+c"},
    {"dclick 3 4", "M04@3,4 M00@3,4 M04@3,4 M00@3,4 quick"},
    {"drag 5 6", "M02@5,6"},
    {"rdrag 5 6", "M08@5,6"},
    {"wait-idle", "wait-idle"},
    {"sleep 250", "sleep 250"},
    {"screen", "screen"},
    {"attrs\r", "attrs"},
    {"print -- step two --", "print -- step two --"},
    {"", "nothing"},
    {"   ", "nothing"},
    {"# a comment", "nothing"},
    {"   # indented comment", "nothing"},
};

INSTANTIATE_TEST_SUITE_P(Keys, ScriptLines, ::testing::ValuesIn(keyLines),
                         testnames::ByField<&Case::line>());
INSTANTIATE_TEST_SUITE_P(Other, ScriptLines, ::testing::ValuesIn(otherLines),
                         testnames::ByField<&Case::line>());

// A plain TEST may share the fixture's name because the parameterised suites carry the prefixes
// Keys/ and Other/. GetParam is not available here.
TEST(ScriptLines, Errors) {
  // Row 25 and column 80 are the first values out of range; "release 24 79" above is the last cell
  // accepted. One bad key name rejects the whole line, even after a good one.
  const char* bad[] = {
      "click 12",        // no column
      "click 25 0",      // outside the screen
      "click 0 80",
      "click a b",
      "click 1 2 3",
      "sleep",
      "sleep soon",
      "Hyper-Q",         // unknown modifier
      "Alt-[",           // no PC code for it
      "Alt-\xc3\xa4",
      "F13",
      "Enter Frobnicate",
      "screen now",
      "text \xcc\x81",  // a combining mark: no cell of its own, no key
      "text \xff",
  };
  // The error string is new for each line, so a message left by an earlier one cannot satisfy the
  // check.
  for (const char* line : bad) {
    ScriptCommand cmd;
    std::string error;
    EXPECT_FALSE(ParseScriptLine(line, cmd, error)) << line;
    EXPECT_FALSE(error.empty()) << line;
  }
}

}  // namespace
