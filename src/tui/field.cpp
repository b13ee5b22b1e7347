// Input fields, picture templates, forms and the input box.
#include "tui/field.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <new>
#include <utility>
#include "core/errors.h"
#include "core/input.h"
#include "core/keys.h"
#include "platform/base/codepage.h"
#include "platform/files/drives.h"
#include "platform/files/names.h"
#include "tui/buttons.h"
#include "tui/menu.h"
#include "tui/screen.h"
#include "tui/window.h"

int InsertMode = 0;
FormState form;

namespace {

// Forms interrupted by a nested form (an input box opened from a key hook), innermost
// last.
std::vector<FormState> outerForms;

bool IsDigit(u8 ch) { return ch >= '0' && ch <= '9'; }

// Letters for "@X": A..Z, a..z, the umlauts of code pages 437/850 in both cases and
// the sharp s.
// Every other letter the code page has (é, ñ, ø, the Greek letters of code page 437
// ...) is a letter too, as the escapes of the letters it lacks are, so that a name
// field takes a name as it is written.
bool IsLetter(u8 ch) {
  if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z')) return true;
  switch (ch) {
    case 0x8E: case 0x99: case 0x9A: case 0x84: case 0x94: case 0x81: case 0xE1:
      return true;
    default:
      break;
  }
  if (ch < 0x80) return false;
  const char32_t g = CodePageGlyph(ch, SessionCodePage());
  return (g >= 0xC0 && g < 0x250 && g != 0xD7 && g != 0xF7) || (g >= 0x370 && g < 0x400) ||
         g == 0xB5;
}

bool IsDateTime(const FieldTemplate& picture) { return picture.date || picture.time; }

// The cells of the text between two positions.
std::size_t CellsBetween(std::string_view text, std::size_t from, std::size_t to) {
  return TextCells(text.substr(from, to > from ? to - from : 0));
}

// The start of the character before position at (0 at the start).
std::size_t CharBefore(std::string_view text, std::size_t at) {
  std::size_t p = 0, before = 0;
  while (p < at && p < text.size()) {
    before = p;
    p += GlyphAt(text, p).bytes;
  }
  return before;
}

// The start of the character that holds position at.
std::size_t CharStart(std::string_view text, std::size_t at) {
  std::size_t p = 0;
  while (p < text.size()) {
    std::size_t next = p + GlyphAt(text, p).bytes;
    if (next > at) return p;
    p = next;
  }
  return std::min(at, text.size());
}

std::size_t CharBytes(std::string_view text, std::size_t at) {
  return at < text.size() ? GlyphAt(text, at).bytes : 1;
}

// Keeps the cursor inside the visible part of the field, counted in cells.
void KeepVisible(const std::string& text, FieldEdit& edit, u16 width) {
  if (edit.cursor < edit.scroll) {
    edit.scroll = edit.cursor;
    return;
  }
  if (width == 0) return;
  const std::size_t here = edit.cursor < text.size() ? GlyphAt(text, edit.cursor).cells : 1;
  while (edit.scroll < edit.cursor && CellsBetween(text, edit.scroll, edit.cursor) + here > width)
    edit.scroll = u16(edit.scroll + CharBytes(text, edit.scroll));
}

// A field's capacity is its cells: the text is padded with blanks, or loses blanks at
// its end, until it takes that many again.
void KeepCells(std::string& text, std::size_t cells) {
  std::size_t now = TextCells(text);
  if (now < cells) text.append(cells - now, ' ');
  while (now > cells && !text.empty() && text.back() == ' ') {
    text.pop_back();
    --now;
  }
}

// Removes count characters at pos; blanks come in at the end, so the length stays.
void DeleteChars(std::string& text, std::size_t pos, std::size_t count) {
  if (pos >= text.size()) return;
  count = std::min(count, text.size() - pos);
  text.erase(pos, count);
  text.append(count, ' ');
}

// Blanks every character but the dots of a date or time field.
void BlankDateTime(std::string& text, FieldEdit& edit) {
  for (char& ch : text) {
    if (ch != '.') ch = ' ';
  }
  edit.cursor = 0;
  edit.scroll = 0;
}

// The digit checks of date (DD.MM.YY) and time (hh.mm...) fields. A digit that would
// give an impossible day, month, hour or minute tens is refused; a tens digit that
// makes the units already there impossible blanks them.
bool DateTimeDigit(std::string& text, const FieldTemplate& picture, std::size_t pos,
                   char ch) {
  auto at = [&text](std::size_t i) { return i < text.size() ? text[i] : ' '; };
  if (picture.date) {
    switch (pos) {
      case 0:  // day tens
        if (ch > '3') return false;
        if (ch == '3' && IsDigit(u8(at(1))) && at(1) > '1') text[1] = ' ';
        return true;
      case 1:  // day units
        if (at(0) == '0' && ch == '0') return false;
        if (at(0) == '3' && ch > '1') return false;
        return true;
      case 3:  // month tens
        if (ch > '1') return false;
        if (ch == '1' && IsDigit(u8(at(4))) && at(4) > '2') text[4] = ' ';
        return true;
      case 4:  // month units
        if (at(3) == '0' && ch == '0') return false;
        if (at(3) == '1' && ch > '2') return false;
        return true;
      default:
        return true;
    }
  }
  if (pos == 0) return ch <= '2';  // hour tens
  if (pos == 3) return ch <= '5';  // minute tens
  return true;
}

// Keys that the editor acts on itself (the key table); everything else is a character
// or is ignored.
bool IsEditorKey(u16 key) {
  switch (key) {
    case KeyEnter: case KeyTab: case KeyEsc: case KeyUp: case KeyDown:
    case KeyCtrlEnd: case KeyCtrlHome: case KeyLeft: case KeyRight: case KeyHome:
    case KeyEnd: case KeyCtrlLeft: case KeyCtrlRight: case KeyBackspace: case KeyDel:
    case KeyCtrl('t'): case KeyCtrl('y'): case KeyIns:
      return true;
    default:
      return false;
  }
}

// Keys that leave the old text of a "@C" field in place when they come first: moving
// on, moving right into the text, toggling insert mode, and cancelling.
bool KeepsClearField(u16 key) {
  switch (key) {
    case KeyTab: case KeyUp: case KeyDown: case KeyRight: case KeyCtrlRight: case KeyEnd:
    case KeyIns: case KeyEnter: case KeyEsc: case KeyCtrlEnd: case KeyCtrlHome:
      return true;
    default:
      return false;
  }
}

// The character a key stores, or 0 when the key is no character the field takes.
u8 StoredChar(const FieldTemplate& picture, u16 key) {
  if (key < 0x20 || key > 0xFF) return 0;
  char ch = char(key);
  if (picture.upper) ch = UpperChar(ch);
  return FieldAccepts(picture, u8(ch)) ? u8(ch) : 0;
}

// The first key of a field: "@N" fields start over on a digit, "@C" fields on any key
// that edits. A key the field does not take leaves both the text and the flag alone.
void FirstKey(std::string& text, const FieldTemplate& picture, FieldEdit& edit, u16 key) {
  bool isChar = StoredChar(picture, key) != 0;
  bool dateTimeBlank = IsDateTime(picture) && key == KeySpace;
  if (!isChar && !dateTimeBlank && !IsEditorKey(key)) return;
  edit.firstKey = false;
  bool blank = false;
  if (picture.number && key <= 0xFF && IsDigit(u8(key))) blank = true;
  if (picture.clearFirst && !KeepsClearField(key)) blank = true;
  if (blank) {
    if (IsDateTime(picture)) {
      BlankDateTime(text, edit);
    } else {
      text.assign(text.size(), ' ');
    }
  }
}

// Stores a character at the cursor (inserting or overwriting) and moves on.
FieldKeyResult TypeChar(std::string& text, const FieldTemplate& picture, FieldEdit& edit,
                        u8 ch, int insertMode) {
  std::size_t last = text.size() - 1;
  if (IsDateTime(picture)) {
    if (!DateTimeDigit(text, picture, edit.cursor, char(ch))) return FieldKeyResult::Ignored;
    text[edit.cursor] = char(ch);
    if (edit.cursor < last) {
      ++edit.cursor;
      if (text[edit.cursor] == '.' && edit.cursor < last) ++edit.cursor;
    }
    return FieldKeyResult::Handled;
  }
  if (insertMode) {
    // A full field takes nothing more: inserting would push the last character out of
    // the text, out of sight in a scrolled field.
    // Shifted within the text's own buffer: no larger copy is made, so no stray copy of
    // a hidden field's text is left behind in freed memory.
    if (text[last] != ' ') return FieldKeyResult::Ignored;
    text[last] = char(ch);
    std::rotate(text.begin() + edit.cursor, text.begin() + std::ptrdiff_t(last), text.end());
  } else {
    // A character typed over an escape replaces all of it.
    const std::size_t cells = TextCells(text);
    DeleteChars(text, edit.cursor, CharBytes(text, edit.cursor) - 1);
    text[edit.cursor] = char(ch);
    KeepCells(text, cells);
    last = text.size() - 1;
  }
  if (edit.cursor < last) ++edit.cursor;
  return FieldKeyResult::Handled;
}

// Fields that take the escape of a character the code page lacks: those that take
// every printable character and those that take letters.
bool TakesEscapes(const FieldTemplate& picture) {
  if (IsDateTime(picture) || picture.number) return false;
  return picture.letters || (!picture.digits && !picture.hasList);
}

// Stores a complete escape at the cursor as one character (inserting, or over the
// character there), when the blank cells at the text's end make room for its cells: a
// full field refuses it whole.
FieldKeyResult TypeEscape(std::string& text, FieldEdit& edit, std::string_view escape,
                          int insertMode) {
  const std::size_t c = edit.cursor, cells = TextCells(text);
  if (c >= text.size()) return FieldKeyResult::Ignored;
  std::string typed = text;
  if (!insertMode) typed.erase(c, CharBytes(text, c));
  typed.insert(c, escape);
  std::size_t end = typed.find_last_not_of(' ');
  if (end != std::string::npos && TextCells(std::string_view(typed).substr(0, end + 1)) > cells)
    return FieldKeyResult::Ignored;
  KeepCells(typed, cells);
  text.swap(typed);
  // The cursor goes behind it, unless it ends the text.
  if (c + escape.size() < text.size()) edit.cursor = u16(c + escape.size());
  return FieldKeyResult::Handled;
}

}  // namespace

