// Input benchmark: the real program (QOR_BINARY) on the headless screen, driven by
// QOR_SCRIPT, each run timed from its start to its end. The runner waits until the
// program waits for input before every line and before the Alt-X at the end, so a run
// with keys takes longer than the same run without them by the keys' time.
//
//   bench_input [--runs N]
//
// Each figure is the median of N runs (default 9), once on all CPUs and once with the
// program pinned to CPU 0 (as under taskset -c 0). There is no other tool that takes
// keys for a file screen, so the figures stand against the goals they are meant to
// meet, and the empty run against the start of a process that does nothing.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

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
    if (pinned) {
      cpu_set_t set;
      CPU_ZERO(&set);
      CPU_SET(0, &set);
      sched_setaffinity(0, sizeof set, &set);
    }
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
};

Figures Measure(const fs::path& dir, int runs, bool pinned) {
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
  for (int r = 0; r < runs; ++r) {
    empty.push_back(RunProgram(QOR_BINARY, dir, "", pinned).totalMs);
    start.push_back(RunProgram("/bin/true", dir, "", pinned).totalMs);
    withDialog.push_back(RunProgram(QOR_BINARY, dir, dialog, pinned).totalMs);
    pasted.push_back(RunProgram(QOR_BINARY, dir, paste, pinned).totalMs);
    typedIn.push_back(RunProgram(QOR_BINARY, dir, typed, pinned).totalMs);
    moved.push_back(RunProgram(QOR_BINARY, dir, moves, pinned).totalMs);
  }
  const double base = Median(withDialog);
  return {Median(empty), Median(start), Median(pasted) - base,
          (Median(typedIn) - base) / TypedKeys, (Median(moved) - Median(empty)) / ScreenKeys};
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 9;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));

  char pattern[] = "/tmp/qor-bench-input-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const fs::path dir = pattern;
  fs::create_directories(dir / "c");
  for (int i = 0; i < 20; ++i)
    std::ofstream(dir / "c" / ("file" + std::to_string(100 + i) + ".txt")) << i;

  const Figures all = Measure(dir, runs, false);
  const Figures one = Measure(dir, runs, true);
  fs::remove_all(dir);

  std::printf("input: the program on the headless screen, median of %d runs (ms)\n", runs);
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
