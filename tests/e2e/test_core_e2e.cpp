// The whole program at start, at the quit question (keys and mouse) and at Alt-X and
// Alt-F4, run on the headless backend.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <string>

#include "e2e/harness.h"

namespace {

using e2e::RunQor;
using e2e::Sandbox;

const std::string Rule = e2e::Glyph(0xC4);

using e2e::ShowAttrs;
using e2e::ShowScreen;

// The quit question: "Quit QOR /2   ?" centred on row 11 of the box over rows 9..18
// and columns 18..60, the buttons Yes, No and Cancel on row 15.
constexpr int QuestionRow = 11, QuestionColumn = 33;
constexpr int ButtonRow = 15, YesColumn = 25, NoColumn = 37, CancelColumn = 50;

bool ShowsQuestion(const e2e::Screen& screen) {
  return screen.Text(QuestionRow, QuestionColumn, 15) == "Quit QOR /2   ?";
}

// The text has the shape: 'd' a digit, 's' a digit or a blank, anything else itself.
bool MatchesShape(std::string_view text, std::string_view shape) {
  if (text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool digit = text[i] >= '0' && text[i] <= '9';
    bool ok = shape[i] == 'd' ? digit : shape[i] == 's' ? digit || text[i] == ' ' : text[i] == shape[i];
    if (!ok) return false;
  }
  return true;
}

// Rows 1 to 24 of two screens are equal (row 0 holds the running clock).
void ExpectSameBelowClock(const e2e::Screen& a, const e2e::Screen& b) {
  for (int row = 1; row < 25; ++row) EXPECT_EQ(a.Row(row), b.Row(row)) << "row " << row;
}

TEST(Start, RulesAndClockInTheScreenColours) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    u8 screenAttr;
  };
  const Case cases[] = {{"colour", {{"NO_COLOR", ""}}, 0x71},
                        {"monochrome", {{"NO_COLOR", "1"}}, 0x70}};
  for (const Case& c : cases) {
    Sandbox box;
    e2e::Options options;
    options.env = c.env;
    std::time_t before = std::time(nullptr);
    e2e::Run run = RunQor(box, std::string(ShowScreen) + ShowAttrs, options);
    std::time_t after = std::time(nullptr);
    ASSERT_TRUE(run.Ended()) << c.name << run.Report();
    ASSERT_EQ(run.screens.size(), 1u) << c.name << run.Report();
    ASSERT_EQ(run.attrs.size(), 1u) << c.name << run.Report();
    const e2e::Screen& screen = run.screens[0];
    const e2e::Attrs& attrs = run.attrs[0];

    // The rules of rows 1 and 23; the status area's frame joins them at column 59.
    for (int row : {1, 23}) {
      for (int column = 0; column < 80; ++column) {
        std::string expected = Rule;
        if (column == 59) expected = e2e::Glyph(row == 1 ? 0xC2 : 0xC1);
        ASSERT_EQ(screen.Text(row, column, 1), expected) << c.name << " row " << row << "\n"
                                                         << screen.Dump();
        ASSERT_EQ(attrs.At(row, column), c.screenAttr) << c.name << " row " << row;
      }
    }
    // The start box is gone once the program waits for input.
    EXPECT_FALSE(screen.Contains("Reading Data")) << c.name << "\n" << screen.Dump();

    // The clock: "DD.MM.YY hh:mm:ss" at (0, 63) with today's date, in the colour of
    // the row it is written on (the menu bar's).
    std::string clock = screen.Text(0, 63, 17);
    ASSERT_TRUE(MatchesShape(clock, "sd.dd.dd sd:dd:dd")) << c.name << " clock \"" << clock << "\"";
    auto dateOf = [](std::time_t t) {
      std::tm tm{};
      localtime_r(&t, &tm);
      char text[40];
      std::snprintf(text, sizeof text, "%2d.%02d.%02d", tm.tm_mday, tm.tm_mon + 1,
                    tm.tm_year % 100);
      return std::string(text);
    };
    std::string date = clock.substr(0, 8);
    EXPECT_TRUE(date == dateOf(before) || date == dateOf(after)) << c.name << " " << clock;
    for (int column = 63; column < 80; ++column)
      EXPECT_EQ(attrs.At(0, column), attrs.At(0, 62)) << c.name << " column " << column;
  }
}

