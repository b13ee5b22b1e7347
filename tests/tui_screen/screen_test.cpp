// Cell output, frames, shadows, save and restore, the cursor, the clock and the text
// utilities.
#include "tui_test.h"

using namespace tuitest;

// ---- Text utilities (no screen needed) -----------------------------------------------

TEST(FormatNumber, FormsOfTheField) {
  using enum NumberFormat;
  // For grouped numbers the width counts places without separators, and (width - 1) / 3 more
  // characters are added for them: width 10 gives 13 characters, width 15 gives 19. Left-justified
  // results are not padded at all.
  struct Case {
    i64 value;
    u16 width;
    NumberFormat format;
    const char* expected;
  } cases[] = {
      {1234567, 10, Grouped, "    1,234,567"},  // no separator in front of the first digit
      {1234567, 10, Grouped | DotSeparator, "    1.234.567"},
      {42, 6, ZeroPadded, "000042"},
      {42, 6, Plain, "    42"},
      {105, 2, Plain, "05"},  // too long: the rightmost digits stay
      {0, 3, Plain, "  0"},
      {-42, 6, Plain, "   -42"},
      {1234, 6, Grouped | LeftJustified, "1,234"},
      {1234, 6, LeftJustified, "1234"},
      {999, 3, Grouped, "999"},
      {1000, 4, Grouped, "1,000"},
      {42, 6, Grouped | ZeroPadded, "000,042"},
      {12345678901234, 15, Grouped, " 12,345,678,901,234"},  // sizes are 64-bit
      {7, 0, Grouped, ""},
  };
  // The flags are cast for the message because a scoped enum has no stream output of its own.
  for (const Case& c : cases)
    EXPECT_EQ(FormatNumber(c.value, c.width, c.format), c.expected)
        << c.value << " width " << c.width << " flags " << u16(c.format);
}

TEST(FormatNumber, SignStaysNextToItsDigits) {
  // Zero padding goes behind the sign, and no separator stands between the sign and
  // the first digit.
  EXPECT_EQ(FormatNumber(-42, 6, NumberFormat::ZeroPadded), "-00042");
  // Width 4 has room for one separator, (4 - 1) / 3 = 1. Here it would fall between the sign and
  // the 1, so a blank goes in front and the result still has five characters.
  EXPECT_EQ(FormatNumber(-123, 4, NumberFormat::Grouped), " -123");
  EXPECT_EQ(FormatNumber(-123, 7, NumberFormat::Grouped), "     -123");
  EXPECT_EQ(FormatNumber(-1234, 5, NumberFormat::Grouped), "-1,234");
  EXPECT_EQ(FormatNumber(-1234567, 10, NumberFormat::Grouped), "   -1,234,567");
  // The smallest i64 has no positive counterpart in its type, so its digits cannot be had by
  // simply negating it. With the sign it fills the 20 places exactly.
  EXPECT_EQ(FormatNumber(INT64_MIN, 20), "-9223372036854775808");
}

TEST(TextUtilities, PathPieces) {
  struct Case {
    // The split is behind the last backslash or, without one, behind the colon. In each case dir
    // followed by name gives the path again.
    const char *path, *name, *dir;
  } cases[] = {
      {"C:\\DIR\\FILE.TXT", "FILE.TXT", "C:\\DIR\\"},
      {"\\FILE", "FILE", "\\"},
      {"C:FILE", "FILE", "C:"},
      {"FILE", "FILE", ""},
      {"C:\\", "", "C:\\"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NamePart(c.path), c.name) << c.path;
    EXPECT_EQ(DirPart(c.path), c.dir) << c.path;
  }
  std::string root = "C:\\", dir = "C:\\DIR", empty;
  EXPECT_EQ(AddBackslash(root), "C:\\");
  EXPECT_EQ(AddBackslash(dir), "C:\\DIR\\");
  // An empty text gets a backslash too and so becomes the root.
  EXPECT_EQ(AddBackslash(empty), "\\");
}

