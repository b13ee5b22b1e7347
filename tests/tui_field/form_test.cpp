// Forms, number fields, the key hook and the input box run on the headless screen with
// the real input threads: keys and clicks go in as the keyboard and mouse report them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/input.h"
#include "core/keys.h"
#include "platform/terminal/console.h"
#include "platform/files/drives.h"
#include "platform/terminal/vio.h"
#include "support/headless.h"
#include "tui/buttons.h"
#include "tui/field.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace {

using namespace headless;

// The first cell of a row holding the text, or -1.
int Find(u16 row, std::string_view text) {
  // The place of the match in the row's text is used as its column on the screen, which callers
  // then add to or click on.
  std::size_t at = Text(row, 0, ScreenColumns).find(text);
  return at == std::string::npos ? -1 : int(at);
}

using Session = headless::Background<int>;

// Keys, mouse events, screen and insert mode are shared by the whole program, so each test starts
// from emptied queues, a cleared screen and overwrite mode.
class FormTest : public testing::Test {
 protected:
  void SetUp() override {
    headless::StartInput();
    // Keys left over from a test that failed half way would otherwise be typed into the next form.
    FlushKeys();
    FlushMouse();
    ClearScreen(0x07);
    InsertMode = 0;
  }
  void TearDown() override {
    // Passing 1 claims that insert mode is on, so the toggle ends in overwrite, whatever mode the
    // test left behind.
    InsertMode = ToggleCursorShape(1);  // overwrite again for the next test
  }
};

// All keys are queued before FormRun starts and are then read in order, so no second thread is
// needed. The "x" is overwritten later by the "y", which shows that Tab came back to the start of
// the first field.
TEST_F(FormTest, NavigatesBetweenFields) {
  std::string a(5, ' '), b(5, ' '), c(5, ' ');
  FormBegin(palette.FieldIdleAttr, palette.FieldAttr, nullptr, nullptr);
  FormAddField(a, 5, 10, "");
  FormAddField(b, 6, 10, "");
  FormAddField(c, 7, 10, "");
  EXPECT_EQ(Attr(6, 10), palette.FieldIdleAttr) << "fields are drawn when added";
  // Ctrl-End from the first field goes to the last; Tab after the last to the first;
  // Up in the first stays there; Down goes on to the second.
  Type("x");
  Type(KeyCtrlEnd);
  Type("z");
  Type(KeyTab);
  Type("y");
  Type(KeyUp);
  // Stays in the first field as Up does; the Down after it then reaches the second field, where
  // the "b" is expected.
  Type(KeyShiftTab);
  Type(KeyDown);
  Type("b");
  Type(KeyCtrlHome);
  // Moves behind the "y", so that "!" is added and does not replace it.
  Type(KeyEnd);
  Type("!");
  Type(KeyEnter);
  EXPECT_EQ(FormRun(1), KeyEnter);
  EXPECT_EQ(a, "y!   ");
  EXPECT_EQ(b, "b    ");
  EXPECT_EQ(c, "z    ");
  EXPECT_EQ(Text(5, 10, 5), "y!   ");
  EXPECT_EQ(Attr(5, 10), palette.FieldIdleAttr) << "a field left is drawn idle again";
  // FormRun closes the form itself; no FormEnd is needed after it.
  EXPECT_FALSE(form.active);
}

TEST_F(FormTest, StartsInTheFieldAskedForAndEndsWithEsc) {
  std::string a(3, ' '), b(3, ' ');
  FormBegin(palette.FieldIdleAttr, palette.FieldAttr, nullptr, nullptr);
  FormAddField(a, 5, 10, "");
  FormAddField(b, 6, 10, "");
  Type("q");
  Type(KeyEsc);
  EXPECT_EQ(FormRun(9), KeyEsc);  // beyond the last field: the last one
  EXPECT_EQ(a, "   ");
  // Esc does not undo the typing. The caller learns from the returned key that the input was not
  // confirmed.
  EXPECT_EQ(b, "q  ");
}

