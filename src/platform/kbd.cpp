// Keyboard services over the keyboard device queue (console_input.cpp).
#include "platform/kbd.h"
#include "platform/console_internal.h"

ApiRet KbdCharIn(KbdKeyInfo& key, u16 wait) {
  InputDevices& d = Devices();
  std::unique_lock lock(d.lock);
  if (wait == IO_WAIT && d.keys.empty()) {
    // A thread blocked here waits for input just as one in DosMuxSemWait does.
    auto id = std::this_thread::get_id();
    d.waiters[id] = d.taken;
    d.changed.notify_all();
    d.changed.wait(lock, [&] { return !d.keys.empty(); });
    d.waiters.erase(id);
  }
  if (d.keys.empty()) {
    key = KbdKeyInfo{};
    key.fsState = d.shiftState;
    return NO_ERROR;
  }
  key = d.keys.front();
  d.keys.pop_front();
  ++d.taken;
  return NO_ERROR;
}

ApiRet KbdGetStatus(KbdInfo& info) {
  InputDevices& d = Devices();
  {
    std::lock_guard guard(d.lock);
    ++d.statusReads;
    info = d.kbdStatus;
    // The state that goes with the next key when one is queued (a terminal reports
    // modifiers only with a key), else that of the latest key or mouse report.
    info.fsState = d.keys.empty() ? d.shiftState : d.keys.front().fsState;
  }
  d.changed.notify_all();
  return NO_ERROR;
}

ApiRet KbdSetStatus(const KbdInfo& info) {
  InputDevices& d = Devices();
  std::lock_guard guard(d.lock);
  // Binary mode and echo off are the only modes a terminal in raw mode has; the mode
  // bits are kept so that KbdGetStatus reports what was set.
  d.kbdStatus.fsMask = info.fsMask;
  d.kbdStatus.chTurnAround = info.chTurnAround;
  d.kbdStatus.fsInterim = info.fsInterim;
  return NO_ERROR;
}

ApiRet KbdFlushBuffer() {
  InputDevices& d = Devices();
  std::lock_guard guard(d.lock);
  d.keys.clear();
  return NO_ERROR;
}

ApiRet KbdOpen(u16& handle) {
  handle = 1;
  return NO_ERROR;
}
ApiRet KbdClose(u16) { return NO_ERROR; }
ApiRet KbdGetFocus(u16, u16) { return NO_ERROR; }
ApiRet KbdFreeFocus(u16) { return NO_ERROR; }
ApiRet KbdSetTypematic(u16, u16) { return NO_ERROR; }