TEST(TextUtilities, BlanksAndPadding) {
  // The trims work on separate copies, so neither result can depend on the other.
  std::string both = "  a b  ", left = both, right = both, blank = "   ", none;
  EXPECT_EQ(TrimRight(right), "  a b");
  EXPECT_EQ(TrimLeft(left), "a b  ");
  EXPECT_EQ(TrimRight(blank), "");
  EXPECT_EQ(TrimLeft(none), "");
  EXPECT_TRUE(IsBlank(""));
  EXPECT_TRUE(IsBlank("   "));
  EXPECT_FALSE(IsBlank("  x"));
  std::string shortText = "ab", longText = "abcdef";
  EXPECT_EQ(PadRight(shortText, 5), "ab   ");
  EXPECT_EQ(PadRight(longText, 3), "abcdef");  // a longer text is left as it is
  // The last number is the whole width: 3 blanks, 4 letters and 3 blanks make 10.
  EXPECT_EQ(IndentPad("Name", 3, 10), "   Name   ");
  EXPECT_EQ(FillChars('-', 4), "----");
  std::string text = "abcdef";
  // OverlayText changes text itself, so the next two lines build on this result. From position 4
  // of six characters just "12" of "1234" fits, and position 9 is past the end and changes
  // nothing.
  EXPECT_EQ(OverlayText(text, "XY", 1), "aXYdef");
  EXPECT_EQ(OverlayText(text, "1234", 4), "aXYd12");  // the text never grows
  EXPECT_EQ(OverlayText(text, "Z", 9), "aXYd12");
}

TEST(TextUtilities, CaseAndCharacters) {
  // Here upper is the text to be upper-cased and lower the one to be lower-cased, so each is the
  // result expected from the other. Bytes above 0x7F have partners as well, such as 0x84 and 0x8E;
  // blank, digit and "!" stay.
  std::string upper = "abz\x84\x94\x81 1!", lower = "ABZ\x8E\x99\x9A 1!";
  std::string u = upper, l = lower;
  EXPECT_EQ(ToUpperText(u), lower);
  EXPECT_EQ(ToLowerText(l), upper);
  EXPECT_EQ(HexByte(0x00), "00");
  EXPECT_EQ(HexByte(0xAF), "AF");
  EXPECT_EQ(CountChar("a|b||c", '|'), 3u);
  EXPECT_EQ(LastChar("abc"), 'c');
  // An empty text has no last character and gives the zero character instead.
  EXPECT_EQ(LastChar(""), '\0');
  // The date changes from day to day, so its form is checked and not its value.
  EXPECT_TRUE(Matches(TodayText(), "99/99/99")) << TodayText();
}

TEST(TildeText, DisplayAndHotRun) {
  struct Case {
    const char* text;
    const char* shown;
    // The run counts in the text as shown, without tildes, and end is one behind the last hot
    // character: the seven letters of "Execute" are 1 to 8. Equal values mean that nothing is
    // marked.
    std::size_t begin, end;
  } cases[] = {
      {" ~Execute~ ", " Execute ", 1, 8},
      {" ~Yes ", " Yes ", 1, 2},
      {"~F10~ Menu", "F10 Menu", 0, 3},
      {"~ ESC ~", " ESC ", 0, 5},
      {"plain", "plain", 0, 0},
      {"end~", "end", 0, 0},  // a tilde with nothing behind it marks nothing
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TildeDisplay(c.text), c.shown) << c.text;
    TildeRun run = TildeHotRun(c.text);
    EXPECT_EQ(run.begin, c.begin) << c.text;
    EXPECT_EQ(run.end, c.end) << c.text;
  }
}

// ---- Palette --------------------------------------------------------------------------

