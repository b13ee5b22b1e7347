// File find: the conditions form, the tests of one file, and the recursive scan of one
// or several drives that fills the current list with the files found.
//
// The scan walks each directory by descriptor: every entry's facts are asked once,
// relative to its open directory, symbolic links are never followed, and a directory
// on another mount (a mount point or a bind mount) is not entered, so a search stays
// on the drive's own file system.
#include "search/filefind.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>
#include "core/errors.h"
#include "core/input.h"
#include "core/keys.h"
#include "filelist/filescreen.h"
#include "filelist/marks.h"
#include "platform/base/dos.h"
#include "platform/files/handles.h"
#include "platform/base/processors.h"
#include "platform/files/walk.h"
#include "platform/files/walkfilter.h"
#include "platform/files/drives.h"
#include "search/search.h"
#include "tui/buttons.h"
#include "tui/field.h"
#include "tui/menu.h"
#include "tui/progress.h"
#include "tui/screen.h"
#include "tui/window.h"
#include "viewer/filesearch.h"
#include "viewer/viewer.h"

// FileFindCommand edits this one object, so what was typed last stands in the next form, except
// for the fields it fills anew.
FindCondition findCondition;

void InitFindCondition(FindCondition& condition) { condition = FindCondition(); }

namespace {

// Reads two characters as a number. A non-digit or a position past the end counts as 0, so " 5"
// gives 5 and a blank text gives 0.
u32 Digits(std::string_view text, std::size_t at) {
  u32 value = 0;
  for (std::size_t i = at; i < at + 2; ++i) {
    char c = i < text.size() ? text[i] : ' ';
    value = value * 10 + (c >= '0' && c <= '9' ? u32(c - '0') : 0);
  }
  return value;
}

}  // namespace

// Takes day, month and two-digit year from positions 0, 3 and 6 and builds a number that sorts by
// date: "15.03.24" gives 20240315. Years from 80 up belong to the 1900s, so "01.01.95" gives
// 19950101. If all parts are 0 the key is 0, which the tests take as no bound.
u32 DateKey(std::string_view text) {
  u32 day = Digits(text, 0), month = Digits(text, 3), year = Digits(text, 6);
  if (day == 0 && month == 0 && year == 0) return 0;
  year += year >= 80 ? 1900 : 2000;
  return year * 10000 + month * 100 + day;
}

// Uses the same positions as DateKey: "08.30.15" gives 83015. A blank text gives 0 and sets no
// bound.
u32 TimeKey(std::string_view text) {
  return Digits(text, 0) * 10000 + Digits(text, 3) * 100 + Digits(text, 6);
}

// Brings a packed date to the scale of DateKey, so that both compare as plain numbers: 22639 gives
// 20240315. A packed date of 0 gives 19800000, which fails a lower bound such as 01.01.80 but
// passes an upper one.
u32 FileDateKey(u16 date) {
  return u32(date & 0x1F) + u32((date >> 5) & 0x0F) * 100 + (u32(date >> 9) + 1980) * 10000;
}

// The low five bits count two-second units, hence the factor 2: 28847 gives 140530.
u32 FileTimeKey(u16 time) {
  return 2 * u32(time & 0x1F) + u32((time >> 5) & 0x3F) * 100 + u32(time >> 11) * 10000;
}