// ---- Templates -------------------------------------------------------------------------

FieldTemplate ParseTemplate(std::string_view pictureTemplate) {
  FieldTemplate picture;
  std::size_t i = 0;
  while (i < pictureTemplate.size()) {
    char ch = pictureTemplate[i];
    if (ch == '$') {
      picture.hasList = true;
      picture.list = std::string(pictureTemplate.substr(i + 1));
      break;
    }
    if (ch != '@' || i + 1 >= pictureTemplate.size()) {
      ++i;
      continue;
    }
    char code = pictureTemplate[i + 1];
    if (code == '$') {  // "@$": the "$" still starts the list
      ++i;
      continue;
    }
    i += 2;
    switch (code) {
      case '!': picture.upper = true; break;
      case '9': picture.digits = true; break;
      case 'X': picture.letters = true; break;
      case 'C': picture.clearFirst = true; break;
      case 'B': picture.noBlanks = true; break;
      case 'N': picture.number = true; break;
      case 'I': picture.number = picture.bound = true; break;
      case 'D': picture.date = true; break;
      case 'T': picture.time = true; break;
      case 'P': picture.path = true; break;
      case 'H': picture.hidden = true; break;
      case 'S': {
        u16 width = 0;
        for (int n = 0; n < 3 && i < pictureTemplate.size() && IsDigit(u8(pictureTemplate[i]));
             ++n, ++i) {
          width = u16(width * 10 + (pictureTemplate[i] - '0'));
        }
        picture.width = width;
        break;
      }
      default: break;  // unknown codes are ignored
    }
  }
  // Number fields hold digits only.
  if (picture.number) picture.digits = true;
  return picture;
}

