// The reference screens as a user opens them from the file screen: the quick help
// (F1) with its topics, the ASCII table (Alt-A) and the about box.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace {

constexpr int TextLeft = 3;  // first column of the help text box's lines

TEST(HelpScreen, TopicListThenTextThenBackToTheFileScreen) {
  e2e::Sandbox box;
  e2e::Run run = e2e::RunQor(box, std::string("F1\n") + e2e::ShowScreen +
                                      "Down Down Down Enter\n" + e2e::ShowScreen +
                                      "Down Down\n" + e2e::ShowScreen + "Esc\n" +
                                      e2e::ShowScreen + "F1 Esc\n" + e2e::ShowScreen);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 5u) << run.Report();
  const e2e::Screen& topics = run.screens[0];
  EXPECT_EQ(topics.Text(9, 21, 17), " Select Help Item") << topics.Dump();
  EXPECT_EQ(topics.Text(11, 21, 22), " File/Directory Screen");
  EXPECT_EQ(topics.Text(15, 21, 17), " QOR/2 Highlights");
  EXPECT_TRUE(topics.Row(24).find("RETURN Select Entry") != std::string::npos);

  const e2e::Screen& text = run.screens[1];
  EXPECT_EQ(text.Text(4, 6, 17), "File View/HexEdit") << text.Dump();
  EXPECT_EQ(text.Text(4, 65, 10), "Quick Help");
  // The message begins with a line break: the first line is blank.
  EXPECT_EQ(text.Text(6, TextLeft, 20), std::string(20, ' '));
  EXPECT_EQ(text.Text(7, TextLeft, 15), " Mouse Support:");
  EXPECT_EQ(text.Text(11, TextLeft, 43), " F2   toggle for display mode hex and ascii");
  // Down scrolls the text by a line at a time.
  EXPECT_EQ(run.screens[2].Text(6, TextLeft, 15), " The file displ") << run.screens[2].Dump();
  // Esc closes the text box; the topic list does not come back.
  EXPECT_FALSE(run.screens[3].Contains("Quick Help")) << run.screens[3].Dump();
  EXPECT_FALSE(run.screens[3].Contains("Select Help Item"));
  EXPECT_FALSE(run.screens[4].Contains("Select Help Item")) << run.screens[4].Dump();
}

TEST(HelpScreen, EachScreenOpensItsOwnTopic) {
  struct Case {
    const char* keys;  // to the screen, then F1 and Enter on the preselected topic
    const char* topic;
  };
  const Case cases[] = {
      {"F1 Enter", "File/Directory Screen"},
      {"Alt-T\nF1 Enter", "Directory Tree Screen"},
      {"Alt-T\nTab\nF1 Enter", "Allocation Screen"},
      {"Down V\nF1 Enter", "File View/HexEdit"},
  };
  std::vector<std::string> scripts;
  for (const Case& c : cases) scripts.push_back(std::string(c.keys) + "\n" + e2e::ShowScreen);
  // Each run in a sandbox of its own; the viewer's case needs a file, which the empty
  // drive of RunEach lacks, so that case runs on its own below.
  scripts.pop_back();
  const std::vector<e2e::Run> runs = e2e::RunEach(scripts);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    ASSERT_TRUE(runs[i].Ended()) << runs[i].Report();
    ASSERT_EQ(runs[i].screens.size(), 1u) << runs[i].Report();
    EXPECT_EQ(runs[i].screens[0].Text(4, 6, int(std::string(cases[i].topic).size())), cases[i].topic)
        << runs[i].screens[0].Dump();
  }
  e2e::Sandbox box;
  box.Write("c/notes.txt", "some text\n");
  const e2e::Run viewer = e2e::RunQor(box, std::string(cases[3].keys) + "\n" + e2e::ShowScreen);
  ASSERT_TRUE(viewer.Ended()) << viewer.Report();
  ASSERT_EQ(viewer.screens.size(), 1u) << viewer.Report();
  EXPECT_EQ(viewer.screens[0].Text(4, 6, 17), cases[3].topic) << viewer.screens[0].Dump();
}

TEST(HelpScreen, AHelpFileAlongDpathWins) {
  e2e::Sandbox box;
  std::ofstream(box.Root() / "RODUDIR.MSG") << "HLP0001: \nOwn first topic line\n"
                                               "HLP0002: \nsecond\n";
  e2e::Options options;
  options.env["DPATH"] = box.Root().string();
  e2e::Run run = e2e::RunQor(box, std::string("F1 Enter\n") + e2e::ShowScreen, options);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 1u) << run.Report();
  EXPECT_TRUE(run.screens[0].Contains(" Own first topic line")) << run.screens[0].Dump();
  EXPECT_FALSE(run.screens[0].Contains("toggle date mode"));
}

TEST(AsciiTable, CodesInBothModesStartingDecimalEachTime) {
  e2e::Sandbox box;
  e2e::Run run = e2e::RunQor(box, std::string("Alt-A\n") + e2e::ShowScreen + "F2\n" +
                                      e2e::ShowScreen + "Esc Alt-A\n" + e2e::ShowScreen +
                                      "Esc\n" + e2e::ShowScreen);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 4u) << run.Report();
  const e2e::Screen& dec = run.screens[0];
  // Code 65 in group 2, row 17; code 255 in group 10, row 15; code 0 stays blank.
  EXPECT_EQ(dec.Text(17, 14, 4), "A 65") << dec.Dump();
  EXPECT_EQ(dec.Text(15, 70, 5), e2e::Glyph(0xFF) + " 255");
  EXPECT_EQ(dec.Text(0, 0, 4), "    ");
  EXPECT_EQ(dec.Text(24, 0, 13), "Codepage: 437");
  EXPECT_EQ(dec.Text(24, 71, 8), "Dec Mode");
  const e2e::Screen& hex = run.screens[1];
  EXPECT_EQ(hex.Text(17, 14, 5), "A 41 ") << hex.Dump();
  EXPECT_EQ(hex.Text(15, 70, 4), e2e::Glyph(0xFF) + " FF");
  EXPECT_EQ(hex.Text(24, 71, 3), "Hex");
  EXPECT_EQ(run.screens[2].Text(24, 71, 8), "Dec Mode");
  EXPECT_EQ(run.screens[3].Text(0, 2, 4), "File") << run.screens[3].Dump();
}

TEST(AboutBox, ShowsTheProductAndVersionUntilClosed) {
  e2e::Sandbox box;
  // The Help menu of the file screen (Alt-H) and its entry "About QOR/2".
  e2e::Run run = e2e::RunQor(box, std::string("Alt-H\ntext A\n") + e2e::ShowScreen + "Enter\n" +
                                      e2e::ShowScreen);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 2u) << run.Report();
  EXPECT_TRUE(run.screens[0].Contains("QOR /2   Version 2.0")) << run.screens[0].Dump();
  EXPECT_TRUE(run.screens[0].Contains("of large disks"));
  EXPECT_FALSE(run.screens[1].Contains("Version 2.0")) << run.screens[1].Dump();
}

}  // namespace
