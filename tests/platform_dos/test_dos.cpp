// Threads, RAM semaphores, the search path and message files.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <unistd.h>

#include "platform/base/dos.h"

namespace fs = std::filesystem;

// Checks the Dos calls with real threads, environment variables and small files in a temporary
// directory. The thread tests coordinate through semaphores and atomics and use short sleeps to
// give the other side time to act. The message tests write a file, ask for messages by number and
// compare the exact text, line ends included.
TEST(RamSem, RequestWaitsUntilTheOwnerClears) {
  static RamSem lock;
  ASSERT_EQ(DosSemRequest(lock, SEM_INDEFINITE_WAIT), NO_ERROR);
  // The owner itself asks again and times out: ownership does not nest.
  EXPECT_EQ(DosSemRequest(lock, 20), ERROR_SEM_TIMEOUT);
  std::atomic<bool> got{false};
  std::thread other([&] {
    DosSemRequest(lock, SEM_INDEFINITE_WAIT);
    got = true;
    DosSemClear(lock);
  });
  DosSleep(30);
  // A slow start of the other thread cannot fail this check, since got is set only after the
  // semaphore has been cleared.
  EXPECT_FALSE(got);
  DosSemClear(lock);
  other.join();
  EXPECT_TRUE(got);
}

TEST(RamSem, MuxWaitEndsOnTheSemaphoreThatIsCleared) {
  static RamSem a, b;
  DosSemSet(a);
  DosSemSet(b);
  RamSem* list[] = {&a, &b};
  // The lambda captures nothing; it reaches b because b is static.
  std::thread clearer([] {
    DosSleep(20);
    DosSemClear(b);
  });
  // 99 is no position in the list, so the 1 below must come from the call.
  u16 index = 99;
  EXPECT_EQ(DosMuxSemWait(index, list, 2, 2000), NO_ERROR);
  EXPECT_EQ(index, 1);
  clearer.join();
  // Already clear: no wait at all.
  EXPECT_EQ(DosMuxSemWait(index, list, 2, 0), NO_ERROR);
  // The waits leave b clear, so it must be set again before a timeout can happen; a has stayed set
  // throughout.
  DosSemSet(b);
  EXPECT_EQ(DosMuxSemWait(index, list, 2, 10), ERROR_SEM_TIMEOUT);
}

namespace {
// Waits (generously) until the condition holds.
bool Eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 3000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return condition();
}

std::atomic<int> turns{0};
std::atomic<bool> stop{false}, stopped{false};
void Poller() {
  while (!stop) {
    ++turns;
    DosSleep(2);
  }
  // Set after the last turn, so the test can wait until the loop has ended.
  stopped = true;
}
}  // namespace

TEST(Threads, SuspendParksThePollerUntilResumed) {
  turns = 0;
  stop = stopped = false;
  Tid tid = 0;
  ASSERT_EQ(DosCreateThread(Poller, tid, 4096), NO_ERROR);
  DosSleep(20);
  ASSERT_EQ(DosSuspendThread(tid), NO_ERROR);
  int parkedAt = turns;
  DosSleep(50);
  EXPECT_LE(turns - parkedAt, 1);
  ASSERT_EQ(DosResumeThread(tid), NO_ERROR);
  EXPECT_TRUE(Eventually([parkedAt] { return turns - parkedAt > 2; })) << "still parked";
  stop = true;
  EXPECT_TRUE(Eventually([] { return stopped.load(); }));
}

namespace {
std::atomic<bool> held{true}, holding{false};
// A thread that stays away from its gate until it is let go, then polls as the input
// threads do.
void HeldPoller() {
  holding = true;
  while (held) std::this_thread::yield();
  Poller();
}

}  // namespace

// A thread that does not reach its gate within the second is not suspended: the call
// says so, and the thread runs on once it gets to its gate instead of parking there.
TEST(Threads, SuspendOfAThreadThatNeverReachesItsGateFails) {
  turns = 0;
  stop = stopped = false;
  held = true;
  holding = false;
  Tid tid = 0;
  ASSERT_EQ(DosCreateThread(HeldPoller, tid, 4096), NO_ERROR);
  ASSERT_TRUE(Eventually([] { return holding.load(); }));
  EXPECT_EQ(DosSuspendThread(tid), ERROR_NOT_FROZEN);
  held = false;
  EXPECT_TRUE(Eventually([] { return turns > 5; })) << "parked after all";
  stop = true;
  EXPECT_TRUE(Eventually([] { return stopped.load(); }));
  EXPECT_EQ(DosResumeThread(tid), NO_ERROR);
}

