// The input threads and the two event rings. KbdThread and MouEventThread block on the
// keyboard and mouse devices and queue each event as soon as it arrives; GetEvent takes
// it out on the main thread, blocking on both rings at once; TimeThread keeps the clock
// and lowers the activity counters; MouPaintThread paints the pointer cell in
// full-screen sessions.
#include "core/input.h"

#include <atomic>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "core/errors.h"
#include "core/hooks.h"
#include "core/keys.h"
#include "platform/terminal/console.h"
#include "platform/base/dos.h"
#include "platform/terminal/kbd.h"
#include "platform/terminal/vio.h"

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

// Intervals in milliseconds of the pointer painting and the clock.
constexpr u32 PaintMs = 50, PaintPauseMs = 200;
constexpr u32 ClockMs = 250;
// Clock ticks an input keeps its activity counter above 0.
constexpr int ActivityPolls = 3;
// While the key ring is full, the main thread counts as taking keys until it took none
// for this long; then it is busy and the ring drops its oldest key for a new one.
constexpr i32 KeyFlowMs = 100;
// Longest wait of the shutdown for the threads that write cells to leave their loops.
constexpr u32 StopWaitMs = 150;

constexpr u16 ClockRow = 0, ClockColumn = 63;
constexpr u8 KbdFinalChar = 0x40;
// Keyboard status mode bits: echo off and binary mode.
constexpr u16 KbdModeBinaryNoEcho = 6;
// Typematic delay and rate words handed to the keyboard.
constexpr u16 TypematicDelay = 100, TypematicRate = 250;

// A keyboard thread that waited for room in the full key ring goes on once the main
// thread has taken it down to this many keys, and then fills it up in one go.
constexpr u16 KeyRoomMark = EventRing<KeySlot>::Slots / 2;

EventRing<KeySlot> keyQueue;
// A mouse event with the double clicks it completed. The flags go with the event and
// become mouseState's when the main thread takes it: the mouse thread passes each event
// on at once, so by the time a press is read the release after it may be queued too.
struct MouseSlot {
  InputEvent event;
  bool doubleClick1 = false, doubleClick2 = false;
};
EventRing<MouseSlot> mouseQueue;
RamSem keyQueueLock, mouseQueueLock, keyEventSem, mouseEventSem, mouseLock;
RamSem* const waitList[2] = {&mouseEventSem, &keyEventSem};
// Set by KbdThread while it waits for room in the full key ring; cleared when the main
// thread has taken the ring down to KeyRoomMark, or emptied it.
RamSem keyRoomSem;
// Set while the threads run; StopInputThreads clears it, which ends their pauses.
RamSem stopSem;
// Set while the clock and the pointer thread are in their loops.
RamSem timeRunning, paintRunning;
// The main thread waits in GetEvent, and when it last took a key or came out of that
// wait: written by the main thread, read by KbdThread.
std::atomic<bool> keyReaderWaiting{false};
std::atomic<u32> keyTakenAt{0};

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
// Waits the milliseconds, or less once the threads are told to stop; then passes the
// suspend gate.
void Pause(u32 milliseconds) {
  DosSemWait(stopSem, i32(milliseconds));
  DosSleep(0);
}

void TimeThread() {
  while (threadsRunning) {
    keyActivity.LowerToZero();
    mouseActivity.LowerToZero();
    std::string clock = ClockText();
    u8 cell[2] = {0, 0};
    u16 length = 2;
    VioReadCellStr(cell, length, ClockRow, ClockColumn);
    VioWrtCharStrAtt(clock.data(), u16(clock.size()), ClockRow, ClockColumn, cell[1]);
    Pause(ClockMs);
  }
  DosSemClear(timeRunning);
}

bool IsAltX(u8 ch, u8 scan) { return KeyCodeOf(ch, scan) == KeyAltX; }

// Called by the main thread whenever it took a key out of the ring, with the number of
// keys left in it.
void KeyTaken(u16 left) {
  keyTakenAt = DosMilliseconds();
  if (left <= KeyRoomMark) DosSemClear(keyRoomSem);
}

// While the key ring is full and the main thread is taking keys, the next key stays in
// the device until there is room, so that a paste into a field loses nothing. Once the
// main thread took no key for KeyFlowMs it is busy, and the keys go on into the ring,
// which drops its oldest. False when an Alt-X waited behind the keys held back: it is
// taken out of the device with the keys before it.
bool WaitForRingRoom() {
  while (threadsRunning && !DosSuspendPending()) {
    i32 wait = KeyFlowMs;
    {
      SemLock lock(keyQueueLock);
      if (!keyQueue.Full()) return true;
      if (!keyReaderWaiting) {
        i32 since = i32(DosMilliseconds() - keyTakenAt);
        if (since >= KeyFlowMs) return true;
        wait = KeyFlowMs - since;
      }
      DosSemSet(keyRoomSem);
    }
    if (KbdTakeKeysThrough(IsAltX)) return false;
    DosSemWait(keyRoomSem, wait);
  }
  return true;
}