// A number field keeps hold of its variable and writes it back when the form ends, so the
// variables must outlive FormRun.
TEST_F(FormTest, NumberFieldsWriteBackTheirVariables) {
  i64 size = 1234;
  i32 small = 7;
  i32 limit = 5;
  i64 wide = 123456;
  FormBegin(palette.FieldIdleAttr, palette.FieldAttr, nullptr, nullptr);
  FormAddNumber(size, 5, 10, 10);
  FormAddNumber(small, 6, 10, 3);
  FormAddNumber(limit, 7, 10, 10);
  FormAddNumber(wide, 8, 10, 3);
  EXPECT_EQ(Text(5, 10, 10), "      1234");
  EXPECT_EQ(Text(8, 10, 3), "123") << "a value wider than its field shows its start";
  Type("56");  // a digit as first key starts a new number
  Type(KeyTab);
  Type(KeyTab);  // left unchanged
  // Ten nines fit the ten columns but not an i32, whose largest value is 2147483647.
  Type("9999999999");
  Type(KeyTab);
  Type(KeyEnter);
  EXPECT_EQ(FormRun(1), KeyEnter);
  EXPECT_EQ(size, 56);
  EXPECT_EQ(small, 7);
  EXPECT_EQ(limit, 2147483647) << "a number beyond the variable's range is limited to it";
  // The field shows "123"; reading the number back from that text would cut 123456 down to 123.
  EXPECT_EQ(wide, 123456) << "an untouched wide value is written back whole";
  EXPECT_EQ(Text(5, 10, 10), "        56");
}

TEST_F(FormTest, ClickMovesToAnotherFieldAndPlacesTheCursor) {
  std::string a(6, ' '), b = "abcdef";
  // The form runs in the background, so that the test can click on fields already drawn and wait
  // between its steps.
  Session session([&] {
    FormBegin(palette.FieldIdleAttr, palette.FieldAttr, nullptr, nullptr);
    FormAddField(a, 5, 10, "");
    FormAddField(b, 7, 20, "@C");
    return int(FormRun(1));
  });
  // Column 20 + 3 is the "d" of "abcdef".
  Click(7, 23);  // the fourth cell of the second field
  // Keys and clicks have queues of their own, so their order is certain only if the form has dealt
  // with one before the other is sent.
  session.Settle();
  Type("X");  // no clearing after a click
  session.Settle();
  Click(12, 50);  // nowhere: nothing moves
  session.Settle();
  Type("Y");
  Type(KeyEnter);
  EXPECT_EQ(session.Finish(), KeyEnter);
  EXPECT_EQ(a, "      ");
  // X replaced the "d", the click beside the fields left the cursor behind it, and Y replaced the
  // "e".
  EXPECT_EQ(b, "abcXYf");
}

// Hook of the test below: F4 puts a picked text of another length, 'x' is swallowed,
// 'a' is turned into 'b'.
int TestHook(u16 key, std::string& text, u16 index) {
  // The index counts fields from 1. Returning the key itself lets it through unchanged, 0 drops
  // it, and another key takes its place.
  if (index != 1) return key;
  if (key == KeyF(4)) {
    // Six characters for a field of ten: the hook need not keep the length, as the form fills the
    // text up again.
    text = "PICKED";
    // A negative result reports that the text was changed and names the key to carry out next,
    // here End.
    return -int(KeyEnd);
  }
  if (key == 'x') return 0;
  if (key == 'a') return 'b';
  return key;
}

TEST_F(FormTest, KeyHookChangesKeysAndText) {
  std::string a(10, ' '), b(4, ' ');
  FormBegin(palette.FieldIdleAttr, palette.FieldAttr, nullptr, TestHook);
  // "@C" would clear the text on the first character typed. End comes first here, after F4, so the
  // picked text survives.
  FormAddField(a, 5, 10, "@C");
  FormAddField(b, 6, 10, "");
  Type(KeyF(4));
  // The x is dropped, "!" passes and "a" becomes "b", which adds "!b" behind "PICKED".
  Type("x!a");
  Type(KeyTab);
  Type("xa");  // the hook leaves the second field alone
  Type(KeyEnter);
  EXPECT_EQ(FormRun(1), KeyEnter);
  EXPECT_EQ(a, "PICKED!b  ") << "the text keeps its capacity; -End put the cursor behind it";
  EXPECT_EQ(b, "xa  ");
}

// A hook that opens an input box while its own form runs.
std::string nestedText;
// Kept outside the hook, whose fixed parameters and single result have no place for them, so that
// the test can check them afterwards.
int nestedResult = 0;
int NestingHook(u16 key, std::string& text, u16) {
  if (key != KeyF(2)) return key;
  // The eight blanks are the capacity of the inner field.
  nestedText.assign(8, ' ');
  nestedResult = InputBox(nestedText, 8, "", "Inner:", "");
  // Writes to the outer field after the inner form has run and closed, so the reference must have
  // survived the nesting.
  text[0] = '*';
  return -int(KeyHome);
}

