// The program in a real terminal: tmux runs it, send-keys types, capture-pane reads
// what the terminal shows. Each test has a tmux server of its own.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/codepage.h"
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
    // A plain shell with a known prompt, in a server that knows nothing of the user.
    // It starts in a directory of its own two levels down, so that nothing the other
    // tests do changes what the program lists there (its ".." included): the build
    // directory and the temporary directory change all the time.
    const fs::path start = dir_ / "start" / "here";
    fs::create_directories(start);
    Command("-f /dev/null new-session -d -s t -c " + Quote(start.string()) + " -x " +
            std::to_string(columns) + " -y " +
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
  // Polls the screen until the condition holds (60 s at most: the machine may be busy
  // with every other test).
  bool WaitFor(const std::function<bool(const std::vector<std::string>&)>& condition) const {
    for (int i = 0; i < 1200; ++i) {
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
    for (int i = 0; i < 1200; ++i) {
      if (Command("display-message -p -t t '#{pane_current_command}'") == "bash\n") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // Waits until the screen stays the same (the clock's row aside) over three looks,
  // so a frame still on its way is not taken for the screen; what it then shows.
  std::vector<std::string> Settled() const {
    std::vector<std::string> last;
    int same = 0;
    for (int i = 0; i < 600 && same < 3; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      auto now = Screen();
      if (!now.empty()) now[0].clear();
      same = now == last ? same + 1 : 0;
      last = now;
    }
    return Screen();
  }
  // Waits until the program has read every byte typed into the pane: what it reads is
  // handled with the terminal's size at that moment, so a resize after this cannot
  // reach keys typed before it.
  bool WaitInputTaken() const {
    std::string tty = Command("display-message -p -t t '#{pane_tty}'");
    if (!tty.empty() && tty.back() == '\n') tty.pop_back();
    int fd = ::open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    bool taken = false;
    for (int i = 0; i < 3000 && !taken; ++i) {
      int pending = 0;
      taken = ioctl(fd, FIONREAD, &pending) == 0 && pending == 0;
      if (!taken) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::close(fd);
    return taken;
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

// binary: the program, or the program with the test seam (QOR_SEAMED_BINARY) for the
// settings only that build reads (QOR_BYTES_REPORT, QOR_FAULT_*).
void StartProgram(const Tmux& tmux, const std::string& env = "",
                  const char* binary = QOR_BINARY) {
  tmux.Type(SanitizerSettings() + env + (env.empty() ? "" : " ") + binary);
  tmux.Keys("Enter");
}

// The shell's line after the program that StartProgramMarked started has ended; it is
// not in the typed command, so it shows only once the program is gone (the shell is the
// pane's command also before the program has started).
constexpr const char* ProgramEnded = "QOR-ENDED-42";
void StartProgramMarked(const Tmux& tmux, const std::string& env,
                        const char* binary = QOR_BINARY) {
  tmux.Type(SanitizerSettings() + env + " " + binary + "; echo QOR-ENDED-$((6*7))");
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

// Polls for a file with data (60 s at most).
bool WaitForData(const fs::path& p) {
  for (int i = 0; i < 6000 && !FileHasData(p); ++i)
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
  StartProgram(tmux, "QOR_BYTES_REPORT=" + bytes.string(), QOR_SEAMED_BINARY);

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
  tmux.Settled();
  unsigned long long before = ReadBytes(bytes);
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitForText("Quit QOR /2"));
  tmux.Keys("n");
  ASSERT_TRUE(tmux.WaitFor([](const auto& lines) {
    for (const auto& l : lines)
      if (l.find("Quit QOR") != std::string::npos) return false;
    return ProgramScreenShown(lines);
  }));
  tmux.Settled();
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
  ASSERT_TRUE(tmux.WaitForText("Please enlarge the terminal to 80 x 24 (now 60 x 20)"));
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
  // One at a time, as a user types them (a dialog throws away keys typed before it):
  // each is read by the program before the next is typed.
  for (const char* keys : {"d", "y", "Enter", "d", "y"}) {
    tmux.Keys(keys);
    ASSERT_TRUE(tmux.WaitInputTaken());
  }
  tmux.Command("send-keys -t t -H 1b 5b 3c 30 3b 35 3b 35 4d");  // a click on the list
  ASSERT_TRUE(tmux.WaitInputTaken());
  tmux.Resize(80, 25);
  ASSERT_TRUE(tmux.WaitFor(ProgramScreenShown));
  // A key typed now acts (F2: the date column shows the last access): everything typed
  // before it has been handled, and none of it did anything.
  tmux.Keys("F2");
  ASSERT_TRUE(tmux.WaitForText("Last Access"));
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
  auto before = tmux.Settled();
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
  auto after = tmux.Settled();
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

// A program run with Enter, or from the Execute form, writes on the terminal's own
// screen; its lines stay there with "Ended:" and the key prompt on rows 0 and 24, and
// after the key the program's screen is back exactly.
TEST(Terminal, AProgramsOutputStaysUntilAKeyAndTheScreenComesBackExactly) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    const char* way;
    const char* ended;
  };
  const Case cases[] = {{"Enter", "Ended: lines.sh"}, {"Execute form", "Ended: ./lines.sh"}};
  for (const Case& c : cases) {
    const bool form = c.way == std::string("Execute form");
    Tmux tmux(80, 25);
    ASSERT_TRUE(tmux.WaitForText("$"));
    const fs::path work = tmux.Dir() / "work";
    fs::create_directories(work);
    const fs::path lines = work / "lines.sh";
    std::ofstream(lines) << "#!/bin/sh\nfor i in 1 2 3 4 5; do echo CHILD-LINE-$i; done\n";
    fs::permissions(lines, fs::perms::owner_all);
    tmux.Type("cd " + work.string());
    tmux.Keys("Enter");
    StartProgram(tmux);
    ASSERT_TRUE(tmux.WaitFor(ProgramScreenShown)) << c.way;
    ASSERT_TRUE(tmux.WaitForText("lines.sh")) << c.way;
    // The cursor bar on lines.sh, the second of ".." and lines.sh.
    tmux.Keys("Down");
    ASSERT_TRUE(tmux.WaitFor([](const auto& l) { return Row(l, 2).find("2/2") != std::string::npos; }));
    const auto before = tmux.Screen();
    if (form) {
      tmux.Keys("M-Enter");
      ASSERT_TRUE(tmux.WaitForText("Program Name:")) << tmux.Command("capture-pane -p -t t");
      tmux.Type("./lines.sh");
    } else {
      tmux.Keys("Enter");
      ASSERT_TRUE(tmux.WaitForText("Parameter:"));
    }
    tmux.Keys("Enter");
    ASSERT_TRUE(tmux.WaitFor([](const auto& l) {
      return Row(l, 24).rfind("Press any key to continue...", 0) == 0;
    })) << c.way << "\n" << tmux.Command("capture-pane -p -t t");
    const auto ended = tmux.Screen();
    EXPECT_EQ(Row(ended, 0).substr(0, std::strlen(c.ended)), c.ended) << c.way;
    for (int i = 1; i <= 5; ++i)
      EXPECT_EQ(Row(ended, std::size_t(2 + i)), "CHILD-LINE-" + std::to_string(i)) << c.way;
    tmux.Keys("x");
    ASSERT_TRUE(tmux.WaitFor(ProgramScreenShown)) << c.way << "\n" << tmux.Command("capture-pane -p -t t");
    // The program's screen comes back once the key is taken, the list as it was.
    ASSERT_TRUE(tmux.WaitFor([&](const auto& after) {
      if (after.size() != before.size()) return false;
      for (std::size_t row = 1; row < before.size(); ++row)
        if (before[row].find("Free:") == std::string::npos && after[row] != before[row]) return false;
      return Row(after, 0).substr(0, 60) == Row(before, 0).substr(0, 60);
    })) << c.way << "\n" << tmux.Command("capture-pane -p -t t");
    tmux.Keys("M-x");
    ASSERT_TRUE(tmux.WaitForShell()) << c.way;
  }
}

// In a terminal taller than the screen the program's output scrolls within the 25 rows
// of the screen, so its last lines stand above the key prompt on row 24 and nothing of
// it is hidden under the prompt.
TEST(Terminal, InATallerTerminalAProgramsOutputScrollsAboveThePrompt) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  Tmux tmux(80, 40);
  ASSERT_TRUE(tmux.WaitForText("$"));
  const fs::path work = tmux.Dir() / "work";
  fs::create_directories(work);
  const fs::path lines = work / "lines.sh";
  std::ofstream(lines) << "#!/bin/sh\ni=1; while [ $i -le 30 ]; do echo CHILD-LINE-$i; i=$((i+1)); done\n";
  fs::permissions(lines, fs::perms::owner_all);
  tmux.Type("cd " + work.string());
  tmux.Keys("Enter");
  StartProgram(tmux);
  ASSERT_TRUE(tmux.WaitFor(ProgramScreenShown));
  tmux.Keys("Down");
  ASSERT_TRUE(tmux.WaitFor([](const auto& l) { return Row(l, 2).find("2/2") != std::string::npos; }));
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitForText("Parameter:"));
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor([](const auto& l) {
    return Row(l, 24).rfind("Press any key to continue...", 0) == 0;
  })) << tmux.Command("capture-pane -p -t t");
  const auto ended = tmux.Screen();
  EXPECT_EQ(Row(ended, 0).substr(0, 15), "Ended: lines.sh");
  // Lines 8 to 30 on rows 1 to 23; below the screen's rows nothing.
  for (int row = 1; row <= 23; ++row)
    EXPECT_EQ(Row(ended, std::size_t(row)), "CHILD-LINE-" + std::to_string(row + 7)) << row;
  for (std::size_t row = 25; row < ended.size(); ++row) EXPECT_EQ(Row(ended, row), "") << row;
  tmux.Keys("x");
  ASSERT_TRUE(tmux.WaitFor(ProgramScreenShown)) << tmux.Command("capture-pane -p -t t");
  tmux.Keys("M-x");
  ASSERT_TRUE(tmux.WaitForShell());
}

// The shell's prompt as the user's start files set it, with the mark in front: bash
// with its ~/.bashrc, sh with the file of ENV.
TEST(Terminal, TheShellsPromptCarriesTheMarkAfterItsStartFiles) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    const char* shell;
    const char* startFile;  // in the home directory
    const char* settings;
  };
  const Case cases[] = {{"/bin/bash", ".bashrc", "SHELL=/bin/bash"},
                        {"/bin/sh", ".shrc", "SHELL=/bin/sh ENV=$HOME/.shrc"}};
  for (const Case& c : cases) {
    Tmux tmux(80, 25);
    ASSERT_TRUE(tmux.WaitForText("$"));
    std::ofstream(tmux.Dir() / c.startFile) << "PS1='my-prompt> '\n";
    StartProgram(tmux, c.settings);
    ASSERT_TRUE(tmux.WaitFor(ProgramScreenShown)) << c.shell;
    tmux.Keys("o");
    ASSERT_TRUE(tmux.WaitForText("QOR /2 my-prompt>")) << c.shell << "\n"
                                                        << tmux.Command("capture-pane -p -t t");
    tmux.Type("exit");
    tmux.Keys("Enter");
    ASSERT_TRUE(tmux.WaitFor(ProgramScreenShown)) << c.shell;
    tmux.Keys("M-x");
    ASSERT_TRUE(tmux.WaitForShell()) << c.shell;
  }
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
  tmux.Keys("e");
  bool started = false;
  for (int i = 0; i < 1200 && !started; ++i) {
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
    StartProgramMarked(tmux, std::string("QOR_FAULT_THREADS=") + c.thread, QOR_SEAMED_BINARY);
    if (c.runs) {
      ASSERT_TRUE(tmux.WaitFor(ProgramScreenShown));
      ASSERT_TRUE(tmux.WaitFor(ClockShown));
      tmux.Keys("Escape");
      ASSERT_TRUE(tmux.WaitForText("Quit QOR /2"));
      tmux.Keys("n");
      ASSERT_TRUE(tmux.WaitFor(ProgramScreenShown));
      tmux.Keys("M-x");
    }
    ASSERT_TRUE(tmux.WaitForText(ProgramEnded));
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

// tmux with its extended keys passes modified keys on as sequences of their own: Alt-T
// opens the tree, Enter stays Enter, and Ctrl-M as xterm sends it (tmux 3.3 itself
// makes C-m the Enter key) moves the marked files.
TEST(Terminal, AltKeysAndCtrlMThroughTmux) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  Tmux tmux(80, 25);
  tmux.Command("set -s extended-keys on");
  ASSERT_TRUE(tmux.WaitForText("$"));
  const fs::path drive = tmux.Dir() / "c";
  fs::create_directories(drive / "w" / "sub");
  std::ofstream(drive / "w" / "a.txt") << "a";
  std::ofstream(drive / "w" / "b.txt") << "b";
  tmux.Type("cd " + Quote((drive / "w").string()));
  tmux.Keys("Enter");
  StartProgram(tmux, "QOR_DRIVES=C=" + drive.string());
  ASSERT_TRUE(tmux.WaitFor(ProgramScreenShown));
  ASSERT_TRUE(tmux.WaitForText("Alt-Tree"));
  tmux.Keys("M-t");
  ASSERT_TRUE(tmux.WaitForText("Root F2 Size Mode"));
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitForText("Alt-Tree"));
  tmux.Keys("C-t");
  ASSERT_TRUE(tmux.WaitForText("Marked:      2"));  // the two files
  tmux.Command("send-keys -t t -H 1b 5b 32 37 3b 35 3b 31 30 39 7e");  // CSI 27;5;109~
  ASSERT_TRUE(tmux.WaitForText("Move Tagged Files/Directories"));
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitForText("Alt-Tree"));
  // Enter on "..": the parent directory, no move.
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitForText("C:\\*"));
  EXPECT_TRUE(tmux.WaitForText("Alt-Tree"));
  tmux.Keys("M-x");
  ASSERT_TRUE(tmux.WaitForShell());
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
            "QOR_BYTES_REPORT=" + bytes.string() + " " + QOR_SEAMED_BINARY);
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor(ProgramScreenShown));
  // The header's position counter, "N/81" (80 files and ".."), tells that a key is done.
  auto at = [&](int n) { return tmux.WaitForText(" " + std::to_string(n) + "/81 "); };
  ASSERT_TRUE(at(1));
  tmux.Settled();
  auto downs = [&](int from, int count) {
    unsigned long long before = ReadBytes(bytes);
    for (int i = 1; i <= count; ++i) {
      tmux.Keys("Down");
      if (!at(from + i)) return 0ull;
    }
    tmux.Settled();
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

// The display column at which text starts in a line of the pane, counting a wide
// character as two; -1 when it is not there.
int DisplayColumn(const std::string& line, const std::string& text) {
  const std::size_t at = line.find(text);
  if (at == std::string::npos) return -1;
  int column = 0;
  for (std::size_t i = 0; i < at;) {
    const u8 b = u8(line[i]);
    const std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t cp = len == 1 ? b : b & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (u8(line[i + k]) & 0x3F);
    column += CharCells(cp) == 2 ? 2 : 1;
    i += len;
  }
  return column;
}

TEST(Terminal, NamesShowAndAreTypedInTheirOwnLetters) {
  // In a UTF-8 terminal a Cyrillic and a CJK name show in their letters, the wide
  // characters over two columns each, with every column of the line where it belongs;
  // a name typed in the terminal in Make Directory creates exactly that Linux name.
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  Tmux tmux(80, 25);
  fs::path dir = tmux.Dir() / "names";
  fs::create_directories(dir);
  std::ofstream(dir / "Привет.doc") << "x";
  std::ofstream(dir / "日本語.txt") << "x";
  ASSERT_TRUE(tmux.WaitForText("$"));
  tmux.Type("cd " + Quote(dir.string()) + " && " + SanitizerSettings() + QOR_BINARY);
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor(ProgramScreenShown));
  ASSERT_TRUE(tmux.WaitForText("日本語.txt"));
  tmux.Settled();
  for (const std::string name : {"Привет.doc", "日本語.txt"}) {
    bool found = false;
    for (const std::string& line : tmux.Screen()) {
      if (DisplayColumn(line, name) < 0) continue;
      found = true;
      EXPECT_EQ(DisplayColumn(line, name), 39) << line;
      // The status frame stands in column 59 of the same line.
      const int frame = std::max(DisplayColumn(line, "\u2502"), DisplayColumn(line, "\u251C"));
      EXPECT_EQ(frame, 59) << line;
    }
    EXPECT_TRUE(found) << name;
  }
  tmux.Keys("F8");
  ASSERT_TRUE(tmux.WaitForText("Make"));
  tmux.Type("Новая 日本");
  ASSERT_TRUE(tmux.WaitForText("Новая 日本"));
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor([&](const auto&) { return fs::is_directory(dir / "Новая 日本"); }));
  tmux.Keys("M-x");
  ASSERT_TRUE(tmux.WaitForShell());
}

