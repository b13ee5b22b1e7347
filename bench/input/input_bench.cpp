// Input benchmark: the real program (QOR_BINARY) on the headless screen, driven by
// QOR_SCRIPT, each run timed from its start to its end. The runner waits until the
// program waits for input before every line and before the Alt-X at the end, so a run
// with keys takes longer than the same run without them by the keys' time. And the
// start on a terminal: the program in a pseudo-terminal of 80 x 25, timed from the
// start of its process to its first screen, against /bin/true in the same run, with the
// libraries it maps and its resident size once that screen is there.
//
//   bench_input [--runs N] [--binary PATH]
//
// Each figure is the median of N runs (default 9), once on all CPUs and once with the
// program pinned to CPU 0 (as under taskset -c 0). There is no other tool that takes
// keys for a file screen, so the figures stand against the goals they are meant to
// meet, and the empty run against the start of a process that does nothing. --binary
// measures another build of the program (an older one, say) in the same way.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void PinToCpu0() {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(0, &set);
  sched_setaffinity(0, sizeof set, &set);
}

struct Run {
  double totalMs = 0;  // start of the process to its end
  int status = -1;
};

// Runs the program (or another binary) with the script in dir, pinned to CPU 0 when
// asked; its output is read and thrown away.
Run RunProgram(const std::string& binary, const fs::path& dir, const std::string& script,
               bool pinned) {
  std::ofstream(dir / "script.txt") << script;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) std::exit(1);
  Run run;
  const auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (pinned) PinToCpu0();
    dup2(out[1], 1);
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("QOR_SCRIPT", "script.txt", 1);
    setenv("QOR_DRIVES", ("C=" + (dir / "c").string()).c_str(), 1);
    execl(binary.c_str(), binary.c_str(), nullptr);
    _exit(127);
  }
  close(out[1]);
  char buffer[65536];
  for (;;) {
    ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
  }
  close(out[0]);
  waitpid(pid, &run.status, 0);
  run.totalMs = Ms(Clock::now() - start);
  if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0) {
    std::fprintf(stderr, "%s ended with status %d\n", binary.c_str(), run.status);
    std::exit(1);
  }
  return run;
}

// One start of the program on a terminal (a pseudo-terminal of 80 x 25, TERM=xterm).
struct Start {
  double firstScreenMs = 0;  // start of the process to its first screen, whole
  double fullFrameMs = 0;    // a full frame of the running program (after a resize)
  int libraries = 0;         // shared libraries mapped once the first screen is there
  long residentKb = 0;       // resident size then
};

// Reads the terminal's output until it holds every text of marks after position from,
// or the deadline (10 s) passes. False on a time-out or the end of the output.
bool ReadUntil(int master, std::string& shown, size_t from, std::initializer_list<const char*> marks) {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  auto done = [&] {
    for (const char* m : marks)
      if (shown.find(m, from) == std::string::npos) return false;
    return true;
  };
  while (!done()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, int(left.count())) <= 0) continue;
    char buffer[65536];
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    shown.append(buffer, size_t(n));
  }
  return true;
}

// The shared libraries a process maps (each file once) and its resident size.
void CountMappings(pid_t pid, Start& start) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::set<std::string> files;
  for (std::string line; std::getline(maps, line);) {
    const size_t slash = line.find('/');
    if (slash == std::string::npos) continue;
    const std::string file = line.substr(slash);
    if (file.find(".so") != std::string::npos) files.insert(file);
  }
  start.libraries = int(files.size());
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) start.residentKb = std::atol(line.c_str() + 6);
}

// The program started on a terminal in dir/c: its first screen is whole once the last
// row (the key hints, drawn last) and the list's first name have come. Then a resize
// asks for a full frame of the same screen, and Alt-X ends it.
Start StartOnTerminal(const char* binary, const fs::path& dir, bool pinned) {
  int master = -1, slave = -1;
  winsize size{25, 80, 0, 0};
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) std::exit(1);
  Start start;
  const auto begin = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (pinned) PinToCpu0();
    close(master);
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    if (slave > 2) close(slave);
    if (chdir((dir / "c").c_str()) != 0) _exit(126);
    setenv("TERM", "xterm", 1);
    unsetenv("QOR_SCRIPT");
    setenv("QOR_DRIVES", ("C=" + (dir / "c").string()).c_str(), 1);
    execl(binary, binary, nullptr);
    _exit(127);
  }
  close(slave);
  std::string shown;
  if (!ReadUntil(master, shown, 0, {"file100.txt", "m Menu"})) {
    std::fprintf(stderr, "%s: no first screen on the terminal\n", binary);
    std::exit(1);
  }
  start.firstScreenMs = Ms(Clock::now() - begin);
  CountMappings(pid, start);
  // One column more: the program draws the whole screen again (in the top-left corner).
  const size_t before = shown.size();
  size.ws_col = 81;
  const auto resized = Clock::now();
  ioctl(master, TIOCSWINSZ, &size);
  if (ReadUntil(master, shown, before, {"file100.txt", "m Menu"}))
    start.fullFrameMs = Ms(Clock::now() - resized);
  // Alt-X as xterm sends it once asked for ESC before Alt keys.
  if (write(master, "\x1bx", 2) != 2) kill(pid, SIGTERM);
  for (char buffer[4096]; read(master, buffer, sizeof buffer) > 0;) {
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  return start;
}

