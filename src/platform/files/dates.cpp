// The packed dates and times of files and their conversion from and to Linux times.
#include <algorithm>
#include <ctime>
#include "platform/files/dates.h"
#include "platform/files/files_internal.h"

// ---- Dates and times ---------------------------------------------------------------------

FDATE FDATE::Make(u16 year, u16 month, u16 day) {
  year = std::clamp<u16>(year, 1980, 2107);
  return FDATE{u16((year - 1980) << 9 | (month & 0x0F) << 5 | (day & 0x1F))};
}

FTIME FTIME::Make(u16 hours, u16 minutes, u16 seconds) {
  return FTIME{u16((hours & 0x1F) << 11 | (minutes & 0x3F) << 5 | ((seconds / 2) & 0x1F))};
}

namespace {

// Local time of a time stamp. Zones change their offset only at a quarter hour of
// local time and by whole quarter hours (since long before 1980), so within one
// quarter hour of time stamps the local time moves with them: a small memo of the
// quarter hours met last saves the zone look-up for the files of one directory,
// which mostly share a few of them.
bool LocalTime(i64 unixSeconds, std::tm& tm) {
  constexpr i64 Quarter = 900;
  struct Memo {
    i64 start = -1;
    const char* zone = nullptr;  // the zone it was made in (tzset may change it):
    const char* summer = nullptr;  // its names and its standard offset
    long standard = 0;
    std::tm tm{};
  };
  thread_local Memo memo[8];
  const i64 start = unixSeconds - ((unixSeconds % Quarter) + Quarter) % Quarter;
  Memo& m = memo[u64(start / Quarter) % 8];
  if (m.start != start || start < 0 || m.zone != tzname[0] || m.summer != tzname[1] ||
      m.standard != timezone) {
    m.zone = tzname[0], m.summer = tzname[1], m.standard = timezone;
    std::time_t t = std::time_t(start);
    if (!localtime_r(&t, &m.tm)) return false;
    // An offset that is no whole quarter hour: no memo.
    m.start = m.tm.tm_gmtoff % Quarter == 0 ? start : -1;
    if (m.start < 0) {
      std::time_t exact = std::time_t(unixSeconds);
      return localtime_r(&exact, &tm) != nullptr;
    }
  }
  tm = m.tm;
  const int offset = int(unixSeconds - start);
  tm.tm_min += offset / 60;
  tm.tm_sec += offset % 60;
  if (tm.tm_sec >= 60) tm.tm_sec -= 60, tm.tm_min += 1;
  return true;
}

}  // namespace

void PackFileTime(i64 unixSeconds, FDATE& date, FTIME& time) {
  std::tm tm{};
  if (!LocalTime(unixSeconds, tm)) tm.tm_year = unixSeconds < 0 ? 0 : 300;
  int year = tm.tm_year + 1900;
  if (year < 1980) {
    date = FDATE::Make(1980, 1, 1);
    time = FTIME::Make(0, 0, 0);
  } else if (year > 2107) {
    date = FDATE::Make(2107, 12, 31);
    time = FTIME::Make(23, 59, 58);
  } else {
    date = FDATE::Make(u16(year), u16(tm.tm_mon + 1), u16(tm.tm_mday));
    time = FTIME::Make(u16(tm.tm_hour), u16(tm.tm_min), u16(tm.tm_sec));
  }
}

i64 UnpackFileTime(FDATE date, FTIME time) {
  std::tm tm{};
  tm.tm_year = date.year() - 1900;
  tm.tm_mon = date.month() - 1;
  tm.tm_mday = date.day();
  tm.tm_hour = time.hours();
  tm.tm_min = time.minutes();
  tm.tm_sec = time.twoSeconds() * 2;
  tm.tm_isdst = -1;
  return i64(mktime(&tm));
}
