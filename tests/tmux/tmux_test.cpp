// The program in a real terminal: tmux runs it, send-keys types, capture-pane reads
// what the terminal shows. Each test has a tmux server of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tmux/shell.h"

namespace {

namespace fs = std::filesystem;
using terminal_test::Quote;
using terminal_test::ReadBytes;
using terminal_test::ShellOutput;

bool HaveTmux() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

const std::string Rule = Repeat("\u2500", 80);

class Tmux {
 public:
  Tmux(int columns, int rows) {
    socket_ = "qor-test-" + std::to_string(getpid()) + "-" + std::to_string(counter_++);
    dir_ = fs::temp_directory_path() / socket_;
    fs::create_directories(dir_);
    // A plain shell with a known prompt, in a server that knows nothing of the user.
    Command("-f /dev/null new-session -d -s t -x " + std::to_string(columns) + " -y " +
          std::to_string(rows) + " " +
          Quote("env -i PATH=/usr/bin:/bin TERM=tmux-256color HOME=" + dir_.string() +
                " PS1='$ ' bash --norc --noprofile"));
  }
  ~Tmux() {
    std::string socketPath = Command("display-message -p '#{socket_path}'");
    Command("kill-server");
    if (!socketPath.empty() && socketPath.back() == '\n') socketPath.pop_back();
    std::error_code ec;
    if (!socketPath.empty()) fs::remove(socketPath, ec);
    fs::remove_all(dir_, ec);
  }
  std::string Command(const std::string& args) const { return ShellOutput("tmux -L " + socket_ + " " + args); }
  void Keys(const std::string& keys) const { Command("send-keys -t t " + keys); }
  void Type(const std::string& text) const { Command("send-keys -t t -l " + Quote(text)); }
  std::vector<std::string> Screen() const { return Lines(Command("capture-pane -p -t t")); }
  std::string ScreenWithColours() const { return Command("capture-pane -p -e -t t"); }
  // Polls the screen until the condition holds (10 s at most).
  bool WaitFor(const std::function<bool(const std::vector<std::string>&)>& condition) const {
    for (int i = 0; i < 200; ++i) {
      if (condition(Screen())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  bool WaitForText(const std::string& text) const {
    return WaitFor([&](const auto& lines) {
      for (const auto& l : lines)
        if (l.find(text) != std::string::npos) return true;
      return false;
    });
  }
  // Waits until the program has ended and the shell runs in the pane again.
  bool WaitForShell() const {
    for (int i = 0; i < 200; ++i) {
      if (Command("display-message -p -t t '#{pane_current_command}'") == "bash\n") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  void Resize(int columns, int rows) const {
    Command("resize-window -t t -x " + std::to_string(columns) + " -y " + std::to_string(rows));
  }
  fs::path Dir() const { return dir_; }

 private:
  static inline int counter_ = 0;
  std::string socket_;
  fs::path dir_;
};

std::string Row(const std::vector<std::string>& lines, size_t row) {
  return row < lines.size() ? lines[row] : std::string();
}

// The rules of rows 1 and 23, joined at column 59 by the status area's frame.
bool ProgramScreenShown(const std::vector<std::string>& lines) {
  auto rule = [](const char* junction) {
    std::string row;
    for (int column = 0; column < 80; ++column) row += column == 59 ? junction : "\u2500";
    return row;
  };
  return Row(lines, 1) == rule("\u252C") && Row(lines, 23) == rule("\u2534");
}

bool NoScreenShown(const std::vector<std::string>& lines) {
  for (const auto& l : lines)
    if (l.find("\u2500\u2500\u2500\u2500") != std::string::npos) return false;
  return true;
}

// The clock: day, month, year, hours, minutes, seconds from column 63 of row 0.
bool ClockShown(const std::vector<std::string>& lines) {
  std::string row = Row(lines, 0);
  if (row.size() < 80) return false;
  // s = blank or digit, d = digit, anything else literal.
  const std::string shape = "sd.dd.sd sd:dd:dd";
  std::string clock = row.substr(63, 17);
  for (std::size_t i = 0; i < shape.size(); ++i) {
    char c = clock[i];
    bool digit = c >= '0' && c <= '9';
    if (shape[i] == 'd' ? !digit : shape[i] == 's' ? !(digit || c == ' ') : c != shape[i])
      return false;
  }
  return true;
}

// The sanitizer settings of the test run, for the program in the terminal, whose
// environment is otherwise the shell's own.
std::string SanitizerSettings() {
  std::string settings;
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
    if (const char* value = std::getenv(name)) settings += std::string(name) + "=" + Quote(value) + " ";
  return settings;
}

void StartProgram(const Tmux& tmux, const std::string& env = "") {
  tmux.Type(SanitizerSettings() + env + (env.empty() ? "" : " ") + QOR_BINARY);
  tmux.Keys("Enter");
}

// The terminal's own modes, as stty lists the three that raw mode turns off.
const char* const CookedModesCommand =
    "stty -a | tr ' ' '\\n' | grep -x -e icanon -e echo -e isig | sort | tr '\\n' +";
const char* const CookedModes = "echo+icanon+isig+";

bool FileHasData(const fs::path& p) {
  std::error_code ec;
  return fs::file_size(p, ec) > 0 && !ec;
}

// Polls for a file with data (10 s at most).
bool WaitForData(const fs::path& p) {
  for (int i = 0; i < 1000 && !FileHasData(p); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return FileHasData(p);
}

// Ends the processes whose environment names the directory (a program left running
// by a failed test, which would go on copying).
void EndProgramsOf(const fs::path& dir) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "environ", std::ios::binary);
    std::string environment((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (environment.find(dir.string()) != std::string::npos) kill(std::stoi(pid), SIGKILL);
  }
}

std::string ReadText(const fs::path& p) {
  std::ifstream in(p);
  std::string text;
  std::getline(in, text);
  return text;
}

TEST(Terminal, ShowsTheScreenAndGivesTheTerminalBack) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  Tmux tmux(80, 25);
  ASSERT_TRUE(tmux.WaitForText("$"));
  tmux.Type("echo QOR-MARKER-$((40+2))");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitForText("QOR-MARKER-42"));
  fs::path bytes = tmux.Dir() / "bytes";
  StartProgram(tmux, "QOR_BYTES_REPORT=" + bytes.string());

  ASSERT_TRUE(tmux.WaitFor(ProgramScreenShown)) << Row(tmux.Screen(), 1);
  ASSERT_TRUE(tmux.WaitFor(ClockShown)) << Row(tmux.Screen(), 0);
  auto screen = tmux.Screen();
  for (const auto& l : screen) EXPECT_EQ(l.find("QOR-MARKER"), std::string::npos);

  // The rule of row 1, blue on white, arrives with the ANSI numbers of blue (4) and
  // white (7): the PC numbers of blue and red are swapped on the way.
  std::string coloured = Lines(tmux.ScreenWithColours())[1];
  std::vector<int> sgr;
  // Every SGR sequence ESC [ params m of the row.
  for (std::size_t at = coloured.find("\x1b["); at != std::string::npos;
       at = coloured.find("\x1b[", at + 2)) {
    std::size_t end = coloured.find_first_not_of("0123456789;", at + 2);
    if (end == std::string::npos || coloured[end] != 'm') continue;
    std::istringstream params(coloured.substr(at + 2, end - at - 2));
    for (std::string p; std::getline(params, p, ';');)
      if (!p.empty()) sgr.push_back(std::stoi(p));
  }
  auto has = [&](int code) { return std::find(sgr.begin(), sgr.end(), code) != sgr.end(); };
  EXPECT_TRUE(has(34) && has(47) && !has(31)) << ::testing::PrintToString(sgr);

  // The quit question, opened with Esc and declined with N: only the cells that change
  // are sent, both ways.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  unsigned long long before = ReadBytes(bytes);
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitForText("Quit QOR /2"));
  tmux.Keys("n");
  ASSERT_TRUE(tmux.WaitFor([](const auto& lines) {
    for (const auto& l : lines)
      if (l.find("Quit QOR") != std::string::npos) return false;
    return ProgramScreenShown(lines);
  }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  unsigned long long used = ReadBytes(bytes) - before;
  std::printf("bytes sent for opening and closing the quit question: %llu\n", used);
  RecordProperty("QuitQuestionBytes", std::to_string(used));
  EXPECT_GT(used, 0u);
  EXPECT_LT(used, 5000u);  // a full repaint each way would be well above this

  tmux.Keys("M-x");
  ASSERT_TRUE(tmux.WaitForShell());
  ASSERT_TRUE(tmux.WaitFor(NoScreenShown));
  ASSERT_TRUE(tmux.WaitForText("QOR-MARKER-42"));
  // Cooked mode again: the shell echoes and the terminal has its line editing back.
  tmux.Type("stty -a | tr ' ' '\\n' | grep -x -e icanon -e echo -e isig | sort | tr '\\n' +");
  tmux.Keys("Enter");
  EXPECT_TRUE(tmux.WaitForText("echo+icanon+isig+")) << Row(tmux.Screen(), 3);
}

TEST(Terminal, AsksForALargerTerminalUntilResized) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  Tmux tmux(60, 20);
  ASSERT_TRUE(tmux.WaitForText("$"));
  StartProgram(tmux);
  ASSERT_TRUE(tmux.WaitForText("Please enlarge the terminal to 80 x 25 (now 60 x 20)"));
  EXPECT_TRUE(NoScreenShown(tmux.Screen()));
  tmux.Resize(100, 30);
  ASSERT_TRUE(tmux.WaitFor(ProgramScreenShown));
  auto screen = tmux.Screen();
  // Top left; nothing of the program beyond its 80 columns and 25 rows.
  EXPECT_EQ(Row(screen, 25), "");
  EXPECT_TRUE(ClockShown(screen));
  for (const auto& l : screen) EXPECT_EQ(l.find("enlarge"), std::string::npos);
  tmux.Keys("M-x");
  ASSERT_TRUE(tmux.WaitForShell());
  // The shell has the terminal again. (tmux itself keeps some rows of an alternate
  // screen that was resized, so the main screen is not compared here.)
  tmux.Type("echo DONE-$((1+1))");
  tmux.Keys("Enter");
  EXPECT_TRUE(tmux.WaitForText("DONE-2"));
}

// While the terminal is too small the user sees only the request to enlarge it: keys
// and clicks do nothing behind it (here D and Y would delete the file under the
// cursor), and Alt-X still ends the program.
TEST(Terminal, TooSmallTerminalTakesNoKeysButAltX) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  Tmux tmux(60, 20);
  ASSERT_TRUE(tmux.WaitForText("$"));
  const fs::path drive = tmux.Dir() / "c";
  fs::create_directories(drive);
  std::ofstream(drive / "victim.txt") << "keep me";
  tmux.Type("cd " + Quote(drive.string()));
  tmux.Keys("Enter");
  StartProgram(tmux, "QOR_DRIVES=C=" + drive.string());
  ASSERT_TRUE(tmux.WaitForText("Please enlarge the terminal"));
  // One at a time, as a user types them (a dialog throws away keys typed before it).
  for (const char* keys : {"d", "y", "Enter", "d", "y"}) {
    tmux.Keys(keys);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  tmux.Command("send-keys -t t -H 1b 5b 3c 30 3b 35 3b 35 4d");  // a click on the list
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(fs::exists(drive / "victim.txt"));
  tmux.Resize(80, 25);
  ASSERT_TRUE(tmux.WaitFor(ProgramScreenShown));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(fs::exists(drive / "victim.txt"));
  EXPECT_TRUE(ProgramScreenShown(tmux.Screen()));  // no dialog was opened behind it
  tmux.Resize(60, 20);
  ASSERT_TRUE(tmux.WaitForText("Please enlarge the terminal"));
  tmux.Keys("M-x");
  ASSERT_TRUE(tmux.WaitForShell());
  EXPECT_TRUE(fs::exists(drive / "victim.txt"));
}

TEST(Terminal, TerminationSignalGivesTheTerminalBack) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  Tmux tmux(80, 25);
  ASSERT_TRUE(tmux.WaitForText("$"));
  StartProgram(tmux);
  ASSERT_TRUE(tmux.WaitFor(ProgramScreenShown));
  std::string shell = tmux.Command("display-message -p -t t '#{pane_pid}'");
  std::string program = ShellOutput("pgrep -P " + std::to_string(std::stoi(shell)));
  ASSERT_FALSE(program.empty());
  ASSERT_EQ(std::system(("kill -TERM " + std::to_string(std::stoi(program))).c_str()), 0);
  ASSERT_TRUE(tmux.WaitForShell());
  EXPECT_TRUE(tmux.WaitFor(NoScreenShown));
  tmux.Type("stty -a | tr ' ' '\\n' | grep -x -e icanon -e echo -e isig | sort | tr '\\n' +");
  tmux.Keys("Enter");
  EXPECT_TRUE(tmux.WaitForText("echo+icanon+isig+"));
}

TEST(Terminal, TheShellGetsTheTerminalAndTheScreenComesBackExactly) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  Tmux tmux(80, 25);
  ASSERT_TRUE(tmux.WaitForText("$"));
  StartProgram(tmux, "SHELL=/bin/sh PROMPT='> '");
  ASSERT_TRUE(tmux.WaitFor(ProgramScreenShown));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto before = tmux.Screen();
  tmux.Keys("o");
  ASSERT_TRUE(tmux.WaitForText("[ RETURN WITH EXIT ]"));
  // The shell reads the terminal in its ordinary state: it echoes, and it runs what
  // is typed.
  tmux.Type("echo IN-SHELL-$((2+3))");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitForText("IN-SHELL-5")) << Row(tmux.Screen(), 4);
  tmux.Type("exit");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor(ProgramScreenShown));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto after = tmux.Screen();
  ASSERT_EQ(after.size(), before.size());
  // Every row as it was, apart from the clock's seconds and the free space of the
  // disk, which the list counts again after the shell and other programs change.
  EXPECT_EQ(Row(after, 0).substr(0, 60), Row(before, 0).substr(0, 60));
  for (std::size_t row = 1; row < before.size(); ++row)
    if (before[row].find("Free:") == std::string::npos) {
      EXPECT_EQ(after[row], before[row]) << row;
    }
  // Keys reach the program again.
  tmux.Keys("Escape");
  EXPECT_TRUE(tmux.WaitForText("Quit QOR /2"));
  tmux.Keys("M-x");
  ASSERT_TRUE(tmux.WaitForShell());
}

