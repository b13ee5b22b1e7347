// Short texts for keys and mouse reports, so that tables of cases read at a glance:
// a key is "CH/SC" in hex with "+s", "+c", "+a" for Shift, Ctrl and Alt; a mouse
// report is "M<buttons>@row,column" with the same suffixes.
#pragma once
#include <cstdio>
#include <string>
#include "platform/terminal/kbd.h"
#include "platform/terminal/keynames.h"

inline std::string ShiftSuffix(u16 state) {
  std::string s;
  if (state & (KbdLeftShift | KbdRightShift)) s += "+s";
  if (state & KbdCtrl) s += "+c";
  if (state & KbdAlt) s += "+a";
  return s;
}

inline std::string DescribeKey(u8 ch, u8 scan, u16 state) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02X/%02X", ch, scan);
  return buf + ShiftSuffix(state);
}

inline std::string DescribeKey(const PcKey& k) { return DescribeKey(k.ch, k.scan, k.shiftState); }

inline std::string DescribeMouse(u16 buttons, u16 row, u16 column, u16 state) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "M%02X@%u,%u", buttons, unsigned(row), unsigned(column));
  return buf + ShiftSuffix(state);
}
