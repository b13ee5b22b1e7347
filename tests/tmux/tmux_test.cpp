// The program in a real terminal: tmux runs it, send-keys types, capture-pane reads
// what the terminal shows. Each test has a tmux server of its own.
#include <gtest/gtest.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string Run(const std::string& command) {
  std::string out;
  FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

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
    Tmux_("-f /dev/null new-session -d -s t -x " + std::to_string(columns) + " -y " +
          std::to_string(rows) + " " +
          Quote("env -i PATH=/usr/bin:/bin TERM=tmux-256color HOME=" + dir_.string() +
                " PS1='$ ' bash --norc --noprofile"));
  }
  ~Tmux() {
    Tmux_("kill-server");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string Tmux_(const std::string& args) const { return Run("tmux -L " + socket_ + " " + args); }
  void Keys(const std::string& keys) const { Tmux_("send-keys -t t " + keys); }
  void Type(const std::string& text) const { Tmux_("send-keys -t t -l " + Quote(text)); }
  std::vector<std::string> Screen() const { return Lines(Tmux_("capture-pane -p -t t")); }
  std::string ScreenWithColours() const { return Tmux_("capture-pane -p -e -t t"); }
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
  void Resize(int columns, int rows) const {
    Tmux_("resize-window -t t -x " + std::to_string(columns) + " -y " + std::to_string(rows));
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

bool ProgramScreenShown(const std::vector<std::string>& lines) {
  return Row(lines, 1) == Rule && Row(lines, 23) == Rule;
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
  static const std::regex clock(R"([ 0-9][0-9]\.[0-9]{2}\.[ 0-9][0-9] [ 0-9][0-9]:[0-9]{2}:[0-9]{2})");
  return std::regex_match(row.substr(63, 17), clock);
}

unsigned long long ReadBytes(const fs::path& file) {
  std::ifstream in(file);
  unsigned long long n = 0;
  in >> n;
  return n;
}

void StartProgram(const Tmux& tmux, const std::string& env = "") {
  tmux.Type(env + (env.empty() ? "" : " ") + QOR_BINARY);
  tmux.Keys("Enter");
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

  // The screen colour, blue on white, arrives with the ANSI numbers of blue (4) and
  // white (7): the PC numbers of blue and red are swapped on the way.
  std::string coloured = Lines(tmux.ScreenWithColours())[0];
  std::vector<int> sgr;
  static const std::regex sgrCode("\x1b\\[([0-9;]*)m");
  for (std::sregex_iterator it(coloured.begin(), coloured.end(), sgrCode), end; it != end; ++it) {
    std::istringstream params((*it)[1].str());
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
  ASSERT_TRUE(tmux.WaitFor(NoScreenShown));
  ASSERT_TRUE(tmux.WaitForText("QOR-MARKER-42"));
  // Cooked mode again: the shell echoes and the terminal has its line editing back.
  tmux.Type("stty -a | tr ' ' '\\n' | grep -x -e icanon -e echo -e isig | tr '\\n' +");
  tmux.Keys("Enter");
  EXPECT_TRUE(tmux.WaitForText("icanon+isig+echo+")) << Row(tmux.Screen(), 3);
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
  EXPECT_TRUE(tmux.WaitFor(NoScreenShown));
}

}  // namespace
