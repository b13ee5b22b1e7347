// Texts in cells: names in their own letters (one cell, or two for a wide character),
// the width and cut functions that count cells, and the cells' characters kept through
// writes, scrolls, saves and restores and shown by the headless screen.
#include <gtest/gtest.h>

#include <string>

#include "platform/terminal/console.h"
#include "platform/terminal/console_internal.h"
#include "platform/files/names.h"
#include "platform/terminal/vio.h"
#include "support/headless.h"
#include "tui/screen.h"

namespace {

using namespace headless;

// A name as the program holds it: Linux UTF-8 in the code page with its escapes.
std::string Cp(std::string_view utf8) { return NameToCodePage(utf8); }

char32_t UniAt(u16 row, u16 column) {
  ScreenState s;
  ScreenSnapshot(s);
  return s.uni[row * ScreenColumns + column];
}

// The screen row as the headless screen prints it.
std::string ShownRow(u16 row) {
  const std::string text = HeadlessScreenText();
  std::size_t begin = 0;
  for (u16 r = 0; r < row; ++r) begin = text.find('\n', begin) + 1;
  return text.substr(begin, text.find('\n', begin) - begin);
}

// What the headless screen prints from a column on that only blanks precede (so the
// column is the byte offset), as long as the expected text.
std::string ShownAt(u16 row, u16 column, std::string_view expected) {
  return ShownRow(row).substr(column, expected.size());
}

class Cells : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartScreen(); }
  void SetUp() override {
    ClearRect(1, 0, 24, 79, 0x07);
    previous = SetAttr(0x1E);
  }
  void TearDown() override { SetAttr(previous); }
  u8 previous = 0;
};

TEST_F(Cells, WidthOfTexts) {
  ASSERT_TRUE(VioShowsUnicode());
  struct Case {
    std::string text;
    std::size_t cells;
  } cases[] = {
      {"", 0},
      {"README.TXT", 10},
      {Cp("Привет.doc"), 10},
      {Cp("żółć.md"), 7},              // ó is a code-page letter, ż ł ć escapes
      {Cp("日本語.txt"), 10},           // three wide characters
      {Cp("a日b"), 4},
      {Cp("Ελληνικά"), 8},
      {"\xFE" "E9x", 4},                // a byte escape stays as written
      {"\xFE[41]", 5},                  // an escape of ASCII stays as written
      {"\xFE[2e]", 5},
      {"\xFE[301]", 6},                 // a combining mark cannot stand alone
      {"\xFE[41F", 5},                  // not closed
      {"\xFE[]", 3},
      {"\xFE[25A0]", 1},                // the square itself
      {"\xFE[1F600]!", 3},              // a wide emoji
  };
  for (const Case& c : cases) EXPECT_EQ(TextCells(c.text), c.cells) << c.text;
}

TEST_F(Cells, CutsNeverSplitACharacter) {
  const std::string ru = Cp("Привет");     // 6 cells
  const std::string cjk = Cp("日本語ab");  // 8 cells
  struct Case {
    std::string text;
    std::size_t cells, bytes, used;
  } fits[] = {
      {ru, 3, 3 * 6, 3},             // three escapes of six bytes
      {ru, 10, ru.size(), 6},
      {cjk, 3, 7, 2},                // the second wide character does not fit in one cell
      {cjk, 4, 14, 4},
      {cjk, 7, 22, 7},
      {"ab" + cjk, 3, 2, 2},         // a code-page letter next to an escape
      {"ab" + cjk, 4, 9, 4},
      {"abc", 2, 2, 2},
  };
  for (const Case& c : fits) {
    std::size_t used = 99;
    EXPECT_EQ(FitCells(c.text, c.cells, &used), c.bytes) << c.text << " in " << c.cells;
    EXPECT_EQ(used, c.used) << c.text << " in " << c.cells;
  }
  struct Cut {
    std::string text;
    u16 width;
    std::string end, middle;  // CutText, ShortenText
  } cuts[] = {
      {"ABCDEFGHIJKLMNOP", 10, "ABCDEF ...", "ABC ... OP"},
      {ru + ".doc", 10, ru + ".doc", ru + ".doc"},   // fits in its cells: not cut
      {ru + ru, 10, Cp("Привет") + " ...", Cp("При ... ет")},
      {Cp("日本語日本語"), 10, Cp("日本語") + " ...", Cp("日") + "  ... " + Cp("語")},
      {Cp("日本語日本語"), 9, Cp("日本") + "  ...", Cp("日") + " ... " + Cp("語")},
      {"ab" + Cp("日本語") + "cd", 7, "ab  ...", "a ... d"},
  };
  struct Scroll {
    std::string text;
    std::size_t at;
    std::string rest;
  } scrolls[] = {
      {"abcdef", 2, "cdef"},
      {"abc", 5, ""},
      {ru, 2, Cp("ивет")},
      {cjk, 2, Cp("本語ab")},
      {cjk, 3, " " + Cp("語ab")},       // half of 本 in view: a blank
      {"x" + cjk, 1, cjk},
  };
  for (const Scroll& c : scrolls) EXPECT_EQ(FromCell(c.text, c.at), c.rest) << c.text << " from " << c.at;
  for (const Cut& c : cuts) {
    EXPECT_EQ(CutText(c.text, c.width), c.end) << c.text;
    EXPECT_EQ(TextCells(CutText(c.text, c.width)), std::min<std::size_t>(c.width, TextCells(c.text)));
    EXPECT_EQ(ShortenText(c.text, c.width), c.middle) << c.text;
    EXPECT_EQ(TextCells(ShortenText(c.text, c.width)),
              std::min<std::size_t>(c.width, TextCells(c.text)));
  }
}

