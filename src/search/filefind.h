// File find's conditions, the tests derived from them and the search itself.
#pragma once
#include <string>
#include <string_view>
#include "platform/base/types.h"
#include "records/fileentry.h"

// The conditions of the "File Find" form, kept from one search to the next.
struct FindCondition {
  std::string mask;
  std::string basePath;
  std::string drives;
  std::string onlyCurrentDrive = "Y";
  std::string ignoreCaseYN = "Y";
  std::string useBasePath = "N";
  i64 minSize = 0, maxSize = 0;      // 0 as upper bound: none
  i64 minEaSize = 0, maxEaSize = 0;
  std::string attributes;            // any of H, R, S, A
  std::string findString;
  // dd.mm.yy and hh.mm.ss; blanks count as zeros.
  std::string writeDateMin = "  .  .  ", writeDateMax = "  .  .  ";
  std::string accessDateMin = "  .  .  ", accessDateMax = "  .  .  ";
  std::string creationDateMin = "  .  .  ", creationDateMax = "  .  .  ";
  std::string writeTimeMin = "  .  .  ", writeTimeMax = "  .  .  ";
  std::string accessTimeMin = "  .  .  ", accessTimeMax = "  .  .  ";
  std::string creationTimeMin = "  .  .  ", creationTimeMax = "  .  .  ";
};
extern FindCondition findCondition;
void InitFindCondition(FindCondition& condition);

// The number yyyymmdd of a date text dd.mm.yy (a year yy from 80 is 19yy, below 80
// 20yy); 0 for a text without digits other than 0.
u32 DateKey(std::string_view text);
// The number hhmmss of a time text hh.mm.ss; 0 when blank.
u32 TimeKey(std::string_view text);
// The keys of a packed file date (yyyymmdd, four-digit year) and time (hhmmss).
u32 FileDateKey(u16 date);
u32 FileTimeKey(u16 time);

// The tests of one search, derived from the conditions.
struct FindTests {
  std::string mask;
  u32 dateMin[3] = {}, dateMax[3] = {};  // last write, last access, creation
  u32 timeMin[3] = {}, timeMax[3] = {};
  u16 attrMask = 0;
  u64 minSize = 0, maxSize = 0;
  u64 minEaSize = 0, maxEaSize = 0;
  bool sizeTest = false, eaTest = false, dateTest = false, timeTest = false;
  bool textTest = false;
};
FindTests MakeFindTests(const FindCondition& condition);

// What the tests look at in one file.
struct FindFacts {
  u16 date[3] = {}, time[3] = {};  // last write, last access, creation
  u64 size = 0;
  u32 eaSize = 4;                  // the EA list size, 4 for none
  u16 attributes = 0;
};
// Every test but the text test, in their order: dates, times, size, EA size,
// attributes, name.
bool PassesFindTests(const FindTests& tests, const FindFacts& facts, std::string_view name);

// Searches for the files that meet the conditions and puts them into the list
// (entries 1 ..). 0, or CancelCode when the user cancelled.
int FileFind(FileList& list, const FindCondition& condition);
