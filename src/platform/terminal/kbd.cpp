// Keyboard services over the keyboard device queue (console_input.cpp).
#include "platform/terminal/kbd.h"
#include <algorithm>
#include "platform/terminal/console_internal.h"

ApiRet KbdCharIn(KbdKeyInfo& key, u16 wait) {
  InputDevices& d = Devices();
  std::unique_lock lock(d.lock);
  DeviceReaderBack(d);
  // The reader comes back with the state it read set: a report held back for it goes.
  if (d.statusApplied != d.statusReads) {
    d.statusApplied = d.statusReads;
    if (!d.mouse.empty()) d.mouseWake.notify_all();
  }
  if (wait == IO_WAIT) {
    d.keyboardWake.wait(lock, [&] {
      return !d.keys.empty() || d.shiftState != d.reportedShift || DeviceWaitInterrupted(d);
    });
  }
  if (d.keys.empty()) {
    key = KbdKeyInfo{};
    key.fsState = d.shiftState;
    return NO_ERROR;
  }
  key = d.keys.front();
  d.keys.front() = KbdKeyInfo{};  // no copy of a typed key stays behind in the queue
  d.keys.pop_front();
  ++d.taken;
  if (wait == IO_WAIT) DeviceReaderTook(d);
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
    d.reportedShift = info.fsState;
  }
  return NO_ERROR;
}

ApiRet KbdPeek(KbdKeyInfo& key) {
  InputDevices& d = Devices();
  std::lock_guard guard(d.lock);
  if (d.keys.empty()) {
    key = KbdKeyInfo{};
    key.fsState = d.shiftState;
  } else {
    key = d.keys.front();
  }
  return NO_ERROR;
}

bool KbdTakeKeysThrough(bool (*match)(u8 ch, u8 scan)) {
  InputDevices& d = Devices();
  std::lock_guard guard(d.lock);
  auto hit = std::find_if(d.keys.begin(), d.keys.end(),
                          [&](const KbdKeyInfo& key) { return match(key.chChar, key.chScan); });
  if (hit == d.keys.end()) return false;
  d.taken += u64(hit - d.keys.begin()) + 1;
  std::fill(d.keys.begin(), hit + 1, KbdKeyInfo{});
  d.keys.erase(d.keys.begin(), hit + 1);
  return true;
}

bool KbdInputEnded() {
  InputDevices& d = Devices();
  std::lock_guard guard(d.lock);
  return d.inputEnded;
}

void KbdMouEndWaits() {
  InputDevices& d = Devices();
  std::lock_guard guard(d.lock);
  d.waitsEnded = true;
  d.keyboardWake.notify_all();
  d.mouseWake.notify_all();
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
  NotifyIdle(d);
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