// In a terminal of an 8-bit character set (ISO-8859-1 here, a locale made for the test)
// names keep their escapes as written, as wide as their bytes, and the rest works as
// ever: the columns, a directory made, the end that gives the shell back.
TEST(Terminal, AnEightBitTerminalShowsTheEscapesAsWritten) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  Tmux tmux(80, 25);
  const fs::path locales = tmux.Dir() / "locales";
  fs::create_directories(locales);
  ShellOutput("localedef -i en_US -f ISO-8859-1 " + Quote((locales / "en_US.ISO-8859-1").string()) +
              " 2>/dev/null");
  if (!fs::exists(locales / "en_US.ISO-8859-1")) GTEST_SKIP() << "localedef made no locale";
  fs::path dir = tmux.Dir() / "names";
  fs::create_directories(dir);
  std::ofstream(dir / "Привет.doc") << "x";
  std::ofstream(dir / "plain.txt") << "x";
  ASSERT_TRUE(tmux.WaitForText("$"));
  tmux.Type("cd " + Quote(dir.string()) + " && LOCPATH=" + Quote(locales.string()) +
            " LANG=en_US.ISO-8859-1 " + SanitizerSettings() + QOR_BINARY);
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitForText("plain.txt"));
  // The square of an escape has no ISO-8859-1 character: it shows as "#". The name is
  // cut as wide as its bytes, and the status frame (a DEC graphics line, which the
  // capture gives as "x") stands in its column.
  const std::string cut = "#[41F]#[440]#[4 ...";
  ASSERT_TRUE(tmux.WaitForText(cut)) << tmux.Command("capture-pane -p -t t");
  const std::vector<std::string> screen = tmux.Settled();
  bool found = false;
  for (const std::string& line : screen) {
    if (line.find(cut) == std::string::npos) continue;
    found = true;
    EXPECT_EQ(DisplayColumn(line, cut), 39) << line;
    EXPECT_EQ(line.substr(59, 1), "x") << line;
  }
  EXPECT_TRUE(found);
  tmux.Keys("F8");
  ASSERT_TRUE(tmux.WaitForText("Make"));
  tmux.Type("made");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor([&](const auto&) { return fs::is_directory(dir / "made"); }));
  tmux.Keys("M-x");
  ASSERT_TRUE(tmux.WaitForShell());
}

