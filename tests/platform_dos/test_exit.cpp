// The end of the process, in forked children: the signals that end it remove the
// unfinished file and end it by the same signal, a signal ignored at start stays
// ignored, a stack overflow is handled on the alternate stack (in the main thread and
// in a thread of the platform) and still gives the terminal back, and the orderly exit
// removes the unfinished file too.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "platform/terminal/console.h"
#include "platform/base/dos.h"
#include "platform/system/exit.h"
#include "platform/files/drives.h"
#include "platform/files/files.h"
#include "platform/files/copies.h"

namespace {

namespace fs = std::filesystem;

// A directory of its own for each test, removed afterwards.
class EndOfProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qor-exit-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path File() const { return dir_ / "unfinished.bin"; }
  fs::path dir_;
};

// In the child: creates the file as a copy creates its target and marks it; the
// child's exit code tells what failed.
void CreateAndMark(const fs::path& linuxPath) {
  std::string path;
  if (DrivePathFromLinux(linuxPath.string(), path) != NO_ERROR) _exit(90);
  HFILE file = 0;
  u16 action = 0;
  if (DosOpen2(path, file, action, 0, 0, OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS,
               OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE, nullptr) != NO_ERROR)
    _exit(91);
  u32 written = 0;
  if (DosWrite(file, "part", 4, written) != NO_ERROR) _exit(92);
  if (DosMarkUnfinished(file) != NO_ERROR) _exit(93);
}

struct Ended {
  bool exited = false;
  int code = -1;
  int signal = 0;
};

// Runs body in a forked child with the handlers installed; what the child is to do
// after that is body's business (it must end the process).
template <typename Body>
Ended RunChild(Body body, std::initializer_list<int> ignoredAtStart = {}) {
  pid_t pid = fork();
  if (pid == 0) {
    for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGQUIT}) signal(sig, SIG_DFL);
    for (int sig : ignoredAtStart) signal(sig, SIG_IGN);
    PlatformInstallSignalHandlers();
    body();
    _exit(99);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Ended e;
  e.exited = WIFEXITED(status);
  if (e.exited) e.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) e.signal = WTERMSIG(status);
  return e;
}

TEST_F(EndOfProcess, AnEndingSignalRemovesTheUnfinishedFileAndEndsByThatSignal) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1}) {
    SCOPED_TRACE(strsignal(sig));
    Ended e = RunChild([&] {
      CreateAndMark(File());
      raise(sig);
    });
    EXPECT_EQ(e.signal, sig) << "exit code " << e.code;
    EXPECT_FALSE(fs::exists(File()));
  }
}

// A copy's target is marked as it comes into being: a signal at any moment of a run
// of copies, however soon after a new file appears, leaves none of them behind.
TEST_F(EndOfProcess, ASignalRightAfterACopyTargetAppearsLeavesNothing) {
  std::string drivePath;
  ASSERT_EQ(DrivePathFromLinux(dir_.string(), drivePath), NO_ERROR);
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    pid_t pid = fork();
    if (pid == 0) {
      for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGQUIT}) signal(sig, SIG_DFL);
      PlatformInstallSignalHandlers();
      for (int i = 0;; ++i) {
        HFILE file = 0;
        bool replaces = false;
        const std::string name = drivePath + "\\T" + std::to_string(i % 2) + ".BIN";
        if (DosCreateCopy(name, 0644, file, replaces) != NO_ERROR) _exit(91);
        u32 written = 0;
        DosWrite(file, "part", 4, written);
        DosClose(file);  // not committed: removes what it made
        DosClearUnfinished();
      }
    }
    // The child's first file is waited for generously: on a busy machine it may be a
    // while before the child runs at all.
    bool seen = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!seen && std::chrono::steady_clock::now() < deadline) {
      seen = !fs::is_empty(dir_);
      if (!seen) usleep(100);
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir_)) left.push_back(e.path().filename());
    EXPECT_TRUE(left.empty()) << left.front();
  }
}

TEST_F(EndOfProcess, AClearedMarkLeavesTheFile) {
  Ended e = RunChild([&] {
    CreateAndMark(File());
    DosClearUnfinished();
    raise(SIGTERM);
  });
  EXPECT_EQ(e.signal, SIGTERM);
  EXPECT_TRUE(fs::exists(File()));
}