// Turns the form's texts into numbers once, so that testing a file needs no parsing. A bound of 0
// means no bound, and the date, time, size and EA tests are on only when one of their bounds is
// set.
FindTests MakeFindTests(const FindCondition& c) {
  FindTests t;
  t.mask = c.mask;
  TrimRight(t.mask);
  // Index 0 is the last write, 1 the last access and 2 the creation. FactsOf fills its arrays in
  // the same order, and PassesFindTests relies on it.
  const std::string* dates[3][2] = {{&c.writeDateMin, &c.writeDateMax},
                                    {&c.accessDateMin, &c.accessDateMax},
                                    {&c.creationDateMin, &c.creationDateMax}};
  const std::string* times[3][2] = {{&c.writeTimeMin, &c.writeTimeMax},
                                    {&c.accessTimeMin, &c.accessTimeMax},
                                    {&c.creationTimeMin, &c.creationTimeMax}};
  for (int i = 0; i < 3; ++i) {
    t.dateMin[i] = DateKey(*dates[i][0]);
    t.dateMax[i] = DateKey(*dates[i][1]);
    t.timeMin[i] = TimeKey(*times[i][0]);
    t.timeMax[i] = TimeKey(*times[i][1]);
    t.dateTest = t.dateTest || t.dateMin[i] || t.dateMax[i];
    t.timeTest = t.timeTest || t.timeMin[i] || t.timeMax[i];
  }
  for (char a : c.attributes) {
    switch (UpperChar(a)) {
      case 'H': t.attrMask |= AttrHidden; break;
      case 'S': t.attrMask |= AttrSystem; break;
      case 'R': t.attrMask |= AttrReadOnly; break;
      case 'A': t.attrMask |= AttrArchive; break;
      default: break;
    }
  }
  // All four letters (1 + 2 + 4 + 0x20 = 0x27) mean no attribute test; kept as a mask they would
  // reject files with none of these bits set.
  if (t.attrMask == 0x27) t.attrMask = 0;
  // A negative number would become a huge one in the cast to u64, so it is raised to 0, which
  // means no bound.
  t.minSize = u64(std::max<i64>(0, c.minSize));
  t.maxSize = u64(std::max<i64>(0, c.maxSize));
  t.minEaSize = u64(std::max<i64>(0, c.minEaSize));
  t.maxEaSize = u64(std::max<i64>(0, c.maxEaSize));
  t.sizeTest = t.minSize || t.maxSize;
  t.eaTest = t.minEaSize || t.maxEaSize;
  std::string text = c.findString;
  TrimRight(text);
  t.textTest = !text.empty();
  return t;
}

// A file must pass every test that is on, and the bounds themselves are allowed values. The text
// test is not made here; FindInDirectory makes it afterwards.
bool PassesFindTests(const FindTests& t, const FindFacts& f, std::string_view name) {
  if (t.dateTest) {
    for (int i = 0; i < 3; ++i) {
      u32 key = FileDateKey(f.date[i]);
      if ((t.dateMin[i] && key < t.dateMin[i]) || (t.dateMax[i] && key > t.dateMax[i])) return false;
    }
  }
  // Times are compared apart from the dates, as times of day: the bounds 08.00.00 and 12.00.00 let
  // 09:15 through on each day that the date bounds allow.
  if (t.timeTest) {
    for (int i = 0; i < 3; ++i) {
      u32 key = FileTimeKey(f.time[i]);
      if ((t.timeMin[i] && key < t.timeMin[i]) || (t.timeMax[i] && key > t.timeMax[i])) return false;
    }
  }
  if (t.sizeTest && (f.size < t.minSize || (t.maxSize && f.size > t.maxSize))) return false;
  // An EA size of 4 is that of an empty list (MatchEntry stores it as 0), so files without
  // attributes fail this test even when only a maximum is set.
  if (t.eaTest && (f.eaSize <= 4 || f.eaSize < t.minEaSize || (t.maxEaSize && f.eaSize > t.maxEaSize)))
    return false;
  // One common bit is enough: with H and S chosen, a file that is hidden but not a system file
  // passes.
  if (t.attrMask && !(f.attributes & t.attrMask)) return false;
  return WildMatch(name, t.mask);
}