// One queue serves both forms: F2 reaches the outer one, "in" and the first Enter go to the box,
// and the rest is read by the outer form again. If the box did not put the outer form back, Tab
// and "out" would miss their field.
TEST_F(FormTest, FormOpenedFromAHookLeavesTheOuterFormIntact) {
  std::string a(6, ' '), b(6, ' ');
  FormBegin(palette.FieldIdleAttr, palette.FieldAttr, nullptr, NestingHook);
  FormAddField(a, 3, 10, "");
  FormAddField(b, 4, 10, "");
  Type(KeyF(2));
  Type("in");
  Type(KeyEnter);  // ends the inner box
  Type(KeyTab);
  Type("out");
  Type(KeyEnter);
  EXPECT_EQ(FormRun(1), KeyEnter);
  EXPECT_EQ(nestedResult, 0);
  EXPECT_EQ(nestedText, "in");
  EXPECT_EQ(a, "*     ");
  EXPECT_EQ(b, "out   ");
}

// A drive map of two temporary directories for the path fields.
class PathFieldTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    // An array and not a pointer to a literal, because mkdtemp writes the real name over the X's.
    char pattern[] = "/tmp/qor-pathfield-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    std::filesystem::create_directories(root_ + "/c/logs");
    std::filesystem::create_directories(root_ + "/d");
    // Must be set before DrivesInit, which builds the drive map from it.
    setenv("QOR_DRIVES", ("C=" + root_ + "/c,D=" + root_ + "/d").c_str(), 1);
    DrivesInit();
  }
  void TearDown() override {
    unsetenv("QOR_DRIVES");
    // Builds the map again without the variable, so that later tests do not see drives whose
    // directories are about to be removed.
    DrivesInit();
    std::filesystem::remove_all(root_);
    // Last, the reverse of SetUp, which starts with the base class.
    FormTest::TearDown();
  }
  std::string root_;
};