// A click on the down arrow of the tree screen's bar in a real terminal, whose release
// follows the press by some 15 ms as a quick hand's does: one step down, not two. The first
// repeat of a held button comes only after the first repeat delay, and only when the
// button is still down then. The press and the release go out in one tmux command with
// a delay between them; a try whose command took so long that the release may have
// come after the first repeat delay (a busy machine) tells nothing and is made again.
TEST(Terminal, AClickOnTheTreeBarArrowMovesOneLine) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  Tmux tmux(80, 25);
  ASSERT_TRUE(tmux.WaitForText("$"));
  const fs::path drive = tmux.Dir() / "c";
  for (const char* name : {"D01", "D02", "D03", "D04", "D05", "D06", "D07", "D08", "D09", "D10"})
    fs::create_directories(drive / name);
  tmux.Type("cd " + Quote((drive / "D01").string()));
  tmux.Keys("Enter");
  StartProgram(tmux, "QOR_DRIVES=C=" + drive.string());
  ASSERT_TRUE(tmux.WaitFor(ProgramScreenShown));
  // The path the "Full Path:" box of Z shows for the cursor.
  auto cursorPath = [&]() -> std::string {
    tmux.Keys("z");
    std::string path;
    tmux.WaitFor([&](const std::vector<std::string>& lines) {
      bool box = false;
      for (const auto& l : lines) box = box || l.find("Full Path:") != std::string::npos;
      for (const auto& l : lines)
        if (std::size_t at = l.find("\\D"); box && at != std::string::npos) path = l.substr(at, 4);
      return !path.empty();
    });
    tmux.Keys("Escape");
    tmux.WaitFor([](const std::vector<std::string>& lines) {
      for (const auto& l : lines)
        if (l.find("Full Path:") != std::string::npos) return false;
      return true;
    });
    return path;
  };
  int tries = 0, conclusive = 0;
  for (; tries < 20 && conclusive == 0; ++tries) {
    tmux.Keys("M-t");  // the tree screen, its cursor on the home directory, D01
    ASSERT_TRUE(tmux.WaitForText("Count: 11"));
    ASSERT_EQ(cursorPath(), "\\D01");
    // Press and release on row 20, column 79 (SGR reports count from 1).
    const auto start = std::chrono::steady_clock::now();
    tmux.Command("send-keys -t t -H 1b 5b 3c 30 3b 38 30 3b 32 31 4d \\; run-shell -d 0.015 \\; "
                 "send-keys -t t -H 1b 5b 3c 30 3b 38 30 3b 32 31 6d");
    const auto took = std::chrono::steady_clock::now() - start;
    const std::string after = cursorPath();
    if (took < std::chrono::milliseconds(50)) {
      ++conclusive;
      EXPECT_EQ(after, "\\D02")
          << "the click took "
          << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    }
    tmux.Keys("Escape");  // leaves the tree screen
    ASSERT_TRUE(tmux.WaitFor([](const auto& lines) { return ProgramScreenShown(lines); }));
  }
  tmux.Keys("M-x");
  ASSERT_TRUE(tmux.WaitForShell());
  if (conclusive == 0) GTEST_SKIP() << "no click went out within 50 ms in " << tries << " tries";
}

}  // namespace

