#include "screen_fixture.h"

#include <sys/xattr.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "core/input.h"
#include "core/keys.h"
#include "filelist/commands_later.h"
#include "filelist/drives.h"
#include "filelist/filescreen.h"
#include "platform/console.h"
#include "platform/files.h"
#include "tui/list.h"
#include "tui/screen.h"

namespace fltest {

namespace fs = std::filesystem;

Input Key(u16 code, u16 shift) {
  Input in;
  in.key = code;
  in.shift = shift;
  return in;
}

Input Text(char ch) { return Key(u8(ch)); }

Input Click(u16 row, u16 column, u16 shift, u16 buttons) {
  Input in;
  in.mouse = true;
  in.buttons = buttons;
  in.row = row;
  in.column = column;
  in.shift = shift;
  return in;
}

Input Press(u16 row, u16 column, u16 shift) {
  Input in = Click(row, column, shift, 0x04);
  in.buttons = 0x04;
  in.check = nullptr;
  in.key = 1;  // marks a press without release
  return in;
}

Input Drag(u16 row, u16 column, u16 shift) {
  Input in = Click(row, column, shift, 0x02);
  return in;
}

Input Release(u16 row, u16 column) { return Click(row, column, 0, 0); }

Input Check(std::function<void()> check) {
  Input in;
  in.check = std::move(check);
  return in;
}

Input Expect(std::string text) {
  return Check([text] { EXPECT_TRUE(ScreenContains(text)) << text << "\n" << ScreenDump(); });
}

void StartOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    ASSERT_EQ(ConsoleStart(ConsoleKind::Headless), 0);
    InitColours();
    InitInputQueues();
    StartInputThreads();
  });
}

namespace {

void Feed(const Input& in) {
  if (in.check) {
    in.check();
    return;
  }
  if (in.mouse) {
    HeadlessMouse(in.buttons, in.row, in.column, in.shift);
    if ((in.buttons & 0x54) && in.key != 1) HeadlessMouse(0, in.row, in.column, in.shift);
    return;
  }
  u16 code = in.key;
  if (code >= 0x100 && code < 0x200) {
    HeadlessKey(0, u8(code - 0x100), in.shift);
  } else {
    u8 scan = code == KeyEnter ? 0x1C : code == KeyEsc ? 0x01 : code == KeyTab ? 0x0F : 0;
    HeadlessKey(u8(code), scan, in.shift);
  }
}

}  // namespace

Drive::Drive() {
  StartOnce();
  char pattern[] = "/tmp/qor-filelist-XXXXXX";
  root_ = mkdtemp(pattern);
  setenv("QOR_DRIVES", ("C=" + root_.string()).c_str(), 1);
  DrivesInit();
  fileScreen = FileScreen{};
  for (DriveState& d : driveTable) d = DriveState{};
  confirmSwitch = true;
  positionBars = PositionBarMemory{};
  ClearScreen(palette.ScreenAttr);
  u8 previous = SetAttr(palette.ScreenAttr);
  DrawRule(1);
  DrawRule(23);
  SetAttr(previous);
  InitFileScreen("*");
}

Drive::~Drive() {
  std::error_code ec;
  fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(root_, ec);
}

void Drive::Write(const fs::path& relative, std::string_view content) const {
  fs::path p = root_ / relative;
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

void Drive::MakeDir(const fs::path& relative) const { fs::create_directories(root_ / relative); }

void Drive::SetXattr(const fs::path& relative, const std::string& name,
                     const std::string& value) const {
  ASSERT_EQ(setxattr((root_ / relative).c_str(), name.c_str(), value.data(), value.size(), 0), 0)
      << "xattr " << name;
}

void RunStep(const std::function<void()>& step, const std::vector<Input>& inputs) {
  auto done = std::async(std::launch::async, step);
  for (const Input& in : inputs) {
    if (!HeadlessWaitIdle(10000)) {
      ADD_FAILURE() << "the program did not wait for input\n" << ScreenDump();
      break;
    }
    Feed(in);
  }
  if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "the step did not end\n" << ScreenDump();
    std::fflush(nullptr);
    std::abort();
  }
  done.get();
}

void Pass(const std::vector<Input>& inputs) { RunStep(FileScreenPass, inputs); }

void Keys(const std::vector<u16>& keys) {
  for (u16 k : keys) Pass({Key(k)});
}

void Show(const std::vector<Input>& inputs) {
  RunStep([] {
    PrepareList();
    PaintFileScreen();
  }, inputs);
}

std::string Cells(u16 row, u16 column, u16 count) {
  std::string text;
  for (u16 i = 0; i < count && column + i < 80; ++i) text += char(ReadChar(row, u16(column + i)));
  return text;
}

std::string Row(u16 row) { return Cells(row, 0, 80); }

bool ScreenContains(std::string_view text) {
  for (u16 r = 0; r < 25; ++r)
    if (Row(r).find(text) != std::string::npos) return true;
  return false;
}

std::string ScreenDump() {
  std::string out;
  for (u16 r = 0; r < 25; ++r) out += Row(r) + "\n";
  return out;
}

std::vector<std::string> ListNames() {
  std::vector<std::string> names;
  const FileList& list = CurrentList();
  for (u16 i = 1; i <= list.count; ++i) names.push_back(list.entries[i].name);
  return names;
}

}  // namespace fltest