namespace {

constexpr u16 FindCapacity = FileListCapacity;

// The state of one FileFind call, carried across all the drives it scans. nextIndex is the next
// free slot and starts at 1, because slot 0 is never a file; a status other than 0 ends the
// search.
struct FindRun {
  FileList& list;
  const FindTests& tests;
  u16 facts = 0;
  u16 nextIndex = 1;
  int status = 0;
  Window* progress = nullptr;
  Window* log = nullptr;
};

// Files whose name does not fit the mask need no facts.
bool NameFits(std::string_view name, const void* tests) {
  return WildMatch(name, static_cast<const FindTests*>(tests)->mask);
}

void ShowProcessing(FindRun& run, std::string_view path) {
  WinField(run.progress, ShortenText(path, u16(run.progress->width - 18)), 2, 16,
           u16(run.progress->width - 18), palette.DialogAttr);
}

// An error of a directory: the "Processing" line shows the directory the error is about
// while its box is up.
void FindError(FindRun& run, ApiRet code, const std::string& pattern) {
  ShowProcessing(run, std::string_view(pattern).substr(0, pattern.size() - 1));
  ErrorBox(code, pattern);
}

// Dates and times are packed only on request, because PassesFindTests reads them only while a date
// or time test is on.
FindFacts FactsOf(const WalkEntry& e, bool packDates) {
  FindFacts f;
  f.size = e.cbFile;
  f.eaSize = e.cbList;
  f.attributes = e.attrFile;
  if (packDates) {
    FILESTATUS s;
    WalkEntryStatus(e, s);
    f.date[0] = s.fdateLastWrite.value;
    f.date[1] = s.fdateLastAccess.value;
    f.date[2] = s.fdateCreation.value;
    f.time[0] = s.ftimeLastWrite.value;
    f.time[1] = s.ftimeLastAccess.value;
    f.time[2] = s.ftimeCreation.value;
  }
  return f;
}

// A symbolic link is a result as the file list shows it (described by what it points
// to), but a link to a directory is neither entered nor a result.
bool LinkToDirectory(const WalkEntry& e) { return e.isLink && (e.attrFile & FILE_DIRECTORY); }

// The text test opens only regular files reached without following a link.
bool TextSearchable(const WalkEntry& e) { return e.regular && !e.isLink; }

// The text test: the file opened by its full path and searched from its start.
bool ContainsText(FindRun& run, const std::string& path) {
  ShowProcessing(run, path);
  FileHandle file;
  // A file that cannot be opened counts as not containing the text, and the scan goes on.
  if (!OpenExisting(path, file, OpenForReading, false)) return false;
  u64 offset = 0;
  // The text is not passed here: FileFind has put it and the case switch into searchState. A
  // result of 0 or more is a hit.
  i64 r = FileSearch(file.get(), path, offset, SearchNew | SearchNoProgress);
  if (r == CancelCode) run.status = CancelCode;
  return r >= 0;
}

FileEntry MatchEntry(const WalkDir& dir, WalkEntry& e, u16 facts, std::string path);

void Record(FindRun& run, const WalkDir& dir, WalkEntry& e, const std::string& path) {
  // The index needs no check, because the loop in FindInDirectory ends once nextIndex passes
  // FindCapacity.
  run.list.entries[run.nextIndex] = MatchEntry(dir, e, run.facts, path);
  WinNumber(run.progress, run.nextIndex, 4, 16, 4, palette.DialogAttr);
  u16 width = u16(run.log->width - 2);
  WinField(run.log, ShortenText(path, u16(run.log->width - 3)), u16(run.log->height - 1), 2,
           width, run.log->attr);
  ++run.nextIndex;
}

// Searches the open directory, whose path (ending with a backslash) is dirText, and
// every directory below it on the same file system.
void FindInDirectory(FindRun& run, WalkDir& dir, std::string& dirText) {
  if (CancelRequested()) run.status = CancelCode;
  ShowProcessing(run, dirText);
  const FindTests& t = run.tests;
  WalkEntry e;
  while (run.nextIndex <= FindCapacity && run.status == 0) {
    ApiRet rc = WalkReadFiltered(dir, e, run.facts, NameFits, &t);
    if (rc == ERROR_NO_MORE_FILES) break;
    if (rc != NO_ERROR) {
      FindError(run, rc, dirText + "*");
      break;
    }
    if (e.isDirectory) {
      if (e.otherMount) continue;
      WalkDir child;
      const std::size_t keep = dirText.size();
      dirText += e.name;
      dirText += '\\';
      if (ApiRet open = WalkOpenDir(dir, e, child); open != NO_ERROR) {
        if (open != ERROR_NOT_SAME_DEVICE) FindError(run, open, dirText + "*");
      } else {
        FindInDirectory(run, child, dirText);
        ShowProcessing(run, std::string_view(dirText).substr(0, keep));
      }
      dirText.resize(keep);
      continue;
    }
    if (LinkToDirectory(e)) continue;
    if (!PassesFindTests(t, FactsOf(e, t.dateTest || t.timeTest), e.name)) continue;
    std::string path = dirText + e.name;
    if (t.textTest && (!TextSearchable(e) || !ContainsText(run, path))) continue;
    Record(run, dir, e, path);
  }
}

// ---- The scan spread over several threads ---------------------------------------------
// Without a text test every test is decided from the walk's facts, so the directories
// can be read by several threads at once; the main thread keeps the screen, the error
// box and the cancel. The matches are those of the one-thread scan, and when more match
// than the list can hold, the list keeps the same ones: each directory and each match
// carries its place in the depth-first order of that scan (the positions of the
// entries on its way down, in listing order), and of the matches the first ones in that
// order are kept. The directories are read in the order they were queued until the
// list is full, then in that order, and those that can only hold later matches than
// the ones kept are not read at all.
//
// When the descriptors run out, the directories waiting to be read are no longer kept
// open: they are opened by their path when their turn comes (and checked to be the
// directory that was listed), and fewer threads read at once.

// A place in the depth-first order: the positions of the entries from the start
// directory down. A directory's matches all come after it and before its next sibling.
using FindKey = std::vector<u32>;

struct FindMatch {
  FindKey key;
  FileEntry entry;
};

// Of the kept matches, the one latest in the order at the top.
bool MatchBefore(const FindMatch& a, const FindMatch& b) { return a.key < b.key; }

struct ParallelScan {
  FindRun* run = nullptr;
  std::mutex lock;
  std::condition_variable wake;     // a directory was queued, a reader ended, or the end
  std::condition_variable progress; // something for the main thread to show
  struct Pending {
    WalkDir dir;                     // open, or closed when it is opened by its path
    std::string text;
    FindKey key;
    u64 device = 0, inode = 0;       // the directory as it was listed
    u64 sequence = 0;                // the order of queueing
  };
  // A heap: the directory queued first on top while the list has room for more
  // matches, and once it is full the one first in the order, which can still give
  // matches before those kept.
  std::vector<std::unique_ptr<Pending>> queue;
  u64 queued = 0;
  bool byKey = false;
  u32 open = 0;                      // queued directories held open
  u32 busy = 0;                      // workers reading a directory
  u32 maxBusy = 0;                   // workers that may read at once
  std::atomic<bool> lean{false};     // descriptors ran out: queue directories closed
  bool stop = false;
  std::size_t capacity = 0;          // matches this scan may keep
  std::vector<FindMatch> found;      // a heap: the latest kept match on top
  std::size_t logged = 0;            // matches logged on the screen so far
  std::vector<std::string> fresh;    // matches not logged yet
  std::deque<std::pair<ApiRet, std::string>> errors;
  std::string processing;
  u32 running = 0;                   // workers started and not yet ended

