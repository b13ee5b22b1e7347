// The ways the whole program ends while it works: Alt-X, SIGTERM, SIGHUP and SIGINT in
// the middle of a copy, and input threads that cannot be started. Each ending leaves
// no unfinished copy behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <future>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "e2e/harness.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Size of a file, -1 when there is none.
long long SizeOf(const fs::path& p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}

TEST(ExitsE2E, EveryEndingDuringACopyRemovesTheUnfinishedTarget) {
  struct Case {
    const char* name;
    const char* keys;  // typed while the large file is being copied
    int signal;        // sent then instead (0: none)
  };
  const Case cases[] = {
      {"Alt-X", "Alt-X\n", 0},
      {"SIGTERM", "", SIGTERM},
      {"SIGHUP", "", SIGHUP},
      {"SIGINT", "", SIGINT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drive C: holds the files, D: is where they go.
    e2e::Sandbox box;
    const fs::path from = box.Drive('C'), to = box.Root() / "d";
    fs::create_directories(to);
    e2e::Options options;
    options.drives = "C=" + from.string() + ",D=" + to.string();
    box.Write("c/a.txt", "first");
    box.Write("c/c.txt", "third");
    {
      // 1 TB with data at both ends and a hole between: the target has data at once,
      // and passing the hole, which the copy keeps, takes seconds.
      std::ofstream big(from / "big.bin", std::ios::binary);
      big.put('x');
      big.seekp((std::streamoff(1) << 40) - 1);
      big.put('x');
    }
    const fs::path target = to / "big.bin";
    // The target has data once its copy is under way (and the copy engine has marked
    // it as unfinished, which it does before the first block): then the key, or the
    // signal, after which the script waits for the end.
    std::atomic<bool> copying{false};
    options.moreScript = [&](pid_t program, const std::atomic<bool>& ended) -> std::string {
      while (!ended && SizeOf(target) <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (ended) return "";
      copying = true;
      if (!c.signal) return c.keys + std::string("release 6 40\n") + e2e::ShowScreen;
      kill(program, c.signal);
      while (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return "";
    };
    // All three files marked and copied to D:. A button held in an empty part of the
    // dialog lets the next line through without waiting until the program is idle, so
    // the key arrives while the large file is copied.
    e2e::Run run = e2e::RunQor(box, "Ctrl-T\nCtrl-C\ntext D:\\\npress 6 40\nEnter\n", options);

    EXPECT_TRUE(copying) << run.Report();
    EXPECT_FALSE(fs::exists(target)) << "size " << SizeOf(target);
    // The file before the large one is complete, the one after it was never begun.
    EXPECT_EQ(Read(to / "a.txt"), "first");
    EXPECT_FALSE(fs::exists(to / "c.txt"));
    EXPECT_EQ(SizeOf(from / "big.bin"), 1LL << 40);
    if (c.signal) {
      EXPECT_EQ(run.signal, c.signal) << run.Report();
    } else {
      // Through the orderly exit: exit code 0, and nothing shown after the key.
      EXPECT_TRUE(run.Ended()) << run.Report();
      EXPECT_TRUE(run.screens.empty());
    }
  }
}

// Alt-X from inside a dialog, a menu and a question, and while a mouse button is held
// on a button or a menu item: each unwinds without choosing anything and the program
// ends through its orderly exit, with no screen shown after the key.
TEST(ExitsE2E, AltXUnwindsEveryNestedScreen) {
  struct Case {
    const char* name;
    const char* keys;
  };
  const Case cases[] = {
      {"the quit question", "Esc\nAlt-X\n"},
      {"the menu bar", "F10\nAlt-X\n"},
      {"an open menu", "Alt-F\nAlt-X\n"},
      {"the copy dialog's field", "c\nAlt-X\n"},
      {"Yes held in the quit question", "Esc\npress 15 25\nAlt-X\n"},
      {"a menu item held", "Alt-F\npress 5 5\nAlt-X\n"},
      {"the drive hint held", "press 3 64\nAlt-X\n"},
      {"the entry screen", "F12\nAlt-X\n"},
  };
  std::vector<std::string> scripts;
  for (const Case& c : cases) scripts.push_back(c.keys + std::string(e2e::ShowScreen) + "Esc\n");
  std::vector<e2e::Run> runs = e2e::RunEach(scripts);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_TRUE(runs[i].Ended()) << runs[i].Report();
    EXPECT_TRUE(runs[i].screens.empty()) << runs[i].screens[0].Dump();
  }
}

// A thread that cannot be started is reported, and the program runs on without it.
TEST(ExitsE2E, AnInputThreadThatCannotStartIsReportedAndTheProgramRunsOn) {
  struct Case {
    const char* threads;  // QOR_FAULT_THREADS of the program with the test seam
    const char* name;     // in the error box
  };
  const Case cases[] = {{"TimeThread", "TimeThread"}, {"MouEventThread", "MouEventThread"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.threads);
    e2e::Sandbox box;
    box.Write("c/one.txt", "1");
    e2e::Options options;
    options.binary = QOR_SEAMED_BINARY;
    options.env["QOR_FAULT_THREADS"] = c.threads;
    e2e::Run run = e2e::RunQor(box, std::string(e2e::ShowScreen) + "Enter\n" + e2e::ShowScreen,
                               options);
    ASSERT_TRUE(run.Ended()) << run.Report();
    ASSERT_EQ(run.screens.size(), 2u) << run.Report();
    EXPECT_TRUE(run.screens[0].Contains(c.name)) << run.screens[0].Dump();
    EXPECT_TRUE(run.screens[0].Contains("Not Enough Memory")) << run.screens[0].Dump();
    // The box is closed and the file screen works.
    EXPECT_FALSE(run.screens[1].Contains(c.name)) << run.screens[1].Dump();
    EXPECT_TRUE(run.screens[1].Contains("ONE.TXT") || run.screens[1].Contains("one.txt"))
        << run.screens[1].Dump();
  }
}

// Without its keyboard thread the program could never take a key: it says so and ends
// through its orderly exit instead of running on with no input.
TEST(ExitsE2E, WithoutTheKeyboardThreadTheProgramEndsInOrder) {
  e2e::Sandbox box;
  e2e::Options options;
  options.binary = QOR_SEAMED_BINARY;
  options.env["QOR_FAULT_THREADS"] = "KbdThread";
  e2e::Run run = e2e::RunQor(box, "", options);
  ASSERT_FALSE(run.timedOut) << run.Report();
  EXPECT_EQ(run.exitCode, 2) << run.Report();
  EXPECT_NE(run.errors.find("qor: Cannot start KbdThread: Not Enough Memory"), std::string::npos)
      << run.Report();
}

// Under a tight address-space limit (ulimit -v) the program either runs or says why it
// cannot (no keyboard thread, out of memory) and ends with a failure exit code; it
// never waits for a key that no keyboard thread could bring. The limits step through
// the range in which the keyboard thread's stack is the first thing that does not fit.
// Run without sanitizers, whose reservations no such limit allows.
TEST(ExitsE2E, UnderATightAddressSpaceLimitTheProgramRunsOrEndsSayingWhy) {
  std::vector<unsigned long> limits;
  for (unsigned long kb = 7000; kb <= 12000; kb += 250) limits.push_back(kb);
  std::vector<std::future<e2e::Run>> runs;
  for (unsigned long kb : limits)
    runs.push_back(std::async(std::launch::async, [kb] {
      e2e::Sandbox box;
      box.Write("c/one.txt", "1");
      e2e::Options options;
      options.binary = QOR_PLAIN_BINARY;
      options.limits = {{RLIMIT_AS, kb << 10}};
      options.timeoutMs = 60000;
      return e2e::RunQor(box, e2e::ShowScreen, options);
    }));
  int withoutKeyboard = 0, ran = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    const e2e::Run run = runs[i].get();
    SCOPED_TRACE("ulimit -v " + std::to_string(limits[i]));
    ASSERT_FALSE(run.timedOut) << run.Report();
    // Too tight for the C++ runtime or the loader: the process never reaches the program.
    if (run.errors.find("error while loading shared libraries") != std::string::npos ||
        run.errors.find("terminate called") != std::string::npos)
      continue;
    const bool noKeyboard = run.errors.find("qor: Cannot start KbdThread: Not Enough Memory") !=
                            std::string::npos;
    const bool noMemory = run.errors.find("qor: *** OUT OF MEMORY ***") != std::string::npos;
    if (run.Ended() && !noKeyboard && !noMemory) {
      EXPECT_EQ(run.screens.size(), 1u) << run.Report();
      ++ran;
      continue;
    }
    // Ended saying why, as a failure.
    EXPECT_EQ(run.signal, 0) << run.Report();
    EXPECT_NE(run.exitCode, 0) << run.Report();
    EXPECT_FALSE(run.errors.empty()) << run.Report();
    if (noKeyboard || noMemory) {
      EXPECT_EQ(run.exitCode, 2) << run.Report();
    }
    withoutKeyboard += noKeyboard;
  }
  // The range holds both: a run without its keyboard thread, and a run that works.
  EXPECT_GT(withoutKeyboard, 0);
  EXPECT_GT(ran, 0);
}

}  // namespace
