// The keyboard and mouse devices: two queues that the backends fill (the terminal's
// reader, the headless feed) and the Kbd and Mou services read, and the idle test
// that the headless backend offers to scripts and tests.
#include <algorithm>
#include "platform/terminal/console.h"
#include "platform/terminal/console_internal.h"
#include "platform/base/dos.h"
#include "platform/base/threads_internal.h"

namespace {

constexpr u16 ButtonDownBits = 0x04 | 0x10 | 0x40;
// How long a mouse report that changed the shift state waits for the keyboard thread
// to read that state before it is delivered anyway.
constexpr u32 ShiftGateMs = 250;

bool Visible(const MouseReport& r, const InputDevices& d, u32 now) {
  return r.gate <= d.statusApplied || i32(now - r.deadline) >= 0;
}

}  // namespace

InputDevices& Devices() {
  // Never destroyed: the input threads may still wait on it while the process ends.
  static InputDevices& devices = *new InputDevices;
  return devices;
}

void DeviceKey(u8 ch, u8 scan, u16 shiftState) {
  InputDevices& d = Devices();
  std::lock_guard guard(d.lock);
  if (d.userScreenWaiting) {
    d.userScreenDismissed = true;
    ++d.taken;
    d.changed.notify_all();
    // Any key takes the user's screen away; Alt-X and Alt-F4 also end the program, so
    // they go on to the program as well.
    const bool endsProgram = ch == 0 && (scan == ScanAltX || scan == ScanAltF4);
    if (!endsProgram) return;
  }
  if (d.keys.size() >= KeyDeviceCapacity) {
    d.keys.front() = KbdKeyInfo{};
    d.keys.pop_front();
  }
  KbdKeyInfo key;
  key.chChar = ch;
  key.chScan = scan;
  key.fbStatus = 0x40;
  key.fsState = shiftState;
  key.time = DosMilliseconds();
  d.keys.push_back(key);
  d.shiftState = shiftState;
  d.keyboardWake.notify_all();
}

void DeviceMouse(u16 buttons, u16 row, u16 column, u16 shiftState) {
  InputDevices& d = Devices();
  std::lock_guard guard(d.lock);
  if (d.userScreenWaiting) {
    if (buttons & ButtonDownBits) {
      d.userScreenDismissed = true;
      ++d.taken;
      d.changed.notify_all();
    }
    return;
  }
  d.pointerRow = row;
  d.pointerColumn = column;
  // Events of a kind the program did not ask for are not queued; the report of all
  // buttons released always is.
  bool wanted = buttons == 0 || (buttons & d.eventMask) != 0;
  if (wanted) {
    if (d.mouse.size() >= MouseDeviceCapacity) d.mouse.pop_front();
    MouseReport r;
    r.event.fs = buttons;
    r.event.time = DosMilliseconds();
    r.event.row = row;
    r.event.col = column;
    if (shiftState != d.shiftState && d.statusReads > 0) {
      r.gate = d.statusReads + 1;
      r.deadline = r.event.time + ShiftGateMs;
    }
    d.mouse.push_back(r);
    d.mouseWake.notify_all();
  }
  // The keyboard thread keeps the shift state: a new one wakes it too.
  if (shiftState != d.shiftState) d.keyboardWake.notify_all();
  d.shiftState = shiftState;
}

MouseReport* FirstVisibleMouse(InputDevices& d) {
  if (d.mouse.empty() || !Visible(d.mouse.front(), d, DosMilliseconds())) return nullptr;
  return &d.mouse.front();
}

u16 VisibleMouseCount(InputDevices& d) {
  u32 now = DosMilliseconds();
  u16 n = 0;
  for (const MouseReport& r : d.mouse) {
    if (!Visible(r, d, now)) break;
    ++n;
  }
  return n;
}

namespace {

// The event a reader thread holds; a thread that ends holds none any more.
struct HeldEvent {
  bool held = false;
  void Release(InputDevices& d) {
    if (!held) return;
    held = false;
    --d.eventsHeld;
    NotifyIdle(d);
  }
  ~HeldEvent() {
    InputDevices& d = Devices();
    std::lock_guard guard(d.lock);
    Release(d);
  }
};
thread_local HeldEvent heldEvent;

}  // namespace

void DeviceReaderBack(InputDevices& d) { heldEvent.Release(d); }

void DeviceReaderTook(InputDevices& d) {
  heldEvent.held = true;
  ++d.eventsHeld;
}

bool DevicesIdle(InputDevices& d) {
  if (!d.keys.empty() || !d.mouse.empty() || d.eventsHeld > 0) return false;
  return std::any_of(d.waiters.begin(), d.waiters.end(),
                     [&](const auto& w) { return w.second == d.taken; });
}

void NotifyIdle(InputDevices& d) {
  if (DevicesIdle(d)) d.changed.notify_all();
}

bool DeviceWaitInterrupted(const InputDevices& d) {
  return d.waitsEnded || DosSuspendPending();
}

void ConsoleWakeDeviceWaits() {
  InputDevices& d = Devices();
  // Taking the lock orders the wake-up after the suspend request: a reader either sees
  // the request before it waits or is waiting when it is woken.
  std::lock_guard guard(d.lock);
  d.keyboardWake.notify_all();
  d.mouseWake.notify_all();
}

void DeviceWaitUserKey() {
  InputDevices& d = Devices();
  std::unique_lock lock(d.lock);
  d.userScreenWaiting = true;
  d.userScreenDismissed = false;
  d.waiters[std::this_thread::get_id()] = d.taken;
  NotifyIdle(d);
  d.changed.wait(lock, [&] { return d.userScreenDismissed; });
  d.userScreenWaiting = false;
  d.waiters.erase(std::this_thread::get_id());
}

void DeviceFlushAll() {
  InputDevices& d = Devices();
  std::lock_guard guard(d.lock);
  std::fill(d.keys.begin(), d.keys.end(), KbdKeyInfo{});
  d.keys.clear();
  d.mouse.clear();
  NotifyIdle(d);
}

void DeviceHangup() {
  InputDevices& d = Devices();
  std::lock_guard guard(d.lock);
  std::fill(d.keys.begin(), d.keys.end(), KbdKeyInfo{});
  d.keys.clear();
  d.mouse.clear();
  if (d.userScreenWaiting) {
    d.userScreenDismissed = true;
    ++d.taken;
    d.changed.notify_all();
  }
  KbdKeyInfo altX;
  altX.chChar = 0;
  altX.chScan = ScanAltX;
  altX.fbStatus = 0x40;
  altX.fsState = KbdAlt;
  altX.time = DosMilliseconds();
  d.keys.push_back(altX);
  d.inputEnded = true;
  d.shiftState = 0;
  d.keyboardWake.notify_all();
}

void ConsoleNoteWaiting(bool waiting, std::thread::id thread) {
  InputDevices& d = Devices();
  std::lock_guard guard(d.lock);
  if (!waiting) {
    d.waiters.erase(thread);
    return;
  }
  d.waiters[thread] = d.taken;
  NotifyIdle(d);
}

namespace {

// The threads and semaphores tell the devices of every wait for input and every
// suspend, from the first thread on.
[[maybe_unused]] const bool deviceWaitsTold = [] {
  deviceWaitHooks = {ConsoleNoteWaiting, ConsoleWakeDeviceWaits, ConsoleProgramWaits};
  return true;
}();

}  // namespace
