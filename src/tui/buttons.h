// Buttons and message boxes: labelled rectangles that each stand for a key code, the
// standard button sets, the button loop with mouse tracking, text boxes, notices and
// the yes/no questions.
#pragma once
#include <string>
#include <string_view>
#include "core/input.h"
#include "core/keys.h"
#include "tui/screen.h"

struct Button {
  Button* prev = nullptr;
  Button* next = nullptr;
  u16 row = 0, column = 0, size = 0;
  u16 hitTop = 0, hitLeft = 0, hitBottom = 0, hitRight = 0;
  std::string text;  // tilde text
  u16 key = 0;       // 0: a hint button whose key comes from the arrow clicked
  u16 flags = 0;     // ButtonDefault
};
constexpr u16 ButtonDefault = 0x02;

// Layout flags.
constexpr u16 LayoutFramed = 0x01;
constexpr u16 LayoutSpread = 0x04;

// Standard button set bits.
constexpr u16 BtnYes = 0x01;
constexpr u16 BtnExecute = 0x02;
constexpr u16 BtnRest = 0x04;
constexpr u16 BtnOk = 0x08;
constexpr u16 BtnNo = 0x10;
constexpr u16 BtnCancel = 0x20;

struct ButtonColours {
  u8 face = 0x30, frame = 0x30, text = 0x30, hot = 0x3F;
};
extern ButtonColours buttonColours;

Button* AddButton(Button* previous, std::string_view text, u16 key, u16 row, u16 column,
                  u16 flags);
void FreeButtons(Button* first);
// A button list that is freed when it goes out of scope; Add appends a button (the
// first one added heads the list).
class ButtonList {
 public:
  ButtonList() = default;
  explicit ButtonList(Button* first) : first_(first) {
    for (last_ = first; last_ && last_->next;) last_ = last_->next;
  }
  ~ButtonList() { FreeButtons(first_); }
  ButtonList(const ButtonList&) = delete;
  ButtonList& operator=(const ButtonList&) = delete;
  ButtonList(ButtonList&& other) noexcept : first_(other.first_), last_(other.last_) {
    other.first_ = other.last_ = nullptr;
  }
  ButtonList& operator=(ButtonList&& other) noexcept {
    if (this != &other) {
      FreeButtons(first_);
      first_ = other.first_;
      last_ = other.last_;
      other.first_ = other.last_ = nullptr;
    }
    return *this;
  }
  Button* Add(std::string_view text, u16 key, u16 row, u16 column, u16 flags) {
    last_ = AddButton(last_, text, key, row, column, flags);
    if (!first_) first_ = last_;
    return last_;
  }
  Button* get() const { return first_; }
  // Hands the list to a new owner (a list box frees its hints itself).
  Button* Release() {
    Button* first = first_;
    first_ = last_ = nullptr;
    return first;
  }

 private:
  Button* first_ = nullptr;
  Button* last_ = nullptr;
};
void LayoutButtons(Button* first, u16 margin, u16 halfHeight, u16 padding, u16 layoutFlags);
// The colours of the buttons laid out next: the dialog's own, red, the standard button
// colours or green.
enum class ButtonStyle : u16 { Dialog = 1, Red = 2, Standard = 4, Green = 8 };
void SetButtonColours(ButtonStyle style);
Button* StandardButtons(u16 set, u16 defaultBit, ButtonStyle style, u16 row, u16 margin);
Button* ButtonSet(u16 set, u16 defaultBit);
u16 RunButtons(Button* first);
void ButtonClick(Button* first, u16& key, const InputEvent& event);
int MouseInRect(const InputEvent& event, u16 top, u16 left, u16 bottom, u16 right);
u16 AskYesNoCancel(u16 row, u16 defaultBit, ButtonStyle style);
u16 AskYesRestNoCancel(u16 row, u16 defaultBit, ButtonStyle style);
Button* ExecCancelButtons(u16 row, u16 margin);

struct Rect {
  u16 top = 0, left = 0, bottom = 0, right = 0;
};
void TextBox(std::string_view text, u8 attr, u16 width, u16 height);
void MessageFrame(std::string_view text, u8 attr, u16 minWidth, u16 minHeight, Rect& rect);
u16 NoticeBox(std::string_view text, u8 attr);
// "Continue ?" with Yes, No and Cancel: true for Yes.
bool AskContinue();
// The quit question "Quit QOR /2   ?" (without it when ask is false); a yes ends the
// program.
void QuitProgram(bool ask);
// True when the oldest mouse event is a click on the button of the list that answers
// to Esc (the Cancel of a progress window); the event is taken out of the ring.
bool MouseCancelClick(Button* first);