  // Whether a directory or match at key can only come after every kept match.
  bool Beyond(const FindKey& key) const {
    return found.size() >= capacity && !found.empty() && found.front().key < key;
  }
};
// The one scan the workers serve; it lives for the whole run, so that a worker that
// ends never touches a record that is gone.
ParallelScan parallelScan;

bool QueueAfter(const std::unique_ptr<ParallelScan::Pending>& a,
                const std::unique_ptr<ParallelScan::Pending>& b) {
  return parallelScan.byKey ? b->key < a->key : b->sequence < a->sequence;
}

// Directories kept open in the queue; beyond them a thread goes down itself.
constexpr u32 QueueLimit = 256;

void Queue(ParallelScan& p, ParallelScan::Pending&& item) {  // under the lock
  if (item.dir.IsOpen()) ++p.open;
  item.sequence = p.queued++;
  p.queue.push_back(std::make_unique<ParallelScan::Pending>(std::move(item)));
  std::push_heap(p.queue.begin(), p.queue.end(), QueueAfter);
  p.wake.notify_one();
}

ParallelScan::Pending Unqueue(ParallelScan& p) {  // under the lock
  std::pop_heap(p.queue.begin(), p.queue.end(), QueueAfter);
  ParallelScan::Pending item = std::move(*p.queue.back());
  p.queue.pop_back();
  if (item.dir.IsOpen()) --p.open;
  return item;
}

// The list entry of a match; its EA size and attribute bits are asked for now when the
// walk did not ask for them.
FileEntry MatchEntry(const WalkDir& dir, WalkEntry& e, u16 facts, std::string path) {
  if (!(facts & WALK_EA_SIZE)) {
    WalkEntry full;
    if (WalkStat(dir, e.name, full, u16(facts | WALK_EA_SIZE)) == NO_ERROR) {
      e.cbList = full.cbList;
      e.attrFile = full.attrFile;
    }
  }
  FILESTATUS s;
  WalkEntryStatus(e, s);
  FileEntry entry;
  entry.creationDate = s.fdateCreation.value;
  entry.creationTime = s.ftimeCreation.value;
  entry.accessDate = s.fdateLastAccess.value;
  entry.accessTime = s.ftimeLastAccess.value;
  entry.writeDate = s.fdateLastWrite.value;
  entry.writeTime = s.ftimeLastWrite.value;
  entry.size = e.cbFile;
  entry.eaSize = e.cbList == 4 ? 0 : e.cbList;
  entry.attributes = u16(e.attrFile & ~AttrDirectory);
  entry.nameLength = u16(std::min<std::size_t>(path.size(), 0xFFFF));
  entry.name = std::move(path);
  return entry;
}

void Report(ParallelScan& p, ApiRet code, std::string pattern) {
  std::lock_guard guard(p.lock);
  p.errors.emplace_back(code, std::move(pattern));
  p.progress.notify_one();
}

// Takes the matches of one directory into the kept ones.
void Keep(ParallelScan& p, std::vector<FindMatch>& matches) {  // under the lock
  for (FindMatch& m : matches) {
    if (p.found.size() >= p.capacity) {
      if (p.capacity == 0 || !(m.key < p.found.front().key)) continue;
      std::pop_heap(p.found.begin(), p.found.end(), MatchBefore);
      p.found.pop_back();
    }
    p.fresh.push_back(m.entry.name);
    p.found.push_back(std::move(m));
    std::push_heap(p.found.begin(), p.found.end(), MatchBefore);
  }
  matches.clear();
  if (!p.byKey && p.found.size() >= p.capacity) {
    p.byKey = true;
    std::make_heap(p.queue.begin(), p.queue.end(), QueueAfter);
  }
  p.progress.notify_one();
}

void ScanDirectory(ParallelScan& p, WalkDir& dir, std::string& dirText, FindKey& key) {
  {
    std::lock_guard guard(p.lock);
    if (p.stop || p.Beyond(key)) return;
    p.processing = dirText;
  }
  const FindTests& t = p.run->tests;
  const u16 facts = p.run->facts;
  WalkEntry e;
  std::vector<FindMatch> matches;
  key.push_back(0);
  for (u32 position = 0;; ++position) {
    ApiRet rc = WalkReadFiltered(dir, e, facts, NameFits, &t);
    if (rc == ERROR_NO_MORE_FILES) break;
    if (rc != NO_ERROR) {
      Report(p, rc, dirText + "*");
      break;
    }
    key.back() = position;
    if (e.isDirectory) {
      if (e.otherMount) continue;
      ParallelScan::Pending child{WalkDir(), dirText + e.name + "\\", key, e.device, e.inode};
      ApiRet open = p.lean ? ERROR_TOO_MANY_OPEN_FILES : WalkOpenDir(dir, e, child.dir);
      if (open != NO_ERROR && open != ERROR_TOO_MANY_OPEN_FILES) {
        if (open != ERROR_NOT_SAME_DEVICE) Report(p, open, child.text + "*");
        continue;
      }
      std::unique_lock guard(p.lock);
      if (p.stop || p.Beyond(key)) break;
      // What this directory found so far comes before anything below the child: taken
      // now when it fills the list, so that later directories are passed over early.
      if (!matches.empty() && p.found.size() + matches.size() >= p.capacity) Keep(p, matches);
      if (open == ERROR_TOO_MANY_OPEN_FILES) {
        // Out of descriptors: from now on the queue holds its directories closed.
        p.lean = true;
        Queue(p, std::move(child));
        continue;
      }
      if (p.open < QueueLimit) {
        Queue(p, std::move(child));
        continue;
      }
      guard.unlock();
      ScanDirectory(p, child.dir, child.text, child.key);  // the queue is full: this thread goes down itself
      continue;
    }
    if (LinkToDirectory(e)) continue;
    if (!PassesFindTests(t, FactsOf(e, t.dateTest || t.timeTest), e.name)) continue;
    matches.push_back(FindMatch{key, MatchEntry(dir, e, facts, dirText + e.name)});
  }
  key.pop_back();
  if (matches.empty()) return;
  std::lock_guard guard(p.lock);
  Keep(p, matches);
}

// Opens a queued directory that was kept closed, by its path; it must still be the
// directory that was listed.
ApiRet OpenQueued(ParallelScan::Pending& item) {
  if (ApiRet rc = WalkOpen(item.text, item.dir)) return rc;
  if (item.dir.Device() != item.device || item.dir.Inode() != item.inode) {
    item.dir.Close();
    return ERROR_PATH_NOT_FOUND;
  }
  return NO_ERROR;
}

// Takes a directory that the queue holds open, whatever its place (under the lock).
bool TakeOpen(ParallelScan& p, ParallelScan::Pending& item) {
  for (std::size_t i = 0; i < p.queue.size(); ++i) {
    if (!p.queue[i]->dir.IsOpen()) continue;
    item = std::move(*p.queue[i]);
    p.queue.erase(p.queue.begin() + std::ptrdiff_t(i));
    std::make_heap(p.queue.begin(), p.queue.end(), QueueAfter);
    --p.open;
    return true;
  }
  return false;
}

void ScanWorker() {
  ParallelScan& p = parallelScan;
  std::unique_lock guard(p.lock);
  for (;;) {
    p.wake.wait(guard, [&] {
      return p.stop || (!p.queue.empty() && p.busy < p.maxBusy) || (p.queue.empty() && p.busy == 0);
    });
    if (p.stop || (p.queue.empty() && p.busy == 0)) break;
    ParallelScan::Pending item = Unqueue(p);
    if (p.Beyond(item.key)) continue;
    ++p.busy;
    guard.unlock();
    ApiRet open = item.dir.IsOpen() ? NO_ERROR : OpenQueued(item);
    if (open == ERROR_TOO_MANY_OPEN_FILES) {
      guard.lock();
      if (p.busy > 1) {
        // The others hold the descriptors: fewer read at once, and this directory waits
        // until one of them is through.
        p.maxBusy = std::max<u32>(1, p.busy - 1);
        --p.busy;
        Queue(p, std::move(item));
        continue;
      }
      // Alone: the directories the queue still holds open are read first, which gives
      // their descriptors back; without them the descriptors are truly out.
      ParallelScan::Pending held;
      if (TakeOpen(p, held)) {
        Queue(p, std::move(item));
        item = std::move(held);
        open = NO_ERROR;
      }
      guard.unlock();
    }
    if (open == NO_ERROR) ScanDirectory(p, item.dir, item.text, item.key);
    item.dir.Close();
    if (open != NO_ERROR && open != ERROR_NOT_SAME_DEVICE) Report(p, open, item.text + "*");
    guard.lock();
    --p.busy;
    // The end of the scan, or a reader less where fewer may read at once.
    if ((p.queue.empty() && p.busy == 0) || p.lean) p.wake.notify_all();
    if (p.queue.empty() && p.busy == 0) p.progress.notify_one();
  }
  --p.running;
  p.progress.notify_all();
}

// Shows what the workers did since the last look: the matches, the error boxes (the
// "Processing" line on the directory of each) and the directory being read; looks for
// a cancel. base: the matches of the drives searched before.
void ShowScanProgress(ParallelScan& p, std::unique_lock<std::mutex>& guard, u16 base) {
  FindRun& run = *p.run;
  while (!p.errors.empty()) {
    auto [code, pattern] = p.errors.front();
    p.errors.pop_front();
    guard.unlock();
    FindError(run, code, pattern);
    guard.lock();
  }
  std::string processing = p.processing;
  std::vector<std::string> fresh = std::move(p.fresh);
  p.fresh.clear();
  std::size_t count = p.found.size();
  guard.unlock();
  ShowProcessing(run, processing);
  u16 width = u16(run.log->width - 2);
  // Only the last lines can be seen in the log window.
  std::size_t from = fresh.size() > run.log->height ? fresh.size() - run.log->height : 0;
  for (std::size_t i = from; i < fresh.size(); ++i)
    WinField(run.log, ShortenText(fresh[i], u16(run.log->width - 3)), u16(run.log->height - 1), 2,
             width, run.log->attr);
  WinNumber(run.progress, i64(base + count), 4, 16, 4, palette.DialogAttr);
  bool cancel = CancelRequested();
  guard.lock();
  if (cancel) {
    run.status = CancelCode;
    p.stop = true;
    p.wake.notify_all();
  }
}

// Opens the start directory of a scan (its text gets its backslash); a failure goes to
// the error box with the search pattern.
bool OpenStart(FindRun& run, std::string& start, WalkDir& dir) {
  AddBackslash(start);
  ShowProcessing(run, start);
  ApiRet rc = WalkOpen(start, dir);
  if (rc != NO_ERROR) FindError(run, rc, start + "*");
  return rc == NO_ERROR;
}

void ParallelFindFrom(FindRun& run, std::string start, u32 threads) {
  WalkDir dir;
  if (!OpenStart(run, start, dir)) return;
  if (CancelRequested()) {
    run.status = CancelCode;
    return;
  }
  ParallelScan& p = parallelScan;
  const u16 base = u16(run.nextIndex - 1);
  {
    std::lock_guard guard(p.lock);
    p.run = &run;
    p.queue.clear();
    p.open = 0;
    p.queued = 0;
    p.byKey = false;
    Queue(p, {std::move(dir), start, FindKey(), 0, 0});
    p.busy = 0;
    p.maxBusy = threads;
    p.lean = false;
    p.stop = false;
    p.capacity = FindCapacity - base;
    p.found.clear();
    p.fresh.clear();
    p.errors.clear();
    p.processing = start;
    p.running = 0;
  }
  u32 started = 0;
  for (; started < threads; ++started) {
    {
      std::lock_guard guard(p.lock);
      ++p.running;
    }
    Tid tid = 0;
    if (DosCreateThread(ScanWorker, tid, ThreadStackSize, "FindWorker") != NO_ERROR) {
      std::lock_guard guard(p.lock);
      --p.running;
      break;
    }
  }
  std::unique_lock guard(p.lock);
  if (started == 0) {
    // No worker could be started: the scan runs here, one directory after the other.
    ParallelScan::Pending item = Unqueue(p);
    p.queue.clear();
    p.run = nullptr;
    guard.unlock();
    FindInDirectory(run, item.dir, item.text);
    return;
  }
  p.maxBusy = started;
  p.wake.notify_all();
  for (;;) {
    bool finished = (p.queue.empty() && p.busy == 0) || p.stop;
    ShowScanProgress(p, guard, base);
    if (finished) break;
    p.progress.wait_for(guard, std::chrono::milliseconds(20));
  }
  p.stop = true;
  p.wake.notify_all();
  p.progress.wait(guard, [&] { return p.running == 0; });
  p.queue.clear();
  p.open = 0;
  ShowScanProgress(p, guard, base);
  std::sort(p.found.begin(), p.found.end(), MatchBefore);
  for (FindMatch& m : p.found) {
    if (run.nextIndex > FindCapacity) break;
    run.list.entries[run.nextIndex++] = std::move(m.entry);
  }
  p.found.clear();
  p.run = nullptr;
}

void FindFrom(FindRun& run, std::string start) {
  WalkDir dir;
  if (OpenStart(run, start, dir)) FindInDirectory(run, dir, start);
}

}  // namespace

