// Threads, RAM semaphores, time, the speaker, sessions, the environment, message
// files and the end of the process.
#include "platform/base/dos.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/testseam.h"
#include "platform/base/threads_internal.h"

namespace {

// ---- threads ----
struct ThreadRecord {
  std::mutex mutex;
  std::condition_variable cv;
  bool suspendRequested = false;
  bool parked = false;
};

std::mutex threadTableMutex;
std::map<Tid, std::shared_ptr<ThreadRecord>> threadTable;
Tid nextTid = 2;  // 1 is the main thread
// A plain pointer: a thread-local with a destructor needs memory when the thread first
// sets it, and the C library ends the process when there is none. The thread's own
// function keeps the record alive.
thread_local ThreadRecord* currentThread = nullptr;

std::shared_ptr<ThreadRecord> FindThread(Tid tid) {
  std::lock_guard lock(threadTableMutex);
  auto it = threadTable.find(tid);
  return it == threadTable.end() ? nullptr : it->second;
}

// The gate every polling thread passes on each loop turn (inside DosSleep).
void PassGate() {
  ThreadRecord* self = currentThread;
  if (!self) return;
  std::unique_lock lock(self->mutex);
  if (!self->suspendRequested) return;
  self->parked = true;
  self->cv.notify_all();
  self->cv.wait(lock, [self] { return !self->suspendRequested; });
  self->parked = false;
}

// ---- semaphores ----
// A thread blocked on one or more semaphores. Only a DosSemClear of one of them wakes
// it: the traffic on the other semaphores (the locks taken for every key) does not. The
// DosSemClear that ends a DosMuxSemWait also tells the console at once that the thread
// no longer waits for input, before the thread itself runs again, so an event on its
// way to it is never missed.
struct SemWaiter {
  SemWaiter(RamSem* const* list, u16 n, bool input = false)
      : sems(list), count(n), forInput(input) {}
  RamSem* const* sems;
  u16 count;
  bool forInput;  // a DosMuxSemWait: the console counts it as waiting for input
  bool woken = false;
  std::thread::id thread = std::this_thread::get_id();
  std::condition_variable cv;
};

// Never destroyed: detached threads may still signal them while the process exits.
struct SemState {
  std::mutex mutex;
  std::vector<SemWaiter*> waiters;  // the threads blocked now
};
SemState& Sems() {
  static SemState& state = *new SemState;
  return state;
}

template <typename Pred>
bool WaitFor(std::unique_lock<std::mutex>& lock, SemWaiter& waiter, i32 timeout, Pred pred) {
  if (pred()) return true;
  Sems().waiters.push_back(&waiter);
  bool ok = true;
  if (timeout < 0) waiter.cv.wait(lock, pred);
  else ok = waiter.cv.wait_for(lock, std::chrono::milliseconds(timeout), pred);
  std::erase(Sems().waiters, &waiter);
  return ok;
}

// ---- starting threads ----
struct ThreadStart {
  std::string name;  // at most 15 characters, the system's limit
  std::function<void()> body;
};

void* RunThread(void* argument) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(argument));
  if (!start->name.empty()) pthread_setname_np(pthread_self(), start->name.c_str());
  SignalStack signalStack;
  start->body();
  return nullptr;
}

// True when the test seam names the thread among those whose start fails.
bool StartFails(std::string_view name) {
  const TestSeam* seam = ActiveTestSeam();
  if (!seam || name.empty()) return false;
  for (const std::string& failing : seam->failingThreads)
    if (failing == name) return true;
  return false;
}

// ---- messages ----
std::mutex builtInMutex;
std::map<std::string, std::map<u16, std::string>> builtInMessages;

std::string UpperName(std::string_view name) {
  std::string s(name);
  for (char& c : s) if (c >= 'a' && c <= 'z') c = char(c - 32);
  return s;
}

// Message files are text: each message starts on a line "XXXnnnn: " (three letters of
// the component and four digits of the number; the blank may be missing when the line
// holds nothing more); its text runs to the next such line.
// The text is returned with CR LF line ends, the last line ended too.
bool ReadMessageFile(const std::string& path, u16 number, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  bool inMessage = false;
  std::vector<std::string> lines;
  auto isHeader = [](const std::string& l, u16& n) {
    if (l.size() < 8 || l[7] != ':') return false;
    for (int i = 0; i < 3; ++i) if (!std::isalpha(u8(l[i]))) return false;
    for (int i = 3; i < 7; ++i) if (!std::isdigit(u8(l[i]))) return false;
    n = u16(std::stoi(l.substr(3, 4)));
    return true;
  };
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    u16 n = 0;
    if (isHeader(line, n)) {
      if (inMessage) break;
      if (n == number) {
        inMessage = true;
        std::string rest = line.substr(8);
        if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
        lines.push_back(rest);
      }
      continue;
    }
    if (inMessage) lines.push_back(line);
  }
  if (!inMessage) return false;
  while (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  text.clear();
  for (auto& l : lines) text += l + "\r\n";
  return true;
}