TEST_F(PathFieldTest, EnterGivesThePathsInTheProgramsForm) {
  struct Case {
    std::string typed;
    std::string path;  // trimmed
  };
  // The existing directory "/c/logs" gains a closing backslash it was not typed with, "D:/a/b"
  // does not. The relative path gets no drive; just its separators change.
  const Case cases[] = {
      {root_ + "/d/new/", "D:\\new\\"},
      {root_ + "/c/logs", "C:\\logs\\"},
      {"  " + root_ + "/c/logs/*.log", "C:\\logs\\*.log"},  // leading blanks too
      {"logs/sub/x.txt", "logs\\sub\\x.txt"},
      {"D:/a/b", "D:\\a\\b"},
      {"C:\\kept", "C:\\kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Sixty characters hold the temporary directory's name and the rest of the path, though forty
    // are visible.
    std::string path(60, ' '), plain(10, ' ');
    Session session([&] {
      FormBegin(palette.FieldIdleAttr, palette.FieldAttr, nullptr, nullptr);
      // The list must let through what occurs in the typed paths, such as the "-" in the
      // directory's name; "/" comes with "@P".
      FormAddField(path, 5, 10, "@P@C@S40@9@X$ -.*\\:");
      FormAddField(plain, 6, 10, "");
      return int(FormRun(1));
    });
    for (char ch : c.typed) session.Key(u8(ch));
    session.Key(KeyTab);
    Type("a/b");
    // Ends the form; Finish waits for that and gives the result of FormRun.
    Type(KeyEnter);
    EXPECT_EQ(session.Finish(), KeyEnter);
    TrimRight(path);
    EXPECT_EQ(path, c.path);
    EXPECT_EQ(plain, "a/b       ") << "only path fields are translated";
  }

  // Esc gives the text back as it was typed.
  std::string path(20, ' ');
  FormBegin(palette.FieldIdleAttr, palette.FieldAttr, nullptr, nullptr);
  FormAddField(path, 5, 10, "@P");
  Type("/x/y");
  Type(KeyEsc);
  EXPECT_EQ(FormRun(1), KeyEsc);
  EXPECT_EQ(path, "/x/y                ");
}

TEST_F(PathFieldTest, ALinuxPathOnNoDriveIsToldAndEditedAgain) {
  std::string path(40, ' ');
  Session session([&] {
    FormBegin(palette.FieldIdleAttr, palette.FieldAttr, nullptr, nullptr);
    FormAddField(path, 5, 10, "@P");
    return int(FormRun(1));
  });
  for (char ch : std::string_view("/definitely/not/mapped")) session.Key(u8(ch));
  session.Key(KeyEnter);
  bool told = false;
  for (u16 row = 0; row < ScreenRows; ++row)
    told = told || Find(row, "Invalid Drive") >= 0;
  EXPECT_TRUE(told) << "the error box names the failure";
  session.Key(KeyEnter);  // closes the box: the field is edited again
  // The remaining keys make sense only while the form is still running, so the test stops here if
  // the form has ended.
  ASSERT_FALSE(session.Done());
  // Home and then Ctrl-Y blank the whole field; the refused path is still in it.
  session.Key(KeyHome);
  session.Key(KeyCtrl('y'));
  for (char ch : root_ + "/d") session.Key(u8(ch));
  Type(KeyEnter);
  EXPECT_EQ(session.Finish(), KeyEnter);
  TrimRight(path);
  // The directory mapped to D is the root of that drive.
  EXPECT_EQ(path, "D:\\");

  // With two path fields, a refused second one leaves the first as it was typed.
  std::string first(20, ' '), second(20, ' ');
  Session two([&] {
    FormBegin(palette.FieldIdleAttr, palette.FieldAttr, nullptr, nullptr);
    FormAddField(first, 5, 10, "@P");
    FormAddField(second, 6, 10, "@P");
    return int(FormRun(1));
  });
  // This path is valid and would become "d\x" if each field were translated and stored by itself.
  // It must stay as typed until the other path field has passed as well.
  for (char ch : std::string_view("d/x")) two.Key(u8(ch));
  two.Key(KeyTab);
  for (char ch : std::string_view("/nope")) two.Key(u8(ch));
  two.Key(KeyEnter);
  two.Key(KeyEnter);  // closes the error box
  Type(KeyEsc);
  EXPECT_EQ(two.Finish(), KeyEsc);
  EXPECT_EQ(first, "d/x                 ");
  EXPECT_EQ(second, "/nope               ");
}

TEST_F(FormTest, InsertModeShowsInTheCursorAndDateFieldsBorrowOverwrite) {
  std::string a = "ac   ", date = "01.01.93";
  // Read while the date field is being edited, to compare with the shape after the form has ended.
  VioCursorInfo shapeInDate;
  Session session([&] {
    FormBegin(palette.FieldIdleAttr, palette.FieldAttr, nullptr, nullptr);
    FormAddField(a, 5, 10, "");
    FormAddField(date, 6, 10, "@D");
    return int(FormRun(1));
  });
  Type(KeyIns);
  Type(KeyRight);
  // Inserted between "a" and "c", giving "abc"; in overwrite mode it would have replaced the "c".
  Type("b");
  Type(KeyTab);
  // The cursor shape is read next, so the form must have entered the date field by then.
  session.Settle();
  VioGetCurType(shapeInDate);
  Type("2");
  Type(KeyEnter);
  EXPECT_EQ(session.Finish(), KeyEnter);
  EXPECT_EQ(a, "abc  ");
  EXPECT_EQ(date, "21.01.93") << "overwritten, not inserted";
  EXPECT_EQ(shapeInDate.yStart, 13) << "the date field shows the overwrite cursor";
  // The form was ended from within the date field, so Enter has to bring the mode back just as
  // moving to another field would.
  EXPECT_EQ(InsertMode, 1) << "insert mode comes back after the date field";
  VioCursorInfo shape;
  VioGetCurType(shape);
  EXPECT_EQ(shape.yStart, 7);
}

TEST_F(FormTest, LongFieldScrollsOnTheScreen) {
  std::string text(256, ' ');
  Session session([&] {
    FormBegin(palette.FieldIdleAttr, palette.FieldAttr, nullptr, nullptr);
    FormAddField(text, 10, 5, "@S40");
    return int(FormRun(1));
  });
  std::string typed;
  // Running letters make each column of the window differ from its neighbour, so a scroll wrong by
  // one is noticed.
  for (int i = 0; i < 41; ++i) typed += char('A' + i % 26);
  Type(typed.c_str());
  session.Settle();
  // With 41 characters typed the cursor is at 41 and the scroll at 41 - 39 = 2, which leaves 39
  // characters and the blank under the cursor.
  EXPECT_EQ(Text(10, 5, 40), typed.substr(2) + " ");
  EXPECT_EQ(Text(10, 45, 1), " ");
  // 0x07 is what SetUp cleared the screen with.
  EXPECT_EQ(Attr(10, 45), 0x07) << "nothing is drawn behind the display width";
  EXPECT_EQ(Attr(10, 5), palette.FieldAttr);
  u16 row = 0, column = 0;
  VioGetCurPos(row, column);
  EXPECT_EQ(row, 10);
  EXPECT_EQ(column, 5 + 39) << "the cursor stays in the last column";
  Type(KeyEnter);
  EXPECT_EQ(session.Finish(), KeyEnter);
  EXPECT_EQ(text.substr(0, 41), typed);
  EXPECT_EQ(Text(10, 5, 40), typed.substr(0, 40)) << "redrawn from the start when left";
}

TEST_F(FormTest, WinInputPlacesTheFieldInTheWindow) {
  Window window;
  window.top = 4;
  window.left = 8;
  window.width = 40;
  window.height = 10;
  std::string text = "abc";
  FormBegin(palette.FieldIdleAttr, palette.FieldAttr, nullptr, nullptr);
  EXPECT_EQ(WinInput(&window, text, 3, 5, ""), 0);
  // Row 4 + 3 and column 8 + 5: the position is relative to the window's corner.
  EXPECT_EQ(Text(7, 13, 3), "abc");
  // This form is never run, so it has to be closed by hand.
  FormEnd();
}

// ---- The input box ---------------------------------------------------------------------

struct Box {
  // -1 means that the corner was not found.
  int top = -1, left = -1, bottom = -1, right = -1;
};

// The double frame of the box on the screen (corners 0xC9 and 0xBC).
Box FindBox() {
  Box box;
  for (u16 row = 1; row < ScreenRows; ++row) {
    std::string line = Text(row, 0, ScreenColumns);
    std::size_t l = line.find(char(0xC9));
    // The first upper left corner is kept, while the last lower right one wins below. The two
    // belong together as long as there is one box on the screen.
    if (l != std::string::npos && box.top < 0) {
      box.top = row;
      box.left = int(l);
    }
    std::size_t r = line.find(char(0xBC));
    if (r != std::string::npos) {
      box.bottom = row;
      box.right = int(r);
    }
  }
  return box;
}

// Three outcomes: 0 for a confirmed text, -1 for Enter on a blank one, and the key for Esc. The
// text comes back without trailing blanks in each case, after Esc too.
TEST_F(FormTest, InputBoxResults) {
  struct Case {
    const char* name;
    const char* before;
    std::vector<u16> keys;
    int result;
    const char* after;
  };
  const Case cases[] = {
      {"Enter with a text", "old     ", {'n', 'e', 'w', KeyEnter}, 0, "new"},
      {"Enter with a blank text", "        ", {KeyEnter}, -1, ""},
      {"Esc", "old     ", {KeyEsc}, KeyEsc, "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.before;
    // Queued before the box opens and read by it once it runs.
    for (u16 key : c.keys) Type(key);
    EXPECT_EQ(InputBox(text, 0, "@C", "Name:", "Rename"), c.result);
    EXPECT_EQ(text, c.after);
  }
}

TEST_F(FormTest, InputBoxLayoutAndButtons) {
  ScreenImage before{};
  u16 length = ScreenBytes;
  VioReadCellStr(before.data(), length, 0, 0);

  std::string text(8, ' ');
  {
    Session session([&] { return InputBox(text, 8, "", "Offset:", ""); });
    Box box = FindBox();
    EXPECT_GE(box.bottom - box.top, 7) << "at least 7 rows high";
    EXPECT_GE(box.right - box.left, 30) << "at least 30 columns wide";
    int prompt = Find(u16(box.top + 2), "Offset:");
    // Prompt and field, 7 + 8 characters, are centred as one: 39 - 15 / 2 = 32 with whole numbers.
    EXPECT_EQ(prompt, 39 - (7 + 8) / 2);
    EXPECT_EQ(Attr(u16(box.top + 2), u16(prompt + 8)), palette.FieldAttr)
        << "the field one column behind the prompt, being edited";
    int cancel = Find(u16(box.bottom - 2), "Cancel");
    ASSERT_GE(cancel, 0);
    Type("12");
    session.Settle();
    // One column into the word, so the click lands on the button itself. It gives the same result
    // as the Esc key.
    Click(u16(box.bottom - 2), u16(cancel + 1));
    EXPECT_EQ(session.Finish(), KeyEsc);
  }
  ScreenImage after{};
  // Set again because the call takes the length by reference and may have changed it.
  length = ScreenBytes;
  VioReadCellStr(after.data(), length, 0, 0);
  // A cell is a character byte and an attribute byte, so this start skips row 0, where the clock
  // may have changed meanwhile.
  for (std::size_t i = 2 * ScreenColumns; i < after.size(); ++i) {
    ASSERT_EQ(after[i], before[i]) << "the screen comes back, cell byte " << i;
  }

  // The cancelled box has used this string, so it gets its eight blanks of capacity back.
  text.assign(8, ' ');
  {
    Session session([&] { return InputBox(text, 8, "", "Offset:", "Go to"); });
    Box box = FindBox();
    EXPECT_GE(box.bottom - box.top, 10) << "at least 10 rows high with a message";
    // The message moves the prompt from the second to the fourth row below the top of the frame.
    EXPECT_GE(Find(u16(box.top + 4), "Offset:"), 0);
    int execute = Find(u16(box.bottom - 2), "Execute");
    ASSERT_GE(execute, 0);
    Type("42");
    session.Settle();
    Click(u16(box.bottom - 2), u16(execute + 1));
    EXPECT_EQ(session.Finish(), 0);
  }
  EXPECT_EQ(text, "42");
}

// True when any cell of rows 1 to 24 (row 0 is the clock's) holds one of the characters.
bool ScreenHoldsAnyOf(std::string_view characters) {
  for (u16 row = 1; row < ScreenRows; ++row)
    if (Text(row, 0, ScreenColumns).find_first_of(characters) != std::string::npos) return true;
  return false;
}

TEST_F(FormTest, HiddenFieldShowsNoCharacterOfItsText) {
  // Characters that no text of the box holds.
  const std::string secret = "qj7#vk";
  ClearScreen(0x07);
  {
    // A field given a text shows its mask from the start.
    std::string given = "qj7  ";
    FormBegin(palette.FieldIdleAttr, palette.FieldAttr, nullptr, nullptr);
    FormAddField(given, 5, 10, "@H");
    // The mask covers the text up to its last character; the blanks behind it stay blank.
    EXPECT_EQ(Text(5, 10, 5), "***  ");
    EXPECT_FALSE(ScreenHoldsAnyOf(secret));
    FormEnd();
  }
  {
    // A letter the code page lacks is one character of the mask, not its escape's bytes.
    std::string given = "a\xFE[416]b      ";
    FormBegin(palette.FieldIdleAttr, palette.FieldAttr, nullptr, nullptr);
    FormAddField(given, 5, 10, "@H");
    EXPECT_EQ(Text(5, 10, 5), "***  ");
    FormEnd();
  }
  ClearScreen(0x07);
  std::string text(20, ' ');
  {
    Session session([&] { return InputBox(text, 20, "@H@S10", "Password:", "Sign In"); });
    const int prompt = Find(u16(FindBox().top + 4), "Password:");
    ASSERT_GE(prompt, 0);
    const u16 row = u16(FindBox().top + 4), column = u16(prompt + 10);
    // Twelve characters in a field ten columns wide: it scrolls, still masked.
    for (char ch : secret + secret) {
      session.Key(u8(ch));
      // Checked after each key, because a character drawn in clear for a moment would no longer be
      // seen at the end.
      ASSERT_FALSE(ScreenHoldsAnyOf(secret)) << "after typing " << ch;
    }
    // Twelve characters scroll the field by 12 - 9 = 3, so nine are in view and the cursor stands
    // on a blank.
    EXPECT_EQ(Text(row, column, 10), std::string(9, HiddenMask) + " ");
    session.Key(KeyHome);
    EXPECT_EQ(Text(row, column, 10), std::string(10, HiddenMask));
    session.Key(KeyDel);
    session.Key(KeyBackspace);  // at the start: nothing
    session.Key(KeyEnd);
    session.Key(KeyBackspace);
    session.Key(KeyHome);
    session.Key(KeyIns);
    session.Key('#');
    EXPECT_FALSE(ScreenHoldsAnyOf(secret));
    Type(KeyEnter);
    EXPECT_EQ(session.Finish(), 0);
  }
  // Del took the first "q", Backspace the last "k", and "#" was inserted at the start. The edits
  // reach the real text although just the mask is shown.
  EXPECT_EQ(text, "#j7#vkqj7#v");
  EXPECT_FALSE(ScreenHoldsAnyOf(secret)) << "nor does the screen the box leaves behind";
  WipeText(text);
}

}  // namespace
