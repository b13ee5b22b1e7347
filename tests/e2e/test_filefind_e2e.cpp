// File find in the whole program: Ctrl-S with conditions typed into the form (mask,
// size, EA size, attributes, dates, text), the sorted result list in result mode, and
// leaving it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace {

namespace fs = std::filesystem;
using e2e::RunQor;
using e2e::Sandbox;
using e2e::ShowScreen;

// An empty found list means the search must match nothing: the check then looks for the message
// and returns before notFound is read. The keys must end in a newline, because Enter is appended
// to them directly.
struct FindCase {
  const char* what;
  std::string keys;                  // typed into the form after Ctrl-S
  std::vector<std::string> found;    // in the list's order
  std::vector<std::string> notFound;
};

void Fill(const Sandbox& box) {
  box.Write("c/docs/alpha.txt", "first file\n");
  box.Write("c/docs/beta.txt", "the needle is here\n");
  box.Write("c/docs/big.dat", std::string(5000, 'b'));
  box.Write("c/docs/old.log", "old\n");
  box.Write("c/tagged.dat", "x");
  box.Write("c/locked.cfg", "ro");
  fs::path c = box.Drive('C');
  setxattr((c / "tagged.dat").c_str(), "user.NOTE", "some value", 10, 0);
  chmod((c / "locked.cfg").c_str(), 0444);
  // This is 262800 hours back, so a maximum date can pick old.log while alpha.txt keeps the time
  // of the run.
  auto when = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 30);
  fs::last_write_time(c / "docs/old.log", when);  // about thirty years ago
}

// Each key takes a line of its own: Tabs(3) gives "Tab" three times, each with its newline, and 0
// gives an empty string.
std::string Tabs(int n) {
  std::string keys;
  for (int i = 0; i < n; ++i) keys += "Tab\n";
  return keys;
}

TEST(FileFindE2E, ConditionsResultModeAndLeaving) {
  const FindCase cases[] = {
      {"mask", "text *.TXT\n", {"\\docs\\alpha.txt", "\\docs\\beta.txt"}, {"big.dat"}},
      {"size", "text *\n" + Tabs(7) + "text 1000\n", {"\\docs\\big.dat"}, {"alpha.txt"}},
      {"EA size", "text *\n" + Tabs(10) + "text 100\n", {"\\tagged.dat"}, {"big.dat"}},
      {"attributes", "text *\n" + Tabs(11) + "text R   \n", {"\\locked.cfg"}, {"big.dat"}},
      {"date maximum", "text *\n" + Tabs(13) + "text 311200\n", {"\\docs\\old.log"}, {"alpha.txt"}},
      {"date minimum", "text *.LOG\n" + Tabs(12) + "text 010101\n", {}, {}},
      {"text", "text *\n" + Tabs(3) + "text NEEDLE\n", {"\\docs\\beta.txt"}, {"alpha.txt"}},
  };
  std::vector<std::future<void>> runs;
  for (const FindCase& fc : cases) {
    // Capturing fc by reference holds, as it names an element of cases and the futures are
    // collected before cases goes out of scope.
    runs.push_back(std::async(std::launch::async, [&fc] {
      Sandbox box;
      Fill(box);
      // Three screens come out: the result, the question after Esc, and the directory after y.
      std::string script = "Ctrl-S\n" + fc.keys + "Enter\n" + ShowScreen + "Esc\n" + ShowScreen +
                           "y\n" + ShowScreen;
      e2e::Run run = RunQor(box, script);
      ASSERT_TRUE(run.Ended()) << fc.what << run.Report();
      ASSERT_EQ(run.screens.size(), 3u) << fc.what << run.Report();
      const e2e::Screen& result = run.screens[0];
      if (fc.found.empty()) {
        EXPECT_TRUE(result.Contains("No Files Matching Condition")) << fc.what << result.Dump();
        return;
      }
      int lastRow = 0;
      for (const std::string& name : fc.found) {
        // A missing name leaves row at -1, which is never greater than lastRow at its start of 0,
        // so one comparison checks both presence and order. In the mask case beta.txt must stand
        // on a lower line than alpha.txt.
        int row = -1;
        for (int r = 3; r <= 20 && row < 0; ++r)
          if (result.Row(r).find(name) != std::string::npos) row = r;
        EXPECT_GT(row, lastRow) << fc.what << ": " << name << "\n" << result.Dump();
        lastRow = row;
      }
      for (const std::string& name : fc.notFound)
        EXPECT_FALSE(result.Contains(name)) << fc.what << result.Dump();
      EXPECT_TRUE(run.screens[1].Contains("Leaving File Find")) << fc.what << run.screens[1].Dump();
      // Back in the directory: its own entries, no full paths.
      EXPECT_TRUE(run.screens[2].Contains("docs")) << fc.what << run.screens[2].Dump();
      EXPECT_FALSE(run.screens[2].Contains("\\docs\\")) << fc.what << run.screens[2].Dump();
    }));
  }
  // get waits for the case and passes on an exception thrown in its thread.
  for (auto& r : runs) r.get();
}

}  // namespace