std::string Insert(std::string_view text, const std::string_view* insertions, u16 count) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
      u16 k = u16(text[i + 1] - '1');
      if (k < count) out += insertions[k];
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

DeviceWaitHooks deviceWaitHooks;

// ---- Threads ----
namespace {

// The address space each heap arena of the C library reserves (HEAP_MAX_SIZE on a
// 64-bit system); an arena takes it whatever little it holds.
constexpr u64 ArenaReserve = u64(64) << 20;

// Under an address-space limit (ulimit -v) the heap arenas of many threads would take
// the space on reservation alone: every thread that allocates gets an arena of its own
// (up to eight per processor), and a few of them exhaust a limit the program's real use
// stays far below. The arenas are bounded to one for every eight reservations the
// limit allows, so that at least seven eighths stay for the program's own memory;
// without a limit nothing changes. Done once, before the first thread the platform
// starts.
void FitArenasToAddressSpace() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
    const u64 arenas = std::max<u64>(1, u64(limit.rlim_cur) / (8 * ArenaReserve));
    mallopt(M_ARENA_MAX, int(std::min<u64>(arenas, 1024)));
  });
}

}  // namespace

int StartPlatformThread(std::string_view name, std::function<void()> body) {
  FitArenasToAddressSpace();
  if (StartFails(name)) return EAGAIN;
  auto start = std::make_unique<ThreadStart>(
      ThreadStart{std::string(name.substr(0, 15)), std::move(body)});
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr)) return rc;
  int rc = pthread_attr_setstacksize(&attr, ThreadStackBytes);
  if (rc == 0) rc = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, RunThread, start.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) return rc;
  start.release();  // the thread owns it now
  return 0;
}