// A terminal without an alternate screen (tmux with alternate-screen off, GNU screen as
// it comes) keeps nothing of the program's screen after it ends.
TEST(Terminal, WithoutAnAlternateScreenNothingOfTheProgramStays) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  Tmux tmux(80, 25);
  tmux.Command("set-window-option -g alternate-screen off");
  ASSERT_TRUE(tmux.WaitForText("$"));
  StartProgram(tmux);
  ASSERT_TRUE(tmux.WaitFor(ProgramScreenShown)) << Row(tmux.Screen(), 1);
  tmux.Keys("M-x");
  ASSERT_TRUE(tmux.WaitForShell());
  // The shell's next line is the sign that everything the program sent is shown.
  tmux.Type("echo QOR-DONE-$((40+2))");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitForText("QOR-DONE-42"));
  auto lines = tmux.Screen();
  EXPECT_TRUE(NoScreenShown(lines));
  for (const auto& l : lines) EXPECT_EQ(l.find("F1=Help"), std::string::npos) << l;
}

// The ASCII digits of a number as the hex bytes send-keys -H takes ("12": "31 32").
std::string HexDigits(int n) {
  std::string hex;
  for (char c : std::to_string(n)) {
    char b[4];
    std::snprintf(b, sizeof b, "%02x", unsigned(c));
    hex += (hex.empty() ? "" : " ") + std::string(b);
  }
  return hex;
}

