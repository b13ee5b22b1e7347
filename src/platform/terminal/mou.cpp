// Mouse services over the mouse device queue (console_input.cpp). Positions are
// screen cells; the terminal's mouse has three buttons (left 1, right 2, middle 3).
#include "platform/terminal/mou.h"
#include <algorithm>
#include <chrono>
#include "platform/base/dos.h"
#include "platform/terminal/console_internal.h"

namespace {
constexpr u16 MouseButtons = 3;
// A terminal reports cells, not mickeys; this figure gives the ordinary scale factors.
constexpr u16 MickeysPerCentimetre = 20;
}  // namespace

// The handle is a fixed 1, and the other calls ignore the one they are given; the check for an
// active console is made only here.
ApiRet MouOpen(u16& handle) {
  if (!ConsoleActive()) return ERROR_MOUSE_NO_DEVICE;
  handle = 1;
  return NO_ERROR;
}

ApiRet MouClose(u16) { return NO_ERROR; }

ApiRet MouGetNumQueEl(MouQueInfo& info, u16) {
  InputDevices& d = Devices();
  std::lock_guard guard(d.lock);
  info.cEvents = VisibleMouseCount(d);
  info.cmaxEvents = u16(MouseDeviceCapacity);
  return NO_ERROR;
}

// With wait other than 1 an empty queue is no error: the caller gets NO_ERROR and a zeroed event.
// With wait 1 the loop ends only on a visible report or an interruption, which is tested before
// each sleep.
ApiRet MouReadEventQue(MouEventInfo& event, u16 wait, u16) {
  InputDevices& d = Devices();
  std::unique_lock lock(d.lock);
  DeviceReaderBack(d);
  MouseReport* r = FirstVisibleMouse(d);
  while (wait == 1 && !r) {
    if (DeviceWaitInterrupted(d)) {
      event = MouEventInfo{};
      return ERROR_INTERRUPT;
    }
    // A report held back for the shift state becomes visible by time too.
    if (d.mouse.empty()) {
      d.mouseWake.wait(lock);
    } else {
      // The signed difference may be negative: a deadline 5 ms past gives -5, which is raised to
      // 1, so the thread sleeps briefly and looks again.
      i32 left = i32(d.mouse.front().deadline - DosMilliseconds());
      d.mouseWake.wait_for(lock, std::chrono::milliseconds(std::max(left, 1)));
    }
    // The wait releases the lock, so the queue may have changed and a wake-up alone proves
    // nothing; the report must be looked up afresh.
    r = FirstVisibleMouse(d);
  }
  if (!r) {
    event = MouEventInfo{};
    return NO_ERROR;
  }
  // Copied out before pop_front removes the report from the queue.
  event = r->event;
  d.mouse.pop_front();
  ++d.taken;
  if (wait == 1) DeviceReaderTook(d);
  return NO_ERROR;
}

ApiRet MouFlushQue(u16) {
  InputDevices& d = Devices();
  std::lock_guard guard(d.lock);
  // Reports still held back for the shift state are discarded too, not just the visible ones.
  d.mouse.clear();
  NotifyIdle(d);
  return NO_ERROR;
}

ApiRet MouGetPtrPos(u16& row, u16& column, u16) {
  InputDevices& d = Devices();
  std::lock_guard guard(d.lock);
  row = d.pointerRow;
  column = d.pointerColumn;
  return NO_ERROR;
}

ApiRet MouSetPtrPos(u16 row, u16 column, u16) {
  // Cells count from 0, so ScreenRows itself is already outside; a refused position leaves the old
  // one in place.
  if (row >= ScreenRows || column >= ScreenColumns) return ERROR_INVALID_PARAMETER;
  InputDevices& d = Devices();
  std::lock_guard guard(d.lock);
  d.pointerRow = row;
  d.pointerColumn = column;
  return NO_ERROR;
}

ApiRet MouGetScaleFact(MouScaleFact& scale, u16) {
  InputDevices& d = Devices();
  std::lock_guard guard(d.lock);
  scale = d.scale;
  return NO_ERROR;
}

ApiRet MouSetScaleFact(const MouScaleFact& scale, u16) {
  // A zero in either factor rejects the pair as a whole, and the stored scale stays as it was.
  if (scale.rowScale == 0 || scale.colScale == 0) return ERROR_INVALID_PARAMETER;
  InputDevices& d = Devices();
  std::lock_guard guard(d.lock);
  d.scale = scale;
  return NO_ERROR;
}

ApiRet MouGetNumMickeys(u16& mickeys, u16) {
  mickeys = MickeysPerCentimetre;
  return NO_ERROR;
}

ApiRet MouGetNumButtons(u16& buttons, u16) {
  buttons = MouseButtons;
  return NO_ERROR;
}

ApiRet MouGetEventMask(u16& mask, u16) {
  InputDevices& d = Devices();
  std::lock_guard guard(d.lock);
  mask = d.eventMask;
  return NO_ERROR;
}

ApiRet MouSetEventMask(u16 mask, u16) {
  InputDevices& d = Devices();
  std::lock_guard guard(d.lock);
  d.eventMask = mask;
  return NO_ERROR;
}