TEST(Terminal, TheEditorOpensInANewTmuxWindowWhileTheProgramRunsOn) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  Tmux tmux(80, 25);
  ASSERT_TRUE(tmux.WaitForText("$"));
  // The listed directory holds "bin" and "notes.txt": rows "..", bin, notes.txt.
  const fs::path work = tmux.Dir() / "work";
  fs::create_directories(work / "bin");
  const fs::path editor = work / "bin" / "editor.sh";
  const fs::path seen = tmux.Dir() / "seen.txt";
  std::ofstream(editor) << "#!/bin/sh\nprintf '%s|' \"$@\" > '" << seen.string() << "'\nsleep 30\n";
  fs::permissions(editor, fs::perms::owner_all);
  std::ofstream(work / "notes.txt") << "text";
  tmux.Type("cd " + work.string());
  tmux.Keys("Enter");
  // The pane's shell started with an empty environment; the program learns that it
  // runs inside tmux the way tmux tells its panes.
  std::string inside = tmux.Command("display-message -p '#{socket_path},#{pid},0'");
  if (!inside.empty() && inside.back() == '\n') inside.pop_back();
  StartProgram(tmux, "TMUX=" + inside + " RADIVAZ=" + editor.string());
  ASSERT_TRUE(tmux.WaitFor(ProgramScreenShown));
  ASSERT_TRUE(tmux.WaitForText("notes.txt"));
  tmux.Keys("Down");
  tmux.Keys("Down");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  tmux.Keys("e");
  bool started = false;
  for (int i = 0; i < 100 && !started; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(seen);
    std::string text;
    std::getline(in, text);
    started = text == (work / "notes.txt").string() + "|";
  }
  ASSERT_TRUE(started) << tmux.Command("list-windows -t t");
  // A second window runs the editor; the program's own window still shows its screen.
  EXPECT_EQ(tmux.Command("list-windows -t t -F x | wc -l"), "2\n");
  tmux.Command("select-window -t t:0");
  EXPECT_TRUE(tmux.WaitFor(ProgramScreenShown)) << tmux.Command("capture-pane -p -t t:0");
  tmux.Keys("M-x");
  ASSERT_TRUE(tmux.WaitForShell());
}

