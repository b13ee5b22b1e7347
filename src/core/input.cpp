// The input threads and the two event rings. KbdThread and MouEventThread poll the
// devices and queue what they find; GetEvent takes it out on the main thread, blocking
// on both rings at once; TimeThread keeps the clock and lowers the activity counters
// that make the polling threads fast or slow; MouPaintThread paints the pointer cell
// in full-screen sessions.
#include "core/input.h"

#include <cstdio>
#include <string>

#include "core/errors.h"
#include "core/hooks.h"
#include "core/keys.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/kbd.h"
#include "platform/vio.h"

MouseState mouseState;
ShiftState shiftState;
RelaxedAtomic<int> keyActivity = 0;
RelaxedAtomic<int> mouseActivity = 0;
RelaxedAtomic<bool> threadsRunning = false;

namespace {

RelaxedAtomic<bool> exitRequested = false;

// Thread priorities: scope thread, the regular and the time-critical class.
constexpr u16 PriorityScopeThread = 2;
constexpr u16 PriorityRegular = 2;
constexpr u16 PriorityTimeCritical = 3;

// Polling intervals in milliseconds: the fast interval, and what is added when the
// device was idle for a while (activity counter 0).
constexpr u32 KbdPollMs = 30, KbdIdleExtraMs = 90;
constexpr u32 MouPollMs = 30, MouIdleExtraMs = 110;
constexpr u32 PaintMs = 50, PaintPauseMs = 200;
constexpr u32 ClockMs = 250;
// Polls after an input that run at the fast interval (lowered every ClockMs).
constexpr int ActivityPolls = 3;

constexpr u16 ClockRow = 0, ClockColumn = 63;
constexpr u8 KbdFinalChar = 0x40;
// Keyboard status mode bits: echo off and binary mode.
constexpr u16 KbdModeBinaryNoEcho = 6;
// Typematic delay and rate words handed to the keyboard.
constexpr u16 TypematicDelay = 100, TypematicRate = 250;

EventRing<KeySlot> keyQueue;
EventRing<InputEvent> mouseQueue;
RamSem keyQueueLock, mouseQueueLock, keyEventSem, mouseEventSem, mouseLock;
RamSem* const waitList[2] = {&mouseEventSem, &keyEventSem};

Tid timeTid = 0, kbdTid = 0, mouPaintTid = 0, mouEventTid = 0;

// What the mouse thread remembers of the events before, for double clicks.
struct ClickMemory {
  u32 time = 0;
  u16 row = 99, column = 99;
  u16 armedButtons = 0;  // the button bits of the press that may start a double click
  bool released = false;  // that press was released since, without motion
};
ClickMemory clickMemory;

// RAII holder of one of the program's RAM-semaphore locks.
class SemLock {
 public:
  explicit SemLock(RamSem& sem) : sem_(sem) { DosSemRequest(sem_, SEM_INDEFINITE_WAIT); }
  ~SemLock() { DosSemClear(sem_); }
  SemLock(const SemLock&) = delete;
  SemLock& operator=(const SemLock&) = delete;

 private:
  RamSem& sem_;
};

// ---- Key templates ------------------------------------------------------------------
struct KeyFilter {
  bool upper = false;    // "@!" or "@Y"
  bool yesNo = false;    // "@Y": J is returned as Y
  bool digits = false;   // "@9"
  bool letters = false;  // "@X"
  bool active = false;   // any filter given: a key must pass one
  std::string allowed;   // "@Y" and "$..." characters
};

KeyFilter ParseKeyTemplate(std::string_view text) {
  KeyFilter filter;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '$') {
      filter.allowed.append(text.substr(i + 1));
      filter.active = true;
      break;
    }
    if (text[i] != '@' || i + 1 >= text.size()) continue;
    switch (text[++i]) {
      case '!':
        filter.upper = true;
        break;
      case 'Y':
        filter.upper = filter.yesNo = filter.active = true;
        filter.allowed += "JYN";
        break;
      case '9':
        filter.digits = filter.active = true;
        break;
      case 'X':
        filter.letters = filter.active = true;
        break;
      default:
        break;
    }
  }
  return filter;
}

bool IsUpperLetter(u8 ch) {
  return (ch >= 'A' && ch <= 'Z') || ch == 0x8E || ch == 0x99 || ch == 0x9A || ch == 0xE1;
}

