// Whole-program test harness: runs the real program (QOR_BINARY) on the headless
// backend with a script of keys and mouse actions, in a temporary working directory
// with a drive map of its own, and gives back the screens the script printed.
//
// A test writes a script in the syntax of docs/script.md (one action per line: key
// names such as "Esc" or "Alt-X", "text ...", "click ROW COL", "screen", "attrs",
// ...), runs it and looks at the screens:
//
//   e2e::Sandbox box;                       // temp dir; drive C: is box.Drive('C')
//   box.Write("c/notes.txt", "hello");
//   std::string script = std::string("Esc\n") + e2e::ShowScreen + "text N\n" + e2e::ShowScreen;
//   e2e::Run run = e2e::RunQor(box, script);
//   ASSERT_TRUE(run.Ended()) << run.Report();
//   ASSERT_EQ(run.screens.size(), 2u);
//   EXPECT_TRUE(run.screens[0].Contains("Quit QOR /2"));
//   EXPECT_EQ(run.screens[0].Text(0, 63, 2), ...);
//
// The script runner waits until the program is idle before every line, and feeds
// Alt-X after the last line, so every run ends by itself; a run that does not end
// within the time-out is killed and reported as timed out. A screen is printed only
// while the program runs: ShowScreen after the action that ended the program prints
// nothing, which is how a test sees that it ended there.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>
#include "platform/base/types.h"

namespace e2e {

// One printed screen: 25 rows of 80 cells, as the code-page glyphs in Unicode.
struct Screen {
  // 80 cells a row; the second cell of a wide character holds WideTail, which the
  // texts below leave out.
  std::vector<std::u32string> rows;

  // Row as UTF-8 text (80 cells).
  std::string Row(int row) const;
  // length cells from (row, column) as UTF-8 text.
  std::string Text(int row, int column, int length) const;
  char32_t At(int row, int column) const;
  // True when any row contains the UTF-8 text.
  bool Contains(std::string_view text) const;
  // The whole screen as 25 UTF-8 lines (for failure messages).
  std::string Dump() const;
};

// One printed attribute grid ("attrs"): 25 rows of 80 attribute bytes.
struct Attrs {
  std::vector<std::vector<u8>> rows;
  u8 At(int row, int column) const { return rows.at(row).at(column); }
};

struct Run {
  int exitCode = -1;      // the process's exit code; -1 when it was killed by a signal
  int signal = 0;         // the signal that killed it, 0 when it exited
  bool timedOut = false;  // killed by the harness after the time-out
  std::string output;     // standard output as printed
  std::string errors;     // standard error
  std::vector<Screen> screens;  // in the order the script printed them
  std::vector<Attrs> attrs;

  // The program ended by itself with exit code 0.
  bool Ended() const { return !timedOut && signal == 0 && exitCode == 0; }
  // Exit status, time-out and both outputs, for failure messages.
  std::string Report() const;
};

// A temporary directory for one run, removed with everything in it at the end. The
// program runs with it as working directory; by default drive C: is its subdirectory
// "c" (created empty), so tests put their files under "c/".
class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::filesystem::path& Root() const { return root_; }
  // The Linux directory of a drive of the default map (only 'C' exists by default).
  std::filesystem::path Drive(char letter) const;
  // Creates the file (and its directories) relative to Root() with the given content.
  void Write(const std::filesystem::path& relative, std::string_view content) const;
  void MakeDir(const std::filesystem::path& relative) const;
  // The content of a file relative to Root() (empty when there is none).
  std::string Read(const std::filesystem::path& relative) const;

 private:
  std::filesystem::path root_;
};

// Script lines that print the screen (or its attributes) once the program waits for
// input again.
inline constexpr const char* ShowScreen = "wait-idle\nscreen\n";
inline constexpr const char* ShowAttrs = "wait-idle\nattrs\n";

struct Options {
  std::vector<std::string> args;  // command-line arguments after the program name
  // QOR_DRIVES; empty: "C=<root>/c".
  std::string drives;
  // Extra environment variables (an empty value unsets the variable).
  std::map<std::string, std::string> env;
  // The working directory; empty: the sandbox root.
  std::filesystem::path workDir;
  int timeoutMs = 30000;
  // Runs in a thread of its own from the start of the program until it has ended (ended
  // is set then; the call returns soon after): for actions from outside while the
  // script runs, such as a signal once a file appears.
  std::function<void(pid_t program, const std::atomic<bool>& ended)> whileRunning;
  // The rest of the script, for lines that must wait for a state outside the program
  // (a file that a copy has begun to write): when set, the program reads its script
  // through a pipe, the script given to RunQor first and then what this returns. It
  // runs in a thread of its own from the start of the program, as whileRunning does,
  // and must return once ended is set; the script ends with what it returns.
  std::function<std::string(pid_t program, const std::atomic<bool>& ended)> moreScript;
  // Runs the program as this user (its uid and gid, no other groups; needs root);
  // empty: as the test runs.
  std::string user;
  // Resource limits the program starts with, as ulimit sets them (RLIMIT_NOFILE,
  // RLIMIT_AS, ... and the value for both the soft and the hard limit).
  std::vector<std::pair<int, unsigned long>> limits;
  // Another build of the program; empty: the build's QOR_BINARY.
  std::string binary;
};

// Runs the program with the script (the text of a QOR_SCRIPT file) and waits for its
// end; the script file is written into the sandbox.
Run RunQor(const Sandbox& box, std::string_view script, const Options& options = {});

// Runs each script in a fresh empty sandbox of its own, all at the same time, and
// returns the runs in the order of the scripts (for tables of cases).
std::vector<Run> RunEach(const std::vector<std::string>& scripts, const Options& options = {});

// Splits the standard output of a run into its screens and attribute grids.
void ParseOutput(std::string_view output, std::vector<Screen>& screens,
                 std::vector<Attrs>& attrs);

// UTF-8 of a Unicode string, and the glyph of a code-page byte as UTF-8.
std::string Utf8(std::u32string_view text);
std::u32string FromUtf8(std::string_view text);
std::string Glyph(u8 codePageByte);

}  // namespace e2e