u16 FieldDisplayWidth(const FieldTemplate& picture, std::size_t capacity) {
  if (picture.width > 0) return picture.width;
  return u16(std::min<std::size_t>(capacity, 0xFFFF));
}

bool FieldAccepts(const FieldTemplate& picture, u8 ch) {
  if (ch < 0x20) return false;
  if (IsDateTime(picture)) return IsDigit(ch);
  if (picture.path && ch == '/') return true;
  if (!picture.digits && !picture.letters && !picture.hasList) return true;
  if (picture.letters && IsLetter(ch)) return true;
  if (picture.digits && IsDigit(ch)) return true;
  return picture.hasList && picture.list.find(char(ch)) != std::string::npos;
}

// ---- The editor ------------------------------------------------------------------------

namespace {

FieldKeyResult EditKey(std::string& text, const FieldTemplate& picture, FieldEdit& edit,
                       u16 key, int& insertMode);

bool IsHexKey(u16 key) {
  return (key >= '0' && key <= '9') || (key >= 'A' && key <= 'F') || (key >= 'a' && key <= 'f');
}

}  // namespace

FieldKeyResult FieldKey(std::string& text, const FieldTemplate& picture, FieldEdit& edit,
                        u16 key, int& insertMode) {
  // The keys of an escape collect until it is complete; anything else typed on the way
  // shows that it was a square typed for itself, which goes in with what followed it.
  if (!edit.pending.empty()) {
    const std::size_t n = edit.pending.size();
    if ((n == 1 && key == '[') || (n >= 2 && n < 9 && IsHexKey(key))) {
      edit.pending += char(key);
      return FieldKeyResult::Handled;
    }
    std::string typed = std::move(edit.pending);
    edit.pending.clear();
    if (key == ']' && n > 2) {
      typed += ']';
      char32_t ch = 0;
      if (CharEscapeAt(typed, 0, ch) == typed.size()) {
        // A field that takes no letters takes no character of them either.
        if (!TakesEscapes(picture)) return FieldKeyResult::Ignored;
        if (picture.upper) typed = CharToCodePage(UpperChar32(ch));
        FieldKeyResult result = typed.size() == 1
                                    ? EditKey(text, picture, edit, u8(typed[0]), insertMode)
                                    : TypeEscape(text, edit, typed, insertMode);
        KeepVisible(text, edit, FieldDisplayWidth(picture, TextCells(text)));
        return result;
      }
    }
    for (char b : typed) EditKey(text, picture, edit, u8(b), insertMode);
    if (key == ']') return EditKey(text, picture, edit, key, insertMode);
  }
  if (key == 0xFE && !text.empty()) {
    // Typed first into a "@C" field it replaces the text as a letter would.
    if (edit.firstKey && TakesEscapes(picture)) FirstKey(text, picture, edit, 'A');
    edit.pending = "\xFE";
    return FieldKeyResult::Handled;
  }
  return EditKey(text, picture, edit, key, insertMode);
}