bool IsExtended(u8 ch, u8 scan) { return (ch == 0 || ch == 0xE0) && scan != 0; }

// Applies the template to a key taken from the ring; false when the key is dropped.
bool PassKey(const KeyFilter& filter, KeySlot& key) {
  bool extended = IsExtended(key.ch, key.scan);
  // Character 0 without a scan code names no key and would read as a mouse event.
  if (!extended && key.ch == 0) return false;
  if (extended) return !filter.active;
  if (filter.upper) key.ch = UpperKeyChar(key.ch);
  if (filter.active) {
    bool pass = (filter.digits && key.ch >= '0' && key.ch <= '9') ||
                (filter.letters && IsUpperLetter(key.ch)) ||
                filter.allowed.find(char(key.ch)) != std::string::npos;
    if (!pass) return false;
  }
  if (filter.yesNo && key.ch == 'J') key.ch = 'Y';
  return true;
}

// ---- Threads ------------------------------------------------------------------------
void TimeThread() {
  while (threadsRunning) {
    keyActivity.LowerToZero();
    mouseActivity.LowerToZero();
    std::string clock = ClockText();
    u8 cell[2] = {0, 0};
    u16 length = 2;
    VioReadCellStr(cell, length, ClockRow, ClockColumn);
    VioWrtCharStrAtt(clock.data(), u16(clock.size()), ClockRow, ClockColumn, cell[1]);
    DosSleep(ClockMs);
  }
}

void KbdThread() {
  while (threadsRunning) {
    DosSleep(KbdPollMs);
    if (keyActivity == 0) DosSleep(KbdIdleExtraMs);
    if (!threadsRunning) break;
    KbdInfo info;
    info.cb = 10;
    KbdGetStatus(info);
    shiftState.leftShift = info.fsState & KbdLeftShift;
    shiftState.rightShift = info.fsState & KbdRightShift;
    shiftState.ctrlHeld = info.fsState & KbdCtrl;
    shiftState.altHeld = info.fsState & KbdAlt;

    KbdKeyInfo key;
    KbdCharIn(key, IO_NOWAIT);
    if (!(key.fbStatus & KbdFinalChar)) continue;
    // Ctrl-M, and Enter typed with Ctrl held, become the Ctrl-M key 0x1FF. Whether Ctrl
    // was held is asked of the key itself: a key that came in just after the status
    // read would otherwise be judged by the modifiers of the report before it, and a
    // plain Enter after a Ctrl-key could turn into Ctrl-M.
    if (key.chChar == 13 && (key.chScan == 0x32 || (key.fsState & KbdCtrl))) {
      key.chChar = 0;
      key.chScan = 0xFF;
    }
    keyActivity = ActivityPolls;
    mouseState.paintPause = true;
    bool altX = KeyCodeOf(key.chChar, key.chScan) == KeyAltX;
    if (altX) {
      // Alt-X ends the program from any state, and is never delivered as a key. The
      // main thread ends it once the command in hand has unwound; when it is already
      // asked to and does not come, the second Alt-X ends the program from here.
      if (ExitRequested()) ExitProgram();
      RequestExit();
      continue;
    }
    {
      SemLock lock(keyQueueLock);
      keyQueue.Put({key.chChar, key.chScan});
    }
    DosSemClear(keyEventSem);
  }
}

void MouEventThread() {
  while (threadsRunning) {
    DosSemRequest(mouseLock, SEM_INDEFINITE_WAIT);
    MouQueInfo info;
    MouGetNumQueEl(info, mouseState.handle);
    if (info.cEvents > 0) {
      mouseActivity = ActivityPolls;
      InputEvent event;
      MouReadEventQue(event, 1, mouseState.handle);
      QueueMouseEvent(event);
    }
    DosSemClear(mouseLock);
    DosSleep(MouPollMs);
    if (mouseActivity == 0) DosSleep(MouIdleExtraMs);
  }
}

bool CellIsPointer(const u8 cell[2]) {
  return cell[0] == mouseState.pointerCell[0] && cell[1] == mouseState.pointerCell[1];
}

void ReadCell(u8 cell[2], u16 row, u16 column) {
  u16 length = 2;
  VioReadCellStr(cell, length, row, column);
}