TEST(Palette, MonochromeRolesAreTheFourPlainAttributes) {
  StartScreen();
  EXPECT_EQ(IsColourMode(), 1);
  EXPECT_TRUE(palette.colourMode);
  EXPECT_EQ(palette.DialogAttr, 0x1E);
  EXPECT_EQ(palette.ErrorAttr, 0x4F);
  EXPECT_EQ(GetAttr(), 0x07);

  // IsColourMode follows the variable at once, but the palette is filled by InitColours, which
  // therefore runs once with the variable set and once after it is removed.
  setenv("NO_COLOR", "1", 1);  // the platform reports a monochrome mode
  EXPECT_EQ(IsColourMode(), 0);
  InitColours();
  unsetenv("NO_COLOR");
  // The monochrome palette is copied and the colours are put back before the checks, so later
  // tests find the colour palette even if a check fails.
  const Palette p = palette;
  InitColours();
  EXPECT_TRUE(palette.colourMode);
  EXPECT_FALSE(p.colourMode);
  const u8 roles[] = {p.ScreenAttr,       p.DialogAttr,     p.ErrorAttr,     p.HighlightAttr,
                      p.ValueAttr,        p.StateAttr,      p.TitleAttr,     p.OffAttr,
                      p.AccentAttr,       p.FieldAttr,      p.FieldIdleAttr, p.MenuBarAttr,
                      p.MenuBarHotAttr,   p.MenuAttr,       p.MenuHotAttr,   p.MenuSelectAttr,
                      p.MenuSelectHotAttr, p.ScrollThumbAttr, p.PickAttr,    p.PickBarAttr,
                      p.ButtonAttr,       p.ButtonHotAttr,  p.PointerAttr};
  // These are normal, bright, reversed, and reversed with bright text.
  for (u8 role : roles) EXPECT_TRUE(role == 0x07 || role == 0x0F || role == 0x70 || role == 0x7F);
  EXPECT_EQ(p.DialogAttr, 0x07);
  EXPECT_EQ(p.ErrorAttr, 0x70);
  // The single colour parts are reduced too: yellow text becomes the normal 0x07 and a red
  // background the reversed 0x70, while the bright bit stays.
  EXPECT_EQ(p.fgBlack, 0x00);
  EXPECT_EQ(p.fgYellow, 0x07);
  EXPECT_EQ(p.bgRed, 0x70);
  EXPECT_EQ(p.bright, 0x08);
}

// ---- Cell output -----------------------------------------------------------------------

class Screen : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartScreen(); }
  void SetUp() override {
    // Row 0 is left out because the clock is there. The cleared cells have 0x07, so text written
    // with 0x1E stands out from them.
    ClearRect(1, 0, 24, 79, 0x07);
    previous = SetAttr(0x1E);
  }
  // SetAttr returns the attribute it replaces, so putting the old one back also shows whether the
  // test left 0x1E in place. A test that sets its own attribute has to return to 0x1E before it
  // ends.
  void TearDown() override { EXPECT_EQ(SetAttr(previous), 0x1E) << "attribute not put back"; }
  u8 previous = 0;
  static std::pair<u16, u16> Cursor() { return {GetCursorRow(), GetCursorCol()}; }
};

TEST_F(Screen, TextsMoveTheCursorBehind) {
  PutText("Hello", 3, 10);
  EXPECT_EQ(Text(3, 10, 5), "Hello");
  EXPECT_EQ(Attr(3, 14), 0x1E);
  EXPECT_EQ(Cursor(), std::make_pair(u16(3), u16(15)));

  // The second check still expects the place behind "Hello": PutTextStay writes without moving the
  // cursor.
  PutTextStay("Stay", 4, 0);
  EXPECT_EQ(Text(4, 0, 4), "Stay");
  EXPECT_EQ(Cursor(), std::make_pair(u16(3), u16(15)));

  PutText("ab", 5, 78);  // runs on into the next row
  EXPECT_EQ(Char(5, 79), 'b');
  // Behind column 79 there is no place left in the row, so the cursor goes on to column 0 of the
  // next one.
  EXPECT_EQ(Cursor(), std::make_pair(u16(6), u16(0)));

  PutChar('x', 7, 5);
  EXPECT_EQ(Char(7, 5), 'x');
  EXPECT_EQ(Cursor(), std::make_pair(u16(7), u16(6)));
}