TEST(QuitQuestion, KeysAnswerIt) {
  struct Case {
    const char* answer;  // script line typed while the question is shown
    bool ends;
  };
  const Case cases[] = {
      {"text N", false}, {"Enter", false},  // No is the default button
      {"Esc", false},    {"text Y", true},  {"text y", true},
  };
  std::vector<std::string> scripts;
  for (const Case& c : cases)
    scripts.push_back(std::string(ShowScreen) + "Esc\n" + ShowScreen + c.answer + "\n" + ShowScreen);
  std::vector<e2e::Run> runs = e2e::RunEach(scripts);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Case& c = cases[i];
    const e2e::Run& run = runs[i];
    ASSERT_TRUE(run.Ended()) << c.answer << run.Report();
    ASSERT_GE(run.screens.size(), 2u) << c.answer << run.Report();
    EXPECT_FALSE(ShowsQuestion(run.screens[0])) << run.screens[0].Dump();
    EXPECT_TRUE(ShowsQuestion(run.screens[1])) << c.answer << "\n" << run.screens[1].Dump();
    if (c.ends) {
      EXPECT_EQ(run.screens.size(), 2u) << c.answer << ": the program should have ended";
    } else {
      ASSERT_EQ(run.screens.size(), 3u) << c.answer << run.Report();
      // The question is gone and the screen below it is back as it was.
      ExpectSameBelowClock(run.screens[0], run.screens[2]);
    }
  }
}

TEST(QuitQuestion, OtherKeysAreIgnored) {
  Sandbox box;
  e2e::Run run = RunQor(box, std::string("Esc\ntext X\nF1\n") + ShowScreen);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 1u) << run.Report();
  EXPECT_TRUE(ShowsQuestion(run.screens[0])) << run.screens[0].Dump();
  // Yes, No with the double frame of the default button, Cancel.
  const e2e::Screen& s = run.screens[0];
  EXPECT_EQ(s.Text(ButtonRow, 23, 7), e2e::Glyph(0xB3) + " Yes " + e2e::Glyph(0xB3));
  EXPECT_EQ(s.Text(ButtonRow, 35, 6), e2e::Glyph(0xBA) + " No " + e2e::Glyph(0xBA));
  EXPECT_EQ(s.Text(ButtonRow, 46, 10), e2e::Glyph(0xB3) + " Cancel " + e2e::Glyph(0xB3));
}

TEST(QuitQuestion, MouseAnswersIt) {
  struct Case {
    const char* name;
    int row, column;
    bool ends, stillAsking;
  };
  const Case cases[] = {
      {"Yes", ButtonRow, YesColumn, true, false},
      {"No", ButtonRow, NoColumn, false, false},
      {"Cancel", ButtonRow, CancelColumn, false, false},
      {"inside the box, off the buttons", QuestionRow, 30, false, true},
  };
  std::vector<std::string> scripts;
  for (const Case& c : cases)
    scripts.push_back("Esc\nclick " + std::to_string(c.row) + " " + std::to_string(c.column) +
                      "\n" + ShowScreen);
  std::vector<e2e::Run> runs = e2e::RunEach(scripts);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Case& c = cases[i];
    const e2e::Run& run = runs[i];
    ASSERT_TRUE(run.Ended()) << c.name << run.Report();
    if (c.ends) {
      EXPECT_TRUE(run.screens.empty()) << c.name << ": the program should have ended";
      continue;
    }
    ASSERT_EQ(run.screens.size(), 1u) << c.name << run.Report();
    EXPECT_EQ(ShowsQuestion(run.screens[0]), c.stillAsking) << c.name << "\n"
                                                           << run.screens[0].Dump();
  }
}

TEST(Quit, AltXAndAltF4EndTheProgram) {
  const char* cases[] = {
      "Alt-X\n",
      "Alt-F4\n",
      "Esc\nAlt-X\n",  // Alt-X and Alt-F4 end the program from inside a dialog too
      "Esc\nAlt-F4\n",
      "F10\nAlt-F4\n",  // and from an open menu
      "Alt-F\nL\nAlt-F4\n",
  };
  std::vector<std::string> scripts;
  for (const char* keys : cases) scripts.push_back(std::string(keys) + ShowScreen);
  std::vector<e2e::Run> runs = e2e::RunEach(scripts);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    ASSERT_TRUE(runs[i].Ended()) << cases[i] << runs[i].Report();
    EXPECT_TRUE(runs[i].screens.empty()) << cases[i] << ": the program should have ended\n"
                                         << runs[i].output;
  }
}

// A path pasted into the copy dialog arrives whole (a terminal delivers a paste in one
// burst, far faster than the program takes keys): the file lands at exactly that path.
TEST(Paste, APastedPathArrivesWhole) {
  Sandbox box;
  box.Write("c/one.txt", "one");
  std::string relative, target = "C:";
  for (int part = 0; part < 6; ++part) {
    std::string name = "p" + std::to_string(part) + "-";
    for (int i = 0; i < 32; ++i) name += char("abcdefghijklmnopqrstuvwxyz012345"[(part * 7 + i) % 32]);
    relative += name + "/";
    target += "\\" + name;
  }
  e2e::Run run = RunQor(box, "f\ntext ONE.TXT\nEnter\nc\npaste " + target +
                                 "\\\nEnter\nEnter\n" + ShowScreen);
  ASSERT_TRUE(run.Ended()) << run.Report();
  std::ifstream copied(box.Drive('C') / relative / "one.txt");
  std::string content;
  copied >> content;
  EXPECT_EQ(content, "one") << target << "\n" << (run.screens.empty() ? "" : run.screens[0].Dump());
}

}  // namespace
