// Input fields and forms: the picture-template language, the one-line field editor with
// insert and overwrite mode and horizontal scrolling, forms of several fields (with
// number fields bound to variables, an optional button row and a key hook for the
// caller), and the ready-made one-field input box.
//
// A field edits a caller-owned std::string in place. Its length when the field is
// created is the field's capacity and never changes: callers pad the text with blanks
// to the capacity first (PadRight) and trim it afterwards (TrimRight). Nothing typed
// can make the text longer; insertion never pushes a typed character off the end and
// deletion pads with blanks.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include "platform/base/types.h"

struct Button;
struct Window;

// ---- Picture templates -----------------------------------------------------------------
// Codes, in any order (unknown codes are ignored):
//   "@!" upper-case letters as they are typed     "@9" digits are accepted
//   "@X" letters are accepted                      "$..." the rest are accepted too
//   "@Sn" display width n (1 to 3 digits)          "@C" clear on the first key
//   "@B" no blanks                                  "@N" number, right-justified on leaving
//   "@I" number bound to a variable (FormAddNumber) "@D" date DD.MM.YY   "@T" time hh.mm
//   "@P" a path: "/" is accepted too, and when the form ends with Enter the text is
//        given back trimmed and in the program's own form (ProgramPathOf: "/" as
//        "\", a Linux absolute path as its drive form), which may be longer than the
//        field; a Linux path on no drive is reported and the field edited again
//   "@H" hidden (a password): the field shows one '*' for each character up to the
//        last non-blank and never the text itself; the word keys move to the ends
//        (Ctrl-Left as Home, Ctrl-Right as End) and Ctrl-T deletes to the end, so
//        neither the cursor nor the mask tells where blanks are. The caller wipes the
//        text after use (WipeText).
// Without "@9", "@X" and "$" every printable character is accepted.
struct FieldTemplate {
  bool upper = false;       // "@!"
  bool digits = false;      // "@9"
  bool letters = false;     // "@X"
  bool hasList = false;     // "$"
  std::string list;         // the characters behind "$"
  u16 width = 0;            // "@S": display width, 0 = the text's length
  bool clearFirst = false;  // "@C"
  bool noBlanks = false;    // "@B"
  bool number = false;      // "@N" or "@I"
  bool bound = false;       // "@I"
  bool date = false;        // "@D"
  bool time = false;        // "@T"
  bool path = false;        // "@P"
  bool hidden = false;      // "@H"
};

FieldTemplate ParseTemplate(std::string_view pictureTemplate);
// The number of columns a field over a text of the given capacity shows.
u16 FieldDisplayWidth(const FieldTemplate& picture, std::size_t capacity);
// True when the character (already upper-cased for "@!") may be stored in the field.
// Date and time fields take digits only; control characters never.
bool FieldAccepts(const FieldTemplate& picture, u8 ch);

// The character a hidden field shows for each character of its text.
constexpr char HiddenMask = '*';
// Overwrites the whole buffer of a text (a hidden field's, once it is used) and empties
// it, so that no byte of it stays in memory.
void WipeText(std::string& text);

// ---- The field editor ----------------------------------------------------------------
// 0 = overwrite (underline cursor), 1 = insert (half-block cursor); kept across fields
// and forms for the whole run. Date and time fields always overwrite.
extern int InsertMode;

// Where the editing of one field stands.
// Positions are bytes of the text, always at the start of a character: an escape of
// a character the code page lacks (docs/names.md) is one character, shown in its cells
// (tui/screen.h), and the cursor keys, Backspace and Del move over it whole.
struct FieldEdit {
  u16 cursor = 0;         // position in the text
  u16 scroll = 0;         // first text position shown
  bool firstKey = true;   // no key handled yet ("@C", "@N")
  // An escape on its way: a character the code page lacks comes as the keys of its
  // escape (0xFE "[" hex "]"), which go into the text together once complete.
  std::string pending;
};

enum class FieldKeyResult {
  Handled,  // the key did its work (possibly nothing visible)
  Ignored,  // the field does not take the key: nothing changed
  End,      // the key ends the editing of the field
};