class MessageFiles : public ::testing::Test {
 protected:
  // The process id keeps test runs that happen at the same time apart.
  fs::path dir = fs::temp_directory_path() / ("qor-msg-" + std::to_string(getpid()));
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }
};

TEST_F(MessageFiles, SearchPathFindsTheFileInAnyListedDirectory) {
  // Only "b" is created: the search has to pass over the missing "a", which comes first in the
  // list.
  fs::create_directories(dir / "b");
  std::ofstream(dir / "b" / "OSO001.MSG") << "SYS0002: x\n";
  std::string list = (dir / "a").string() + ";" + (dir / "b").string();
  setenv("QOR_TEST_DPATH", list.c_str(), 1);
  std::string found;
  ASSERT_EQ(DosSearchPath(2, "QOR_TEST_DPATH", "OSO001.MSG", found), NO_ERROR);
  EXPECT_EQ(found, (dir / "b" / "OSO001.MSG").string());
  EXPECT_EQ(DosSearchPath(2, "QOR_TEST_DPATH", "NET.MSG", found), ERROR_FILE_NOT_FOUND);
  // An unset variable gives the same error as a file that is in none of the directories.
  EXPECT_EQ(DosSearchPath(2, "QOR_TEST_UNSET_VARIABLE", "NET.MSG", found), ERROR_FILE_NOT_FOUND);
}

TEST_F(MessageFiles, MessagesComeWithCrLfLinesAndInsertions) {
  auto file = (dir / "OSO001.MSG").string();
  std::ofstream(file) << "SYS0002: The file %1 was not found.\n"
                         "Check the name.\n"
                         "SYS0003: Path gone.\n";
  std::string text;
  std::string_view ins[] = {"A.TXT"};
  ASSERT_EQ(DosGetMessage(ins, 1, text, 2, file), NO_ERROR);
  // The header is cut off, %1 becomes the first insertion, and each LF of the file comes back as
  // CR LF. The text runs up to the next header, so the second line belongs to it.
  EXPECT_EQ(text, "The file A.TXT was not found.\r\nCheck the name.\r\n");
  ASSERT_EQ(DosGetMessage(nullptr, 0, text, 3, file), NO_ERROR);
  EXPECT_EQ(text, "Path gone.\r\n");
  EXPECT_EQ(DosGetMessage(nullptr, 0, text, 4, file), ERROR_MR_MID_NOT_FOUND);
  EXPECT_EQ(DosGetMessage(nullptr, 0, text, 2, (dir / "NONE.MSG").string()), ERROR_FILE_NOT_FOUND);
}

TEST_F(MessageFiles, AHeaderWithoutTextNeedsNoBlankBehindItsColon) {
  // Editors strip trailing blanks: "SYS0005:" alone still starts message 5, whose text
  // begins on the next line, and is no line of the message before it.
  auto file = (dir / "OSO001.MSG").string();
  std::ofstream(file) << "SYS0004: Four.\r\nSYS0005:\r\nFive.\r\n";
  std::string text;
  ASSERT_EQ(DosGetMessage(nullptr, 0, text, 4, file), NO_ERROR);
  EXPECT_EQ(text, "Four.\r\n");
  ASSERT_EQ(DosGetMessage(nullptr, 0, text, 5, file), NO_ERROR);
  // The rest of the header line counts as an empty first line, and the file's own CR LF is not
  // doubled.
  EXPECT_EQ(text, "\r\nFive.\r\n");
}

TEST(BuiltInMessages, AreFoundByFileNameInAnyCase) {
  RegisterBuiltInMessages("HELPTEST.MSG", 1, "Line one\r\nLine two");
  std::string text;
  ASSERT_EQ(DosGetMessage(nullptr, 0, text, 1, "helptest.msg"), NO_ERROR);
  // The registered text has no line end after its last line; one is added.
  EXPECT_EQ(text, "Line one\r\nLine two\r\n");
  EXPECT_EQ(DosGetMessage(nullptr, 0, text, 2, "HELPTEST.MSG"), ERROR_MR_MID_NOT_FOUND);
}
