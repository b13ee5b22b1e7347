// The viewer, the hex editor and the text search in the whole program: V and Ctrl-V
// on the file screen, paging, find and next, markers, hex editing with the bytes
// checked on disk, and Ctrl-F over three marked files.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <sstream>
#include <string>

#include "e2e/harness.h"

namespace {

namespace fs = std::filesystem;
using e2e::RunQor;
using e2e::Sandbox;
using e2e::ShowScreen;

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string At(const std::string& text) { return "f\ntext " + text + "\nEnter\n"; }

std::string Numbered(int lines) {
  std::string text;
  for (int i = 1; i <= lines; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

TEST(ViewerE2E, ViewTextFilePageFindAndLeave) {
  Sandbox box;
  box.Write("c/notes.txt", Numbered(60));
  std::string script = At("NOTES") + "V\n" + ShowScreen + "PgDn\n" + ShowScreen +
                       "Down\n" + ShowScreen + "f\ntext line 45\nEnter\n" + ShowScreen +
                       "s\n3\nEnter\nHome\ng\n3\nEnter\n" + ShowScreen + "Esc\n" + ShowScreen;
  e2e::Run run = RunQor(box, script);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 6u) << run.Report();
  const e2e::Screen& first = run.screens[0];
  EXPECT_EQ(first.Text(2, 0, 7), "line 1 ") << first.Dump();
  EXPECT_EQ(first.Text(19, 0, 8), "line 18 ");
  EXPECT_TRUE(first.Contains("notes.txt"));
  EXPECT_TRUE(first.Contains("Formatted"));
  EXPECT_EQ(run.screens[1].Text(2, 0, 8), "line 19 ") << run.screens[1].Dump();
  EXPECT_EQ(run.screens[2].Text(2, 0, 8), "line 20 ");
  EXPECT_EQ(run.screens[3].Text(2, 0, 8), "line 45 ") << run.screens[3].Dump();
  EXPECT_TRUE(run.screens[3].Contains("Found at:"));
  EXPECT_EQ(run.screens[4].Text(2, 0, 8), "line 45 ") << run.screens[4].Dump();
  EXPECT_FALSE(run.screens[5].Contains("Formatted")) << run.screens[5].Dump();
  EXPECT_TRUE(run.screens[5].Contains("notes.txt"));
}

TEST(ViewerE2E, BinaryFileAndHexEditSaved) {
  Sandbox box;
  std::string data = "AB";
  data += '\x01';
  data += std::string(40, 'z');
  box.Write("c/data.bin", data);
  std::string script = At("DATA") + "V\n" + ShowScreen + "F2\n" + ShowScreen +
                       "E\n4\n3\nF4\nEnter\nEsc\n" + ShowScreen + "Esc\n";
  e2e::Run run = RunQor(box, script);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 3u) << run.Report();
  EXPECT_TRUE(run.screens[0].Contains("Unformatted")) << run.screens[0].Dump();
  EXPECT_EQ(run.screens[1].Text(2, 11, 9), "41 42 01 ") << run.screens[1].Dump();
  EXPECT_EQ(run.screens[2].Text(2, 11, 9), "43 42 01 ") << run.screens[2].Dump();
  std::string expected = data;
  expected[0] = 'C';
  EXPECT_EQ(Read(box.Drive('C') / "data.bin"), expected);
}

// Alt-X and Alt-F4 in the hex editor with a changed page ask the save question once:
// Yes saves and ends, No ends without saving, Cancel withdraws the exit and keeps the
// editor; a second Alt-X during the question ends without saving, and so does the end
// of the input (the end of the script) without any question.
TEST(ViewerE2E, HexEditorExitAsksOnceAndEnds) {
  struct Case {
    const char* what;
    std::string keys;  // after the change
    size_t screens;    // 1: the program ended after the question's answer
    bool saved;
  };
  const std::string ask = std::string("Alt-X\n") + ShowScreen;
  const Case cases[] = {
      {"Yes", ask + "y\n" + ShowScreen, 1, true},
      {"No", ask + "n\n" + ShowScreen, 1, false},
      {"Cancel", ask + "Esc\n" + ShowScreen + "Esc\nn\n", 2, false},
      {"a second Alt-X", ask + "Alt-X\n" + ShowScreen, 1, false},
      {"Alt-F4", std::string("Alt-F4\n") + ShowScreen + "Enter\n" + ShowScreen, 1, true},
      {"the end of the script", std::string(ShowScreen), 1, false},
  };
  std::string data = "AB";
  data += std::string(40, 'z');
  std::vector<std::future<e2e::Run>> runs;
  std::vector<std::unique_ptr<Sandbox>> boxes;
  for (const Case& c : cases) {
    boxes.push_back(std::make_unique<Sandbox>());
    boxes.back()->Write("c/data.bin", data);
    const std::string script = At("DATA") + "V\nF2\nE\n4\n3\n" + c.keys;
    runs.push_back(std::async(std::launch::async,
                              [box = boxes.back().get(), script] { return RunQor(*box, script); }));
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    e2e::Run run = runs[i].get();
    ASSERT_TRUE(run.Ended()) << run.Report();
    ASSERT_EQ(run.screens.size(), c.screens) << run.Report();
    if (c.keys != ShowScreen) {
      EXPECT_TRUE(run.screens[0].Contains("Save Changes  ?")) << run.screens[0].Dump();
    }
    if (c.screens == 2) {
      EXPECT_FALSE(run.screens[1].Contains("Save Changes  ?")) << run.screens[1].Dump();
      EXPECT_TRUE(run.screens[1].Contains("Changes:")) << run.screens[1].Dump();
    }
    std::string expected = data;
    if (c.saved) expected[0] = 'C';
    EXPECT_EQ(Read(boxes[i]->Drive('C') / "data.bin"), expected);
  }
}

TEST(ViewerE2E, CtrlVGoesRoundTheMarkedFiles) {
  Sandbox box;
  box.Write("c/a.txt", "alpha\n");
  box.Write("c/b.txt", "bravo\n");
  box.Write("c/c.txt", "charlie\n");
  std::string script = At("A.TXT") + "Space\n" + At("C.TXT") + "Space\nCtrl-V\n" + ShowScreen +
                       "Tab\n" + ShowScreen + "Tab\n" + ShowScreen + "Esc\n" + ShowScreen;
  e2e::Run run = RunQor(box, script);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 4u) << run.Report();
  EXPECT_EQ(run.screens[0].Text(2, 0, 5), "alpha") << run.screens[0].Dump();
  EXPECT_EQ(run.screens[1].Text(2, 0, 7), "charlie") << run.screens[1].Dump();
  EXPECT_EQ(run.screens[2].Text(2, 0, 5), "alpha");
  EXPECT_FALSE(run.screens[3].Contains("Formatted"));
}

TEST(ViewerE2E, TextSearchOverThreeMarkedFiles) {
  Sandbox box;
  box.Write("c/one.txt", "nothing here\n");
  box.Write("c/two.txt", "first line\nthe NEEDLE is here\n");
  box.Write("c/xyz.txt", "nothing either\n");
  std::string script = std::string("Ctrl-T\nCtrl-F\n") + ShowScreen + "text needle\nEnter\n" +
                       ShowScreen + "Tab\n" + ShowScreen;
  e2e::Run run = RunQor(box, script);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 3u) << run.Report();
  EXPECT_TRUE(run.screens[0].Contains("Find:")) << run.screens[0].Dump();
  const e2e::Screen& viewer = run.screens[1];
  EXPECT_TRUE(viewer.Contains("two.txt")) << viewer.Dump();
  EXPECT_EQ(viewer.Text(2, 0, 18), "the NEEDLE is here");
  const e2e::Screen& after = run.screens[2];
  EXPECT_FALSE(after.Contains("Formatted")) << after.Dump();
  EXPECT_FALSE(after.Contains("not found"));
  EXPECT_TRUE(after.Contains("xyz.txt"));
}

}  // namespace