TEST_F(Cells, NamesAreWrittenInTheirLetters) {
  PutField(Cp("Привет.doc"), 3, 10, 12);
  EXPECT_EQ(UniAt(3, 10), U'\u041F');
  EXPECT_EQ(UniAt(3, 15), U'\u0442');
  EXPECT_EQ(Text(3, 16, 4), ".doc");
  EXPECT_EQ(Text(3, 20, 2), "  ");  // padded by cells
  EXPECT_EQ(GetCursorCol(), 22);
  EXPECT_EQ(ShownAt(3, 10, "Привет.doc  "), "Привет.doc  ");

  PutText(Cp("日本語.txt"), 4, 0);
  EXPECT_EQ(UniAt(4, 0), U'\u65E5');
  EXPECT_EQ(UniAt(4, 1), WideTail);
  EXPECT_EQ(UniAt(4, 4), U'\u8A9E');
  EXPECT_EQ(Text(4, 6, 4), ".txt");
  EXPECT_EQ(GetCursorCol(), 10);  // behind the cells, not the bytes
  EXPECT_EQ(ShownAt(4, 0, "日本語.txt    "), "日本語.txt    ");
  EXPECT_EQ(ShownRow(4).size(), std::string("日本語").size() + 80 - 6);

  // A wide character that does not fit the field's last cell leaves a blank.
  PutField(Cp("日本語"), 5, 0, 5);
  EXPECT_EQ(UniAt(5, 4), 0u);
  EXPECT_EQ(Text(5, 4, 1), " ");

  // File contents stay bytes.
  PutRawText(Cp("Ж"), 6, 0);
  EXPECT_EQ(UniAt(6, 0), 0u);
  EXPECT_EQ(Text(6, 0, 6), Cp("Ж"));

  // A frame drawn over a name replaces its characters.
  PutText(Cp("Жук"), 8, 10);
  DrawDoubleFrame(7, 11, 9, 20, 0x1E);
  EXPECT_EQ(UniAt(8, 11), 0u);
  EXPECT_EQ(UniAt(8, 10), U'\u0416');
}

TEST_F(Cells, CharactersGoWithTheirCells) {
  const std::string name = Cp("Жук日");
  PutTextStay(name, 10, 20);
  // Attributes alone keep the characters, a byte written over a cell drops its own.
  PaintAttr(10, 20, 10, 30, 0x4E);
  EXPECT_EQ(UniAt(10, 20), U'\u0416');
  PutChar('x', 10, 21);
  EXPECT_EQ(UniAt(10, 21), 0u);
  EXPECT_EQ(ShownAt(10, 20, "Жxк日 "), "Жxк日 ");

  // Whole screen and rectangles, saved and restored.
  PutTextStay(name, 10, 20);
  ScreenImage image{};
  SaveScreen(image);
  ScreenImage rect{};
  SaveRect(rect, 9, 18, 11, 26);
  ClearScreen(0x07);
  EXPECT_EQ(UniAt(10, 20), 0u);
  RestoreRect(rect, 9, 18, 11, 26);
  EXPECT_EQ(UniAt(10, 23), U'\u65E5');
  EXPECT_EQ(UniAt(10, 24), WideTail);
  ClearScreen(0x07);
  RestoreScreen(image);
  EXPECT_EQ(UniAt(10, 22), U'\u043A');
  EXPECT_EQ(UniAt(10, 23), U'\u65E5');

  // Scrolls move them with their cells; the rows that come free have none.
  ScrollRegion(9, 0, 12, 79, -1);
  EXPECT_EQ(UniAt(9, 20), U'\u0416');
  EXPECT_EQ(UniAt(10, 20), 0u);
  ScrollRegion(9, 0, 12, 79, 2);
  EXPECT_EQ(UniAt(11, 23), U'\u65E5');
  EXPECT_EQ(UniAt(9, 20), 0u);

  // Half of a wide character overwritten: the other half shows its byte.
  PutChar('y', 11, 24);
  EXPECT_EQ(ShownRow(11).find("日"), std::string::npos);
  EXPECT_NE(ShownRow(11).find("Жук y"), std::string::npos) << ShownRow(11);
}

}  // namespace
