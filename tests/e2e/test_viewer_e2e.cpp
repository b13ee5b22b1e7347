// The viewer, the hex editor and the text search in the whole program: V and Ctrl-V
// on the file screen, paging, find and next, markers, hex editing with the bytes
// checked on disk, and Ctrl-F over three marked files.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "e2e/harness.h"

namespace {

namespace fs = std::filesystem;
using e2e::RunQor;
using e2e::Sandbox;
using e2e::ShowScreen;

// Binary mode keeps every byte as it is on disk, so the result can be compared with edited data. A
// file that can't be opened gives an empty string.
std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Script lines that search the file screen for the text, which puts the cursor on the matching
// file. The closing newline lets the next command be appended directly.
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
  // One screen per ShowScreen; a wrong count must stop the test before the indexes below run past
  // the end.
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
  // The digits 4 and 3 overwrite the two halves of the first byte, turning 41 into 43; F4 and
  // Enter come before Esc so that the change reaches the disk.
  std::string script = At("DATA") + "V\n" + ShowScreen + "F2\n" + ShowScreen +
                       "E\n4\n3\nF4\nEnter\nEsc\n" + ShowScreen + "Esc\n";
  e2e::Run run = RunQor(box, script);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 3u) << run.Report();
  EXPECT_TRUE(run.screens[0].Contains("Unformatted")) << run.screens[0].Dump();
  // Each byte takes three cells from column 11, so nine cells cover the first three bytes.
  EXPECT_EQ(run.screens[1].Text(2, 11, 9), "41 42 01 ") << run.screens[1].Dump();
  EXPECT_EQ(run.screens[2].Text(2, 11, 9), "43 42 01 ") << run.screens[2].Dump();
  std::string expected = data;
  // 0x43 is 'C'. Comparing the whole file also catches a changed length or another altered byte.
  expected[0] = 'C';
  EXPECT_EQ(Read(box.Drive('C') / "data.bin"), expected);
}

TEST(ViewerE2E, CtrlVGoesRoundTheMarkedFiles) {
  Sandbox box;
  box.Write("c/a.txt", "alpha\n");
  box.Write("c/b.txt", "bravo\n");
  box.Write("c/c.txt", "charlie\n");
  // b.txt stays unmarked, so Tab must skip it.
  std::string script = At("A.TXT") + "Space\n" + At("C.TXT") + "Space\nCtrl-V\n" + ShowScreen +
                       "Tab\n" + ShowScreen + "Tab\n" + ShowScreen + "Esc\n" + ShowScreen;
  e2e::Run run = RunQor(box, script);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 4u) << run.Report();
  EXPECT_EQ(run.screens[0].Text(2, 0, 5), "alpha") << run.screens[0].Dump();
  EXPECT_EQ(run.screens[1].Text(2, 0, 7), "charlie") << run.screens[1].Dump();
  // With two marked files the second Tab wraps round to the first.
  EXPECT_EQ(run.screens[2].Text(2, 0, 5), "alpha");
  EXPECT_FALSE(run.screens[3].Contains("Formatted"));
}

TEST(ViewerE2E, TextSearchOverThreeMarkedFiles) {
  Sandbox box;
  box.Write("c/one.txt", "nothing here\n");
  box.Write("c/two.txt", "first line\nthe NEEDLE is here\n");
  box.Write("c/xyz.txt", "nothing either\n");
  // The lower-case search text has to find NEEDLE, so case must not matter.
  std::string script = std::string("Ctrl-T\nCtrl-F\n") + ShowScreen + "text needle\nEnter\n" +
                       ShowScreen + "Tab\n" + ShowScreen;
  e2e::Run run = RunQor(box, script);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 3u) << run.Report();
  EXPECT_TRUE(run.screens[0].Contains("Find:")) << run.screens[0].Dump();
  const e2e::Screen& viewer = run.screens[1];
  EXPECT_TRUE(viewer.Contains("two.txt")) << viewer.Dump();
  // The match is in the file's second line, yet stands in the top text row: the view opens at the
  // match.
  EXPECT_EQ(viewer.Text(2, 0, 18), "the NEEDLE is here");
  const e2e::Screen& after = run.screens[2];
  // Tab carries the search on to xyz.txt, which has no match, so it ends on the file screen
  // without a message.
  EXPECT_FALSE(after.Contains("Formatted")) << after.Dump();
  EXPECT_FALSE(after.Contains("not found"));
  EXPECT_TRUE(after.Contains("xyz.txt"));
}

}  // namespace