ApiRet DosCreateThread(ThreadFunction function, Tid& tid, u32 /*stackSize*/,
                       std::string_view name) {
  auto record = std::make_shared<ThreadRecord>();
  {
    std::lock_guard lock(threadTableMutex);
    tid = nextTid++;
    threadTable[tid] = record;
  }
  int rc = StartPlatformThread(name, [function, record] {
    currentThread = record.get();
    function();
  });
  if (rc != 0) {
    std::lock_guard lock(threadTableMutex);
    threadTable.erase(tid);
    tid = 0;
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  return NO_ERROR;
}

ApiRet DosSetPrty(u16, u16, i16, Tid) { return NO_ERROR; }

ApiRet DosSuspendThread(Tid tid) {
  auto record = FindThread(tid);
  if (!record) return ERROR_INVALID_PARAMETER;
  if (record.get() == currentThread) return ERROR_INVALID_PARAMETER;
  {
    std::lock_guard lock(record->mutex);
    record->suspendRequested = true;
  }
  // A thread blocked in a device read returns from it to reach its gate.
  if (deviceWaitHooks.wakeDeviceWaits) deviceWaitHooks.wakeDeviceWaits();
  std::unique_lock lock(record->mutex);
  if (record->cv.wait_for(lock, std::chrono::seconds(1), [&] { return record->parked; }))
    return NO_ERROR;
  // It did not reach its gate: the request is taken back, so the thread runs on as
  // the caller is told, instead of parking later behind its back.
  record->suspendRequested = false;
  record->cv.notify_all();
  return ERROR_NOT_FROZEN;
}

bool DosSuspendPending() {
  ThreadRecord* self = currentThread;
  if (!self) return false;
  std::lock_guard lock(self->mutex);
  return self->suspendRequested;
}

ApiRet DosResumeThread(Tid tid) {
  auto record = FindThread(tid);
  if (!record) return ERROR_INVALID_PARAMETER;
  std::lock_guard lock(record->mutex);
  record->suspendRequested = false;
  record->cv.notify_all();
  return NO_ERROR;
}

ApiRet DosSleep(u32 milliseconds) {
  PassGate();
  if (milliseconds) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  else std::this_thread::yield();
  PassGate();
  return NO_ERROR;
}

// ---- Semaphores ----
ApiRet DosSemRequest(RamSem& sem, i32 timeout) {
  std::unique_lock lock(Sems().mutex);
  RamSem* const list[] = {&sem};
  SemWaiter waiter{list, 1};
  if (!WaitFor(lock, waiter, timeout, [&] { return !sem.set; })) return ERROR_SEM_TIMEOUT;
  sem.set = true;
  return NO_ERROR;
}

ApiRet DosSemClear(RamSem& sem) {
  std::lock_guard lock(Sems().mutex);
  sem.set = false;
  for (SemWaiter* waiter : Sems().waiters) {
    if (std::find(waiter->sems, waiter->sems + waiter->count, &sem) ==
        waiter->sems + waiter->count)
      continue;
    // Under the lock: the waiter, and its condition variable, are still there.
    waiter->cv.notify_one();
    if (waiter->forInput && !waiter->woken) {
      waiter->woken = true;
      if (deviceWaitHooks.noteWaiting) deviceWaitHooks.noteWaiting(false, waiter->thread);
    }
  }
  return NO_ERROR;
}

ApiRet DosSemSet(RamSem& sem) {
  std::lock_guard lock(Sems().mutex);
  sem.set = true;
  return NO_ERROR;
}

ApiRet DosSemWait(RamSem& sem, i32 timeout) {
  std::unique_lock lock(Sems().mutex);
  RamSem* const list[] = {&sem};
  SemWaiter waiter{list, 1};
  return WaitFor(lock, waiter, timeout, [&] { return !sem.set; }) ? NO_ERROR : ERROR_SEM_TIMEOUT;
}

ApiRet DosMuxSemWait(u16& index, RamSem* const* sems, u16 count, i32 timeout) {
  if (count == 0) return ERROR_INVALID_PARAMETER;
  auto anyClear = [&] {
    for (u16 i = 0; i < count; ++i)
      if (!sems[i]->set) {
        index = i;
        return true;
      }
    return false;
  };
  std::unique_lock lock(Sems().mutex);
  if (anyClear()) return NO_ERROR;
  // The thread waits for input only while it is blocked here with every semaphore of
  // the list still set.
  SemWaiter waiter{sems, count, true};
  if (deviceWaitHooks.noteWaiting) deviceWaitHooks.noteWaiting(true, waiter.thread);
  if (timeout != 0 && deviceWaitHooks.programWaits) deviceWaitHooks.programWaits();
  const bool ok = WaitFor(lock, waiter, timeout, anyClear);
  if (!waiter.woken && deviceWaitHooks.noteWaiting)
    deviceWaitHooks.noteWaiting(false, waiter.thread);
  return ok ? NO_ERROR : ERROR_SEM_TIMEOUT;
}

// ---- Time ----
ApiRet DosGetDateTime(DateTime& dt) {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  dt.hours = u8(tm.tm_hour);
  dt.minutes = u8(tm.tm_min);
  dt.seconds = u8(tm.tm_sec);
  dt.hundredths = u8(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000 / 10);
  dt.day = u8(tm.tm_mday);
  dt.month = u8(tm.tm_mon + 1);
  dt.year = u16(tm.tm_year + 1900);
  dt.timezone = i16(-tm.tm_gmtoff / 60);
  dt.weekday = u8(tm.tm_wday);
  return NO_ERROR;
}

u32 DosMilliseconds() {
  using namespace std::chrono;
  static const auto start = steady_clock::now();
  return u32(duration_cast<milliseconds>(steady_clock::now() - start).count());
}


// ---- Environment, search path, messages ----
ApiRet DosScanEnv(std::string_view name, std::string& value) {
  const char* v = std::getenv(std::string(name).c_str());
  if (!v) return ERROR_ENVVAR_NOT_FOUND;
  value = v;
  return NO_ERROR;
}

ApiRet DosSearchPath(u16 control, std::string_view path, std::string_view name,
                     std::string& result) {
  std::string list;
  if (control & 2) {
    if (DosScanEnv(path, list) != NO_ERROR) return ERROR_FILE_NOT_FOUND;
  } else {
    list = std::string(path);
  }
  std::size_t pos = 0;
  while (pos <= list.size()) {
    std::size_t end = list.find_first_of(";:", pos);
    if (end == std::string::npos) end = list.size();
    std::string dir = list.substr(pos, end - pos);
    pos = end + 1;
    if (dir.empty()) continue;
    std::string candidate = dir + (dir.back() == '/' ? "" : "/") + std::string(name);
    struct stat st{};
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      result = candidate;
      return NO_ERROR;
    }
  }
  return ERROR_FILE_NOT_FOUND;
}

void RegisterBuiltInMessages(std::string_view file, u16 msgNumber, std::string_view text) {
  std::lock_guard lock(builtInMutex);
  builtInMessages[UpperName(file)][msgNumber] = std::string(text);
}

ApiRet DosGetMessage(const std::string_view* insertions, u16 count, std::string& text,
                     u16 msgNumber, std::string_view file) {
  std::string raw;
  std::string base(file);
  // A name with a directory part names a file, which wins over a message set of the
  // same name built into the executable; a bare name finds the built-in set first.
  const bool givenPath = base.find_first_of("/\\") != std::string::npos;
  if (auto slash = base.find_last_of('/'); slash != std::string::npos) base.erase(0, slash + 1);
  bool found = false;
  if (!givenPath) {
    std::lock_guard lock(builtInMutex);
    auto f = builtInMessages.find(UpperName(base));
    if (f != builtInMessages.end()) {
      auto m = f->second.find(msgNumber);
      if (m == f->second.end()) return ERROR_MR_MID_NOT_FOUND;
      raw = m->second + "\r\n";
      found = true;
    }
  }
  if (!found) {
    struct stat st{};
    if (stat(std::string(file).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      return ERROR_FILE_NOT_FOUND;
    if (!ReadMessageFile(std::string(file), msgNumber, raw)) return ERROR_MR_MID_NOT_FOUND;
  }
  text = Insert(raw, insertions, count);
  return NO_ERROR;
}
