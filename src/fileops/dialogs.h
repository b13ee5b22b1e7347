// The questions of the file operations: a message window over the screen, the
// standard buttons three rows above its bottom edge, and the screen given back
// afterwards.
#pragma once
#include <string_view>
#include "platform/base/types.h"
#include "tui/buttons.h"
#include "tui/screen.h"
#include "tui/window.h"

// Shows text in a message window of at least minWidth by minHeight and runs the
// buttons of set (Btn* bits) with defaultBit as the default; returns the key of the
// chosen button. The screen is restored afterwards.
u16 AskQuestion(std::string_view text, u8 attr, u16 minWidth, u16 minHeight, u16 set,
                u16 defaultBit, ButtonStyle buttonStyle = ButtonStyle::Standard);
// The button style of the delete questions: red buttons.
constexpr ButtonStyle DeleteButtonStyle = ButtonStyle::Red;
// Shows text with an OK button.
void TellUser(std::string_view text, u8 attr);

// True while questions are to be asked: the Confirm switch and the command's own flag
// (cleared by "Rest without confirm") are both on.
bool ConfirmationsOn();