int FileFind(FileList& list, const FindCondition& condition) {
  SavedScreen saved;
  FindCondition c = condition;
  TrimRight(c.findString);
  findCondition.findString = c.findString;
  searchState.searchText = c.findString;
  std::string start = "\\";
  if (UpperChar(c.useBasePath.empty() ? 'N' : c.useBasePath[0]) == 'Y') {
    start = c.basePath;
    TrimRight(start);
    if (start.empty() || start[0] != '\\') start.insert(0, "\\");
  }
  FindTests tests = MakeFindTests(c);
  searchState.ignoreCase = UpperChar(c.ignoreCaseYN.empty() ? 'Y' : c.ignoreCaseYN[0]) == 'Y';

  FindRun run{list, tests};
  if (tests.eaTest) run.facts |= WALK_EA_SIZE;
  if (tests.attrMask) run.facts |= WALK_DOS_ATTRIB;
  // Links are described by what they point to, as the file list shows them.
  run.facts |= WALK_LINK_TARGET;
  run.log = MatchLog(ProgressOpen);
  run.progress = FindProgress(ProgressOpen);
  WinText(run.progress, "Processing  :", 2, 2, palette.DialogAttr);
  WinText(run.progress, "Files Found :", 4, 2, palette.DialogAttr);

  AllocateList(list);
  for (u16 i = 1; i <= FindCapacity && i < list.entries.size(); ++i) list.entries[i] = FileEntry();

  // Without a text test the directories are read by several threads at once.
  const u32 threads = tests.textTest ? 1 : std::min<u32>(UsableProcessors(), 16);
  auto scan = [&](std::string from) {
    if (threads > 1)
      ParallelFindFrom(run, std::move(from), threads);
    else
      FindFrom(run, std::move(from));
  };
  if (UpperChar(c.onlyCurrentDrive.empty() ? 'Y' : c.onlyCurrentDrive[0]) == 'Y') {
    scan(start);
  } else {
    for (char letter : c.drives) {
      if (letter == ' ' || run.status != 0 || run.nextIndex > FindCapacity) continue;
      scan(std::string(1, UpperChar(letter)) + ":" + start);
    }
  }

  saved.Restore();
  if (run.nextIndex == FindCapacity + 1)
    NoticeBox("Array for filedata exhausted", u8(palette.bgCyan | palette.fgWhite));
  u16 n = u16(run.nextIndex - 1);
  if (fileScreen.sortKey == SortNone) fileScreen.sortKey = SortByName;
  saved.Restore();
  if (n > 0) {
    SortingNotice();
    SortOrder bySize = CurrentSortOrder();
    bySize.key = SortBySize;
    SortListBy(list, n, bySize);
    SortList(list, n);
  }
  list.count = n;
  FindProgress(ProgressClose);
  MatchLog(ProgressClose);
  return run.status;
}