namespace {

FieldKeyResult EditKey(std::string& text, const FieldTemplate& picture, FieldEdit& edit,
                       u16 key, int& insertMode) {
  if (key == KeyShiftTab) key = KeyUp;
  if (picture.hidden) {
    // Word keys would show where the blanks of a hidden text are.
    if (key == KeyCtrlLeft) key = KeyHome;
    if (key == KeyCtrlRight) key = KeyEnd;
    if (key == KeyCtrl('t')) key = KeyCtrl('y');
  }
  if (key == KeySpace && picture.noBlanks) return FieldKeyResult::Ignored;
  if (edit.firstKey) FirstKey(text, picture, edit, key);

  const std::size_t cells = TextCells(text);
  const u16 width = FieldDisplayWidth(picture, cells);
  const bool dateTime = IsDateTime(picture);
  const bool empty = text.empty();
  const std::size_t last = empty ? 0 : text.size() - 1;
  std::size_t c = edit.cursor;
  FieldKeyResult result = FieldKeyResult::Handled;

  switch (key) {
    case KeyEnter: case KeyTab: case KeyEsc: case KeyUp: case KeyDown:
    case KeyCtrlEnd: case KeyCtrlHome:
      return FieldKeyResult::End;

    case KeyLeft:
      if (c > 0) {
        c = CharBefore(text, c);
        if (dateTime && text[c] == '.' && c > 0) --c;
      }
      break;

    case KeyRight:
      if (!empty && c + CharBytes(text, c) <= last) {
        if (picture.noBlanks && IsBlank(std::string_view(text).substr(c))) break;
        c += CharBytes(text, c);
        if (dateTime && text[c] == '.' && c < last) ++c;
      }
      break;

    case KeyHome:
      c = 0;
      edit.scroll = 0;
      break;

    case KeyEnd: {
      std::size_t p = text.find_last_not_of(' ');
      if (p == std::string::npos) {
        c = 0;
      } else {
        p = CharStart(text, p);
        c = p + CharBytes(text, p) > last ? p : p + CharBytes(text, p);
      }
      break;
    }

    case KeyCtrlLeft:
      while (c > 0 && text[c] != ' ') --c;
      while (c > 0 && text[c] == ' ') --c;
      c = CharStart(text, c);
      break;

    case KeyCtrlRight:
      if (empty) break;
      while (c < last && text[c] != ' ') ++c;
      if (!picture.noBlanks) {
        while (c < last && text[c] == ' ') ++c;
      }
      c = CharStart(text, c);
      break;

    case KeyBackspace:
      if (c == 0) break;
      if (dateTime) {
        --c;
        if (text[c] == '.' && c > 0) --c;
      } else {
        const std::size_t before = CharBefore(text, c);
        DeleteChars(text, before, c - before);
        c = before;
      }
      break;

    case KeyDel:
      if (dateTime) {
        BlankDateTime(text, edit);
        c = 0;
      } else if (!(text.size() == 1 && picture.hasList)) {
        DeleteChars(text, c, CharBytes(text, c));
      }
      break;

    case KeyCtrl('t'):
      if (dateTime) {
        BlankDateTime(text, edit);
        c = 0;
      } else if (!empty) {
        // The word under the cursor with the blanks behind it, or only the blanks.
        std::size_t end = c;
        while (end < text.size() && text[end] != ' ') ++end;
        while (end < text.size() && text[end] == ' ') ++end;
        DeleteChars(text, c, end - c);
      }
      break;

    case KeyCtrl('y'):
      if (dateTime) {
        BlankDateTime(text, edit);
        c = 0;
      } else if (!empty) {
        std::fill(text.begin() + std::ptrdiff_t(c), text.end(), ' ');
      }
      break;

    case KeyIns:
      if (dateTime) return FieldKeyResult::Ignored;
      insertMode = insertMode ? 0 : 1;
      break;

    default: {
      if (dateTime && key == KeySpace) {
        BlankDateTime(text, edit);
        c = 0;
        break;
      }
      u8 ch = StoredChar(picture, key);
      if (ch == 0 || empty) return FieldKeyResult::Ignored;
      edit.cursor = u16(c);
      result = TypeChar(text, picture, edit, ch, insertMode);
      c = edit.cursor;
      break;
    }
  }
  KeepCells(text, cells);
  edit.cursor = u16(std::min(c, text.empty() ? 0 : text.size() - 1));
  KeepVisible(text, edit, width);
  return result;
}

}  // namespace