void MouPaintThread() {
  mouseState.pointerCell[0] = 0x0F;
  mouseState.pointerCell[1] = mouseState.pointerAttr;
  {
    SemLock lock(mouseLock);
    MouSetPtrPos(1, 0, mouseState.handle);
    u16 row = 0, column = 0;
    MouGetPtrPos(row, column, mouseState.handle);
    mouseState.paintedRow = row;
    mouseState.paintedColumn = column;
    ReadCell(mouseState.savedCell, row, column);
    VioWrtNCell(mouseState.pointerCell, 1, row, column);
  }
  while (threadsRunning) {
    bool pause = false;
    {
      SemLock lock(mouseLock);
      u16 row = 0, column = 0;
      MouGetPtrPos(row, column, mouseState.handle);
      u8 cell[2];
      ReadCell(cell, mouseState.paintedRow, mouseState.paintedColumn);
      if (row != mouseState.paintedRow || column != mouseState.paintedColumn) {
        if (CellIsPointer(cell))
          VioWrtNCell(mouseState.savedCell, 1, mouseState.paintedRow, mouseState.paintedColumn);
        ReadCell(mouseState.savedCell, row, column);
        VioWrtNCell(mouseState.pointerCell, 1, row, column);
        mouseState.paintedRow = row;
        mouseState.paintedColumn = column;
      } else if (!CellIsPointer(cell)) {
        // The screen was redrawn under the pointer. While the user types, the pointer
        // stays away for a moment instead of flickering over the new text.
        if (!mouseState.paintPause) {
          ReadCell(mouseState.savedCell, row, column);
          VioWrtNCell(mouseState.pointerCell, 1, row, column);
        } else {
          pause = true;
        }
        mouseState.paintPause = false;
      }
    }
    if (pause) DosSleep(PaintPauseMs);
    DosSleep(PaintMs);
  }
}

void SetUpMouse(u16 processType) {
  ApiRet rc = MouOpen(mouseState.handle);
  if (rc != NO_ERROR) {
    if (rc != ERROR_MOUSE_NO_DEVICE) ErrorBox(rc, "Mouse-Support");
    return;
  }
  mouseState.mousePresent = true;
  u16 mickeys = 0;
  MouGetNumMickeys(mickeys, mouseState.handle);
  if (mickeys > 40) {
    mouseState.scaleFactors[0] = 16;
    mouseState.scaleFactors[1] = 8;
  } else {
    mouseState.scaleFactors[0] = 8;
    mouseState.scaleFactors[1] = 4;
  }
  MouScaleFact scale;
  scale.rowScale = mouseState.scaleFactors[0];
  scale.colScale = mouseState.scaleFactors[1];
  MouSetScaleFact(scale, mouseState.handle);
  u16 buttons = 0;
  MouGetNumButtons(buttons, mouseState.handle);
  mouseState.eventMask = buttons > 2 ? 0x5E : 0x1E;
  MouGetEventMask(mouseState.startEventMask, mouseState.handle);
  rc = MouSetEventMask(mouseState.eventMask, mouseState.handle);
  if (rc != NO_ERROR) ErrorBox(rc, "MouSetEventMask()");
  MouFlushQue(mouseState.handle);
  DosSemClear(mouseLock);

  if (processType == 0) {
    rc = DosCreateThread(MouPaintThread, mouPaintTid, ThreadStackSize, "MouPaintThread");
    if (rc != NO_ERROR) {
      mouPaintTid = 0;
      ErrorBox(rc, "MouPaintThread");
    } else if ((rc = DosSetPrty(PriorityScopeThread, PriorityTimeCritical, 0, mouPaintTid))) {
      ErrorBox(rc, "DosSetPrty");
    }
  }
  rc = DosCreateThread(MouEventThread, mouEventTid, ThreadStackSize, "MouEventThread");
  if (rc != NO_ERROR) {
    mouEventTid = 0;
    ErrorBox(rc, "MouEventThread");
  }
}

void SuspendIf(Tid tid) {
  if (tid) DosSuspendThread(tid);
}
void ResumeIf(Tid tid) {
  if (tid) DosResumeThread(tid);
}

}  // namespace

u8 UpperKeyChar(u8 ch) {
  if (ch >= 'a' && ch <= 'z') return u8(ch - 'a' + 'A');
  switch (ch) {
    case 0x81: return 0x9A;
    case 0x84: return 0x8E;
    case 0x94: return 0x99;
    default: return ch;
  }
}

u16 KeyCodeOf(u8 ch, u8 scan) { return IsExtended(ch, scan) ? u16(0x100 + scan) : ch; }