// Applies one key code to a field (everything EditField does for a key after the mouse
// and the key hook): first-key clearing, cursor movement with scrolling, deletion,
// insertion and overwriting, the date and time checks. May toggle insertMode (Ins).
// Shift-Tab is handled as Up; the caller returns Up for it.
FieldKeyResult FieldKey(std::string& text, const FieldTemplate& picture, FieldEdit& edit,
                        u16 key, int& insertMode);
// Puts the cursor on the text position under display column offset (0 = the field's
// first column), as a mouse click does.
void FieldClick(const std::string& text, const FieldTemplate& picture, FieldEdit& edit,
                u16 offset);
// What a number field holds after editing: the first run of non-blanks right-justified
// in the capacity, or "0" in the last position when the text is blank.
void FieldFinishNumber(std::string& text);

// Edits one field at (row, column) in the current form's edit attribute and redraws it
// in the idle attribute afterwards. Returns the key that ended the editing (Enter, Tab,
// Esc, Up for Up and Shift-Tab, Down, Ctrl-End, Ctrl-Home), or 0 after a click on
// another field of the form, which is then the form's current field and starts with
// the cursor where it was clicked.
u16 EditField(std::string& text, u16 row, u16 column, std::string_view pictureTemplate,
              u16 index);

// ---- Forms -----------------------------------------------------------------------------
// Key hook of a form, called with (key, text, field index) for every key but the space
// of a "@B" field. Positive: the key to handle (possibly another one); 0: the hook
// handled the key (the field is redrawn, nothing else happens); negative: the hook
// changed the text, the field is redrawn and the key handled is the result made
// positive (for example -KeyEnd puts the cursor behind the new text). A hook may change
// the text but not its length: the editor pads or cuts it back to the capacity.
using FieldKeyHook = int (*)(u16 key, std::string& text, u16 index);

struct Field {
  std::string* text = nullptr;   // the edited text: the caller's, or numberText
  i64* value64 = nullptr;        // number fields: the bound variable
  i32* value32 = nullptr;
  u16 row = 0, column = 0;
  u16 size = 0;                  // display width
  u16 index = 0;                 // position in the form, from 1
  std::string pictureTemplate;   // own copy: callers may build templates on the fly
  std::string numberText;        // the text of a number field
};

// The form being built or run. Forms nest: a form started while another one runs (an
// input box opened from a key hook) is kept apart, and the outer form comes back when
// the inner one ends.
struct FormState {
  std::vector<std::unique_ptr<Field>> fields;  // in order of creation
  std::size_t current = 0;                     // index into fields
  u8 idleAttr = 0x70, editAttr = 0x30;
  Button* buttons = nullptr;                   // the caller's; not freed by the form
  FieldKeyHook hook = nullptr;
  bool active = false;
  // A click on another field: the field (its index) and the display column clicked,
  // where its editing starts.
  u16 clickIndex = 0;
  u16 clickOffset = 0;
};
extern FormState form;

void FormBegin(u8 idleAttr, u8 editAttr, Button* buttons, FieldKeyHook hook);
void FormAddField(std::string& text, u16 row, u16 column, std::string_view pictureTemplate);
// A number field of the given width over a variable; the edited number is written back
// when the form ends (limited to the variable's range).
void FormAddNumber(i64& value, u16 row, u16 column, u16 width);
void FormAddNumber(i32& value, u16 row, u16 column, u16 width);
// Runs the form from its start-th field (1 = first). Returns the key that ended it:
// Enter (also the Execute button) or Esc (also the Cancel button). Ends with FormEnd.
u16 FormRun(u16 start);
// Writes the number fields back into their variables and ends the form.
void FormEnd();

// FormAddField at a position relative to the window (screen row = top + row).
int WinInput(Window* window, std::string& text, u16 row, u16 column,
             std::string_view pictureTemplate);

// The one-field dialog: a box with the message on top, "prompt" and the field, and the
// Execute and Cancel buttons. width is the field's width for the layout (0 = the text's
// length); the display width itself comes from the template's "@S". The text is
// right-trimmed afterwards. Returns InputEntered for Enter with a non-blank text,
// InputBlank for Enter with a blank text, otherwise the key that ended the box (Esc).
constexpr int InputEntered = 0;
constexpr int InputBlank = -1;
int InputBox(std::string& text, u16 width, std::string_view pictureTemplate,
             std::string_view prompt, std::string_view message);
