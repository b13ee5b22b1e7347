// The tree screen's view across the commands that release nodes (refresh, delete,
// make directory), and the allocation screen's drive change and filter form, in the
// whole program on real temporary trees.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace {

namespace fs = std::filesystem;
using e2e::RunQor;
using e2e::Sandbox;

// C:\ with A (A1, A2) and B. Line 0 of the tree: C:\ at column 2, A at 16, A1 at 30.
void Fill(const Sandbox& box) {
  box.MakeDir("c/A/A1");
  box.MakeDir("c/A/A2");
  box.MakeDir("c/B");
}

constexpr u8 CursorAttr = 0x4E;

}  // namespace

// The tree screen opened from C:\A\A1 (the home node), then Ctrl-F5 on the root: the
// refresh releases every node below the root, A1 among them. Home must move to the new
// A1 (drawn in the home colour as before), and every command afterwards works on live
// nodes (under AddressSanitizer a freed home node is a heap-use-after-free).
TEST(TreeScreenView, RefreshAboveTheHomeDirectoryKeepsHomeOnItsDirectory) {
  struct Case {
    std::string keys;  // after Home and Ctrl-F5
    std::function<void(const e2e::Run&, const Sandbox&)> check;
  };
  const std::vector<Case> cases = {
      {"Z\n", [](const e2e::Run& run, const Sandbox&) {
         EXPECT_TRUE(run.screens.back().Contains("Full Path:")) << run.screens.back().Dump();
       }},
      {"Enter\n", [](const e2e::Run& run, const Sandbox&) {  // the file screen of C:\ .
         EXPECT_FALSE(run.screens.back().Contains("Count:")) << run.screens.back().Dump();
       }},
      {"D\nR\nF7\nX\nEsc\n", [](const e2e::Run&, const Sandbox& box) {  // on the root: nothing
         EXPECT_TRUE(fs::is_directory(box.Drive('C') / "A" / "A1"));
       }},
      {"Right\nRight\nR\ntext X1\nEnter\n", [](const e2e::Run&, const Sandbox& box) {
         EXPECT_TRUE(fs::is_directory(box.Drive('C') / "A" / "X1"));
         EXPECT_FALSE(fs::exists(box.Drive('C') / "A" / "A1"));
       }},
      {"Right\nDown\nShift-F7\nY\n", [](const e2e::Run&, const Sandbox& box) {
         EXPECT_TRUE(fs::is_directory(box.Drive('C') / "b"));
       }},
      {"F8\ntext NEW\nEnter\nCtrl-F5\n", [](const e2e::Run& run, const Sandbox& box) {
         EXPECT_TRUE(fs::is_directory(box.Drive('C') / "NEW"));
         EXPECT_TRUE(run.screens.back().Row(22).find("Count: 6") != std::string::npos)
             << run.screens.back().Dump();
       }},
      {"Right\nRight\nDown\nD\nY\n", [](const e2e::Run& run, const Sandbox& box) {
         EXPECT_FALSE(fs::exists(box.Drive('C') / "A" / "A2"));
         EXPECT_TRUE(fs::is_directory(box.Drive('C') / "A" / "A1"));
         EXPECT_TRUE(run.screens.back().Row(22).find("Count: 4") != std::string::npos)
             << run.screens.back().Dump();
       }},
  };
  std::vector<std::future<void>> runs;
  for (const Case& c : cases) {
    runs.push_back(std::async(std::launch::async, [&c] {
      Sandbox box;
      Fill(box);
      e2e::Options options;
      options.workDir = box.Drive('C') / "A" / "A1";
      std::string script = std::string("Alt-T\n") + e2e::ShowAttrs + "Home\nCtrl-F5\n" +
                           e2e::ShowAttrs + c.keys + e2e::ShowScreen;
      e2e::Run run = RunQor(box, script, options);
      SCOPED_TRACE(c.keys);
      ASSERT_TRUE(run.Ended()) << run.Report();
      EXPECT_EQ(run.errors.find("Sanitizer"), std::string::npos) << run.errors;
      ASSERT_EQ(run.attrs.size(), 2u);
      ASSERT_FALSE(run.screens.empty());
      EXPECT_EQ(run.attrs[0].At(2, 30), CursorAttr);  // A1 is the cursor at first
      EXPECT_EQ(run.attrs[1].At(2, 2), CursorAttr);   // then the root
      EXPECT_NE(run.attrs[1].At(2, 30), CursorAttr);
      EXPECT_NE(run.attrs[1].At(2, 30), run.attrs[1].At(2, 16));  // still the home colour
      c.check(run, box);
    }));
  }
  for (auto& r : runs) r.get();
}