void RequestExit() {
  exitRequested = true;
  // A GetEvent that waits returns at once.
  DosSemClear(keyEventSem);
}

bool ExitRequested() { return exitRequested; }

void InitInputQueues() {
  keyQueue = {};
  mouseQueue = {};
  keyQueueLock = mouseQueueLock = keyEventSem = mouseEventSem = mouseLock = RamSem{};
  clickMemory = {};
  exitRequested = false;
  // The mouse lock belongs to the main thread until the mouse is set up.
  DosSemRequest(mouseLock, SEM_INDEFINITE_WAIT);
}

void StartInputThreads() {
  threadsRunning = true;
  LocalInfoSeg local;
  DosGetInfoSeg(local);

  // The keyboard thread answers the error boxes, so a clock failure is shown once the
  // keyboard thread runs.
  ApiRet timeError = DosCreateThread(TimeThread, timeTid, ThreadStackSize, "TimeThread");
  if (timeError != NO_ERROR) timeTid = 0;
  ApiRet rc = DosCreateThread(KbdThread, kbdTid, ThreadStackSize, "KbdThread");
  if (rc != NO_ERROR) {
    // Without the keyboard thread nothing could ever close a box or end the program:
    // the report stays a moment, is said again once the screen is given back, and the
    // program ends in order.
    kbdTid = 0;
    ConsoleFarewell("qor: Cannot start KbdThread: " + ErrorText(rc));
    if (coreHooks.fatalReport) coreHooks.fatalReport("Cannot start KbdThread||" + ErrorText(rc), false);
    ExitProgram();
  }
  if (timeError != NO_ERROR) ErrorBox(timeError, "TimeThread");
  if ((rc = DosSetPrty(PriorityScopeThread, PriorityRegular, 31, kbdTid)))
    ErrorBox(rc, "DosSetPrty");
  SetUpMouse(local.typeProcess);
}

void CloseMouse() {
  if (mouseState.mousePresent) MouClose(mouseState.handle);
}

void QueueMouseEvent(const InputEvent& event) {
  {
    SemLock lock(mouseQueueLock);
    mouseState.doubleClick1 = false;
    mouseState.doubleClick2 = false;
    mouseQueue.Put(event);
    mouseState.pointerRow = event.row;
    mouseState.pointerColumn = event.col;

    const u16 fs = event.fs;
    mouseState.button1Held = fs & (MouButton1 | MouMotion1);
    mouseState.button2Held = fs & (MouButton2 | MouMotion2);

    // A double click is a press of a button on the cell of its previous press, with a
    // release and no motion between them, less than DoubleClickMs after the release.
    ClickMemory& memory = clickMemory;
    const bool motion = fs & (MouMotion1 | MouMotion2);
    const u16 pressed = fs & (MouButton1 | MouButton2);
    if (motion) {
      memory.armedButtons = 0;
    } else if (pressed) {
      u16 repeated = pressed & memory.armedButtons;
      if (repeated && memory.released && u32(event.time - memory.time) < DoubleClickMs &&
          event.row == memory.row && event.col == memory.column) {
        mouseState.doubleClick1 = repeated & MouButton1;
        mouseState.doubleClick2 = repeated & MouButton2;
        memory.armedButtons = 0;
      } else {
        memory.armedButtons = pressed;
      }
      memory.released = false;
    } else {
      memory.released = true;
    }
    memory.time = motion ? 0 : event.time;
    memory.row = event.row;
    memory.column = event.col;
  }
  DosSemClear(mouseEventSem);
}

