// The viewer, the hex editor and the text search in the whole program: V and Ctrl-V
// on the file screen, paging, find and next, markers, hex editing with the bytes
// checked on disk, and Ctrl-F over three marked files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <future>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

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

// Marked files among which a FIFO stands, with few and with many files against the size
// of the directory (its kinds then come from one listing of it): the FIFO is reported
// by its name and never opened, the search goes on, and the file with the text is
// viewed on the match.
TEST(ViewerE2E, TextSearchReportsAFifoAndGoesOn) {
  for (int files : {2, 40}) {
    SCOPED_TRACE(files);
    Sandbox box;
    for (int i = 0; i < files; ++i) box.Write("c/f" + std::to_string(100 + i) + ".txt", "plain\n");
    box.Write("c/zz.txt", "first line\nthe NEEDLE is here\n");
    ASSERT_EQ(mkfifo((box.Drive('C') / "pipe").c_str(), 0644), 0);
    std::string script = std::string("Ctrl-T\nCtrl-F\ntext needle\nEnter\n") + ShowScreen +
                         "Enter\n" + ShowScreen + "Esc\n";
    e2e::Run run = RunQor(box, script);
    ASSERT_TRUE(run.Ended()) << run.Report();
    ASSERT_EQ(run.screens.size(), 2u) << run.Report();
    EXPECT_TRUE(run.screens[0].Contains("Open Failed")) << run.screens[0].Dump();
    EXPECT_TRUE(run.screens[0].Contains("pipe")) << run.screens[0].Dump();
    const e2e::Screen& viewer = run.screens[1];
    EXPECT_TRUE(viewer.Contains("zz.txt")) << viewer.Dump();
    EXPECT_EQ(viewer.Text(2, 0, 18), "the NEEDLE is here") << viewer.Dump();
  }
}

constexpr u8 TextAttr = 0x70, HighlightAttr = 0x4E;

// Data without line ends: letters that never spell the search text, with the text at
// the given offsets.
std::string Unbroken(std::size_t size, std::initializer_list<std::size_t> needles) {
  std::string data;
  for (std::size_t i = 0; i < size; ++i) data += char('a' + (i * 7) % 13);
  for (std::size_t at : needles) data.replace(at, 6, "NEEDLE");
  return data;
}

// The six cells of the match at the start of a text row: the text, in the highlight
// colour, and the cell behind it in the text colour.
void ExpectMatchStartsRow(const e2e::Screen& screen, const e2e::Attrs& attrs, int row) {
  EXPECT_EQ(screen.Text(row, 0, 6), "NEEDLE") << screen.Dump();
  for (int c = 0; c < 6; ++c) EXPECT_EQ(attrs.At(row, c), HighlightAttr) << "column " << c;
  EXPECT_EQ(attrs.At(row, 6), TextAttr);
}

TEST(ViewerE2E, TextSearchOpensOnTheMatchInDataWithoutLineEnds) {
  struct {
    const char* what;
    std::size_t size, match;
  } cases[] = {
      {"far into the file (the row behind the match was shown)", 2000, 1000},
      {"near its start (the match was cut by a row's end)", 300, 75},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    box.Write("c/flat.txt", Unbroken(c.size, {c.match}));
    std::string script = At("FLAT") + "Space\nCtrl-F\ntext needle\nEnter\n" + ShowScreen +
                         e2e::ShowAttrs;
    e2e::Run run = RunQor(box, script);
    ASSERT_TRUE(run.Ended()) << run.Report();
    ASSERT_EQ(run.screens.size(), 1u) << run.Report();
    ASSERT_EQ(run.attrs.size(), 1u);
    ExpectMatchStartsRow(run.screens[0], run.attrs[0], 2);
    EXPECT_EQ(run.screens[0].Text(2, 6, 10), Unbroken(c.size, {c.match}).substr(c.match + 6, 10));
  }
}

