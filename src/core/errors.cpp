// Memory and error reporting: GetMem and the fatal out-of-memory report, the texts of
// error codes (from the system message files when they can be found, else from the
// built-in table) and the error box.
#include "core/errors.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#include "core/hooks.h"
#include "core/input.h"
#include "core/keys.h"
#include "core/version.h"
#include "platform/base/dos.h"
#include "platform/terminal/console.h"

namespace {

struct BuiltInText {
  u16 code;
  const char* text;
};

constexpr BuiltInText BuiltInTexts[] = {
    {0, ""},
    {2, "File Not Found"},
    {3, "Path Not Found"},
    {4, "Too Many Open Files"},
    {5, "Access Denied"},
    {6, "Invalid Handle"},
    {8, "Not Enough Memory"},
    {12, "Invalid Access"},
    {15, "Invalid Drive"},
    {16, "Current Directory"},
    {17, "Not Same Device"},
    {18, "No more Files"},
    {19, "Disk is write-protected"},
    {20, "Unknown Unit"},
    {21, "Not Ready"},
    {23, "CRC Error"},
    {27, "Sector not found"},
    {30, "Read Fault"},
    {31, "General Failure"},
    {32, "Sharing Violation"},
    {50, "Request Not Supported"},
    {53, "Network path not found"},
    {65, "Access on Network Resource Denied"},
    {67, "Network name not found"},
    {80, "File Exists"},
    {82, "Cannot Make Directory"},
    {85, "Drive Already Assigned"},
    {87, "Invalid Parameter"},
    {90, "Thread not suspended"},
    {95, "Interrupted"},
    {110, "Open Failed"},
    {111, "Buffer Overflow"},
    {112, "Disk Full"},
    {123, "Invalid Name"},
    {125, "No Volume Label"},
    {131, "Negative Seek"},
    {145, "Directory Not Empty"},
    {206, "Naming Range Exceeded"},
    {251, "Directory somewhere in use"},
    {252, "Invalid FSD Name"},
    {254, "Invalid EA Name"},
    {255, "EA List Inconsistent"},
    {282, "EAs Not Supported"},
    {1920, "Symbolic link: not changed"},
    {UndeterminedError, "Undetermined Error"},
    {DirectoryExistsError, "Directory already exists"},
    {10002, "Unknown Host Key"},
    {10003, "Host Key Changed: Not Connected"},
    {10004, "File System Driver Not Available"},
};

// The system message files searched for error texts, in this order.
constexpr std::string_view MessageFiles[] = {"OSO001.MSG", "NET.MSG"};

// A message as the message file gives it, made into one box text: the closing line
// end is cut and every other line end starts a new box line.
std::string MessageToBoxText(std::string text) {
  if (text.ends_with("\r\n")) text.resize(text.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += "| ";
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool MessageFileText(u16 code, std::string& text) {
  for (std::string_view file : MessageFiles) {
    std::string path;
    if (DosSearchPath(2, "DPATH", file, path) != NO_ERROR &&
        DosSearchPath(2, "PATH", file, path) != NO_ERROR)
      path = std::string(file);
    const std::string_view insertion;
    std::string message;
    if (DosGetMessage(&insertion, 1, message, code, path) == NO_ERROR) {
      text = MessageToBoxText(std::move(message));
      return true;
    }
  }
  return false;
}

}  // namespace

void* GetMem(std::size_t size) {
  void* block = std::malloc(size ? size : 1);
  if (!block) OutOfMemory("GetMem()");
  return block;
}

void FreeMem(void* block) { std::free(block); }

namespace {

// Memory kept back from the start: given up when an allocation fails, so that the
// report of it can still be drawn.
constexpr std::size_t ReserveBytes = 1 << 20;
std::atomic<void*> reserve{nullptr};
std::thread::id reportingThread;  // the main thread, which can wait for a key
// The thread that draws the out-of-memory report, once one does.
std::atomic<bool> reportClaimed{false};
std::thread::id reporter;

void AllocationFailed() {
  // The first failure on any thread is reported; another thread's failure meanwhile
  // waits for the end the report brings. A failure while the report is drawn has
  // nothing left to give up and ends as an allocation failure always did, with the
  // terminal given back.
  if (reportClaimed.exchange(true)) {
    if (std::this_thread::get_id() == reporter) throw std::bad_alloc();
    for (;;) DosSleep(1000);
  }
  reporter = std::this_thread::get_id();
  std::free(reserve.exchange(nullptr));
  OutOfMemory("operator new");
}

}  // namespace

void InstallOutOfMemoryReport() {
  reportingThread = std::this_thread::get_id();
  if (!reserve.load()) reserve = std::malloc(ReserveBytes);
  std::set_new_handler(AllocationFailed);
}

void OutOfMemory(std::string_view tag) {
  // The report itself needs memory (a screen buffer, the button); when that fails as
  // well, the program ends without a second report instead of recursing. Only the main
  // thread waits for a key under the report: another thread may be the one that reads
  // the keys, so its report stands for a moment instead.
  static std::atomic<bool> reporting{false};
  if (!reporting.exchange(true)) {
    std::string text = "*** OUT OF MEMORY ***||Info: ";
    text += tag;
    text += "||QOR/2  ";
    text += ProgramVersion;
    text += " Stopped";
    // Without the keyboard thread (before it starts, or when it could not be started)
    // no key could ever close the box.
    const bool waitForKey = std::this_thread::get_id() == reportingThread && KbdThreadStarted();
    // Said again on standard error, where it stays once the screen is given back.
    ConsoleFarewell("qor: *** OUT OF MEMORY *** (" + std::string(tag) + ")");
    if (coreHooks.fatalReport) coreHooks.fatalReport(text, waitForKey);
  }
  ExitProgram(ExitCodeFailure);
}

std::string ErrorText(u16 code) {
  std::string text;
  if (MessageFileText(code, text)) return text;
  for (const BuiltInText& entry : BuiltInTexts)
    if (entry.code == code) return entry.text;
  // A code without a text of its own still reads as an error, with its number.
  return "Undetermined Error (" + std::to_string(code) + ")";
}

u16 ErrorBox(int code, std::string_view context) {
  if (code <= 0) return 0;
  DosBeep(100, 150);
  std::string text(context);
  if (context.find_first_not_of(' ') != std::string_view::npos) text += "||";
  text += ErrorText(u16(code));
  return coreHooks.errorBox ? coreHooks.errorBox(text) : KeyEsc;
}