// L in the allocation screen: the list is filled from the new drive's tree, row 22
// names it, Enter gives the tree screen a node of that tree, and D deletes that
// directory on that drive only.
TEST(AllocationScreenDrive, LListsTheNewDriveAndEnterAndDeleteActThere) {
  Sandbox box;
  Fill(box);
  box.MakeDir("c/SAME");
  box.MakeDir("d/SAME");
  box.MakeDir("d/DONLY");
  e2e::Options options;
  options.drives = "C=" + box.Drive('C').string() + ",D=" + (box.Root() / "d").string();
  std::string script = std::string("Alt-T\nTab\nL\ntext D\n") + e2e::ShowScreen +
                       "F\ntext DONLY\nEnter\nEnter\n" + e2e::ShowScreen + e2e::ShowAttrs +
                       "D\nY\nEsc\n" + e2e::ShowScreen;
  e2e::Run run = RunQor(box, script, options);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 3u);
  const e2e::Screen& list = run.screens[0];
  EXPECT_EQ(list.Text(22, 0, 2), "D:") << list.Dump();
  EXPECT_TRUE(list.Contains("\\DONLY")) << list.Dump();
  EXPECT_FALSE(list.Contains("\\A\\A1")) << list.Dump();
  EXPECT_TRUE(list.Row(22).find("Count: 3") != std::string::npos) << list.Dump();
  // The tree screen of D: with the cursor on DONLY (root line: D:\ then DONLY at 16).
  const e2e::Screen& tree = run.screens[1];
  EXPECT_EQ(tree.Text(22, 0, 2), "D:") << tree.Dump();
  EXPECT_EQ(tree.Text(2, 16, 5), "DONLY") << tree.Dump();
  EXPECT_EQ(run.attrs[0].At(2, 16), CursorAttr) << tree.Dump();
  // D deleted D:\DONLY; nothing on C: changed; the file screen shows D:.
  EXPECT_FALSE(fs::exists(box.Root() / "d" / "DONLY"));
  EXPECT_TRUE(fs::is_directory(box.Root() / "d" / "SAME"));
  for (const char* dir : {"A/A1", "A/A2", "B", "SAME"})
    EXPECT_TRUE(fs::is_directory(box.Drive('C') / dir)) << dir;
  EXPECT_TRUE(run.screens[2].Contains("D:\\")) << run.screens[2].Dump();
  EXPECT_FALSE(run.screens[2].Contains("Count:")) << run.screens[2].Dump();
}

// Esc in the filter form and a cancelled L leave the highlighted line where it was.
TEST(AllocationScreenDrive, EscInTheFilterFormAndACancelledDriveChangeKeepTheHighlight) {
  Sandbox box;
  Fill(box);
  std::string script = std::string("Alt-T\nTab\nDown\nDown\n") + e2e::ShowAttrs +
                       "Ctrl-F\nEsc\n" + e2e::ShowAttrs + "L\nEsc\n" + e2e::ShowAttrs;
  e2e::Run run = RunQor(box, script);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.attrs.size(), 3u);
  EXPECT_EQ(run.attrs[0].At(5, 41), CursorAttr);
  EXPECT_NE(run.attrs[0].At(3, 41), CursorAttr);
  for (std::size_t i = 1; i < 3; ++i)
    for (int row = 3; row < 20; ++row) EXPECT_EQ(run.attrs[i].At(row, 41), run.attrs[0].At(row, 41)) << i << " " << row;
}