TEST(ViewerE2E, FormattedDataWithoutLineEndsShowsInRowsOf79ToTheEnd) {
  struct {
    const char* what;
    std::string content;
    std::vector<std::size_t> rows;  // lengths of the text rows from row 2
  } cases[] = {
      {"300 bytes", Unbroken(300, {}), {79, 79, 79, 63}},
      {"100 bytes", Unbroken(100, {}), {79, 21}},
      {"after a line", "head\n" + Unbroken(200, {}), {4, 79, 79, 42}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    box.Write("c/flat.txt", c.content);
    e2e::Run run = RunQor(box, At("FLAT") + "V\n" + ShowScreen);
    ASSERT_TRUE(run.Ended()) << run.Report();
    ASSERT_EQ(run.screens.size(), 1u) << run.Report();
    const e2e::Screen& s = run.screens[0];
    std::string shown;
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      std::string row = s.Text(int(2 + i), 0, 79);
      EXPECT_EQ(row.find_last_not_of(' ') + 1, c.rows[i]) << "row " << 2 + i << "\n" << s.Dump();
      shown += row.substr(0, c.rows[i]);
      if (c.content[shown.size()] == '\n') shown += '\n';
    }
    EXPECT_EQ(shown, c.content);
    EXPECT_EQ(s.Text(int(2 + c.rows.size()), 0, 79), std::string(79, ' '));
  }
}

TEST(ViewerE2E, FindAndNextInDataWithoutLineEndsPutTheMatchAtTheStartOfItsRow) {
  Sandbox box;
  box.Write("c/flat.txt", Unbroken(6000, {1000, 4000}));
  // Scrolled right by 5 before Find: Find keeps the column, Next starts from the left.
  std::string script = At("FLAT") + "V\nRight\nRight\nRight\nRight\nRight\nf\ntext needle\nEnter\n" +
                       ShowScreen + e2e::ShowAttrs + "N\n" + ShowScreen + e2e::ShowAttrs;
  e2e::Run run = RunQor(box, script);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 2u) << run.Report();
  ASSERT_EQ(run.attrs.size(), 2u);
  ExpectMatchStartsRow(run.screens[0], run.attrs[0], 2);
  EXPECT_EQ(run.screens[0].Text(22, 18, 7), "Col:  5");
  EXPECT_EQ(run.screens[0].Text(22, 60, 17), "Found at:    1000");
  ExpectMatchStartsRow(run.screens[1], run.attrs[1], 2);
  EXPECT_EQ(run.screens[1].Text(22, 18, 7), "Col:  0");
  EXPECT_EQ(run.screens[1].Text(22, 60, 17), "Found at:    4000");
}

TEST(ViewerE2E, NextToAMatchJustPastTheScreenEdgeScrollsRightNotPastTheLine) {
  // A 40-character text 39 characters into a line of 200: Next scrolls so that it ends
  // at the right edge, from column 0 (39 - 40 must not wrap round to the far right).
  const std::string needle = "0123456789abcdefghijklmnopqrstuvwxyzNEED";
  const std::string line = std::string(39, '-') + needle + std::string(121, '=') + "\r\n";
  Sandbox box;
  box.Write("c/long.txt", line + Numbered(30) + line);
  std::string script = At("LONG") + "V\nf\ntext " + needle + "\nEnter\nN\n" + ShowScreen +
                       e2e::ShowAttrs;
  e2e::Run run = RunQor(box, script);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 1u) << run.Report();
  ASSERT_EQ(run.attrs.size(), 1u);
  const e2e::Screen& s = run.screens[0];
  std::string found = std::to_string(line.size() + Numbered(30).size() + 39);
  EXPECT_EQ(s.Text(22, 60, 17), "Found at:" + std::string(8 - found.size(), ' ') + found)
      << s.Dump();
  EXPECT_EQ(s.Text(22, 18, 7), "Col:  0");
  EXPECT_EQ(s.Text(2, 39, 40), needle);
  EXPECT_EQ(run.attrs[0].At(2, 39), HighlightAttr);
  EXPECT_EQ(run.attrs[0].At(2, 78), HighlightAttr);
}

TEST(ViewerE2E, HexEditorKeepsPositionAndModeOnTheStatusRow) {
  Sandbox box;
  box.Write("c/data.bin", std::string(40, 'z'));
  std::string script = At("DATA") + "V\nF2\n" + ShowScreen + "E\n4\n1\n" + ShowScreen +
                       "Esc\nN\n" + ShowScreen;
  e2e::Run run = RunQor(box, script);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 3u) << run.Report();
  EXPECT_EQ(run.screens[0].Text(22, 0, 48), "Pos :        40   Col:  0      Mode: Hex        ")
      << run.screens[0].Dump();
  EXPECT_EQ(run.screens[1].Text(22, 0, 48), "Pos :         1   Changes:  1  Mode: Hex        ")
      << run.screens[1].Dump();
  EXPECT_EQ(run.screens[2].Text(22, 0, 48), run.screens[0].Text(22, 0, 48))
      << run.screens[2].Dump();
  EXPECT_EQ(Read(box.Drive('C') / "data.bin"), std::string(40, 'z'));
}

}  // namespace