TEST_F(Screen, FieldWritesExactlyItsWidth) {
  // On cleared rows a field that wrote too many blanks would go unnoticed; over the pattern the
  // cell behind it shows.
  FillPattern();
  PutField("ABCDEFGH", 2, 10, 5);
  EXPECT_EQ(Text(2, 10, 5), "ABCDE");
  EXPECT_NE(Char(2, 15), 'F');
  EXPECT_EQ(Cursor(), std::make_pair(u16(2), u16(15)));

  // An empty text still fills the width with blanks in the current attribute, which is how a field
  // erases an older value.
  PutField("", 3, 10, 4);
  EXPECT_EQ(Text(3, 10, 4), "    ");
  EXPECT_EQ(Attr(3, 13), 0x1E);
  EXPECT_NE(Attr(3, 14), 0x1E);
  EXPECT_EQ(Cursor(), std::make_pair(u16(3), u16(14)));

  PutField("AB", 4, 0, 4);
  EXPECT_EQ(Text(4, 0, 5).substr(0, 4), "AB  ");
}

TEST_F(Screen, CentredTexts) {
  // The column returned is 40 less half the length, rounded down, so 10 and 11 characters both
  // start at 35 and an empty text gives 40.
  EXPECT_EQ(PutCentred("0123456789", 5), 35);
  EXPECT_EQ(Text(5, 35, 10), "0123456789");
  EXPECT_EQ(PutCentred("0123456789A", 6), 35);
  EXPECT_EQ(PutCentred("", 7), 40);
}

TEST_F(Screen, Numbers) {
  PutNumber(42, 2, 0, 5);
  EXPECT_EQ(Text(2, 0, 5), "   42");
  // The left-justified number is filled up with blanks to its width, so it covers a longer one
  // that stood there.
  PutNumberLeft(42, 3, 0, 5);
  EXPECT_EQ(Text(3, 0, 5), "42   ");
  PutNumberGrouped(1234567, 4, 0, 9);  // 9 + 8 / 3 = 11 characters
  EXPECT_EQ(Text(4, 0, 11), "  1,234,567");
  // The cursor ends behind the 11 characters written, not behind the width of 9 that was asked
  // for.
  EXPECT_EQ(Cursor(), std::make_pair(u16(4), u16(11)));
  PutNumberGroupedLeft(1234, 5, 0, 6);  // padded to 6 + 5 / 3 = 7
  EXPECT_EQ(Text(5, 0, 7), "1,234  ");
  EXPECT_EQ(Cursor(), std::make_pair(u16(5), u16(7)));
}

TEST_F(Screen, LinesAndTheirCursor) {
  DrawRule(10);
  // ASSERT stops at the first wrong column instead of reporting the whole row.
  for (u16 c = 0; c < 80; ++c) ASSERT_EQ(Char(10, c), 0xC4);
  EXPECT_EQ(Cursor(), std::make_pair(u16(11), u16(0)));
  // Below the last row there is nothing, so the cursor wraps to the top left corner.
  DrawRule(24);
  EXPECT_EQ(Char(24, 79), 0xC4);
  EXPECT_EQ(Cursor(), std::make_pair(u16(0), u16(0)));

  // Both end columns are drawn and the cursor goes one behind the last. A line that ends at column
  // 79 leaves the cursor on 79, unlike PutText, which moves on to the next row.
  DrawHLine(5, 10, 20);
  EXPECT_EQ(Char(5, 9), ' ');
  EXPECT_EQ(Char(5, 10), 0xC4);
  EXPECT_EQ(Char(5, 20), 0xC4);
  EXPECT_EQ(Char(5, 21), ' ');
  EXPECT_EQ(Cursor(), std::make_pair(u16(5), u16(21)));
  DrawHLine(6, 70, 79);
  EXPECT_EQ(Cursor(), std::make_pair(u16(6), u16(79)));

  // The column comes first, then the top and bottom row. The cursor ends beside the last cell, or
  // on it when that is column 79.
  DrawVLine(30, 3, 8);
  EXPECT_EQ(Char(2, 30), ' ');
  EXPECT_EQ(Char(3, 30), 0xB3);
  EXPECT_EQ(Char(8, 30), 0xB3);
  EXPECT_EQ(Char(9, 30), ' ');
  EXPECT_EQ(Attr(8, 30), 0x1E);
  EXPECT_EQ(Cursor(), std::make_pair(u16(8), u16(31)));
  DrawVLine(79, 3, 4);
  EXPECT_EQ(Cursor(), std::make_pair(u16(4), u16(79)));
}

