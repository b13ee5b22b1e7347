// Mouse services: an event queue of button and motion reports in screen cells.
#pragma once
#include "platform/base/types.h"

// One mouse event (the MOUEVENTINFO layout).
struct MouEventInfo {
  u16 fs = 0;     // button state bits: 0x02 motion b1, 0x04 b1 down, 0x08 motion b2,
                  // 0x10 b2 down, 0x20 motion b3, 0x40 b3 down; 0 all up
  u32 time = 0;   // milliseconds
  u16 row = 0;
  u16 col = 0;
};

struct MouQueInfo {
  u16 cEvents = 0;
  u16 cmaxEvents = 64;
};

struct MouScaleFact {
  u16 rowScale = 8;
  u16 colScale = 4;
};

ApiRet MouOpen(u16& handle);  // ERROR_MOUSE_NO_DEVICE when there is no mouse
ApiRet MouClose(u16 handle);
ApiRet MouGetNumQueEl(MouQueInfo& info, u16 handle);
// wait 1 blocks until an event may be read; ERROR_INTERRUPT without an event when the
// calling thread is asked to suspend or KbdMouEndWaits was called.
ApiRet MouReadEventQue(MouEventInfo& event, u16 wait, u16 handle);
ApiRet MouFlushQue(u16 handle);
ApiRet MouGetPtrPos(u16& row, u16& column, u16 handle);
ApiRet MouSetPtrPos(u16 row, u16 column, u16 handle);
ApiRet MouGetScaleFact(MouScaleFact& scale, u16 handle);
ApiRet MouSetScaleFact(const MouScaleFact& scale, u16 handle);
ApiRet MouGetNumMickeys(u16& mickeys, u16 handle);
ApiRet MouGetNumButtons(u16& buttons, u16 handle);
ApiRet MouGetEventMask(u16& mask, u16 handle);
ApiRet MouSetEventMask(u16 mask, u16 handle);