TEST_F(EndOfProcess, TheOrderlyExitRemovesTheUnfinishedFileToo) {
  Ended e = RunChild([&] {
    CreateAndMark(File());
    DosExit(EXIT_PROCESS, 7);
  });
  EXPECT_TRUE(e.exited);
  EXPECT_EQ(e.code, 7);
  EXPECT_FALSE(fs::exists(File()));
}

// nohup starts the program with SIGHUP ignored, a shell's background job with SIGINT
// ignored: such a signal does not end the program.
TEST_F(EndOfProcess, ASignalIgnoredAtStartStaysIgnored) {
  for (int sig : {SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    Ended e = RunChild(
        [&] {
          CreateAndMark(File());
          raise(sig);
          _exit(0);
        },
        {sig});
    EXPECT_TRUE(e.exited) << "signal " << e.signal;
    EXPECT_EQ(e.code, 0);
    EXPECT_TRUE(fs::exists(File()));
  }
  // The others still end it.
  Ended e = RunChild(
      [&] {
        CreateAndMark(File());
        raise(SIGTERM);
      },
      {SIGHUP, SIGINT});
  EXPECT_EQ(e.signal, SIGTERM);
  EXPECT_FALSE(fs::exists(File()));
}

// Recurses until the stack is gone.
[[gnu::noinline]] int Overflow(int depth) {
  volatile char frame[4096];
  frame[0] = char(depth);
  if (depth == std::numeric_limits<int>::max()) return frame[0];
  return Overflow(depth + 1) + frame[0];
}

void OverflowInThread() { Overflow(0); }

TEST_F(EndOfProcess, AStackOverflowIsHandledOnTheAlternateStack) {
  struct Case {
    const char* name;
    bool inThread;
  };
  for (const Case c : {Case{"main thread", false}, Case{"platform thread", true}}) {
    SCOPED_TRACE(c.name);
    Ended e = RunChild([&] {
      CreateAndMark(File());
      if (!c.inThread) Overflow(0);
      Tid tid = 0;
      if (DosCreateThread(OverflowInThread, tid, 4096) != NO_ERROR) _exit(94);
      for (;;) pause();
    });
    EXPECT_EQ(e.signal, SIGSEGV) << "exit code " << e.code;
    EXPECT_FALSE(fs::exists(File()));
  }
}

// The terminal backend on a pseudo-terminal that is the child's controlling terminal:
// a stack overflow gives the terminal back, in its saved modes and with the bytes that leave the
// program's screen, and removes the unfinished file.
TEST_F(EndOfProcess, ACrashGivesTheTerminalBack) {
  int master = -1, slave = -1;
  termios cooked{};
  cfmakeraw(&cooked);
  cooked.c_lflag |= ICANON | ECHO | ISIG;
  ASSERT_EQ(openpty(&master, &slave, nullptr, &cooked, nullptr), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(master);
    setsid();
    if (ioctl(slave, TIOCSCTTY, 0) != 0) _exit(80);
    signal(SIGSEGV, SIG_DFL);
    setenv("TERM", "xterm", 1);  // whatever terminal type the test runs under
    PlatformInstallSignalHandlers();
    if (ConsoleStart(ConsoleKind::Terminal) != 0) _exit(81);
    CreateAndMark(File());
    DosSleep(200);  // the first frame
    Overflow(0);
    _exit(82);
  }
  std::string shown;
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) break;
    char buffer[4096];
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    shown.append(buffer, size_t(n));
    if (shown.find("\x1b[?1049l") != std::string::npos) break;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  close(master);
  close(slave);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  EXPECT_NE(shown.find("\x1b[?1049h"), std::string::npos);  // the program's screen
  EXPECT_NE(shown.find("\x1b[?1049l"), std::string::npos);  // and back
  EXPECT_TRUE(after.c_lflag & ICANON);
  EXPECT_TRUE(after.c_lflag & ECHO);
  EXPECT_TRUE(after.c_lflag & ISIG);
  EXPECT_FALSE(fs::exists(File()));
}

}  // namespace
