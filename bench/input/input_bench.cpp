// Input benchmark: the real program (QOR_BINARY) on the headless screen, driven by
// QOR_SCRIPT, timed from outside as its output lines arrive. "print" lines wait until
// the program waits for input again, so the time between two of them is the time the
// program took for what the script fed it in between.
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
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Run {
  double totalMs = 0;                   // start of the process to its end
  std::map<std::string, double> marks;  // "print" line -> ms after the start
  int status = -1;
};

// Runs the program (or another binary) with the script in dir, pinned to CPU 0 when
// asked, and notes when each line of its output arrived.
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
  std::string pending;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const double at = Ms(Clock::now() - start);
    pending.append(buffer, size_t(n));
    for (size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1))
      run.marks.emplace(pending.substr(0, nl), at);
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

double Between(const Run& run, const std::string& from, const std::string& to) {
  auto a = run.marks.find(from), b = run.marks.find(to);
  if (a == run.marks.end() || b == run.marks.end()) {
    std::fprintf(stderr, "the run printed no \"%s\" or \"%s\"\n", from.c_str(), to.c_str());
    std::exit(1);
  }
  return b->second - a->second;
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
  // The copy dialog's target field, opened on the first file of the list.
  const std::string paste =
      "c\nprint start\npaste " + Characters(PasteKeys) + "\nprint end\nEsc\n";
  const std::string typed =
      "c\nprint start\ntext " + Characters(TypedKeys) + "\nprint end\nEsc\n";
  // Down and Up move the cursor bar of the file list: each key changes the screen.
  std::string moves = "print 0\n";
  for (int k = 1; k <= ScreenKeys; ++k)
    moves += std::string(k % 2 ? "Down" : "Up") + "\nprint " + std::to_string(k) + "\n";

  std::vector<double> empty, start, pasted, perKey, keys;
  for (int r = 0; r < runs; ++r) {
    empty.push_back(RunProgram(QOR_BINARY, dir, "", pinned).totalMs);
    start.push_back(RunProgram("/bin/true", dir, "", pinned).totalMs);
    pasted.push_back(Between(RunProgram(QOR_BINARY, dir, paste, pinned), "start", "end"));
    perKey.push_back(Between(RunProgram(QOR_BINARY, dir, typed, pinned), "start", "end") /
                     TypedKeys);
    // From the first mark to the last: each key, its screen update and the wait until
    // the program waits again. (Single gaps are below what a reader of the pipe can
    // tell apart.)
    Run m = RunProgram(QOR_BINARY, dir, moves, pinned);
    keys.push_back(Between(m, "0", std::to_string(ScreenKeys)) / ScreenKeys);
  }
  return {Median(empty), Median(start), Median(pasted), Median(perKey), Median(keys)};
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