// The terminal closes in the middle of a copy. Started under nohup the program does not
// see the hang-up signal; it finds that the terminal is gone and ends through its
// orderly exit. Otherwise the signal ends it. Either way the unfinished copy is gone.
TEST(Terminal, AClosedTerminalEndsTheProgramAndLeavesNoUnfinishedCopy) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  // A shell runs the program and then writes its exit code; it outlives the hang-up
  // by ignoring the signal (nohup, which the program inherits) or by catching it.
  struct Case {
    const char* name;
    const char* runner;  // before "sh -c"
    const char* first;   // the shell's first command
    const char* exitCode;
  };
  const Case cases[] = {
      {"nohup", "nohup ", "", "0"},
      {"hang-up signal", "", "trap : HUP; ", "129"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tmux tmux(80, 25);
    ASSERT_TRUE(tmux.WaitForText("$"));
    const fs::path box = tmux.Dir() / "box";
    fs::create_directories(box / "c");
    fs::create_directories(box / "d");
    {
      // 1 TB with data at both ends and a hole between: the target has data at once,
      // and passing the hole, which the copy keeps, takes seconds.
      std::ofstream big(box / "c" / "big.bin", std::ios::binary);
      big.put('x');
      big.seekp((std::streamoff(1) << 40) - 1);
      big.put('x');
    }
    const std::string drives = "C=" + (box / "c").string() + ",D=" + (box / "d").string();
    const std::string program = SanitizerSettings() + "QOR_DRIVES=" + drives + " " + QOR_BINARY +
                                "; echo $? > " + (box / "rc").string();
    tmux.Type("cd " + box.string() + " && " + c.runner + "sh -c " + Quote(c.first + program));
    tmux.Keys("Enter");
    ASSERT_TRUE(tmux.WaitFor(ProgramScreenShown));
    // Mark everything, copy it to D:.
    tmux.Keys("C-t");
    tmux.Keys("C-c");
    ASSERT_TRUE(tmux.WaitForText("Copy"));
    tmux.Type("D:\\");
    tmux.Keys("Enter");
    ASSERT_TRUE(WaitForData(box / "d" / "big.bin"));
    tmux.Command("kill-server");  // the terminal goes away
    // Up to 60 s: a loaded machine (the ThreadSanitizer run beside others) can take far
    // longer than usual to unwind the copy.
    for (int i = 0; i < 6000 && !FileHasData(box / "rc"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ReadText(box / "rc"), c.exitCode);
    // No unfinished copy: the target is gone, or (on a machine fast enough to pass the
    // hole before the terminal closed) it is the whole file.
    const fs::path target = box / "d" / "big.bin";
    if (fs::exists(target)) {
      std::ifstream copy(target, std::ios::binary);
      copy.seekg((std::streamoff(1) << 40) - 1);
      EXPECT_EQ(copy.get(), 'x') << "an unfinished copy was left behind";
    }
    if (!FileHasData(box / "rc")) EndProgramsOf(box);
  }
}

// A thread that cannot be started: without the renderer the screen is still drawn and
// the program works; without the reader or the keyboard thread no key could reach it,
// so it says so and ends. The terminal is given back each time, and the reason is
// shown once the program's screen is gone.
TEST(Terminal, AThreadThatCannotStartIsReported) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    const char* thread;
    const char* said;  // on the shell's screen afterwards
    bool runs;         // the program works without it
  };
  const Case cases[] = {
      {"TermRenderer", "the thread that draws the screen could not be started", true},
      {"TermReader", "cannot start the thread that reads the terminal", false},
      {"KbdThread", "Cannot start KbdThread: Not Enough Memory", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.thread);
    Tmux tmux(80, 25);
    ASSERT_TRUE(tmux.WaitForText("$"));
    StartProgram(tmux, std::string("QOR_FAULT_THREADS=") + c.thread);
    if (c.runs) {
      ASSERT_TRUE(tmux.WaitFor(ProgramScreenShown));
      ASSERT_TRUE(tmux.WaitFor(ClockShown));
      tmux.Keys("Escape");
      ASSERT_TRUE(tmux.WaitForText("Quit QOR /2"));
      tmux.Keys("n");
      ASSERT_TRUE(tmux.WaitFor(ProgramScreenShown));
      tmux.Keys("M-x");
    }
    ASSERT_TRUE(tmux.WaitForShell());
    EXPECT_TRUE(tmux.WaitForText(c.said));
    tmux.Type(CookedModesCommand);
    tmux.Keys("Enter");
    EXPECT_TRUE(tmux.WaitForText(CookedModes));
  }
}

