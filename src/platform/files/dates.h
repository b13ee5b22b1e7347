// The dates and times of files in their packed form, and the attribute bits.
#pragma once
#include <string>
#include "platform/base/types.h"

// ---- Dates and times ---------------------------------------------------------------
// FDATE: day in bits 0-4, month in bits 5-8, year - 1980 in bits 9-15.
// FTIME: two-second units in bits 0-4, minutes in bits 5-10, hours in bits 11-15.
// Both are in local time; years outside 1980-2107 are clamped to that range.
struct FDATE {
  u16 value = 0;
  u16 day() const { return value & 0x1F; }
  u16 month() const { return (value >> 5) & 0x0F; }
  u16 year() const { return u16(1980 + (value >> 9)); }
  static FDATE Make(u16 year, u16 month, u16 day);
  friend bool operator==(FDATE, FDATE) = default;
};
struct FTIME {
  u16 value = 0;
  u16 twoSeconds() const { return value & 0x1F; }
  u16 minutes() const { return (value >> 5) & 0x3F; }
  u16 hours() const { return value >> 11; }
  static FTIME Make(u16 hours, u16 minutes, u16 seconds);
  friend bool operator==(FTIME, FTIME) = default;
};
// Local time of a Unix time stamp, packed and clamped to 1980-2107 (a time the file
// system does not know, such as a missing birth time, is given as 0/0 by the caller).
void PackFileTime(i64 unixSeconds, FDATE& date, FTIME& time);
// The Unix time stamp of a packed local date and time.
i64 UnpackFileTime(FDATE date, FTIME time);

// ---- Attributes -------------------------------------------------------------------
constexpr u16 FILE_NORMAL = 0x00;
constexpr u16 FILE_READONLY = 0x01;
constexpr u16 FILE_HIDDEN = 0x02;
constexpr u16 FILE_SYSTEM = 0x04;
constexpr u16 FILE_DIRECTORY = 0x10;
constexpr u16 FILE_ARCHIVED = 0x20;