// The start of a process that does nothing, /bin/true, from its fork to its end.
double StartTrue(bool pinned) {
  const auto begin = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (pinned) PinToCpu0();
    execl("/bin/true", "/bin/true", nullptr);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return Ms(Clock::now() - begin);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

std::string Characters(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "abcdefghijklmnopqrstuvwxyz0123456789"[i % 36];
  return text;
}

struct Figures {
  double empty, processStart, paste, typedPerKey, keyToScreen;
  double firstScreen, fullFrame, trueStart;
  int libraries;
  long residentKb;
};

Figures Measure(const char* binary, const fs::path& dir, int runs, bool pinned) {
  constexpr int PasteKeys = 1000, TypedKeys = 100, ScreenKeys = 50;
  // The copy dialog's target field, opened on the first file of the list, without keys
  // and with them: the difference is the keys' time. (Whole runs are compared rather
  // than the arrival of single lines, which a reader of the pipe may get together.)
  const std::string dialog = "c\nEsc\n";
  const std::string paste = "c\npaste " + Characters(PasteKeys) + "\nEsc\n";
  const std::string typed = "c\ntext " + Characters(TypedKeys) + "\nEsc\n";
  // Down and Up move the cursor bar of the file list: each key changes the screen,
  // and the runner waits for the program before the next one.
  std::string moves;
  for (int k = 1; k <= ScreenKeys; ++k) moves += std::string(k % 2 ? "Down" : "Up") + "\n";

  std::vector<double> empty, start, withDialog, pasted, typedIn, moved;
  std::vector<double> firstScreen, fullFrame, trueStart, libraries, resident;
  for (int r = 0; r < runs; ++r) {
    empty.push_back(RunProgram(binary, dir, "", pinned).totalMs);
    start.push_back(RunProgram("/bin/true", dir, "", pinned).totalMs);
    withDialog.push_back(RunProgram(binary, dir, dialog, pinned).totalMs);
    pasted.push_back(RunProgram(binary, dir, paste, pinned).totalMs);
    typedIn.push_back(RunProgram(binary, dir, typed, pinned).totalMs);
    moved.push_back(RunProgram(binary, dir, moves, pinned).totalMs);
    const Start onTerminal = StartOnTerminal(binary, dir, pinned);
    trueStart.push_back(StartTrue(pinned));
    firstScreen.push_back(onTerminal.firstScreenMs);
    fullFrame.push_back(onTerminal.fullFrameMs);
    libraries.push_back(onTerminal.libraries);
    resident.push_back(double(onTerminal.residentKb));
  }
  const double base = Median(withDialog);
  return {Median(empty), Median(start), Median(pasted) - base,
          (Median(typedIn) - base) / TypedKeys, (Median(moved) - Median(empty)) / ScreenKeys,
          Median(firstScreen), Median(fullFrame), Median(trueStart), int(Median(libraries)),
          long(Median(resident))};
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 9;
  const char* binary = QOR_BINARY;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--binary") == 0 && i + 1 < argc) binary = argv[++i];

  char pattern[] = "/tmp/qor-bench-input-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const fs::path dir = pattern;
  fs::create_directories(dir / "c");
  for (int i = 0; i < 20; ++i)
    std::ofstream(dir / "c" / ("file" + std::to_string(100 + i) + ".txt")) << i;

  const Figures all = Measure(binary, dir, runs, false);
  const Figures one = Measure(binary, dir, runs, true);
  fs::remove_all(dir);

  std::printf("start: %s on a terminal of 80 x 25, median of %d runs\n", binary, runs);
  std::printf("%-52s %10s %14s %10s\n", "", "all CPUs", "taskset -c 0", "goal");
  std::printf("%-52s %10.2f %14.2f %10s\n", "start to the first screen (ms)", all.firstScreen,
              one.firstScreen, "see below");
  std::printf("%-52s %10.2f %14.2f %10s\n", "  /bin/true, start to end (ms)", all.trueStart,
              one.trueStart, "");
  std::printf("%-52s %10.2f %14.2f %10s\n", "  a full frame of the same screen (ms)", all.fullFrame,
              one.fullFrame, "");
  std::printf("%-52s %10.2f %14.2f %10s\n", "  3 x /bin/true + a full frame (ms)",
              3 * all.trueStart + all.fullFrame, 3 * one.trueStart + one.fullFrame,
              "> start");
  std::printf("%-52s %10d %14d %10s\n", "libraries mapped at the first screen", all.libraries,
              one.libraries, "<= 15");
  std::printf("%-52s %10.1f %14.1f %10s\n", "resident at the first screen (MB)",
              double(all.residentKb) / 1024, double(one.residentKb) / 1024, "< 8");
  std::printf("\n");
  std::printf("input: %s on the headless screen, median of %d runs (ms)\n", binary, runs);
  std::printf("%-52s %10s %14s %10s\n", "", "all CPUs", "taskset -c 0", "goal");
  std::printf("%-52s %10.2f %14.2f %10s\n", "empty script, start to end", all.empty, one.empty,
              "< 100");
  std::printf("%-52s %10.2f %14.2f %10s\n", "  a process that does nothing (/bin/true)",
              all.processStart, one.processStart, "");
  std::printf("%-52s %10.2f %14.2f %10s\n", "  ratio", all.empty / all.processStart,
              one.empty / one.processStart, "");
  std::printf("%-52s %10.2f %14.2f %10s\n", "1000-character paste into a field", all.paste,
              one.paste, "< 100");
  std::printf("%-52s %10.3f %14.3f %10s\n", "the same typed a key at a time, per key",
              all.typedPerKey, one.typedPerKey, "");
  std::printf("%-52s %10.3f %14.3f %10s\n", "a key to its screen update (mean of 50 keys)",
              all.keyToScreen, one.keyToScreen, "< 5");
  return 0;
}