TEST_F(Screen, Frames) {
  DrawFrame(5, 10, 9, 30, 0x4F);
  // The frame's attribute is passed in and used for its own cells; the current attribute must be
  // the same as before.
  EXPECT_EQ(GetAttr(), 0x1E);
  EXPECT_EQ(Char(5, 10), 0xDA);
  EXPECT_EQ(Char(5, 30), 0xBF);
  EXPECT_EQ(Char(9, 10), 0xC0);
  EXPECT_EQ(Char(9, 30), 0xD9);
  EXPECT_EQ(Char(5, 20), 0xC4);
  EXPECT_EQ(Char(9, 11), 0xC4);
  EXPECT_EQ(Char(7, 10), 0xB3);
  EXPECT_EQ(Char(8, 30), 0xB3);
  EXPECT_EQ(Char(7, 20), ' ');  // the body is not touched
  EXPECT_EQ(Attr(7, 20), 0x07);
  EXPECT_EQ(Attr(9, 30), 0x4F);

  DrawDoubleFrame(12, 40, 16, 60, 0x2F);
  EXPECT_EQ(Char(12, 40), 0xC9);
  EXPECT_EQ(Char(12, 60), 0xBB);
  EXPECT_EQ(Char(16, 40), 0xC8);
  EXPECT_EQ(Char(16, 60), 0xBC);
  EXPECT_EQ(Char(12, 50), 0xCD);
  EXPECT_EQ(Char(16, 41), 0xCD);
  EXPECT_EQ(Char(14, 40), 0xBA);
  EXPECT_EQ(Char(15, 60), 0xBA);
  // A corner, the middle and the other corner of the top edge, so the attribute is known to reach
  // across it.
  for (u16 c : {40, 50, 60}) EXPECT_EQ(Attr(12, c), 0x2F);
  EXPECT_EQ(Attr(16, 60), 0x2F);
  EXPECT_EQ(Char(14, 50), ' ');
  EXPECT_EQ(Attr(14, 50), 0x07);
  // The frame left the rest of the screen as it was.
  EXPECT_EQ(Char(5, 10), 0xDA);
}

