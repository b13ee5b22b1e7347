// Keyboard services: the PC keyboard as the program expects to poll it. The console
// backend decodes the terminal's bytes into (character, scan code) pairs and queues
// them; KbdCharIn takes them out.
#pragma once
#include "platform/base/types.h"

struct KbdKeyInfo {
  u8 chChar = 0;
  u8 chScan = 0;
  u8 fbStatus = 0;  // 0x40: a final character was returned
  u8 bNlsShift = 0;
  u16 fsState = 0;  // shift state at the time of the key (see KbdInfo)
  u32 time = 0;
};

// Shift state bits of fsState.
constexpr u16 KbdRightShift = 0x01;
constexpr u16 KbdLeftShift = 0x02;
constexpr u16 KbdCtrl = 0x04;
constexpr u16 KbdAlt = 0x08;

struct KbdInfo {
  u16 cb = 10;
  u16 fsMask = 0;
  u16 chTurnAround = 0;
  u16 fsInterim = 0;
  u16 fsState = 0;
};

constexpr u16 IO_WAIT = 0;
constexpr u16 IO_NOWAIT = 1;

// IO_WAIT blocks until a key is queued. It also returns without a key (fbStatus 0)
// when the shift state changed since the latest KbdGetStatus (a terminal reports
// modifiers with mouse reports too, and the keyboard thread keeps the shift state),
// when the calling thread is asked to suspend (it parks at its gate next), and once
// KbdMouEndWaits was called.
ApiRet KbdCharIn(KbdKeyInfo& key, u16 wait);
ApiRet KbdGetStatus(KbdInfo& info);
// The next key without taking it (fbStatus 0 when none is queued).
ApiRet KbdPeek(KbdKeyInfo& key);
// When a queued key matches, takes it out of the queue together with every key queued
// before it, and returns true (the keyboard thread takes an Alt-X from behind keys that
// wait for room in its ring; the keys before it are for a program that ends).
bool KbdTakeKeysThrough(bool (*match)(u8 ch, u8 scan));
// True once the terminal went away (end of input, a read that fails) or a scripted
// run's script ended: the Alt-X queued then is the last key that will ever come, so no
// question can be answered any more.
bool KbdInputEnded();
// Ends the blocking reads of KbdCharIn and MouReadEventQue for good: those blocked now
// return at once without an event, and so does every later one (the input threads
// stop).
void KbdMouEndWaits();
ApiRet KbdSetStatus(const KbdInfo& info);
ApiRet KbdFlushBuffer();
// Logical keyboards, focus and the typematic rate have no meaning on a terminal;
// the calls succeed and do nothing.
ApiRet KbdOpen(u16& handle);
ApiRet KbdClose(u16 handle);
ApiRet KbdGetFocus(u16 wait, u16 handle);
ApiRet KbdFreeFocus(u16 handle);
ApiRet KbdSetTypematic(u16 delay, u16 rate);