// An 80 x 24 terminal (xterm's and VTE's size, a tmux pane of 80 x 25 with its status
// line): the screen without the frame line of row 23, the key hints on the last row,
// and a click there reaching the hint.
TEST(Terminal, TwentyFourRowsShowTheScreenWithoutRow23) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  Tmux tmux(80, 24);
  ASSERT_TRUE(tmux.WaitForText("$"));
  StartProgram(tmux);
  auto shown = [](const std::vector<std::string>& lines) {
    return ClockShown(lines) && Row(lines, 22).rfind("C:\\", 0) == 0 &&
           Row(lines, 23).find("ESC") != std::string::npos &&
           Row(lines, 23).find("F10 Menu") != std::string::npos;
  };
  ASSERT_TRUE(tmux.WaitFor(shown)) << Row(tmux.Screen(), 22) << "\n" << Row(tmux.Screen(), 23);
  EXPECT_EQ(tmux.Screen().size(), 24u);
  // The ESC hint, on the terminal's last row: the quit question.
  const std::string hints = Row(tmux.Screen(), 23);
  const int column = int(hints.find("ESC")) + 1;
  tmux.Command("send-keys -t t -H 1b 5b 3c 30 3b " + HexDigits(column + 1) + " 3b 32 34 4d");
  tmux.Command("send-keys -t t -H 1b 5b 3c 30 3b " + HexDigits(column + 1) + " 3b 32 34 6d");
  ASSERT_TRUE(tmux.WaitForText("Quit QOR /2")) << Row(tmux.Screen(), 23);
  tmux.Keys("y");
  ASSERT_TRUE(tmux.WaitForShell());
}