TEST_F(Screen, ShadowDarkensBelowAndRight) {
  struct Case {
    // The background digit becomes 0 throughout. Of the text digits used here two change: 0 would
    // be black on black and becomes 8, and 9 becomes 1.
    u8 before, after;
  } cases[] = {
      {0x70, 0x08},  // black on white: dark grey on black
      {0x79, 0x01},  // light blue: blue
      {0x31, 0x01},  // blue stays blue
      {0x1E, 0x0E},  // yellow stays yellow
      {0xF4, 0x04},  // blink and background go
      {0x08, 0x08},  // dark grey stays dark grey
      {0x0F, 0x0F},
  };
  for (const Case& c : cases) {
    ClearRect(1, 0, 24, 79, c.before);
    DrawShadow(5, 10, 8, 20);
    // Row below: columns left + 1 .. right + 1; column right: rows top + 1 .. bottom.
    EXPECT_EQ(Attr(9, 11), c.after) << int(c.before);
    EXPECT_EQ(Attr(9, 21), c.after) << int(c.before);
    EXPECT_EQ(Attr(6, 21), c.after) << int(c.before);
    EXPECT_EQ(Attr(8, 21), c.after) << int(c.before);
    // Where the shadow leaves the attribute as it was, the neighbouring cells cannot show whether
    // they were touched.
    if (c.before != c.after) {
      // The shadow is shifted by one: its row starts at column 11, not 10, and its column at row
      // 6, not 5. These five cells lie just outside it or in the rectangle.
      EXPECT_EQ(Attr(9, 10), c.before);
      EXPECT_EQ(Attr(9, 22), c.before);
      EXPECT_EQ(Attr(5, 21), c.before);
      EXPECT_EQ(Attr(10, 11), c.before);
      EXPECT_EQ(Attr(7, 15), c.before);  // the rectangle itself
    }
    EXPECT_EQ(Char(9, 11), ' ');  // characters stay
  }
}

TEST_F(Screen, NoShadowAtTheScreenEdge) {
  ClearRect(1, 0, 24, 79, 0x70);
  const ScreenImage before = Snapshot();
  // The first rectangle has no row below it and the second no column to its right. One missing
  // side is enough to drop the whole shadow, even though the other side has room.
  DrawShadow(20, 10, 24, 30);
  DrawShadow(5, 60, 10, 79);
  EXPECT_TRUE(SameBelowClock(before, Snapshot()));
  DrawShadow(20, 10, 23, 78);  // one row and one column are still free
  EXPECT_EQ(Attr(24, 79), 0x08);
}

TEST_F(Screen, ClearScrollAndPaint) {
  FillPattern();
  const u8 second = Char(6, 10), last = Char(8, 10);
  SetAttr(0x4E);
  // A negative count moves the rows up: row 6 goes to 5, row 8 goes to 7, and row 8 comes free as
  // blanks in the current attribute 0x4E.
  ScrollRegion(5, 10, 8, 20, -1);
  EXPECT_EQ(Char(5, 10), second);
  EXPECT_EQ(Char(7, 10), last);
  EXPECT_EQ(Char(8, 10), ' ');
  EXPECT_EQ(Attr(8, 20), 0x4E);
  EXPECT_EQ(Attr(8, 21), 0x71);  // outside the rectangle
  // A positive count moves down, so rows 5 and 6 come free and the characters now on row 5 land on
  // row 7.
  ScrollRegion(5, 10, 8, 20, 2);
  EXPECT_EQ(Char(5, 10), ' ');
  EXPECT_EQ(Char(6, 10), ' ');
  EXPECT_EQ(Char(7, 10), second);
  const ScreenImage before = Snapshot();
  // A count of 0 changes nothing; it does not clear the rectangle.
  ScrollRegion(5, 10, 8, 20, 0);
  EXPECT_TRUE(SameBelowClock(before, Snapshot()));
  // TearDown expects to find 0x1E.
  SetAttr(0x1E);

  PaintAttr(12, 5, 13, 7, 0x2A);
  const u8 kept = Char(12, 5);
  EXPECT_EQ(Attr(12, 5), 0x2A);
  EXPECT_EQ(Attr(13, 7), 0x2A);
  EXPECT_EQ(Attr(13, 8), 0x71);
  EXPECT_EQ(Char(12, 5), kept);

  ClearRect(15, 0, 16, 79, 0x5A);
  EXPECT_EQ(Char(15, 0), ' ');
  EXPECT_EQ(Attr(16, 79), 0x5A);
  EXPECT_EQ(Attr(17, 0), 0x71);
  EXPECT_EQ(ReadAttr(16, 3), 0x5A);
  // The pattern's character is "0" plus the cell number modulo 64: 17 x 80 = 1360 leaves 16, which
  // gives "@".
  EXPECT_EQ(ReadChar(17, 0), u8('0' + (17 * 80) % 64));

  ClearScreen(0x17);
  EXPECT_EQ(Char(24, 79), ' ');
  EXPECT_EQ(Attr(24, 79), 0x17);
  EXPECT_EQ(Attr(1, 0), 0x17);
}

