// The questions of the file operations.
#include "fileops/dialogs.h"

#include "fileops/copy.h"
#include "fileops/copyengine.h"
#include "fileops/entryops.h"
#include "tui/buttons.h"
#include "tui/menu.h"

u16 AskQuestion(std::string_view text, u8 attr, u16 minWidth, u16 minHeight, u16 set,
                u16 defaultBit, ButtonStyle buttonStyle) {
  SavedScreen saved;
  ClearHintLine();
  Rect frame;
  MessageFrame(text, attr, minWidth, minHeight, frame);
  Button* buttons = StandardButtons(set, defaultBit, buttonStyle, u16(frame.bottom - 3), 0);
  // Keys and clicks still queued from before are thrown away once the window is up, so that typing
  // ahead cannot answer a question the user has not seen yet. MessageFrame must run first, because
  // the button row is placed from frame.bottom.
  FlushMouse();
  FlushKeys();
  u16 key = RunButtons(buttons);
  FreeButtons(buttons);
  return key;
}

void TellUser(std::string_view text, u8 attr) { NoticeBox(text, attr); }

bool ConfirmationsOn() { return confirmSwitch && operationConfirm; }