void FieldClick(const std::string& text, const FieldTemplate& picture, FieldEdit& edit,
                u16 offset) {
  std::string_view shown = std::string_view(text).substr(std::min<std::size_t>(edit.scroll, text.size()));
  std::size_t pos = std::size_t(edit.scroll) + FitCells(shown, offset);
  if (text.empty()) {
    pos = 0;
  } else {
    pos = CharStart(text, std::min(pos, text.size() - 1));
    if (IsDateTime(picture) && text[pos] == '.' && pos > 0) --pos;
  }
  edit.cursor = u16(pos);
  edit.firstKey = false;
  KeepVisible(text, edit, FieldDisplayWidth(picture, TextCells(text)));
}

void FieldFinishNumber(std::string& text) {
  const std::size_t capacity = text.size();
  if (capacity == 0) return;
  std::size_t begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) {
    text.assign(capacity, ' ');
    text.back() = '0';
    return;
  }
  std::size_t end = text.find(' ', begin);
  if (end == std::string::npos) end = capacity;
  std::string run = text.substr(begin, end - begin);
  text.assign(capacity - run.size(), ' ');
  text += run;
}

void WipeText(std::string& text) {
  // Volatile writes, so that the compiler cannot drop them as dead stores.
  volatile char* bytes = text.data();
  for (std::size_t i = 0; i < text.capacity(); ++i) bytes[i] = 0;
  text.clear();
}