TEST_F(Screen, SaveAndRestoreTheScreen) {
  FillPattern();
  ScreenImage image{};
  SaveScreen(image);
  // Snapshot serves as a second reading of the screen, so the saved image is compared with
  // something SaveScreen did not produce.
  const ScreenImage original = Snapshot();
  EXPECT_TRUE(SameBelowClock(image, original));
  ClearScreen(0x07);
  RestoreScreen(image);
  EXPECT_TRUE(SameBelowClock(original, Snapshot()));
  // The clock is written over what the image held at row 0, column 63.
  EXPECT_TRUE(Matches(Text(0, 63, 17), "_9.99.99 _9:99:99")) << Text(0, 63, 17);

  ScreenImage blank{};
  blank.fill(0);
  RestoreScreenNoClock(blank);
  // The zero bytes reach the screen as they are and are not turned into blanks.
  EXPECT_EQ(Char(10, 10), 0);
  EXPECT_EQ(Attr(24, 79), 0);
}

TEST_F(Screen, RectangleBufferLayout) {
  FillPattern();
  const ScreenImage original = Snapshot();
  ScreenImage buffer{};
  // The filler 0xEE shows which bytes SaveRect leaves alone.
  buffer.fill(0xEE);
  SaveRect(buffer, 3, 10, 5, 14);  // 5 columns: row r at offset 10 * r
  for (u16 r = 3; r <= 5; ++r)
    for (u16 c = 0; c < 5; ++c) {
      // A cell takes two bytes, the character and then its attribute. The offset uses the row on
      // the screen, not the row within the rectangle.
      EXPECT_EQ(buffer[10 * r + 2 * c], Char(r, u16(10 + c)));
      EXPECT_EQ(buffer[10 * r + 2 * c + 1], 0x71);
    }
  // The saved rows take bytes 3 x 10 = 30 to 59, so 29 and 60 are the nearest bytes outside.
  EXPECT_EQ(buffer[29], 0xEE);  // rows above the rectangle are not touched
  EXPECT_EQ(buffer[60], 0xEE);
  ClearRect(1, 0, 24, 79, 0x07);
  // The offsets depend on the rectangle's rows and width, so the same rectangle has to be given as
  // for the save.
  RestoreRect(buffer, 3, 10, 5, 14);
  EXPECT_EQ(Char(4, 12), original[(4 * 80 + 12) * 2]);
  EXPECT_EQ(Attr(5, 14), 0x71);
  EXPECT_EQ(Attr(5, 15), 0x07);
  EXPECT_EQ(Attr(2, 10), 0x07);
}

TEST_F(Screen, ClockText) {
  std::string text = ClockText();
  EXPECT_TRUE(Matches(text, "_9.99.99 _9:99:99")) << text;
  // The clock takes the attribute of its first cell.
  const u8 cell[2] = {' ', 0x3B};
  // Writes 17 cells from column 63, which is the clock's whole place up to column 79, so the first
  // cell has a known attribute.
  VioWrtNCell(cell, 17, 0, 63);
  DrawClock();
  EXPECT_EQ(Attr(0, 63), 0x3B);
  EXPECT_EQ(Attr(0, 79), 0x3B);
  // In the form "_9.99.99" the third character is a dot, so column 65 shows that the clock's text
  // was really written.
  EXPECT_EQ(Text(0, 65, 1), ".");
}

