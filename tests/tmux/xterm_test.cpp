// The program in xterm on a virtual X display: xterm has left and right margins, so a
// Down past the bottom of the file list's page makes the terminal move the list's rows
// itself. xdotool types, xterm's print-screen action writes what it shows to a file;
// that must be the screen the headless run of the same keys shows.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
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

bool Have(const char* tool) {
  return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

std::vector<std::string> FileLines(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string ReadText(const fs::path& file) {
  std::ifstream in(file);
  std::string text;
  std::getline(in, text);
  return text;
}

// The first cells of a row of UTF-8 text.
std::string FirstCells(const std::string& row, size_t cells) {
  size_t i = 0;
  for (size_t k = 0; k < cells && i < row.size(); ++k) {
    unsigned char b = row[i];
    i += b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  }
  return row.substr(0, i);
}

// Starts a program in the background; its process id.
pid_t Spawn(const std::string& command) {
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    execl("/bin/sh", "sh", "-c", ("exec " + command + " >/dev/null 2>&1").c_str(), nullptr);
    _exit(127);
  }
  return pid;
}

// A program started in the background, with its process group ended when the test
// leaves, on every path.
struct Background {
  pid_t pid;
  explicit Background(const std::string& command) : pid(Spawn(command)) {}
  ~Background() { Stop(); }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  // SIGTERM first, so that an X server removes its lock file and socket.
  void Stop() {
    if (pid <= 0) return;
    kill(-pid, SIGTERM);
    for (int i = 0; i < 100 && waitpid(pid, nullptr, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = 0;
  }
};

// Generous: the machine may be busy with the other tests.
template <typename Condition>
bool WaitUntil(Condition condition, int ms = 60000) {
  for (int i = 0; i < ms / 20; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// An X server on a display of its own choosing: with -displayfd the server takes the
// first display number that no other server holds (by its lock file, so two tests
// starting at once never share one) and writes it out. The display's name (":N") once
// the server answers; empty when it does not come up.
std::string StartDisplay(std::unique_ptr<Background>& server) {
  static int started = 0;
  const fs::path number = fs::temp_directory_path() /
                          ("qor-display-" + std::to_string(getpid()) + "-" + std::to_string(++started));
  server = std::make_unique<Background>("Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>" +
                                        Quote(number.string()));
  std::string x;
  const bool told = WaitUntil([&] {
    std::ifstream in(number);
    std::string line;
    if (!std::getline(in, line) || in.eof() || line.empty()) return false;  // not yet whole
    x = ":" + line;
    return true;
  });
  std::error_code ignored;
  fs::remove(number, ignored);
  if (!told || !WaitUntil([&] {
        return !ShellOutput("DISPLAY=" + x + " xdotool getdisplaygeometry").empty();
      }))
    return {};
  return x;
}

TEST(Xterm, ScrollingTheListMovesItsRowsInTheTerminal) {
  if (!Have("Xvfb") || !Have("xterm") || !Have("xdotool"))
    GTEST_SKIP() << "Xvfb, xterm or xdotool is not installed";
  fs::path dir = fs::temp_directory_path() / ("qor-xterm-" + std::to_string(getpid()));
  fs::create_directories(dir);
  terminal_test::WriteLongList(dir / "list");

  // A display of our own.
  std::unique_ptr<Background> server;
  const std::string x = StartDisplay(server);
  ASSERT_FALSE(x.empty()) << "the X server did not come up";

  fs::path bytes = dir / "bytes", printed = dir / "printed";
  fs::path run = dir / "run.sh";
  std::ofstream(run) << "cd " << Quote((dir / "list").string()) << " && QOR_BYTES_REPORT="
                     << Quote(bytes.string()) << " exec " << QOR_SEAMED_BINARY << "\n";
  chmod(run.c_str(), 0755);
  std::string title = "qor-xterm-test-" + std::to_string(getpid());
  Background term("env DISPLAY=" + x + " xterm -geometry 80x25 -title " + title +
                     " -xrm 'XTerm*allowSendEvents: true' -xrm 'XTerm*printAttributes: 0'" +
                     " -xrm " + Quote("XTerm*printerCommand: cat > " + printed.string()) +
                     " -xrm 'XTerm.VT100.translations: #override Ctrl<Key>F12: print()'" +
                     " -e " + run.string());
  std::string window;
  ASSERT_TRUE(WaitUntil([&] {
    window = ShellOutput("DISPLAY=" + x + " xdotool search --name " + title);
    return !window.empty();
  }));
  window = window.substr(0, window.find('\n'));
  auto key = [&](const std::string& name) {
    ShellOutput("DISPLAY=" + x + " xdotool key --window " + window + " " + name);
  };
  // A frame is done when the count stops growing for a while.
  auto settle = [&] {
    unsigned long long last = ReadBytes(bytes);
    for (int quiet = 0, i = 0; quiet < 10 && i < 500; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      unsigned long long now = ReadBytes(bytes);
      quiet = now == last ? quiet + 1 : 0;
      last = now;
    }
    return last;
  };
  // The first screen: some 3000 bytes or more.
  ASSERT_TRUE(WaitUntil([&] { return ReadBytes(bytes) > 2000; }));
  auto downs = [&](int count) {
    unsigned long long before = settle();
    for (int i = 0; i < count; ++i) {
      unsigned long long was = ReadBytes(bytes);
      key("Down");
      WaitUntil([&] { return ReadBytes(bytes) != was; }, 5000);
    }
    return (settle() - before) / unsigned(count);
  };
  unsigned long long within = downs(17);
  unsigned long long past = downs(30);
  key("ctrl+F12");
  ASSERT_TRUE(WaitUntil([&] { return FileLines(printed).size() >= 25; }));
  std::vector<std::string> shown = FileLines(printed);
  key("alt+x");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  term.Stop();
  server->Stop();

  std::printf("xterm: bytes per Down within the page: %llu, past it (the list scrolls): %llu\n",
              within, past);
  RecordProperty("XtermDownScrollingBytes", std::to_string(past));
  EXPECT_GT(past, 0u);
  EXPECT_LT(past, 200u);

  // The same keys on the headless screen: the list must look the same in xterm.
  fs::path script = dir / "script";
  {
    std::ofstream out(script);
    for (int i = 0; i < 47; ++i) out << "Down\n";
    out << "screen\n";
  }
  std::istringstream headless(ShellOutput("cd " + Quote((dir / "list").string()) +
                                          " && QOR_SCRIPT=" + script.string() + " " + QOR_BINARY));
  std::vector<std::string> expected;
  for (std::string line; std::getline(headless, line) && expected.size() < 25;)
    expected.push_back(line);
  ASSERT_EQ(expected.size(), 25u);
  ASSERT_GE(shown.size(), 24u);
  // Every row but the clock's and the free space's, which move on by themselves.
  for (int r = 1; r < 24; ++r) {
    if (r == 16) continue;
    EXPECT_EQ(FirstCells(shown[size_t(r)], 80), FirstCells(expected[size_t(r)], 80)) << "row " << r;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// A terminal program on a display of our own; "{title}" in its command is replaced by
// a window title to find it by.
class TerminalOnDisplay {
 public:
  explicit TerminalOnDisplay(std::string command) {
    x_ = StartDisplay(server_);
    if (x_.empty()) return;
    const std::string title = "qor-terminal-test-" + std::to_string(getpid());
    command.replace(command.find("{title}"), 7, title);
    term_ = std::make_unique<Background>("env DISPLAY=" + x_ + " " + command);
    started_ = WaitUntil([&] {
      window_ = ShellOutput("DISPLAY=" + x_ + " xdotool search --name " + title);
      return !window_.empty();
    });
    window_ = window_.substr(0, window_.find('\n'));
  }
  ~TerminalOnDisplay() {
    term_.reset();
    server_.reset();
  }
  bool Started() const { return started_; }
  void Key(const std::string& names) const {
    ShellOutput("DISPLAY=" + x_ + " xdotool key --window " + window_ + " " + names);
  }
  void Type(const std::string& text) const {
    ShellOutput("DISPLAY=" + x_ + " xdotool type --window " + window_ + " " + Quote(text));
  }
  bool Ended() const {
    if (!term_ || term_->pid <= 0) return term_ != nullptr;
    if (waitpid(term_->pid, nullptr, WNOHANG) != term_->pid) return false;
    term_->pid = 0;  // reaped: nothing left to end
    return true;
  }

 private:
  std::string x_, window_;
  bool started_ = false;
  std::unique_ptr<Background> server_, term_;
};

// A display of our own with xterm on it, as it comes but for the resources the test
// needs to type into it and to print what it shows (ctrl+F12 writes the screen to a
// file); none of them touches how keys are sent.
class XtermOnDisplay : public TerminalOnDisplay {
 public:
  XtermOnDisplay(const fs::path& dir, const std::string& command)
      : TerminalOnDisplay("xterm -geometry 80x25 -title {title}"
                          " -xrm 'XTerm*allowSendEvents: true' -xrm 'XTerm*printAttributes: 0'" +
                          (" -xrm " + Quote("XTerm*printerCommand: cat > " + (dir / "printed").string())) +
                          " -xrm 'XTerm.VT100.translations: #override Ctrl<Key>F12: print()'" +
                          " -e " + command),
        dir_(dir) {}
  fs::path Printed() const { return dir_ / "printed"; }
  // Prints the screen until a row holds the text (the screen may still be on its way).
  bool WaitForText(const std::string& text) const {
    return WaitUntil([&] {
      std::error_code ec;
      fs::remove(Printed(), ec);
      Key("ctrl+F12");
      if (!WaitUntil([&] { return FileLines(Printed()).size() >= 24; }, 5000)) return false;
      for (const std::string& line : FileLines(Printed()))
        if (line.find(text) != std::string::npos) return true;
      return false;
    });
  }

 private:
  fs::path dir_;
};

// xterm as it comes sends Alt-t as the character ô, which no program can tell from a
// typed ô: the program asks it for ESC before Alt keys and for every modified key as a
// sequence of its own, so Alt-T opens the tree, Ctrl-M moves the marked files and
// Enter stays Enter; the shell it starts, and the shell after it, get the keys as
// before.
TEST(Xterm, AltKeysAndCtrlMInXtermAsItComes) {
  if (!Have("Xvfb") || !Have("xterm") || !Have("xdotool"))
    GTEST_SKIP() << "Xvfb, xterm or xdotool is not installed";
  fs::path dir = fs::temp_directory_path() / ("qor-xterm-keys-" + std::to_string(getpid()));
  fs::create_directories(dir / "c" / "w" / "sub");
  std::ofstream(dir / "c" / "w" / "a.txt") << "a";
  std::ofstream(dir / "c" / "w" / "b.txt") << "b";
  // What Alt-t sends, as hex digits, up to a "." typed after it.
  fs::path grab = dir / "grab.sh";
  std::ofstream(grab) << "#!/bin/sh\nstty raw -echo\ntouch \"$1.ready\"\nout=\nwhile :; do\n"
                         "  c=$(dd bs=1 count=1 2>/dev/null | od -An -tx1 | tr -d ' \\n')\n"
                         "  [ \"$c\" = 2e ] && break\n  out=\"$out$c\"\ndone\nstty sane\n"
                         "echo \"$out\" > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"\n";
  chmod(grab.c_str(), 0755);
  fs::path bytes = dir / "bytes";
  fs::path run = dir / "run.sh";
  std::ofstream(run) << "cd " << Quote((dir / "c" / "w").string()) << "\n"
                     << grab.string() << " " << (dir / "before").string() << "\n"
                     << "SHELL=/bin/sh QOR_DRIVES=C=" << Quote((dir / "c").string())
                     << " QOR_BYTES_REPORT=" << Quote(bytes.string()) << " " << QOR_SEAMED_BINARY
                     << "\n"
                     << grab.string() << " " << (dir / "after").string() << "\n";
  chmod(run.c_str(), 0755);
  XtermOnDisplay xterm(dir, run.string());
  ASSERT_TRUE(xterm.Started());
  // Alt-t and a "." once the grabber reads the keys; what it read.
  auto grabAltT = [&](const char* name) {
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(dir / (std::string(name) + ".ready")); }));
    xterm.Key("alt+t");
    xterm.Key("period");
    std::string text;
    WaitUntil([&] {
      text = ReadText(dir / name);
      return !text.empty();
    });
    return text;
  };
  // Before the program: Alt-t as xterm sends it by itself.
  const std::string before = grabAltT("before");
  ASSERT_FALSE(before.empty());
  EXPECT_NE(before, "1b74") << "this xterm sends ESC before Alt keys by itself";

  ASSERT_TRUE(WaitUntil([&] { return ReadBytes(bytes) > 2000; }));
  ASSERT_TRUE(xterm.WaitForText("Alt-Tree"));
  xterm.Key("alt+t");
  ASSERT_TRUE(xterm.WaitForText("Root F2 Size Mode"));
  xterm.Key("Escape");
  ASSERT_TRUE(xterm.WaitForText("Alt-Tree"));
  // Every entry marked (Ctrl-T), then Ctrl-M: the move of the marked files.
  xterm.Key("ctrl+t");
  ASSERT_TRUE(xterm.WaitForText("Marked:      2"));  // the two files
  xterm.Key("ctrl+m");
  ASSERT_TRUE(xterm.WaitForText("Move Tagged Files/Directories"));
  xterm.Key("Escape");
  ASSERT_TRUE(xterm.WaitForText("Alt-Tree"));
  // Enter on ".." is Enter: the parent directory, no move.
  xterm.Key("Return");
  ASSERT_TRUE(xterm.WaitForText("C:\\*"));
  ASSERT_TRUE(xterm.WaitForText("Alt-Tree"));

  // The shell gets the terminal as it was: Alt-t is what it was before the program.
  xterm.Key("o");
  ASSERT_TRUE(xterm.WaitForText("[ RETURN WITH EXIT ]"));
  xterm.Type(grab.string() + " " + (dir / "child").string() + "\n");
  EXPECT_EQ(grabAltT("child"), before);
  xterm.Type("exit\n");
  ASSERT_TRUE(xterm.WaitForText("Alt-Tree"));
  // ... and the program has its keys again.
  xterm.Key("alt+t");
  ASSERT_TRUE(xterm.WaitForText("Root F2 Size Mode"));
  xterm.Key("Escape");
  ASSERT_TRUE(xterm.WaitForText("Alt-Tree"));

  // Alt-X ends the program; after it, Alt-t is again what it was.
  xterm.Key("alt+x");
  EXPECT_EQ(grabAltT("after"), before);
  EXPECT_TRUE(WaitUntil([&] { return xterm.Ended(); }));
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// The cells of a row of UTF-8 text from a column on.
std::string Cells(const std::string& row, size_t from, size_t count) {
  const std::string head = FirstCells(row, from);
  return FirstCells(row.substr(head.size()), count);
}

// xterm at its own size, 80 x 24, as a user starts it: the screen shows without the
// frame line of row 23 and the key hints on the last row; the drive picker of 24 drives,
// whose bottom stands on row 23, shows whole with the menu bar's row left out instead;
// and a click on a drive of the picker picks that drive (and not the one next to it, as
// a row missed in the mapping would). The pointer and the keys go through the X server
// as a user's do (xdotool without --window): with sent events allowed, as the tests
// above have them, this xterm took no click at all. The screen is read back with
// xterm's print-screen action.
TEST(Xterm, TwentyFourRowsShowTheScreenAWindowOnRow23AndTakeClicks) {
  if (!Have("Xvfb") || !Have("xterm") || !Have("xdotool"))
    GTEST_SKIP() << "Xvfb, xterm or xdotool is not installed";
  fs::path dir = fs::temp_directory_path() / ("qor-xterm-24-" + std::to_string(getpid()));
  fs::create_directories(dir / "c");
  for (const char* name : {"alpha.txt", "beta.txt", "gamma.txt"}) std::ofstream(dir / "c" / name) << name;
  std::string drives = "C=" + (dir / "c").string();
  for (char letter = 'D'; letter <= 'Z'; ++letter) {
    const fs::path d = dir / (std::string("d") + letter);
    fs::create_directories(d);
    drives += std::string(",") + letter + "=" + d.string();
  }
  fs::path run = dir / "run.sh", printed = dir / "printed";
  std::ofstream(run) << "cd " << Quote((dir / "c").string()) << " && QOR_DRIVES=" << Quote(drives)
                     << " exec " << QOR_BINARY << "\n";
  chmod(run.c_str(), 0755);

  std::unique_ptr<Background> server;
  const std::string display = StartDisplay(server);
  ASSERT_FALSE(display.empty()) << "the X server did not come up";
  const std::string x = "DISPLAY=" + display + " ";
  const std::string title = "qor-xterm-24-" + std::to_string(getpid());
  Background term("env " + x + "xterm -geometry 80x24 -title " + title +
                  " -xrm 'XTerm*printAttributes: 0'" +
                  " -xrm " + Quote("XTerm*printerCommand: cat > " + printed.string()) +
                  " -xrm 'XTerm.VT100.translations: #override Ctrl<Key>F12: print()'" +
                  " -e " + run.string());
  std::string window;
  ASSERT_TRUE(WaitUntil([&] {
    window = ShellOutput(x + "xdotool search --name " + title);
    return !window.empty();
  }));
  window = window.substr(0, window.find('\n'));
  // The size of a cell: the window less xterm's inner border of 2 pixels on each side.
  int width = 0, height = 0;
  ASSERT_TRUE(WaitUntil([&] {
    std::istringstream shell(ShellOutput(x + "xdotool getwindowgeometry --shell " + window));
    for (std::string line; std::getline(shell, line);) {
      if (line.rfind("WIDTH=", 0) == 0) width = std::atoi(line.c_str() + 6);
      if (line.rfind("HEIGHT=", 0) == 0) height = std::atoi(line.c_str() + 7);
    }
    return width > 80 * 4 && height > 24 * 8;
  })) << width << " x " << height;
  const int cellWidth = (width - 4) / 80, cellHeight = (height - 4) / 24;
  auto pointTo = [&](int row, int column) {
    ShellOutput(x + "xdotool mousemove --window " + window + " " +
                std::to_string(2 + column * cellWidth + cellWidth / 2) + " " +
                std::to_string(2 + row * cellHeight + cellHeight / 2));
  };
  // Keys go to the window under the pointer (there is no window manager to focus one).
  pointTo(12, 40);
  auto key = [&](const std::string& name) { ShellOutput(x + "xdotool key " + name); };
  // Prints the screen until it shows what is waited for (it may still be on its way).
  std::vector<std::string> shown;
  auto waitForScreen = [&](const std::function<bool(const std::vector<std::string>&)>& ready) {
    return WaitUntil([&] {
      std::error_code ec;
      fs::remove(printed, ec);
      key("ctrl+F12");
      if (!WaitUntil([&] { return FileLines(printed).size() >= 24; }, 5000)) return false;
      shown = FileLines(printed);
      return ready(shown);
    });
  };
  auto has = [](const std::string& row, const char* text) { return row.find(text) != std::string::npos; };

  // The file screen: the menu bar on top, the path on row 22, the hints on the last row.
  auto fileScreen = [&](const char* path) {
    return [&has, path](const std::vector<std::string>& l) {
      return l.size() == 24 && has(l[0], "File  Disk") && l[22].rfind(path, 0) == 0 &&
             has(l[23], "ESC") && has(l[23], "F10 Menu");
    };
  };
  ASSERT_TRUE(waitForScreen(fileScreen("C:\\*"))) << testing::PrintToString(shown);
  ASSERT_TRUE(has(shown[2], "1/3")) << shown[2];
  // It takes keys: Down moves to the second of the three files.
  key("Down");
  ASSERT_TRUE(waitForScreen([&](const auto& l) { return l.size() == 24 && has(l[2], "2/3"); }))
      << testing::PrintToString(shown);

  // The drive picker, rows 3 to 23 of the screen: all of it, one row up (its bottom on
  // the terminal's row 22).
  key("l");
  ASSERT_TRUE(waitForScreen([&](const auto& l) {
    return l.size() == 24 && has(l[2], "Set Current Drive") && has(l[22], "\u255A\u2550") &&
           has(l[22], "\u255D");
  })) << testing::PrintToString(shown);
  // The same keys on the headless screen: the window's cells there are the ones shown.
  fs::path script = dir / "script";
  std::ofstream(script) << "Down\nl\nscreen\n";
  std::istringstream headless(ShellOutput("cd " + Quote((dir / "c").string()) + " && QOR_DRIVES=" +
                                          Quote(drives) + " QOR_SCRIPT=" + Quote(script.string()) +
                                          " " + QOR_BINARY + " </dev/null"));
  std::vector<std::string> expected;
  for (std::string line; std::getline(headless, line) && expected.size() < 25;) expected.push_back(line);
  ASSERT_EQ(expected.size(), 25u);
  for (size_t r = 3; r <= 23; ++r)
    EXPECT_EQ(Cells(shown[r - 1], 4, 71), Cells(expected[r], 4, 71)) << "screen row " << r;

  // O: stands on row 17 of the screen, row 16 of the terminal, N: above it.
  ASSERT_TRUE(has(shown[16], "O: ")) << shown[16];
  pointTo(16, 12);
  ShellOutput(x + "xdotool mousedown 1 mouseup 1");
  ASSERT_TRUE(waitForScreen(fileScreen("O:\\*"))) << testing::PrintToString(shown);

  key("alt+x");
  EXPECT_TRUE(WaitUntil([&] { return waitpid(term.pid, nullptr, WNOHANG) == term.pid; }));
  term.pid = 0;
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// st sends Del as CSI P (which is F1) and Ins as CSI 4 h unless keypad transmit mode
// is on, which the program asks for: in a field of the Make Directory dialog Del and
// Ins edit as they do on the headless screen.
TEST(St, DelAndInsEditAField) {
  if (!Have("Xvfb") || !Have("st") || !Have("xdotool"))
    GTEST_SKIP() << "Xvfb, st or xdotool is not installed";
  fs::path dir = fs::temp_directory_path() / ("qor-st-" + std::to_string(getpid()));
  fs::create_directories(dir / "c");
  fs::create_directories(dir / "headless");
  // The keys on the headless screen first: the directory they make.
  const fs::path script = dir / "script";
  std::ofstream(script) << "F8\ntext abcX\nLeft\nDel\nHome\nIns\nZ\nEnter\n";
  ShellOutput("cd " + Quote((dir / "headless").string()) + " && QOR_SCRIPT_TIMEOUT=120 QOR_DRIVES=C=" +
              Quote((dir / "headless").string()) + " QOR_SCRIPT=" + Quote(script.string()) +
              " " + QOR_BINARY + " </dev/null");
  std::string expected;
  for (const auto& e : fs::directory_iterator(dir / "headless"))
    if (e.is_directory()) expected = e.path().filename().string();
  ASSERT_EQ(expected, "Zabc");  // Del took the X, Ins made the Z go in front

  fs::path bytes = dir / "bytes", run = dir / "run.sh";
  std::ofstream(run) << "cd " << Quote((dir / "c").string()) << " && QOR_DRIVES=C="
                     << Quote((dir / "c").string()) << " QOR_BYTES_REPORT="
                     << Quote(bytes.string()) << " exec " << QOR_SEAMED_BINARY << "\n";
  chmod(run.c_str(), 0755);
  TerminalOnDisplay st("st -t {title} -g 80x25 -e " + run.string());
  ASSERT_TRUE(st.Started());
  auto key = [&](const std::string& names) { st.Key(names); };
  // A frame is done when the count stops growing for a while.
  auto settle = [&] {
    unsigned long long last = ReadBytes(bytes);
    for (int quiet = 0, i = 0; quiet < 10 && i < 3000; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      unsigned long long now = ReadBytes(bytes);
      quiet = now == last ? quiet + 1 : 0;
      last = now;
    }
    return last;
  };
  ASSERT_TRUE(WaitUntil([&] { return ReadBytes(bytes) > 2000; }));
  unsigned long long before = settle();
  key("F8");
  // The dialog is drawn before the keys for its field are typed (it drops keys typed
  // before it opened).
  ASSERT_TRUE(WaitUntil([&] { return ReadBytes(bytes) > before; }));
  settle();
  key("a b c X Left Delete Home Insert Z Return");
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(dir / "c" / expected); }))
      << "made instead: " << ShellOutput("ls " + Quote((dir / "c").string()));
  key("alt+x");
  EXPECT_TRUE(WaitUntil([&] { return st.Ended(); }));
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// urxvt sends Alt with a function or cursor key as ESC before the key's whole sequence
// (Alt-F4 as ESC ESC [ 1 4 ~): Alt-F4 ends the program.
TEST(Urxvt, AltF4EndsTheProgram) {
  if (!Have("Xvfb") || !Have("urxvt") || !Have("xdotool"))
    GTEST_SKIP() << "Xvfb, urxvt or xdotool is not installed";
  fs::path dir = fs::temp_directory_path() / ("qor-urxvt-" + std::to_string(getpid()));
  fs::create_directories(dir / "c");
  fs::path bytes = dir / "bytes", run = dir / "run.sh";
  std::ofstream(run) << "cd " << Quote((dir / "c").string()) << " && QOR_DRIVES=C="
                     << Quote((dir / "c").string()) << " QOR_BYTES_REPORT="
                     << Quote(bytes.string()) << " exec " << QOR_SEAMED_BINARY << "\n";
  chmod(run.c_str(), 0755);
  TerminalOnDisplay urxvt("urxvt -title {title} -geometry 80x25 -e " + run.string());
  ASSERT_TRUE(urxvt.Started());
  ASSERT_TRUE(WaitUntil([&] { return ReadBytes(bytes) > 2000; }));
  urxvt.Key("alt+F4");
  EXPECT_TRUE(WaitUntil([&] { return urxvt.Ended(); }));
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