u16 GetEvent(std::string_view keyTemplate, InputEvent& event) {
  const KeyFilter filter = ParseKeyTemplate(keyTemplate);
  for (;;) {
    // Once the shutdown sequence runs on another thread no input is taken any more:
    // the main thread stays here until the process ends.
    while (ExitInProgress()) DosSleep(1000);
    event = InputEvent{};
    if (ExitRequested()) return KeyEsc;
    // Both event semaphores are set before the rings are looked at: an event queued
    // after the look clears its semaphore and ends the wait at once.
    DosSemSet(mouseEventSem);
    DosSemSet(keyEventSem);
    bool empty;
    {
      SemLock lock(mouseQueueLock);
      empty = mouseQueue.Empty();
    }
    if (empty) {
      SemLock lock(keyQueueLock);
      empty = keyQueue.Empty();
    }
    if (empty) {
      u16 index = 0;
      DosMuxSemWait(index, waitList, 2, SEM_INDEFINITE_WAIT);
    }

    bool gotMouse;
    {
      SemLock lock(mouseQueueLock);
      gotMouse = mouseQueue.Take(event);
    }
    if (gotMouse) {
      if (event.fs & (MouButton3 | MouMotion3)) {
        // The middle button shows where the pointer is, in the status area.
        char text[8];
        std::snprintf(text, sizeof text, "%2u", unsigned(event.row) % 100);
        VioWrtCharStr(text, 2, 22, 64);
        std::snprintf(text, sizeof text, "%2u", unsigned(event.col) % 100);
        VioWrtCharStr(text, 2, 22, 67);
      }
      return KeyMouse;
    }

    KeySlot key;
    bool gotKey;
    {
      SemLock lock(keyQueueLock);
      gotKey = keyQueue.Take(key);
    }
    if (!gotKey) continue;
    // Alt-F4 ends the program from any screen, dialog or field, whatever keys the
    // caller's template lets through (Alt-X is taken by the keyboard thread already).
    if (KeyCodeOf(key.ch, key.scan) == KeyAltF4) {
      RequestExit();
      continue;
    }
    if (PassKey(filter, key)) return KeyCodeOf(key.ch, key.scan);
  }
}

bool KeyPending() {
  SemLock lock(keyQueueLock);
  return !keyQueue.Empty();
}

bool EscPending() {
  if (ExitRequested()) return true;
  SemLock lock(keyQueueLock);
  for (u16 i = keyQueue.read; i != keyQueue.write; i = EventRing<KeySlot>::Next(i)) {
    if (keyQueue.slots[i].ch == KeyEsc) {
      keyQueue.Clear();
      return true;
    }
  }
  return false;
}

bool TakeMouseEvent(InputEvent& event) {
  SemLock lock(mouseQueueLock);
  return mouseQueue.Take(event);
}

std::string ClockText() {
  DateTime now;
  DosGetDateTime(now);
  char text[24];
  std::snprintf(text, sizeof text, "%2u.%02u.%02u %2u:%02u:%02u", unsigned(now.day) % 100,
                unsigned(now.month) % 100, unsigned(now.year - 1900) % 100,
                unsigned(now.hours) % 100, unsigned(now.minutes) % 100,
                unsigned(now.seconds) % 100);
  return text;
}

void PushKey(u8 ch, u8 scan) {
  SemLock lock(keyQueueLock);
  keyQueue.Put({ch, scan});
}

void FlushKeys() {
  SemLock lock(keyQueueLock);
  keyQueue.Clear();
}

void FlushMouse() {
  SemLock lock(mouseQueueLock);
  mouseQueue.Clear();
}

void ChangeMouseSpeed(bool faster) {
  if (!mouseState.mousePresent) return;
  MouScaleFact scale;
  MouGetScaleFact(scale, mouseState.handle);
  if (faster ? scale.colScale > 2 : scale.colScale < 32) {
    if (faster) {
      scale.rowScale /= 2;
      scale.colScale /= 2;
    } else {
      scale.rowScale *= 2;
      scale.colScale *= 2;
    }
    MouSetScaleFact(scale, mouseState.handle);
  }
  mouseState.scaleFactors[0] = scale.rowScale;
  mouseState.scaleFactors[1] = scale.colScale;
}

void SuspendInputThreads() {
  SuspendIf(kbdTid);
  SuspendIf(timeTid);
  SuspendIf(mouEventTid);
  SuspendIf(mouPaintTid);
}

void ResumeInputThreads() {
  ResumeIf(timeTid);
  ResumeIf(kbdTid);
  ResumeIf(mouEventTid);
  ResumeIf(mouPaintTid);
}

void SuspendClock() { SuspendIf(timeTid); }
void ResumeClock() { ResumeIf(timeTid); }

void KeyboardBinaryMode() {
  KbdInfo info;
  info.cb = 10;
  KbdGetStatus(info);
  info.fsMask = KbdModeBinaryNoEcho;
  KbdSetStatus(info);
}

void KeyboardSetup() {
  KeyboardBinaryMode();
  u16 handle = 0;
  KbdOpen(handle);
  KbdGetFocus(IO_WAIT, handle);
  KbdSetTypematic(TypematicDelay, TypematicRate);
  KbdFreeFocus(handle);
  KbdClose(handle);
}