void SetShiftState(u16 state) {
  shiftState.leftShift = state & KbdLeftShift;
  shiftState.rightShift = state & KbdRightShift;
  shiftState.ctrlHeld = state & KbdCtrl;
  shiftState.altHeld = state & KbdAlt;
}

// Alt-X ends the program from any state, and is never delivered as a key. The main
// thread ends it once the command in hand has unwound; when it is already asked to and
// does not come, the second Alt-X ends the program from here.
void AltX() {
  if (ExitRequested()) ExitProgram();
  RequestExit();
}

void KbdThread() {
  while (threadsRunning) {
    DosSleep(0);  // the suspend gate
    if (!WaitForRingRoom()) {
      AltX();
      continue;
    }
    KbdInfo info;
    info.cb = 10;
    KbdGetStatus(info);
    SetShiftState(info.fsState);
    // Blocks until a key arrives (or the shift state changes, or the thread is woken to
    // suspend or to stop). A mouse report with a new shift state is passed on once this
    // thread has come back here with that state read and set.
    KbdKeyInfo key;
    KbdCharIn(key, IO_WAIT);
    if (!(key.fbStatus & KbdFinalChar)) continue;
    // The state read above is older than the key: the one that came with it counts.
    SetShiftState(key.fsState);
    // Ctrl-M, and Enter typed with Ctrl held, become the Ctrl-M key 0x1FF. Whether Ctrl
    // was held is asked of the key itself: a key that came in just after the status
    // read would otherwise be judged by the modifiers of the report before it, and a
    // plain Enter after a Ctrl-key could turn into Ctrl-M.
    if (key.chChar == KeyEnter && (key.chScan == LetterScanCode('M') || (key.fsState & KbdCtrl))) {
      key.chChar = 0;
      key.chScan = u8(KeyCtrlM - KeyExtendedBase);
    }
    keyActivity = ActivityPolls;
    mouseState.paintPause = true;
    if (IsAltX(key.chChar, key.chScan)) {
      AltX();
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
    DosSleep(0);  // the suspend gate
    // Blocks until the device has an event (or the thread is woken to suspend or to
    // stop). The mouse lock is held for the queue update, not for the wait, so that the
    // pointer thread is never held up by it.
    InputEvent event;
    if (MouReadEventQue(event, 1, mouseState.handle) != NO_ERROR) continue;
    mouseActivity = ActivityPolls;
    SemLock lock(mouseLock);
    QueueMouseEvent(event);
  }
}

bool CellIsPointer(const u8 cell[2]) {
  return cell[0] == mouseState.pointerCell[0] && cell[1] == mouseState.pointerCell[1];
}

void ReadCell(u8 cell[2], u16 row, u16 column) {
  u16 length = 2;
  VioReadCellStr(cell, length, row, column);
}

// The cell under the pointer, with its Unicode character, kept to be put back.
void SaveCellUnder(u16 row, u16 column) {
  u16 length = 2;
  mouseState.savedChar = 0;
  VioReadCellStr(mouseState.savedCell, length, row, column, &mouseState.savedChar);
}

void RestoreSavedCell(u16 row, u16 column) {
  VioWrtCellStr(mouseState.savedCell, 2, row, column, &mouseState.savedChar);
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
    SaveCellUnder(row, column);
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
          RestoreSavedCell(mouseState.paintedRow, mouseState.paintedColumn);
        SaveCellUnder(row, column);
        VioWrtNCell(mouseState.pointerCell, 1, row, column);
        mouseState.paintedRow = row;
        mouseState.paintedColumn = column;
      } else if (!CellIsPointer(cell)) {
        // The screen was redrawn under the pointer. While the user types, the pointer
        // stays away for a moment instead of flickering over the new text.
        if (!mouseState.paintPause) {
          SaveCellUnder(row, column);
          VioWrtNCell(mouseState.pointerCell, 1, row, column);
        } else {
          pause = true;
        }
        mouseState.paintPause = false;
      }
    }
    if (pause) Pause(PaintPauseMs);
    Pause(PaintMs);
  }
  DosSemClear(paintRunning);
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
    DosSemSet(paintRunning);
    rc = DosCreateThread(MouPaintThread, mouPaintTid, ThreadStackSize, "MouPaintThread");
    if (rc != NO_ERROR) {
      DosSemClear(paintRunning);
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

ApiRet SuspendIf(Tid tid) { return tid ? DosSuspendThread(tid) : NO_ERROR; }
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

u16 KeyCodeOf(u8 ch, u8 scan) { return IsExtended(ch, scan) ? u16(KeyExtendedBase + scan) : ch; }

void RequestExit() {
  exitRequested = true;
  // A GetEvent that waits returns at once.
  DosSemClear(keyEventSem);
}

bool ExitRequested() { return exitRequested; }

bool WithdrawExitRequest() {
  if (KbdInputEnded() || ExitInProgress()) return false;
  exitRequested = false;
  return true;
}

void InitInputQueues() {
  keyQueue = {};
  mouseQueue = {};
  keyQueueLock = mouseQueueLock = keyEventSem = mouseEventSem = mouseLock = RamSem{};
  keyRoomSem = stopSem = timeRunning = paintRunning = RamSem{};
  DosSemSet(stopSem);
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
  DosSemSet(timeRunning);
  ApiRet timeError = DosCreateThread(TimeThread, timeTid, ThreadStackSize, "TimeThread");
  if (timeError != NO_ERROR) {
    DosSemClear(timeRunning);
    timeTid = 0;
  }
  ApiRet rc = DosCreateThread(KbdThread, kbdTid, ThreadStackSize, "KbdThread");
  if (rc != NO_ERROR) {
    // Without the keyboard thread nothing could ever close a box or end the program:
    // the report stays a moment, is said again once the screen is given back, and the
    // program ends in order.
    kbdTid = 0;
    ConsoleFarewell("qor: Cannot start KbdThread: " + ErrorText(rc));
    if (coreHooks.fatalReport) coreHooks.fatalReport("Cannot start KbdThread||" + ErrorText(rc), false);
    ExitProgram(ExitCodeFailure);
  }
  if (timeError != NO_ERROR) ErrorBox(timeError, "TimeThread");
  if ((rc = DosSetPrty(PriorityScopeThread, PriorityRegular, 31, kbdTid)))
    ErrorBox(rc, "DosSetPrty");
  SetUpMouse(local.typeProcess);
}

bool KbdThreadStarted() { return kbdTid != 0; }

void StopInputThreads() {
  threadsRunning = false;
  KbdMouEndWaits();
  DosSemClear(stopSem);
  // The clock and the pointer thread write cells: what the shutdown draws must not be
  // overwritten by them.
  const u32 start = DosMilliseconds();
  for (RamSem* running : {&timeRunning, &paintRunning}) {
    const u32 spent = DosMilliseconds() - start;
    if (spent < StopWaitMs) DosSemWait(*running, i32(StopWaitMs - spent));
  }
}

void CloseMouse() {
  if (mouseState.mousePresent) MouClose(mouseState.handle);
}

void QueueMouseEvent(const InputEvent& event) {
  {
    SemLock lock(mouseQueueLock);
    MouseSlot slot{event};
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
        slot.doubleClick1 = repeated & MouButton1;
        slot.doubleClick2 = repeated & MouButton2;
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
    mouseQueue.Put(slot);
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
      keyReaderWaiting = true;
      u16 index = 0;
      DosMuxSemWait(index, waitList, 2, SEM_INDEFINITE_WAIT);
      keyTakenAt = DosMilliseconds();
      keyReaderWaiting = false;
    }

    if (TakeMouseEvent(event)) {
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
    u16 left;
    {
      SemLock lock(keyQueueLock);
      gotKey = keyQueue.Take(key);
      left = keyQueue.Count();
    }
    if (!gotKey) continue;
    KeyTaken(left);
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
      DosSemClear(keyRoomSem);
      return true;
    }
  }
  return false;
}

bool TakeMouseEvent(InputEvent& event) {
  SemLock lock(mouseQueueLock);
  MouseSlot slot;
  if (!mouseQueue.Take(slot)) return false;
  event = slot.event;
  mouseState.doubleClick1 = slot.doubleClick1;
  mouseState.doubleClick2 = slot.doubleClick2;
  return true;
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
  {
    SemLock lock(keyQueueLock);
    keyQueue.Clear();
  }
  DosSemClear(keyRoomSem);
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

ApiRet SuspendInputThreads() {
  // Each thread is asked whatever the others did; the first that could not be
  // suspended is told.
  ApiRet first = NO_ERROR;
  for (Tid tid : {kbdTid, timeTid, mouEventTid, mouPaintTid})
    if (ApiRet rc = SuspendIf(tid); rc != NO_ERROR && first == NO_ERROR) first = rc;
  return first;
}

void ResumeInputThreads() {
  ResumeIf(timeTid);
  ResumeIf(kbdTid);
  ResumeIf(mouEventTid);
  ResumeIf(mouPaintTid);
}

ApiRet SuspendClock() { return SuspendIf(timeTid); }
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
