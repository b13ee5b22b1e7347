// Error texts: the system message files found along DPATH and PATH, and the built-in
// table when they are missing or lack the message; the error box's early return.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "core/errors.h"
#include "core/hooks.h"
#include "core/input.h"
#include "core/version.h"
#include "platform/terminal/console.h"

namespace fs = std::filesystem;

namespace {

// Runs each test in an empty temporary directory (message files given by their bare
// name are looked for there) with DPATH and PATH pointing at two directories of its own.
class ErrorTexts : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qor-errors-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "dpath");
    fs::create_directories(root_ / "path");
    oldCwd_ = fs::current_path();
    fs::current_path(root_);
    Save("DPATH", oldDpath_);
    Save("PATH", oldPath_);
    setenv("DPATH", (root_ / "dpath").c_str(), 1);
    setenv("PATH", ("/nonexistent:" + (root_ / "path").string()).c_str(), 1);
  }
  void TearDown() override {
    fs::current_path(oldCwd_);
    Restore("DPATH", oldDpath_);
    Restore("PATH", oldPath_);
    fs::remove_all(root_);
  }
  void Write(const fs::path& file, const std::string& text) {
    std::ofstream(root_ / file, std::ios::binary) << text;
  }

  fs::path root_;

 private:
  static void Save(const char* name, std::optional<std::string>& slot) {
    if (const char* v = std::getenv(name)) slot = v;
  }
  static void Restore(const char* name, const std::optional<std::string>& slot) {
    if (slot) setenv(name, slot->c_str(), 1);
    else unsetenv(name);
  }
  fs::path oldCwd_;
  std::optional<std::string> oldDpath_, oldPath_;
};

TEST_F(ErrorTexts, BuiltInTableWithoutMessageFiles) {
  const std::pair<u16, const char*> cases[] = {
      {0, ""},
      {2, "File Not Found"},
      {3, "Path Not Found"},
      {23, "CRC Error"},
      {27, "Sector not found"},
      {65, "Access on Network Resource Denied"},
      {112, "Disk Full"},
      {251, "Directory somewhere in use"},
      {UndeterminedError, "Undetermined Error"},
      {DirectoryExistsError, "Directory already exists"},
      {145, "Directory Not Empty"},
      {206, "Naming Range Exceeded"},
      {282, "EAs Not Supported"},
      {4, "Too Many Open Files"},
      {65535, "Undetermined Error (65535)"},
  };
  for (auto [code, text] : cases) EXPECT_EQ(ErrorText(code), text) << code;
}

TEST_F(ErrorTexts, SystemTextWithLineBreaksBecomesBoxLines) {
  Write("dpath/OSO001.MSG",
        "SYS0002: The system cannot find\r\nthe file specified.\r\n"
        "SYS0003: The path is gone.\n");
  EXPECT_EQ(ErrorText(2), "The system cannot find| the file specified.");
  EXPECT_EQ(ErrorText(3), "The path is gone.");
  // A code that file lacks still comes from the table.
  EXPECT_EQ(ErrorText(27), "Sector not found");
  EXPECT_EQ(ErrorText(4), "Too Many Open Files");
}

TEST_F(ErrorTexts, FilesAreSearchedInOrder) {
  // DPATH before PATH, the first message file before the second.
  Write("dpath/NET.MSG", "NET0002: from NET along DPATH\n");
  Write("path/OSO001.MSG", "SYS0002: from OSO001 along PATH\nSYS0005: denied along PATH\n");
  Write("dpath/OSO001.MSG", "SYS0002: from OSO001 along DPATH\n");
  EXPECT_EQ(ErrorText(2), "from OSO001 along DPATH");
  // The OSO001.MSG found along DPATH hides the one along PATH, so 5 falls through to
  // NET.MSG (which lacks it) and then to the table.
  EXPECT_EQ(ErrorText(5), "Access Denied");
  fs::remove(root_ / "dpath/OSO001.MSG");
  EXPECT_EQ(ErrorText(5), "denied along PATH");
}

TEST_F(ErrorTexts, BareFileNameInTheCurrentDirectory) {
  unsetenv("DPATH");
  setenv("PATH", "/nonexistent", 1);
  Write("NET.MSG", "NET0053: The network path was not found.\n");
  EXPECT_EQ(ErrorText(53), "The network path was not found.");
}

TEST(ErrorBox, NothingForCodesZeroAndBelow) {
  EXPECT_EQ(ErrorBox(0, "C:\\FILE"), 0);
  EXPECT_EQ(ErrorBox(-27, ""), 0);
}

}  // namespace

// A failed allocation by new on any thread ends the program with the out-of-memory
// report (waiting for a key only on the main thread, once the keyboard thread runs); a failure inside the report fails
// as an allocation always did. Each case runs in a child process, whose hooks write the
// report to a pipe and end it.
TEST(OutOfMemoryReport, NewThatFailsOnAnyThreadIsReported) {
  static int reportPipe = -1;
  struct Case {
    const char* what;
    int exitCode;        // what the child ends with
    const char* waits;   // how the report waited ("" when there was none)
    void (*fail)();      // runs in the child after InstallOutOfMemoryReport
  };
  const Case cases[] = {
      {"main thread", 7, "|key",
       [] {
         ConsoleStart(ConsoleKind::Headless);
         InitInputQueues();
         StartInputThreads();
         std::get_new_handler()();
       }},
      // No key could close a box before KbdThread runs (or when it could not start).
      {"main thread without the keyboard thread", 7, "|moment", [] { std::get_new_handler()(); }},
      {"another thread", 7, "|moment",
       [] {
         std::thread([] { std::get_new_handler()(); }).join();
         _exit(9);
       }},
      {"the reserve already used", 11, "",
       [] {
         // The first failure reports; a failure inside that report cannot report again.
         coreHooks.fatalReport = [](std::string_view text, bool) {
           ssize_t n = write(reportPipe, text.data(), text.size());
           (void)n;
           try {
             std::get_new_handler()();
           } catch (const std::bad_alloc&) {
             _exit(11);
           }
           _exit(12);
         };
         std::get_new_handler()();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      reportPipe = fds[1];
      coreHooks.fatalReport = [](std::string_view text, bool waitForKey) {
        std::string line = std::string(text) + (waitForKey ? "|key" : "|moment");
        ssize_t n = write(reportPipe, line.data(), line.size());
        (void)n;
      };
      coreHooks.shutdown = [] { _exit(7); };
      InstallOutOfMemoryReport();
      c.fail();
      _exit(8);
    }
    close(fds[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(n));
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
    EXPECT_EQ(text, std::string("*** OUT OF MEMORY ***||Info: operator new||QOR/2  ") +
                        ProgramVersion + " Stopped" + c.waits);
  }
}