TEST_F(Screen, CursorVisibilityAndShape) {
  // ShowCursor returns the state before the call. The first call just makes that state known,
  // whatever earlier tests left.
  ShowCursor(1);
  EXPECT_EQ(ShowCursor(0), 1);
  EXPECT_EQ(ShowCursor(0), 0);
  VioCursorInfo info;
  VioGetCurType(info);
  // The value 0xFFFF in attr marks the hidden cursor, and 0 the visible one.
  EXPECT_EQ(info.attr, 0xFFFF);
  EXPECT_EQ(ShowCursor(1), 0);
  VioGetCurType(info);
  EXPECT_EQ(info.attr, 0);

  EXPECT_EQ(ToggleCursorShape(0), 1);
  VioGetCurType(info);
  EXPECT_EQ(info.yStart, 7);
  EXPECT_EQ(info.cEnd, 14);
  EXPECT_EQ(info.attr, 0);  // visibility kept
  EXPECT_EQ(ToggleCursorShape(1), 0);
  VioGetCurType(info);
  EXPECT_EQ(info.yStart, 13);
  EXPECT_EQ(info.cEnd, 14);

  SetCursor(7, 33);
  EXPECT_EQ(Cursor(), std::make_pair(u16(7), u16(33)));
}

TEST_F(Screen, SavedImagesNeverHoldThePaintedPointer) {
  FillPattern();
  // The test acts as if a pointer were painted, by writing to the global mouseState. The old
  // values are kept here and put back at the end for the tests that follow.
  const bool present = mouseState.mousePresent;
  const u16 row = mouseState.paintedRow, column = mouseState.paintedColumn;
  const u8 saved0 = mouseState.savedCell[0], saved1 = mouseState.savedCell[1];
  mouseState.mousePresent = true;
  mouseState.paintedRow = 10;
  mouseState.paintedColumn = 20;
  // This is the cell the pointer is said to cover: a "Q" in the pattern's attribute.
  mouseState.savedCell[0] = 'Q';
  mouseState.savedCell[1] = 0x71;
  const u8 pointer[2] = {mouseState.pointerCell[0], mouseState.pointerCell[1]};

  // In a windowed session the terminal draws the pointer: the cell is the program's.
  HeadlessSetFullScreen(false);
  VioWrtCellStr(pointer, 2, 10, 20);
  ScreenImage image{};
  SaveScreen(image);
  EXPECT_EQ(image[(10 * 80 + 20) * 2], pointer[0]);

  HeadlessSetFullScreen(true);
  SaveScreen(image);
  // In full screen the cell at the painted place matches the pointer, so SaveScreen first puts the
  // covered cell back; the image and the screen both show the "Q".
  EXPECT_EQ(image[(10 * 80 + 20) * 2], 'Q');
  EXPECT_EQ(Char(10, 20), 'Q');
  // A cell that no longer shows the pointer is left alone.
  PutChar('Z', 10, 20);
  SaveScreen(image);
  EXPECT_EQ(Char(10, 20), 'Z');

  // The cell put back keeps its letter (a name's Д), for the save and on the screen.
  const char32_t letter = 0x414;
  mouseState.savedChar = letter;
  // The pointer has to be written again, because the cell now holds the "Z" and would be left
  // alone.
  VioWrtCellStr(pointer, 2, 10, 20);
  SaveScreen(image);
  EXPECT_EQ(image.uni[10 * 80 + 20], letter);
  char32_t shown = 0;
  u8 cell[2];
  // One cell is two bytes. The letter comes back separately through the last argument, since a
  // byte cannot hold it.
  u16 length = 2;
  VioReadCellStr(cell, length, 10, 20, &shown);
  EXPECT_EQ(shown, letter);
  // Zero stands for a cell without a letter of its own.
  mouseState.savedChar = 0;

  HeadlessSetFullScreen(false);
  mouseState.mousePresent = present;
  mouseState.paintedRow = row;
  mouseState.paintedColumn = column;
  mouseState.savedCell[0] = saved0;
  mouseState.savedCell[1] = saved1;
}