namespace {

std::string& Padded(std::string& text, std::size_t width) { return FitField(text, width); }

void Label(const Rect& frame, u16 row, u16 column, std::string_view text) {
  PutText(text, u16(frame.top + row), u16(frame.left + column));
}

}  // namespace

int FileFindCommand(FileList& list) {
  FindCondition& c = findCondition;
  SavedScreen saved;
  Padded(c.mask, 260);
  std::string directory;
  DosQCurDir(fileScreen.currentDrive, directory);
  c.basePath = "\\" + directory;
  Padded(c.basePath, 260);
  u16 current = 0;
  u32 map = 0;
  DosQCurDisk(current, map);
  std::string letters;
  c.drives.clear();
  for (int d = 0; d < 26; ++d) {
    if (!(map & (1u << d))) continue;
    letters += char('A' + d);
    c.drives += (d < 2) ? ' ' : char('A' + d);
  }
  if (IsBlank(c.attributes)) c.attributes = "SHRA";
  Padded(c.attributes, 4);
  Padded(c.findString, 40);

  u16 key;
  {
    Rect frame;
    MessageFrame("", palette.DialogAttr, 70, 18, frame);
    u8 previous = SetAttr(palette.DialogAttr);
    PutText(" File Find ", frame.top, u16(frame.left + (frame.right - frame.left + 1) / 2 - 5));
    Label(frame, 2, 2, "File Mask  :");
    Label(frame, 2, 23, "Use Basepath:");
    Label(frame, 4, 2, "Find String:");
    Label(frame, 4, 40, "Ignore Case:");
    Label(frame, 6, 2, "Only Current Drive:");
    Label(frame, 6, 24, "Drives:");
    Label(frame, 8, 4, "Min/Max File Size");
    Label(frame, 8, 31, "Min/Max EA Size");
    Label(frame, 8, 52, "Attributes");
    Label(frame, 11, 26, "Date");
    Label(frame, 11, 54, "Time");
    Label(frame, 11, 2, "Last Write :");
    Label(frame, 12, 2, "Last Access:");
    Label(frame, 13, 2, "Creation   :");
    Label(frame, 12, 24, "<=   <=");
    Label(frame, 12, 52, "<=   <=");
    SetAttr(previous);
    ButtonList buttons(ExecCancelButtons(u16(frame.bottom - 2), frame.left));
    FormBegin(palette.FieldIdleAttr, palette.FieldAttr, buttons.get(), nullptr);
    auto field = [&](std::string& text, u16 row, u16 column, std::string_view picture) {
      FormAddField(text, u16(frame.top + row), u16(frame.left + column), picture);
    };
    auto number = [&](i64& value, u16 row, u16 column, u16 width) {
      FormAddNumber(value, u16(frame.top + row), u16(frame.left + column), width);
    };
    Padded(c.useBasePath, 1);
    Padded(c.ignoreCaseYN, 1);
    Padded(c.onlyCurrentDrive, 1);
    field(c.mask, 2, 15, "@!@S7");
    field(c.useBasePath, 2, 37, "@!$NY");
    field(c.basePath, 2, 40, "@C@!@S28");
    field(c.findString, 4, 15, "@S22");
    field(c.ignoreCaseYN, 4, 53, "@!$NY");
    field(c.onlyCurrentDrive, 6, 22, "@!$NY");
    field(c.drives, 6, 32, "@!@$" + letters);
    number(c.minSize, 9, 2, 10);
    number(c.maxSize, 9, 13, 10);
    number(c.minEaSize, 9, 32, 5);
    number(c.maxEaSize, 9, 40, 5);
    field(c.attributes, 9, 55, "@!$HRSA ");
    std::string* dates[3][2] = {{&c.writeDateMin, &c.writeDateMax},
                                {&c.accessDateMin, &c.accessDateMax},
                                {&c.creationDateMin, &c.creationDateMax}};
    std::string* times[3][2] = {{&c.writeTimeMin, &c.writeTimeMax},
                                {&c.accessTimeMin, &c.accessTimeMax},
                                {&c.creationTimeMin, &c.creationTimeMax}};
    for (u16 i = 0; i < 3; ++i) {
      field(Padded(*dates[i][0], 8), u16(11 + i), 15, "@D");
      field(Padded(*dates[i][1], 8), u16(11 + i), 32, "@D");
      field(Padded(*times[i][0], 8), u16(11 + i), 43, "@T");
      field(Padded(*times[i][1], 8), u16(11 + i), 60, "@T");
    }
    FlushKeys();
    key = FormRun(1);
  }
  TrimRight(c.mask);
  if (key == KeyEsc || c.mask.empty()) return CancelCode;
  saved.Restore();
  MenuBarPlain();
  ClearHintLine();
  FileFind(list, c);
  saved.Restore();
  if (list.count == 0) {
    NoticeBox("No Files Matching Condition", palette.DialogAttr);
    return 0;
  }
  return list.count;
}
