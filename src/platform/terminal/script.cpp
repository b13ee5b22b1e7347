// The QOR_SCRIPT runner: reads a script (docs/script.md) line by line in a thread of
// its own and feeds the headless backend, waiting before every line until the program
// waits for input, so that a script gives the same screens on every run.
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include "platform/base/codepage.h"
#include "platform/terminal/console.h"
#include "platform/terminal/console_internal.h"
#include "platform/terminal/console_script.h"
#include "platform/terminal/kbd.h"
#include "platform/base/threads_internal.h"

namespace {

// Exit status of a run that ends because the program did not come to wait for input
// within QOR_SCRIPT_TIMEOUT, and of one whose script cannot be read.
constexpr int TimedOutStatus = 124;
constexpr int NoScriptStatus = 2;
// While the script holds a mouse button the program may poll the button state instead
// of waiting for input; the next report then follows once the device queues are empty
// and the program became idle or had this long to look.
constexpr u32 HeldSettleMs = 200;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(u8(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(u8(s.back()))) s.remove_suffix(1);
  return s;
}

std::string_view NextWord(std::string_view& s) {
  s = Trim(s);
  size_t end = 0;
  while (end < s.size() && !std::isspace(u8(s[end]))) ++end;
  std::string_view word = s.substr(0, end);
  s.remove_prefix(end);
  return word;
}

bool Number(std::string_view word, u32& value) {
  auto [p, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  return ec == std::errc() && p == word.data() + word.size();
}

// Characters of a text line as keys: UTF-8 characters through the session code page.
bool TextKeys(std::string_view text, std::vector<PcKey>& keys, std::string& error) {
  for (size_t i = 0; i < text.size();) {
    u8 b = u8(text[i]);
    size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    if (len == 0 || i + len > text.size()) {
      error = "text is not UTF-8";
      return false;
    }
    PcKey key;
    std::string_view ch = text.substr(i, len);
    if (ch == " ") key = PcNamedKey(NamedKey::Space, 0);
    else if (!ParseKeyName(ch, key)) {
      // A character the code page lacks is typed as its escape, as the terminal does.
      char32_t cp = b & (0x7F >> (len == 1 ? 1 : len));
      for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (u8(ch[k]) & 0x3F);
      if (len > 1 && PcUnicodeKeys(cp, keys)) {
        i += len;
        continue;
      }
      error = "no key for the character \"" + std::string(ch) + "\" in this code page";
      return false;
    }
    keys.push_back(key);
    i += len;
  }
  return true;
}

bool MouseCommand(std::string_view word, std::string_view rest, ScriptCommand& cmd,
                  std::string& error) {
  u8 mods = 0;
  for (;;) {
    size_t dash = word.find('-');
    if (dash == std::string_view::npos) break;
    std::string_view m = word.substr(0, dash);
    if (m == "shift") mods |= ModShift;
    else if (m == "ctrl") mods |= ModCtrl;
    else if (m == "alt") mods |= ModAlt;
    else return false;
    word.remove_prefix(dash + 1);
  }
  // Button 1 is the left button, 2 the right one, 3 the middle one.
  u16 down = 0x04, motion = 0x02;
  if (word.size() > 1 && word[0] == 'r' && word != "release") {
    down = 0x10, motion = 0x08;
    word.remove_prefix(1);
  } else if (word.size() > 1 && word[0] == 'm') {
    down = 0x40, motion = 0x20;
    word.remove_prefix(1);
  }
  if (word == "press") cmd.buttons = {down};
  else if (word == "release") cmd.buttons = {0};
  else if (word == "click") cmd.buttons = {down, 0};
  else if (word == "dclick") cmd.buttons = {down, 0, down, 0}, cmd.quick = true;
  else if (word == "drag") cmd.buttons = {motion};
  else return false;
  u32 row, column;
  if (!Number(NextWord(rest), row) || !Number(NextWord(rest), column) ||
      !Trim(rest).empty()) {
    error = "a mouse line needs a row and a column";
    return true;
  }
  if (row >= 25 || column >= 80) {
    error = "row or column outside the screen";
    return true;
  }
  cmd.kind = ScriptCommand::Kind::Mouse;
  cmd.row = u16(row);
  cmd.column = u16(column);
  cmd.shiftState = ShiftStateOf(mods);
  return true;
}

}  // namespace

bool ParseScriptLine(std::string_view line, ScriptCommand& cmd, std::string& error) {
  cmd = ScriptCommand{};
  error.clear();
  std::string_view rest = line;
  while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n')) rest.remove_suffix(1);
  std::string_view trimmed = Trim(rest);
  if (trimmed.empty() || trimmed[0] == '#') return true;
  std::string_view word = NextWord(rest);
  if (word == "text" || word == "paste") {
    // Everything after the word and one blank, exactly as written.
    std::string_view text = line;
    while (!text.empty() && std::isspace(u8(text.front()))) text.remove_prefix(1);
    text.remove_prefix(word.size());
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
    if (!text.empty()) text.remove_prefix(1);
    cmd.kind = ScriptCommand::Kind::Keys;
    cmd.quick = word == "paste";
    return TextKeys(text, cmd.keys, error);
  }
  if (word == "print") {
    cmd.kind = ScriptCommand::Kind::Print;
    cmd.text = std::string(Trim(rest));
    return true;
  }
  if (word == "wait-idle" || word == "screen" || word == "attrs") {
    if (!Trim(rest).empty()) {
      error = std::string(word) + " takes nothing more";
      return false;
    }
    cmd.kind = word == "screen" ? ScriptCommand::Kind::Screen
               : word == "attrs" ? ScriptCommand::Kind::Attrs : ScriptCommand::Kind::WaitIdle;
    return true;
  }
  if (word == "sleep") {
    if (!Number(NextWord(rest), cmd.milliseconds) || !Trim(rest).empty()) {
      error = "sleep needs milliseconds";
      return false;
    }
    cmd.kind = ScriptCommand::Kind::Sleep;
    return true;
  }
  if (MouseCommand(word, rest, cmd, error)) return error.empty();
  // Otherwise: key names, one or more.
  cmd.kind = ScriptCommand::Kind::Keys;
  for (std::string_view name = word; !name.empty(); name = NextWord(rest)) {
    PcKey key;
    if (!ParseKeyName(name, key)) {
      error = "unknown key or command \"" + std::string(name) + "\"";
      return false;
    }
    cmd.keys.push_back(key);
  }
  return true;
}

namespace {

void Report(size_t lineNumber, const std::string& message) {
  std::fprintf(stderr, "QOR_SCRIPT line %zu: %s\n", lineNumber, message.c_str());
}

// QOR_SCRIPT_TIMEOUT: seconds the program may take to come to wait for input; without
// it the runner waits as long as the program works.
u32 IdleTimeoutMs() {
  const char* text = std::getenv("QOR_SCRIPT_TIMEOUT");
  u32 seconds = 0;
  if (!text || !Number(Trim(text), seconds) || seconds == 0) return HeadlessNoTimeout;
  return seconds >= HeadlessNoTimeout / 1000 ? HeadlessNoTimeout - 1 : seconds * 1000;
}

// Ends the run at once with a failure status: nothing of a headless run needs to be
// given back, and a program that does not come to wait cannot be asked to end.
[[noreturn]] void Fail(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

void WaitIdle(size_t lineNumber, u32 timeoutMs) {
  if (HeadlessWaitIdle(timeoutMs)) return;
  Report(lineNumber, "the program did not come to wait for input within " +
                         std::to_string(timeoutMs / 1000) + " s (QOR_SCRIPT_TIMEOUT)");
  Fail(TimedOutStatus);
}

void PrintBlock(const std::string& block) {
  std::fwrite(block.data(), 1, block.size(), stdout);
  std::fwrite(ScriptSeparator.data(), 1, ScriptSeparator.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void RunScript(std::string path) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "QOR_SCRIPT: cannot read %s\n", path.c_str());
    Fail(NoScriptStatus);
  }
  const u32 timeoutMs = IdleTimeoutMs();
  bool held = false;  // a mouse button pressed by the script and not released yet
  auto beforeEvent = [&](size_t n) {
    if (!held) return WaitIdle(n, timeoutMs);
    HeadlessWaitIdle(HeldSettleMs);
  };
  std::string line;
  size_t lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    ScriptCommand cmd;
    std::string error;
    if (!ParseScriptLine(line, cmd, error)) {
      Report(lineNumber, error);
      continue;
    }
    // wait-idle waits for the program even while a button is held: for its end too.
    if (cmd.kind == ScriptCommand::Kind::WaitIdle) WaitIdle(lineNumber, timeoutMs);
    else if (cmd.kind != ScriptCommand::Kind::Nothing) beforeEvent(lineNumber);
    switch (cmd.kind) {
      case ScriptCommand::Kind::Nothing: break;
      case ScriptCommand::Kind::Keys:
        for (size_t i = 0; i < cmd.keys.size(); ++i) {
          if (i > 0 && !cmd.quick) beforeEvent(lineNumber);
          HeadlessKey(cmd.keys[i].ch, cmd.keys[i].scan, cmd.keys[i].shiftState);
        }
        break;
      case ScriptCommand::Kind::Mouse:
        for (size_t i = 0; i < cmd.buttons.size(); ++i) {
          if (i > 0 && !cmd.quick) beforeEvent(lineNumber);
          HeadlessMouse(cmd.buttons[i], cmd.row, cmd.column, cmd.shiftState);
          held = cmd.buttons[i] != 0;
        }
        break;
      case ScriptCommand::Kind::WaitIdle: break;
      case ScriptCommand::Kind::Sleep:
        std::this_thread::sleep_for(std::chrono::milliseconds(cmd.milliseconds));
        break;
      case ScriptCommand::Kind::Screen: PrintBlock(HeadlessScreenText()); break;
      case ScriptCommand::Kind::Attrs: PrintBlock(HeadlessScreenAttrs()); break;
      case ScriptCommand::Kind::Print:
        std::fprintf(stdout, "%s\n", cmd.text.c_str());
        std::fflush(stdout);
        break;
    }
  }
  // The end of the script ends the program as Alt-X does, once it waits for input: a
  // long operation is never cut off. It is the end of the input, as when a terminal
  // goes away, so nothing waits for an answer that cannot come.
  WaitIdle(lineNumber, timeoutMs);
  std::fflush(stdout);
  DeviceHangup();
}

}  // namespace

bool HeadlessRunScript(std::string path) {
  int rc = StartPlatformThread("ScriptRunner", [path = std::move(path)] { RunScript(path); });
  if (rc != 0)
    std::fprintf(stderr, "QOR_SCRIPT: cannot start the script runner (%s)\n", std::strerror(rc));
  return rc == 0;
}
