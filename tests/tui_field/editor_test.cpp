// The template language and the field editor, key by key, without the screen.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "core/keys.h"
#include "tui/field.h"

namespace {

// A key sequence: characters of a text and single key codes mixed.
struct Keys {
  // Bytes of a text and codes of special keys share one type, because FieldKey takes both through
  // the same u16 parameter.
  std::vector<u16> codes;
  // The inner braces in a table row make one group: {{KeyEnd}, "xy"} is the End key, followed by
  // the characters x and y.
  Keys(std::initializer_list<u16> list) : codes(list) {}
  // Not explicit, so that a plain literal in a table row can stand for a group of keys.
  Keys(const char* text) {
    // The cast to u8 keeps a code page byte such as 0x84 at 0x84; a signed char would be widened
    // to 0xFF84, another key. The loop ends at the terminating zero, so code 0 cannot be given in
    // a text.
    for (const char* p = text; *p; ++p) codes.push_back(u8(*p));
  }
};

// The state after the whole key sequence, copied out of Apply so that a test can check text,
// cursor, insert mode and result together.
struct Outcome {
  std::string text;
  FieldEdit edit;
  int insertMode;
  // Holds the answer to the last key; the answers to earlier keys are overwritten.
  FieldKeyResult last;
};

// Takes the text by value and edits that copy, so the size of the string passed in is the capacity
// of the field and the caller's string stays as it was. The insert mode is likewise a copy, which
// FieldKey may toggle.
Outcome Apply(std::string text, const char* pictureTemplate, const std::vector<Keys>& keys,
              int insertMode = 0) {
  FieldTemplate picture = ParseTemplate(pictureTemplate);
  // A new edit state for each call: the cursor starts at 0 and the first key of the sequence is
  // the one that can clear a "@C" field.
  FieldEdit edit;
  FieldKeyResult last = FieldKeyResult::Handled;
  for (const Keys& group : keys) {
    // The loop does not stop when FieldKey reports End, so keys placed behind an ending key are
    // still fed to the editor.
    for (u16 key : group.codes) last = FieldKey(text, picture, edit, key, insertMode);
  }
  return {text, edit, insertMode, last};
}

// Each row is one template with all the settings expected from it, also those that must stay off,
// so a code that sets too much fails as well as one that sets too little.
TEST(TemplateTest, ParsesEveryCode) {
  struct Case {
    const char* source;
    // hasList is separate from the list itself because "$" as the last character still opens a
    // list: "@S55@9@X$" gives hasList with an empty list.
    bool upper, digits, letters, hasList;
    const char* list;
    // 0 stands for no width given. FieldDisplayWidth then falls back to the capacity of the field.
    u16 width;
    bool clearFirst, noBlanks, number, bound, date, time;
  };
  // In "@S1234@Q@!" the width takes 123, the left-over 4 and the "@Q" are passed over, and "@!"
  // still sets upper. A lone "@" at the end sets nothing.
  const Case cases[] = {
      {"@!$HRSA- ", true, false, false, true, "HRSA- ", 0, false, false, false, false, false, false},
      {"@!@9@C@X$ *?", true, true, true, true, " *?", 0, true, false, false, false, false, false},
      {"@S55@9@X$", false, true, true, true, "", 55, false, false, false, false, false, false},
      // The list runs to the end and may hold "@" and "$" themselves.
      {"@C@S60@9@X$ (){}-_!@$&'#%~.:\\?*", false, true, true, true, " (){}-_!@$&'#%~.:\\?*", 60,
       true, false, false, false, false, false},
      // "@$" starts the list as "$" does (the drive letters of File Find).
      {"@!@$CDE", true, false, false, true, "CDE", 0, false, false, false, false, false, false},
      {"@B@C@S54", false, false, false, false, "", 54, true, true, false, false, false, false},
      // At most three digits of width; unknown codes are skipped.
      {"@S1234@Q@!", true, false, false, false, "", 123, false, false, false, false, false, false},
      {"@N", false, true, false, false, "", 0, false, false, true, false, false, false},
      {"@I", false, true, false, false, "", 0, false, false, true, true, false, false},
      {"@D", false, false, false, false, "", 0, false, false, false, false, true, false},
      {"@T", false, false, false, false, "", 0, false, false, false, false, false, true},
      {"", false, false, false, false, "", 0, false, false, false, false, false, false},
      {"@", false, false, false, false, "", 0, false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    // Puts the template into each failure message below; the line number alone would not tell
    // which row failed.
    SCOPED_TRACE(c.source);
    FieldTemplate p = ParseTemplate(c.source);
    EXPECT_EQ(p.upper, c.upper);
    EXPECT_EQ(p.digits, c.digits);
    EXPECT_EQ(p.letters, c.letters);
    EXPECT_EQ(p.hasList, c.hasList);
    EXPECT_EQ(p.list, c.list);
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.clearFirst, c.clearFirst);
    EXPECT_EQ(p.noBlanks, c.noBlanks);
    EXPECT_EQ(p.number, c.number);
    EXPECT_EQ(p.bound, c.bound);
    EXPECT_EQ(p.date, c.date);
    EXPECT_EQ(p.time, c.time);
  }
  // path and hidden have no column in the table, so they are checked here, once in front of a list
  // and once inside it.
  EXPECT_TRUE(ParseTemplate("@P@C@S60$:\\").path);
  EXPECT_TRUE(ParseTemplate("@H@S30").hidden);
  EXPECT_FALSE(ParseTemplate("@S30$@H").hidden) << "inside the list it is no code";
  EXPECT_FALSE(ParseTemplate("@C@S60$:\\@P").path) << "inside the list it is no code";
  // The display width may be smaller than the capacity: 40 of 256 characters are visible and the
  // rest scrolls. Without a width, or with width 0, the whole capacity of 11 is shown.
  EXPECT_EQ(FieldDisplayWidth(ParseTemplate("@S40"), 256), 40);
  EXPECT_EQ(FieldDisplayWidth(ParseTemplate("@!"), 11), 11);
  EXPECT_EQ(FieldDisplayWidth(ParseTemplate("@S0"), 11), 11);
}

// The filters add up: "@9@X$ *?" takes digits, letters and the three listed characters. A list
// compares exactly, so "$NY" refuses "n"; the editor table shows "@!$NY" storing a typed "y" as
// "Y".
TEST(TemplateTest, AcceptsCharactersByFilter) {
  struct Case {
    const char* source;
    const char* accepted;
    const char* refused;
  };
  // An empty template takes everything from the blank upwards, 0x7F and code page bytes included,
  // and refuses control codes. "@T@X" refuses "a": a time field keeps to digits even where the
  // template also names letters.
  const Case cases[] = {
      {"", " a~\x7F\xE1", "\x01\x1F"},
      {"@9", "0189", "a -"},
      // Every letter of the code page is a letter: the umlauts, é (0x82), ñ (0xA4), the
      // Greek letters of code page 437 (0xE0, 0xE2); its signs and lines are none.
      {"@X", "AZaz\x8E\x99\x9A\x84\x94\x81\xE1\x82\xA4\xE0\xE2", "09 -\xB3\x9B\xF1"},
      {"$NY", "NY", "ny A"},
      {"@9@X$ *?", "a1* ?", "/.\\"},
      {"@N", "0123456789", " a-"},
      {"@D", "09", " .a"},
      {"@T@X", "5", "a"},
      // A path field takes "/" besides its list.
      {"@P@9@X$ \\:", "a1 \\:/", ".*"},
      {"@P", "/a.", "\x01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    FieldTemplate p = ParseTemplate(c.source);
    // Without the cast, bytes from 0x80 upwards could arrive as negative values and miss their
    // place in the code page.
    for (const char* ch = c.accepted; *ch; ++ch) EXPECT_TRUE(FieldAccepts(p, u8(*ch))) << *ch;
    for (const char* ch = c.refused; *ch; ++ch) EXPECT_FALSE(FieldAccepts(p, u8(*ch))) << *ch;
  }
}

// One row of the editor table: a text and a template, the keys typed, the text and
// cursor that result.
struct EditCase {
  const char* name;
  const char* pictureTemplate;
  // Its length is the capacity of the field, so the trailing blanks count: "abc  " has room for
  // two more characters, "abc" has none.
  const char* before;
  std::vector<Keys> keys;
  const char* after;
  // A position in the text counted from 0. It stays on a character of the text even when the field
  // is full, so it is at most the length less one.
  u16 cursor;
  // Last and with a default, so that a row may leave it out and run in overwrite mode.
  int insertMode = 0;
};

// Each row starts from its own text and a new edit state, so rows do not depend on their order.
void RunTable(const std::vector<EditCase>& cases) {
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome out = Apply(c.before, c.pictureTemplate, c.keys, c.insertMode);
    EXPECT_EQ(out.text, c.after);
    EXPECT_EQ(out.edit.cursor, c.cursor);
    // Holds for texts of one-byte characters. The escape test at the end of the file calls Apply
    // itself, because there one cell can take several bytes.
    EXPECT_EQ(out.text.size(), std::string(c.before).size()) << "the text changed its length";
  }
}

// Shows the order of the steps for a character: a refused one changes nothing and leaves the
// clearing pending, so "/" then "b" on "OLD" gives "B". An accepted one clears where the template
// asks for it, is stored in upper case under "@!", and moves the cursor unless it is on the last
// position.
TEST(EditorTest, TypingFollowsTheTemplate) {
  // Two rows worth tracing: in "abc", End puts the cursor on position 2, x is stored there, the
  // cursor cannot go on, and y replaces x, giving "aby". Inserting into "abcde" is refused because
  // the shift would push out the "e", while "abc  " has a blank to give up.
  RunTable({
      {"upper-cased attribute letter", "@!$HRSA- ", "        ", {"r"}, "R       ", 1},
      {"letter outside the list", "@!$HRSA- ", "        ", {"x"}, "        ", 0},
      {"minus and blank are stored", "@!$HRSA- ", "        ", {"- h"}, "- H     ", 3},
      {"umlaut upper-cased", "@!", "   ", {"\x84"}, "\x8E  ", 1},
      {"mask: first letter empties the old mask", "@!@9@C@X$ *?", "*.TXT   ", {"a"}, "A       ", 1},
      {"mask: wildcards and blank", "@!@9@C@X$ *?", "OLD     ", {"a*? /"}, "A*?     ", 4},
      {"mask: a refused first key keeps the mask and the clearing",
       "@!@9@C@X$ *?", "OLD     ", {"/", "b"}, "B       ", 1},
      {"control and extended keys are not stored", "", "abc", {{1, 0x13F, 0x1FF, 10}}, "abc", 0},
      {"overwrite stays on the last position", "", "abc", {{KeyEnd}, "xy"}, "aby", 2},
      {"insert shifts the rest right", "", "abc  ", {{KeyRight}, "x"}, "axbc ", 2, 1},
      {"insert into a full text is refused", "", "abcde", {"x"}, "abcde", 0, 1},
      {"a one-character yes/no field", "@!$NY", "N", {"y"}, "Y", 0},
  });
}

// With "@C" a stored character, Del and Home use up the old text, while the other keys tried here
// keep it. With "@N" a digit clears and a letter or End does not.
TEST(EditorTest, FirstKeyClearsAsTheTemplateSays) {
  // In the last row End would go behind the "12" to position 4, which a field of four does not
  // have, so the cursor rests on 3.
  RunTable({
      {"@C: a character replaces the text", "@C", "old ", {"n"}, "n   ", 1},
      {"@C: Right keeps the text", "@C", "old ", {{KeyRight}, "x"}, "oxd ", 2},
      {"@C: End keeps the text", "@C", "old ", {{KeyEnd}, "s"}, "olds", 3},
      {"@C: Ins keeps the text", "@C", "old ", {{KeyIns}}, "old ", 0},
      {"@C: Esc keeps the text", "@C", "old ", {{KeyEsc}}, "old ", 0},
      {"@C: Ctrl-End keeps the text", "@C", "old ", {{KeyCtrlEnd}}, "old ", 0},
      {"@C: Del blanks the text", "@C", "old ", {{KeyDel}}, "    ", 0},
      {"@C: Home blanks the text", "@C", "old ", {{KeyHome}}, "    ", 0},
      {"@C: F5 is ignored and keeps the text", "@C", "old ", {{KeyF(5)}}, "old ", 0},
      {"@C: only the first key clears", "@C", "old ", {"ab"}, "ab  ", 2},
      {"@N: a digit starts a new number", "@N", "  12", {"5"}, "5   ", 1},
      {"@N: a letter is ignored", "@N", "  12", {"a"}, "  12", 0},
      {"@N: a cursor key keeps the number", "@N", "  12", {{KeyEnd}}, "  12", 3},
  });
}

// Deleting shifts the rest left and fills up with blanks at the end, so the length of the text
// stays the same.
TEST(EditorTest, CursorAndDeletionKeys) {
  // Ctrl-Right in "abc def ghi" goes from 0 to 4 and then 8, the word starts; Ctrl-Left from 8
  // goes to 6, the last letter of "def". Ctrl-T at 0 of "foo  bar  " removes the word with both
  // blanks behind it, but at 3, on a blank, removes just the two blanks and leaves "foobar". Del
  // leaves the "Y" of a "$NY" field, whose list has no blank.
  RunTable({
      {"Left stops at 0", "", "ab", {{KeyLeft, KeyLeft}}, "ab", 0},
      {"Right stops on the last position", "", "ab", {{KeyRight, KeyRight, KeyRight}}, "ab", 1},
      {"End behind the last non-blank", "", "ab   ", {{KeyEnd}}, "ab   ", 2},
      {"End of a blank text", "", "     ", {{KeyEnd}}, "     ", 0},
      {"End of a full text", "", "abc", {{KeyEnd}}, "abc", 2},
      {"Home", "", "abc", {{KeyEnd, KeyHome}}, "abc", 0},
      {"Ctrl-Right to the next word", "", "abc def ghi", {{KeyCtrlRight}}, "abc def ghi", 4},
      {"Ctrl-Right twice", "", "abc def ghi", {{KeyCtrlRight, KeyCtrlRight}}, "abc def ghi", 8},
      {"Ctrl-Right without a next word", "", "abc   ", {{KeyCtrlRight}}, "abc   ", 5},
      {"Ctrl-Left to the end of the previous word", "", "abc def ghi",
       {{KeyCtrlRight, KeyCtrlRight, KeyCtrlLeft}}, "abc def ghi", 6},
      {"Ctrl-Left from the first word", "", "abc def", {{KeyRight, KeyCtrlLeft}}, "abc def", 0},
      {"Backspace", "", "abcd ", {{KeyRight, KeyRight, KeyBackspace}}, "acd  ", 1},
      {"Backspace at 0", "", "abc", {{KeyBackspace}}, "abc", 0},
      {"Del", "", "abcd ", {{KeyDel}}, "bcd  ", 0},
      {"Del on the last position", "", "abc", {{KeyEnd, KeyDel}}, "ab ", 2},
      {"Del in a one-character list field", "$NY", "Y", {{KeyDel}}, "Y", 0},
      {"Ctrl-T deletes word and blanks", "", "foo  bar  ", {{KeyCtrl('t')}}, "bar       ", 0},
      {"Ctrl-T on a blank deletes the blanks", "", "foo  bar  ",
       {{KeyRight, KeyRight, KeyRight, KeyCtrl('t')}}, "foobar    ", 3},
      {"Ctrl-T on the last word", "", "ab cd", {{KeyCtrlRight, KeyCtrl('t')}}, "ab   ", 3},
      {"Ctrl-Y blanks to the end", "", "abcdef", {{KeyRight, KeyRight, KeyCtrl('y')}}, "ab    ", 2},
      {"@B: space is ignored", "@B", "ab  ", {{KeyEnd}, " "}, "ab  ", 2},
      {"@B: Right stops behind the text", "@B", "ab  ",
       {{KeyRight, KeyRight, KeyRight, KeyRight}}, "ab  ", 2},
      {"@B: Ctrl-Right stops on the first blank", "@B", "abc   ", {{KeyCtrlRight}}, "abc   ", 3},
  });
}

// Word keys that stopped at blanks would show where the words of a masked text begin. In "ab cd
// " they go to 0 and 5 instead, and Ctrl-T from position 1 leaves just the "a".
TEST(EditorTest, HiddenFieldEditsAsUsualButItsWordKeysGoToTheEnds) {
  // The first row step by step: "abcd", Backspace gives "abc", Home and Del give "bc", and x
  // overwrites the b, giving "xc" with the cursor on 1.
  RunTable({
      {"typing, Backspace, Home and Del", "@H", "      ",
       {"abcd", {KeyBackspace, KeyHome, KeyDel}, "x"}, "xc    ", 1},
      {"insert", "@H", "ab   ", {{KeyRight}, "x"}, "axb  ", 2, 1},
      {"End behind the text", "@H", "ab cd   ", {{KeyEnd}}, "ab cd   ", 5},
      {"Ctrl-Left goes to the start, not to a blank", "@H", "ab cd   ",
       {{KeyEnd, KeyCtrlLeft}}, "ab cd   ", 0},
      {"Ctrl-Right goes behind the text, not to a blank", "@H", "ab cd   ",
       {{KeyCtrlRight}}, "ab cd   ", 5},
      {"Ctrl-T deletes to the end, not a word", "@H", "ab cd   ",
       {{KeyRight, KeyCtrl('t')}}, "a       ", 1},
  });
}

TEST(EditorTest, InsertShiftsTheTextInItsOwnBuffer) {
  // A text whose buffer is exactly full: inserting must not move it to a larger one and
  // leave the old bytes in freed memory.
  std::string text(40, ' ');
  // Gives up spare capacity, so that growing by even one byte would call for a new buffer. The
  // standard makes this a request, not a guarantee.
  text.shrink_to_fit();
  // Stays valid as long as the string does not reallocate, which is what the test is about.
  const char* buffer = text.data();
  FieldTemplate picture = ParseTemplate("@H");
  FieldEdit edit;
  int insertMode = 1;
  // Each letter is inserted at the cursor and pushes the blanks right; the blank on the last
  // position is what makes room.
  for (char ch : std::string("secret")) FieldKey(text, picture, edit, u8(ch), insertMode);
  FieldKey(text, picture, edit, KeyHome, insertMode);
  FieldKey(text, picture, edit, 'x', insertMode);
  EXPECT_EQ(text.substr(0, 8), "xsecret ");
  EXPECT_EQ(text.size(), 40u);
  // ASSERT and not EXPECT: had the text moved, the pointer would be dangling and the read at the
  // end of the test must not take place.
  ASSERT_EQ(text.data(), buffer) << "the text moved to another buffer";
  WipeText(text);
  EXPECT_TRUE(text.empty());
  // Reads the old memory through the pointer kept from the start, as the string itself is empty by
  // now. This needs WipeText to leave the string its buffer.
  EXPECT_EQ(std::string(buffer, 8), std::string(8, '\0')) << "the buffer itself is wiped";
}

TEST(EditorTest, InsToggles) {
  Outcome out = Apply("abc", "", {{KeyIns}});
  EXPECT_EQ(out.insertMode, 1);
  // Apply starts again from insert mode 0, so these two keys switch it on and off; the 1 of the
  // first call is not carried over.
  out = Apply("abc", "", {{KeyIns, KeyIns}});
  EXPECT_EQ(out.insertMode, 0);
}

// These keys leave the text as it is and report End, so that the caller can decide where to go
// next. Enter, Esc and the moves between fields look the same here; the key itself tells them
// apart.
TEST(EditorTest, KeysThatEndTheEditing) {
  const u16 enders[] = {KeyEnter, KeyTab, KeyEsc, KeyUp, KeyShiftTab, KeyDown, KeyCtrlEnd,
                        KeyCtrlHome};
  for (u16 key : enders) {
    Outcome out = Apply("abc", "", {{key}});
    EXPECT_EQ(out.last, FieldKeyResult::End) << key;
    EXPECT_EQ(out.text, "abc") << key;
  }
  // A key without a meaning and a character refused by the template both report Ignored; a stored
  // character reports Handled.
  EXPECT_EQ(Apply("abc", "", {{KeyF(5)}}).last, FieldKeyResult::Ignored);
  EXPECT_EQ(Apply("abc", "$a", {"b"}).last, FieldKeyResult::Ignored);
  EXPECT_EQ(Apply("abc", "", {"b"}).last, FieldKeyResult::Handled);
}

TEST(EditorTest, LongFieldScrollsUnderTheCursor) {
  FieldTemplate picture = ParseTemplate("@S40");
  std::string text(256, ' ');
  FieldEdit edit;
  int insertMode = 0;
  // 39 characters fill columns 0 to 38. The cursor is then on column 39, the last of the forty,
  // and nothing has to scroll yet.
  for (int i = 0; i < 39; ++i) FieldKey(text, picture, edit, 'a', insertMode);
  EXPECT_EQ(edit.cursor, 39);
  EXPECT_EQ(edit.scroll, 0);
  // The cursor goes to 40, and 40 - 39 = 1 is the smallest scroll that keeps it visible.
  FieldKey(text, picture, edit, 'b', insertMode);  // the 40th character
  EXPECT_EQ(edit.cursor, 40);
  EXPECT_EQ(edit.scroll, 1);
  FieldKey(text, picture, edit, 'c', insertMode);
  EXPECT_EQ(edit.cursor - edit.scroll, 39) << "the cursor stays in the last column";
  // Positions 38 to 41: the last "a", then "b" and "c", then the first blank.
  EXPECT_EQ(text.substr(38, 4), "abc ");
  FieldKey(text, picture, edit, KeyHome, insertMode);
  EXPECT_EQ(edit.cursor, 0);
  EXPECT_EQ(edit.scroll, 0);
  // The text is 41 characters long, so End goes to 41 and the scroll becomes 41 - 39 = 2.
  FieldKey(text, picture, edit, KeyEnd, insertMode);
  EXPECT_EQ(edit.cursor, 41);
  EXPECT_EQ(edit.scroll, 2);
  for (int i = 0; i < 41; ++i) FieldKey(text, picture, edit, KeyLeft, insertMode);
  EXPECT_EQ(edit.cursor, 0);
  EXPECT_EQ(edit.scroll, 0) << "Left scrolls back when the cursor leaves the visible part";
  // Typing to the very end never lengthens the text.
  for (int i = 0; i < 300; ++i) FieldKey(text, picture, edit, 'z', insertMode);
  // 300 keys for 256 positions: from the 256th on, each overwrites position 255.
  EXPECT_EQ(text.size(), 256u);
  EXPECT_EQ(edit.cursor, 255);
  // 255 - 39: the last position stands in the last of the forty columns.
  EXPECT_EQ(edit.scroll, 216);
}

// A digit is checked against its place and, for units, against the tens before it. A new tens
// digit that no longer fits the old units blanks them instead of being refused: 3 on day "05"
// gives "3 ", on day "01" it gives "31".
TEST(EditorTest, DateAndTimeDigits) {
  // In the row "2", "36", "59" the 2 and 3 make the hour and the cursor skips the dot; 6 is
  // refused as minute tens, 5 and 9 are taken, and the cursor skips the next dot to 6. That keys
  // are refused without moving the cursor is what lets the following digits land right.
  RunTable({
      {"day tens 3 before units 1", "@D", "01.01.93", {"3"}, "31.01.93", 1},
      {"day tens 3 blanks units above 1", "@D", "05.01.93", {"3"}, "3 .01.93", 1},
      {"day tens 4 is refused", "@D", "01.01.93", {"4"}, "01.01.93", 0},
      {"day units 0 after 0 is refused", "@D", "0 .01.93", {{KeyRight}, "0"}, "0 .01.93", 1},
      {"day units 2 after 3 is refused", "@D", "3 .01.93", {{KeyRight}, "2"}, "3 .01.93", 1},
      {"day units 1 after 3, then past the dot", "@D", "3 .01.93", {{KeyRight}, "1"}, "31.01.93", 3},
      {"month units 2 after 1", "@D", "01.11.93", {{KeyRight, KeyRight, KeyRight}, "2"},
       "01.12.93", 6},
      {"month units 3 after 1 is refused", "@D", "01.11.93", {{KeyRight, KeyRight, KeyRight}, "3"},
       "01.11.93", 4},
      {"month tens 2 is refused", "@D", "01.01.93", {{KeyRight, KeyRight}, "2"}, "01.01.93", 3},
      {"month tens 1 blanks units above 2", "@D", "01.05.93", {{KeyRight, KeyRight}, "1"},
       "01.1 .93", 4},
      {"a whole date typed over the dots", "@D", "  .  .  ", {"241293"}, "24.12.93", 7},
      {"insert mode is not used", "@D", "01.01.93", {"2"}, "21.01.93", 1, 1},
      {"Left skips a dot", "@D", "01.01.93", {{KeyRight, KeyRight, KeyLeft}}, "01.01.93", 1},
      {"Backspace moves left over a dot only", "@D", "01.01.93",
       {{KeyRight, KeyRight, KeyBackspace}}, "01.01.93", 1},
      {"Space blanks the field", "@D", "01.01.93", {{KeyRight}, " "}, "  .  .  ", 0},
      {"Del blanks the field", "@D", "01.01.93", {{KeyRight, KeyDel}}, "  .  .  ", 0},
      {"Ctrl-Y blanks the field", "@T", "12.30.00", {{KeyRight, KeyCtrl('y')}}, "  .  .  ", 0},
      {"Ctrl-T blanks the field", "@T", "12.30.00", {{KeyCtrl('t')}}, "  .  .  ", 0},
      {"letters are refused", "@D", "  .  .  ", {"a"}, "  .  .  ", 0},
      {"hour tens 3 is refused", "@T", "  .  .  ", {"3"}, "  .  .  ", 0},
      {"hour and minute tens", "@T", "  .  .  ", {"2", "36", "59"}, "23.59.  ", 6},
      {"minute tens 6 is refused", "@T", "12.  .  ", {{KeyRight, KeyRight}, "6"}, "12.  .  ", 3},
      {"seconds take any digit", "@T", "12.00.  ", {{KeyEnd}, "97"}, "12.00.97", 7},
  });
  // Date and time fields are overwritten in place, so that the dots keep their positions; Ins
  // therefore leaves the mode as it was.
  Outcome out = Apply("01.01.93", "@D", {{KeyIns}}, 0);
  EXPECT_EQ(out.insertMode, 0) << "Ins does nothing in a date field";
  EXPECT_EQ(out.last, FieldKeyResult::Ignored);
}

// An empty text has no last position, and size() - 1 would wrap around to a huge value. Each key
// that moves or deletes must therefore cope with length 0.
TEST(EditorTest, ZeroCapacityFieldTakesNothing) {
  Outcome out = Apply("", "", {"ab", {KeyRight, KeyEnd, KeyDel, KeyBackspace, KeyCtrl('t'),
                                      KeyCtrl('y'), KeyCtrlRight, KeyCtrlLeft}});
  EXPECT_EQ(out.text, "");
  EXPECT_EQ(out.edit.cursor, 0);
  FieldEdit edit;
  // Offset 5 lies behind the empty text, and limiting it to the last position must still give 0.
  FieldClick("", ParseTemplate(""), edit, 5);
  EXPECT_EQ(edit.cursor, 0);
}

TEST(EditorTest, ClickPlacesTheCursor) {
  struct Case {
    const char* pictureTemplate;
    const char* text;
    // The cursor is scroll plus offset, limited to the last position and then moved off a dot.
    u16 scroll, offset, cursor;
  };
  const Case cases[] = {
      {"", "abcdef", 0, 3, 3},
      {"@S3", "abcdef", 2, 1, 3},    // the scroll offset counts
      {"@S10", "abcdef", 0, 8, 5},   // behind the text: its last position
      {"@D", "01.01.93", 0, 2, 1},   // on a dot: one left
      {"@D", "01.01.93", 0, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pictureTemplate << " " << c.offset);
    FieldEdit edit;
    // Set by hand, as if the field had been scrolled by earlier keys.
    edit.scroll = c.scroll;
    FieldClick(c.text, ParseTemplate(c.pictureTemplate), edit, c.offset);
    EXPECT_EQ(edit.cursor, c.cursor);
    EXPECT_FALSE(edit.firstKey);
  }
  // After a click the first key no longer clears a "@C" field.
  std::string text = "old ";
  FieldTemplate picture = ParseTemplate("@C");
  FieldEdit edit;
  // The click puts the cursor on the blank behind "old" and uses up the first key, so the "s"
  // completes the word; otherwise the clearing would leave "s   ".
  FieldClick(text, picture, edit, 3);
  int insertMode = 0;
  FieldKey(text, picture, edit, 's', insertMode);
  EXPECT_EQ(text, "olds");
}

// FieldFinishNumber moves the number to the right end within the same length. A blank field
// becomes 0, but an empty string has no room even for that and stays empty.
TEST(EditorTest, NumberIsRightJustifiedOnLeaving) {
  struct Case {
    const char* before;
    const char* after;
  };
  const Case cases[] = {
      {" 12 ", "  12"},
      {"    ", "   0"},
      {"1234", "1234"},
      {"12 3", "  12"},  // only the first run of digits is a number
      {"5   ", "   5"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string text = c.before;
    FieldFinishNumber(text);
    EXPECT_EQ(text, c.after) << '"' << c.before << '"';
  }
}

}  // namespace

namespace {

// A character the code page lacks arrives as the keys of its escape and is one
// character of the field: stored whole or not at all, stepped over and deleted whole.
TEST(EditorTest, EscapesAreOneCharacter) {
  // The escape is the byte 0xFE and the hexadecimal code point in square brackets.
  const std::string zh = "\xFE[416]";  // Ж, six bytes in one cell
  // The same bytes once more as a pointer, because Keys converts from const char* and not from
  // std::string.
  const char* typeZh = "\xFE[416]";
  struct Case {
    const char* what;
    // The capacity is counted in cells, not bytes: one escape counts as one cell here, so its
    // cursor steps are six bytes long.
    std::string text;
    const char* pictureTemplate;
    std::vector<Keys> keys;
    int insertMode;
    // May be longer in bytes than the text before: a letter typed into ten blanks gives 6 + 9 = 15
    // bytes and still ten cells. "\xFE" "a" is written as two literals because "\xFEa" would be
    // read as a single hexadecimal escape.
    std::string expected;
    // A byte offset to the start of a character. Seven Cyrillic letters in seven cells take 42
    // bytes, and the last begins at 6 * 6 = 36; the eighth is refused, as no blank is left.
    u16 cursor;
  } cases[] = {
      {"typed", std::string(10, ' '), "", {typeZh}, 0, zh + std::string(9, ' '), 6},
      {"between letters", std::string(12, ' '), "", {"a", typeZh, "b"}, 1,
       "a" + zh + "b" + std::string(9, ' '), 8},
      {"left over it", "a" + zh + "b   ", "", {{KeyEnd, KeyLeft, KeyLeft}}, 0, "a" + zh + "b   ", 1},
      {"right over it", "a" + zh + "b   ", "", {{KeyRight, KeyRight}}, 0, "a" + zh + "b   ", 7},
      {"backspace", "a" + zh + "b   ", "", {{KeyRight, KeyRight, KeyBackspace}}, 0, "ab    ", 1},
      {"del", "a" + zh + "b   ", "", {{KeyRight, KeyDel}}, 0, "ab    ", 1},
      {"end behind it", zh + "   ", "", {{KeyEnd}}, 0, zh + "   ", 6},
      {"a field of cells: seven Cyrillic letters in seven", std::string(7, ' '), "",
       {"\xFE[416]\xFE[443]\xFE[43A]\xFE[416]\xFE[443]\xFE[43A]\xFE[416]", typeZh}, 1,
       zh + "\xFE[443]\xFE[43A]" + zh + "\xFE[443]\xFE[43A]" + zh, 36},
      {"a full field refuses a wide one whole", "abcdefg ", "", {"\xFE[65E5]"}, 1, "abcdefg ", 0},
      {"it fills the field", " ", "", {typeZh}, 0, zh, 0},
      {"a letter typed over it replaces it", zh + "ab   ", "", {"x"}, 0, "xab   ", 1},
      {"it typed over a letter", "xab   ", "", {typeZh}, 0, zh + "ab   ", 6},
      {"upper case in a mask", "*.*" + std::string(9, ' '), "@!@9@C@X$ *?",
       {"*", "\xFE[434]"}, 0, "*\xFE[414]" + std::string(10, ' '), 7},
      {"refused where letters are", std::string(5, ' '), "@9", {typeZh, "1"}, 0, "1    ", 1},
      {"a square for itself", std::string(4, ' '), "", {"\xFE" "a"}, 0, "\xFE" "a  ", 2},
      {"a broken escape is what was typed", std::string(6, ' '), "", {"\xFE[4x"}, 0,
       "\xFE[4x  ", 4},
  };
  // Calls Apply directly and not RunTable, whose check for an unchanged byte length does not hold
  // for these rows.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome o = Apply(c.text, c.pictureTemplate, c.keys, c.insertMode);
    EXPECT_EQ(o.text, c.expected);
    EXPECT_EQ(o.edit.cursor, c.cursor);
  }
}

}  // namespace