namespace {

// Draws a field's text from its first shown position on: the text itself, or for a
// hidden field only its mask, which holds no character of it.
void DrawText(std::string_view shown, const FieldTemplate& picture, u16 row, u16 column,
              u16 width) {
  if (!picture.hidden) {
    PutField(shown, row, column, width);
    return;
  }
  // One mask character for each character (each cell) up to the last non-blank.
  const std::size_t end = shown.find_last_not_of(' ');
  PutField(std::string(end == std::string_view::npos ? 0 : TextCells(shown.substr(0, end + 1)),
                       HiddenMask),
           row, column, width);
}

void DrawVisible(const std::string& text, const FieldTemplate& picture, const FieldEdit& edit,
                 u16 row, u16 column, u16 width) {
  std::string_view shown(text);
  DrawText(shown.substr(std::min<std::size_t>(edit.scroll, shown.size())), picture, row,
           column, width);
}

// A mouse event with a button down (the presses and drags the program asks for).
bool ButtonDown(const InputEvent& event) { return event.fs != 0; }

}  // namespace

u16 EditField(std::string& text, u16 row, u16 column, std::string_view pictureTemplate,
              u16 index) {
  const FieldTemplate picture = ParseTemplate(pictureTemplate);
  const std::size_t capacity = TextCells(text);
  const u16 width = FieldDisplayWidth(picture, capacity);
  const bool dateTime = IsDateTime(picture);

  const u8 previousAttr = SetAttr(form.editAttr);
  // The cursor shape follows the mode; date and time fields borrow overwrite mode.
  const bool insertWasOn = dateTime && InsertMode;
  InsertMode = ToggleCursorShape(dateTime ? 1 : (InsertMode ? 0 : 1));

  FieldEdit edit;
  if (form.clickIndex != 0 && form.clickIndex == index) {
    FieldClick(text, picture, edit, form.clickOffset);
  }
  form.clickIndex = 0;
  u16 key = 0;
  for (;;) {
    DrawVisible(text, picture, edit, row, column, width);
    SetCursor(row, u16(column + CellsBetween(text, edit.scroll, edit.cursor)));

    InputEvent event;
    ShowCursor(1);
    for (;;) {
      key = GetEvent("", event);
      if (key != KeyMouse) break;
      if (!ButtonDown(event)) continue;
      if (form.buttons) ButtonClick(form.buttons, key, event);
      break;
    }
    ShowCursor(0);

    if (key == KeyMouse) {
      if (event.row == row && event.col >= column && event.col < column + width) {
        FieldClick(text, picture, edit, u16(event.col - column));
        continue;
      }
      // A click on another field of the form makes that field the current one.
      bool other = false;
      for (std::size_t i = 0; i < form.fields.size(); ++i) {
        const Field& f = *form.fields[i];
        if (f.index == index || event.row != f.row) continue;
        if (event.col >= f.column && event.col < f.column + f.size) {
          form.current = i;
          form.clickIndex = f.index;
          form.clickOffset = u16(event.col - f.column);
          other = true;
          break;
        }
      }
      if (other) break;
      continue;
    }

    if (key == KeySpace && picture.noBlanks) continue;
    if (form.hook) {
      int answer = form.hook(key, text, index);
      // The hook may have put a text of another length; the field keeps its capacity.
      if (TextCells(text) != capacity) {
        text.resize(FitCells(text, capacity));
        KeepCells(text, capacity);
      }
      if (answer == 0) continue;
      key = u16(answer < 0 ? -answer : answer);
    }

    const int modeBefore = InsertMode;
    int mode = InsertMode;
    FieldKeyResult result = FieldKey(text, picture, edit, key, mode);
    if (mode != modeBefore) InsertMode = ToggleCursorShape(modeBefore);
    if (key == KeyShiftTab) key = KeyUp;
    if (result == FieldKeyResult::End) break;
  }

  if (picture.number) FieldFinishNumber(text);
  SetAttr(form.idleAttr);
  DrawText(text, picture, row, column, width);
  SetAttr(previousAttr);
  if (insertWasOn) InsertMode = ToggleCursorShape(0);
  return key;
}