// Under a small address-space limit the threads still start (each reserves a small
// stack, their heap arenas are bounded), and the program runs and ends as usual. The
// program runs without sanitizers (the test build makes it so), whose reservations no
// such limit allows; 100 MB leaves room beyond the 75 MB or so its shared libraries
// (libsmbclient's above all) take on loading.
TEST(Terminal, RunsUnderASmallAddressSpaceLimit) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  Tmux tmux(80, 25);
  ASSERT_TRUE(tmux.WaitForText("$"));
  tmux.Type(std::string("(ulimit -v 100000; ") + QOR_PLAIN_BINARY + ")");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor(ProgramScreenShown));
  ASSERT_TRUE(tmux.WaitFor(ClockShown));
  tmux.Keys("M-x");
  ASSERT_TRUE(tmux.WaitForShell());
  tmux.Type(CookedModesCommand);
  tmux.Keys("Enter");
  EXPECT_TRUE(tmux.WaitForText(CookedModes));
}

TEST(Terminal, ScrollingTheListSendsOnlyWhatMoved) {
  // A directory of more entries than a page. Down within the page moves the cursor bar;
  // past the page it scrolls the list, which tmux (without left and right margins)
  // gets as the changed cells. The figures are printed for the record.
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  Tmux tmux(80, 25);
  fs::path dir = tmux.Dir() / "list";
  terminal_test::WriteLongList(dir);
  ASSERT_TRUE(tmux.WaitForText("$"));
  fs::path bytes = tmux.Dir() / "bytes";
  tmux.Type("cd " + Quote(dir.string()) + " && " + SanitizerSettings() +
            "QOR_BYTES_REPORT=" + bytes.string() + " " + QOR_BINARY);
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor(ProgramScreenShown));
  // The header's position counter, "N/81" (80 files and ".."), tells that a key is done.
  auto at = [&](int n) { return tmux.WaitForText(" " + std::to_string(n) + "/81 "); };
  ASSERT_TRUE(at(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto downs = [&](int from, int count) {
    unsigned long long before = ReadBytes(bytes);
    for (int i = 1; i <= count; ++i) {
      tmux.Keys("Down");
      if (!at(from + i)) return 0ull;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return (ReadBytes(bytes) - before) / unsigned(count);
  };
  unsigned long long within = downs(1, 17);
  unsigned long long past = downs(18, 30);
  std::printf("bytes per Down within the page: %llu, past it (the list scrolls): %llu\n",
              within, past);
  RecordProperty("DownWithinPageBytes", std::to_string(within));
  RecordProperty("DownScrollingBytes", std::to_string(past));
  EXPECT_GT(within, 0u);
  EXPECT_GT(past, 0u);
  // Sending the whole list area again would take well over 1000 bytes.
  EXPECT_LT(past, 800u);
  EXPECT_TRUE(ProgramScreenShown(tmux.Screen()));
  tmux.Keys("M-x");
  ASSERT_TRUE(tmux.WaitForShell());
}

}  // namespace