// ---- Forms -----------------------------------------------------------------------------

void FormBegin(u8 idleAttr, u8 editAttr, Button* buttons, FieldKeyHook hook) {
  if (form.active) outerForms.push_back(std::move(form));
  form = FormState{};
  form.idleAttr = idleAttr;
  form.editAttr = editAttr;
  form.buttons = buttons;
  form.hook = hook;
  form.active = true;
}

namespace {

Field& AppendField(std::string_view tag, u16 row, u16 column,
                   std::string_view pictureTemplate) {
  if (!form.active) FormBegin(palette.FieldIdleAttr, palette.FieldAttr, nullptr, nullptr);
  Field* field = CheckAlloc(new (std::nothrow) Field, tag);
  form.fields.emplace_back(field);
  field->row = row;
  field->column = column;
  field->index = u16(form.fields.size());
  field->pictureTemplate = std::string(pictureTemplate);
  return *field;
}

void DrawIdle(const Field& field) {
  u8 previous = SetAttr(form.idleAttr);
  DrawText(*field.text, ParseTemplate(field.pictureTemplate), field.row, field.column,
           field.size);
  SetAttr(previous);
}

void AddNumber(i64 value, i64* value64, i32* value32, u16 row, u16 column, u16 width) {
  Field& field = AppendField(form.fields.empty() ? "ALLOC. GET" : "G003", row, column, "@I");
  std::string digits = std::to_string(value);
  if (digits.size() <= width) {
    field.numberText = FormatNumber(value, width);
  } else {
    // A value wider than the field keeps all its digits and scrolls in the field's
    // width, so that ending the form does not write back a cut number.
    field.numberText = digits;
    field.pictureTemplate = "@I@S" + std::to_string(width);
  }
  field.numberText.resize(std::max<std::size_t>(field.numberText.size(), width), ' ');
  field.text = &field.numberText;
  field.value64 = value64;
  field.value32 = value32;
  field.size = width;
  DrawIdle(field);
}

// The number in a number field's text: leading blanks, an optional sign and digits,
// limited to the range of 64 bits; 0 when there is none.
i64 NumberOfText(std::string_view text) {
  std::size_t begin = text.find_first_not_of(' ');
  if (begin == std::string_view::npos) return 0;
  text.remove_prefix(begin);
  bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  u64 magnitude = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  (void)end;
  if (error == std::errc::invalid_argument) return 0;
  const u64 limit = negative ? u64(std::numeric_limits<i64>::max()) + 1
                             : u64(std::numeric_limits<i64>::max());
  if (error == std::errc::result_out_of_range || magnitude > limit) magnitude = limit;
  if (negative) return magnitude == limit ? std::numeric_limits<i64>::min() : -i64(magnitude);
  return i64(magnitude);
}

// Puts the texts of the form's path fields into the program's own form. A Linux path
// that lies on no drive is reported, its field becomes the current one again, and
// every field keeps the text as typed.
bool ProgramPathsOfFields() {
  std::vector<std::pair<Field*, std::string>> paths;
  for (std::size_t i = 0; i < form.fields.size(); ++i) {
    Field& field = *form.fields[i];
    if (!ParseTemplate(field.pictureTemplate).path) continue;
    std::string typed = *field.text;
    TrimRight(typed);
    TrimLeft(typed);
    std::string path;
    if (ApiRet rc = ProgramPathOf(typed, path)) {
      ErrorBox(rc, typed);
      form.current = i;
      return false;
    }
    if (path.size() < field.text->size()) PadRight(path, field.text->size());
    paths.emplace_back(&field, std::move(path));
  }
  for (auto& [field, path] : paths) {
    *field->text = std::move(path);
    DrawIdle(*field);
  }
  return true;
}

}  // namespace

void FormAddField(std::string& text, u16 row, u16 column, std::string_view pictureTemplate) {
  Field& field = AppendField(form.fields.empty() ? "ALLOC. GET" : "G004", row, column,
                             pictureTemplate);
  field.text = &text;
  // The text's length is the field's capacity in cells: a text with escapes gets the
  // blanks that make up for their bytes.
  const std::size_t capacity = text.size();
  PadCells(text, capacity);
  field.size = FieldDisplayWidth(ParseTemplate(pictureTemplate), capacity);
  DrawIdle(field);
}

void FormAddNumber(i64& value, u16 row, u16 column, u16 width) {
  AddNumber(value, &value, nullptr, row, column, width);
}

void FormAddNumber(i32& value, u16 row, u16 column, u16 width) {
  AddNumber(value, nullptr, &value, row, column, width);
}

void FormEnd() {
  if (!form.active) return;
  for (const auto& field : form.fields) {
    if (!field->value64 && !field->value32) continue;
    i64 number = NumberOfText(*field->text);
    if (field->value64) *field->value64 = number;
    if (field->value32) {
      *field->value32 = i32(std::clamp<i64>(number, std::numeric_limits<i32>::min(),
                                            std::numeric_limits<i32>::max()));
    }
  }
  form = FormState{};
  if (!outerForms.empty()) {
    form = std::move(outerForms.back());
    outerForms.pop_back();
  }
}

u16 FormRun(u16 start) {
  MenuBarPlain();
  ClearHintLine();
  const std::size_t count = form.fields.size();
  if (count == 0) {
    FormEnd();
    return KeyEsc;
  }
  form.current = std::min<std::size_t>(std::max<u16>(start, 1), count) - 1;
  u16 result = 0;
  for (;;) {
    Field& field = *form.fields[form.current];
    u16 key = EditField(*field.text, field.row, field.column, field.pictureTemplate,
                        field.index);
    if (key == KeyEnter && !ProgramPathsOfFields()) continue;
    if (key == KeyEsc || key == KeyEnter) {
      result = key;
      break;
    }
    switch (key) {
      case KeyUp:
        if (form.current > 0) --form.current;
        break;
      case KeyTab: case KeyDown:
        form.current = (form.current + 1) % count;
        break;
      case KeyCtrlEnd:
        form.current = count - 1;
        break;
      case KeyCtrlHome:
        form.current = 0;
        break;
      default:  // a click on another field has made it the current one
        break;
    }
  }
  FormEnd();
  return result;
}

int WinInput(Window* window, std::string& text, u16 row, u16 column,
             std::string_view pictureTemplate) {
  FormAddField(text, u16(window->top + row), u16(window->left + column), pictureTemplate);
  return 0;
}

// ---- The input box ---------------------------------------------------------------------

int InputBox(std::string& text, u16 width, std::string_view pictureTemplate,
             std::string_view prompt, std::string_view message) {
  SavedScreen saved;
  const u8 previousAttr = GetAttr();

  if (width == 0) width = u16(std::min<std::size_t>(text.size(), 0xFFFF));
  const u16 minHeight = message.empty() ? 7 : 10;
  std::size_t boxWidth = std::max<std::size_t>(TextCells(message), width + TextCells(prompt) + 1) + 4;
  boxWidth = std::max<std::size_t>(boxWidth, 30);

  Rect box;
  MessageFrame(message, palette.DialogAttr, u16(boxWidth), minHeight, box);
  Button* buttons = ExecCancelButtons(u16(box.bottom - 2), box.left);
  FormBegin(palette.FieldIdleAttr, palette.FieldAttr, buttons, nullptr);

  const u16 promptRow = u16(box.top + (message.empty() ? 2 : 4));
  const int promptColumn = 39 - int(TextCells(prompt) + width) / 2;
  SetAttr(palette.DialogAttr);
  PutText(prompt, promptRow, u16(std::max(promptColumn, 0)));
  FormAddField(text, GetCursorRow(), u16(GetCursorCol() + 1), pictureTemplate);

  const u16 key = FormRun(1);
  FreeButtons(buttons);
  TrimRight(text);

  int result = key;
  if (key == KeyEnter) result = IsBlank(text) ? -1 : 0;
  SetAttr(previousAttr);
  return result;
}
