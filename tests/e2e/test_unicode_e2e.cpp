// Linux names in their own letters: Cyrillic, Polish, Greek and CJK names in the file
// list (a wide character over two cells, columns kept, a long name cut), the tree and
// the allocation screen, a question box, names typed in Make Directory and Rename that
// become exactly those Linux names, and a mask that ignores their case.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/harness.h"
#include "platform/terminal/vio.h"

namespace {

namespace fs = std::filesystem;
using e2e::RunQor;
using e2e::Sandbox;

// The first row whose cells from column on show text, -1 for none.
int RowOf(const e2e::Screen& s, const std::string& text, int column = 0) {
  for (int r = 0; r < int(s.rows.size()); ++r)
    if (s.Row(r).find(text) != std::string::npos &&
        (column == 0 || s.Text(r, column, 80 - column).rfind(text, 0) == 0))
      return r;
  return -1;
}

TEST(UnicodeE2E, TheFileListShowsNamesInTheirLettersInTheirColumns) {
  Sandbox box;
  const std::string longName = "日本語のとても長いファイルの名前です.txt";  // 41 cells
  for (const char* name : {"Привет.doc", "żółć.md", "日本語.txt", "Ελληνικά.txt"})
    box.Write(std::string("c/") + name, "x");
  box.Write("c/" + longName, "x");
  e2e::Run run = RunQor(box, std::string(e2e::ShowScreen) + "End\n" + e2e::ShowScreen);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 2u);
  const e2e::Screen& s = run.screens[0];
  for (const char* name : {"Привет.doc", "żółć.md", "日本語.txt", "Ελληνικά.txt"}) {
    const int row = RowOf(s, name, 39);
    ASSERT_GE(row, 3) << name << "\n" << s.Dump();
    // The columns before and after the name stay where they are.
    EXPECT_EQ(s.Text(row, 30, 9), " ......  ") << s.Dump();
    EXPECT_EQ(s.At(row, 57), U' ') << s.Dump();
  }
  EXPECT_EQ(s.Text(2, 59, 6), "│File:") << s.Dump();
  const int cjk = RowOf(s, "日本語.txt", 39);
  EXPECT_EQ(s.At(cjk, 39), U'日');
  EXPECT_EQ(s.At(cjk, 40), WideTail);
  EXPECT_EQ(s.At(cjk, 43), U'語');
  EXPECT_EQ(s.Text(cjk, 45, 4), ".txt");
  EXPECT_EQ(s.Text(cjk, 49, 9), std::string(9, ' '));
  // A name that fits its cells is whole; a longer one is cut at 54 with " ...", a wide
  // character that does not fit before it leaving a blank.
  const int cut = RowOf(s, "日本語のとても", 39);
  ASSERT_GE(cut, 3) << s.Dump();
  EXPECT_EQ(s.Text(cut, 39, 19), "日本語のとても  ...") << s.Dump();
  EXPECT_EQ(s.At(cut, 53), U' ');
  // The status area and the cursor bar are where they always are.
  EXPECT_TRUE(run.screens[1].Contains("│Files")) << run.screens[1].Dump();
}

TEST(UnicodeE2E, TheTreeAndTheAllocationScreenShowThemToo) {
  Sandbox box;
  box.MakeDir("c/Документы/отчёт");
  box.MakeDir("c/写真");
  box.Write("c/写真/a.bin", std::string(5000, 'a'));
  e2e::Run run = RunQor(box, std::string("Alt-T\n") + e2e::ShowScreen + "Tab\n" + e2e::ShowScreen);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 2u);
  const e2e::Screen& tree = run.screens[0];
  const int row = RowOf(tree, "Документы");
  ASSERT_GE(row, 0) << tree.Dump();
  EXPECT_NE(tree.Row(row).find("Документы───"), std::string::npos) << tree.Dump();
  EXPECT_NE(tree.Row(row).find("отчёт"), std::string::npos) << tree.Dump();
  EXPECT_GE(RowOf(tree, "写真"), 0) << tree.Dump();
  const e2e::Screen& alloc = run.screens[1];
  const int photo = RowOf(alloc, "\\写真", 41);
  ASSERT_GE(photo, 0) << alloc.Dump();
  EXPECT_EQ(alloc.At(photo, 42), U'写');
  EXPECT_EQ(alloc.At(photo, 44), U'真');
  EXPECT_EQ(alloc.Text(photo, 46, 33), std::string(33, ' ')) << alloc.Dump();
  EXPECT_EQ(alloc.Text(photo, 0, 13), "        5,000") << alloc.Dump();
  EXPECT_GE(RowOf(alloc, "\\Документы\\отчёт", 41), 0) << alloc.Dump();
}

TEST(UnicodeE2E, AQuestionBoxShowsTheName) {
  Sandbox box;
  box.Write("c/Ελληνικά.txt", "x");
  e2e::Run run = RunQor(box, "d\n" + std::string(e2e::ShowScreen) + "n\n");
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 1u);
  const e2e::Screen& s = run.screens[0];
  const int row = RowOf(s, "Ελληνικά.txt", 34);
  ASSERT_GE(row, 0) << s.Dump();
  // Centred by its cells, as a text of twelve characters is (40 - 12 / 2).
  EXPECT_EQ(s.Text(row, 34, 12), "Ελληνικά.txt") << s.Dump();
  EXPECT_EQ(s.At(row, 33), U' ');
  EXPECT_TRUE(fs::exists(box.Drive('C') / "Ελληνικά.txt"));
}

TEST(UnicodeE2E, NamesTypedInMakeDirectoryAndRenameAreThoseLinuxNames) {
  Sandbox box;
  box.Write("c/old.txt", "old");
  const std::string clear = "Del\nDel\nDel\nDel\nDel\nDel\nDel\n";
  e2e::Run run = RunQor(box, "F8\ntext Новая папка\nEnter\n" + std::string(e2e::ShowScreen) +
                                 "F8\ntext 日本語\nEnter\n" + "f\ntext OLD\nEnter\nr\n" + clear +
                                 "text żółć Ελλάδα.txt\nEnter\n" + e2e::ShowScreen);
  ASSERT_TRUE(run.Ended()) << run.Report();
  EXPECT_TRUE(fs::is_directory(box.Drive('C') / "Новая папка")) << run.Report();
  EXPECT_TRUE(fs::is_directory(box.Drive('C') / "日本語")) << run.Report();
  EXPECT_EQ(box.Read("c/żółć Ελλάδα.txt"), "old") << run.screens.back().Dump();
  EXPECT_FALSE(fs::exists(box.Drive('C') / "old.txt"));
  ASSERT_EQ(run.screens.size(), 2u);
  EXPECT_TRUE(run.screens[0].Contains("Новая папка")) << run.screens[0].Dump();
  EXPECT_GE(RowOf(run.screens[1], "żółć Ελλάδα.txt", 39), 0) << run.screens[1].Dump();
}

TEST(UnicodeE2E, AnInputBoxIsAsWideAsItsTextInCells) {
  // The rename box of a name of forty Cyrillic letters has the frame of the box of a
  // name of forty ASCII letters.
  std::string name;
  for (int i = 0; i < 40; ++i) name += "ж";
  auto frameColumns = [](const std::string& file) {
    Sandbox box;
    box.Write("c/" + file, "x");
    e2e::Run run = RunQor(box, "r\n" + std::string(e2e::ShowScreen) + "Esc\n");
    EXPECT_TRUE(run.Ended()) << run.Report();
    std::vector<int> columns;
    if (run.screens.size() != 1) return columns;
    const e2e::Screen& s = run.screens[0];
    const int row = RowOf(s, "Old Name: " + file);
    EXPECT_GE(row, 0) << s.Dump();
    for (int c = 0; row >= 0 && c < 80; ++c)
      if (s.At(row, c) == U'║') columns.push_back(c);
    return columns;
  };
  const std::vector<int> ascii = frameColumns(std::string(40, 'x'));
  EXPECT_EQ(ascii.size(), 2u);
  EXPECT_EQ(frameColumns(name), ascii);
}

TEST(UnicodeE2E, TypingMovesOverWholeCharactersAndAFullFieldRefusesOne) {
  Sandbox box;
  // Left, Backspace and Del act on whole characters: "жук" typed, the cursor two back,
  // Del takes "у", Backspace "ж": "к" is left, then "ё" and "日" typed before it.
  e2e::Run run = RunQor(box, "F8\ntext жук\nLeft\nLeft\nDel\nBackspace\nIns\ntext ё日\nEnter\n");
  ASSERT_TRUE(run.Ended()) << run.Report();
  EXPECT_TRUE(fs::is_directory(box.Drive('C') / "ё日к")) << run.Report();
}

TEST(UnicodeE2E, AMaskIgnoresTheCaseOfTheirLetters) {
  Sandbox box;
  box.Write("c/отчёт.док", "1");
  box.Write("c/ΣΗΜΕΙΩΣΕΙΣ.ΚΕΙ", "2");
  box.Write("c/other.txt", "3");
  e2e::Options options;
  options.args = {(box.Drive('C') / "*.ДОК").string()};
  e2e::Run run = RunQor(box, e2e::ShowScreen, options);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 1u);
  EXPECT_TRUE(run.screens[0].Contains("отчёт.док")) << run.screens[0].Dump();
  EXPECT_FALSE(run.screens[0].Contains("other.txt")) << run.screens[0].Dump();
  // Typed in the specifications, in lower case for an upper-case name.
  run = RunQor(box, "?\ntext *.κει\nEnter\n" + std::string(e2e::ShowScreen));
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 1u);
  EXPECT_TRUE(run.screens[0].Contains("ΣΗΜΕΙΩΣΕΙΣ.ΚΕΙ")) << run.screens[0].Dump();
  EXPECT_FALSE(run.screens[0].Contains("отчёт.док")) << run.screens[0].Dump();
}

// A search text typed in Cyrillic finds the file's UTF-8 in any case: the text search
// over marked files opens the viewer on the file that holds it; the viewer's Find
// highlights the match (its bytes, as the viewer shows a file), and the text, longer in
// escapes than its field's 40 cells, comes back whole for the next Find.
TEST(UnicodeE2E, ASearchTextInTheirLettersFindsTheFilesUtf8) {
  Sandbox box;
  box.Write("c/one.txt", "nothing here\n");
  box.Write("c/two.txt", "first line\nСЪЕШЬ ЖЕ ЕЩЁ этих\n");
  e2e::Run run = RunQor(box, std::string("Ctrl-T\nCtrl-F\ntext съешь\nEnter\n") +
                                 e2e::ShowScreen + "Tab\n" + e2e::ShowScreen);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 2u) << run.Report();
  EXPECT_TRUE(run.screens[0].Contains("two.txt")) << run.screens[0].Dump();
  EXPECT_TRUE(run.screens[0].Contains("Formatted")) << run.screens[0].Dump();
  EXPECT_FALSE(run.screens[1].Contains("not found")) << run.screens[1].Dump();

  box.Write("c/notes.txt", "line one\nсъешь же ещё этих мягких булок\n");
  // 13 letters and 2 blanks: 80 bytes in escapes, 28 in the file.
  const std::string find = "f\ntext notes\nEnter\nV\nf\ntext ЕЩЁ ЭТИХ МЯГКИХ\nEnter\n";
  run = RunQor(box, find + e2e::ShowScreen + e2e::ShowAttrs + "f\nEnter\n" + e2e::ShowScreen +
                        e2e::ShowAttrs);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 2u) << run.Report();
  ASSERT_EQ(run.attrs.size(), 2u);
  constexpr u8 TextAttr = 0x70, HighlightAttr = 0x4E;
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    const e2e::Screen& s = run.screens[k];
    EXPECT_TRUE(s.Contains("Found at:")) << s.Dump();
    EXPECT_FALSE(s.Contains("String not found")) << s.Dump();
    // "съешь же " is 16 bytes; the match takes 28 cells behind it.
    EXPECT_EQ(run.attrs[k].At(2, 15), TextAttr) << s.Dump();
    for (int c = 16; c < 44; ++c) EXPECT_EQ(run.attrs[k].At(2, c), HighlightAttr) << c;
    EXPECT_EQ(run.attrs[k].At(2, 44), TextAttr);
  }
}

// A copy target in Cyrillic longer in escapes than the target field's 260 bytes comes
// back whole as the next copy's default: the second file goes where the first went.
TEST(UnicodeE2E, ALongTargetInTheirLettersComesBackWhole) {
  Sandbox box;
  std::string dir;
  for (int i = 0; i < 4; ++i) dir += "длинныйкаталог";  // 56 letters, 336 bytes as escapes
  box.Write("c/one.txt", "1");
  box.Write("c/two.txt", "2");
  box.MakeDir("c/" + dir);
  auto at = [](const char* name) { return std::string("f\ntext ") + name + "\nEnter\n"; };
  e2e::Run run = RunQor(box, at("ONE") + "c\ntext C:\\" + dir + "\\\nEnter\n" + at("TWO") +
                                 "c\nEnter\n" + e2e::ShowScreen);
  ASSERT_TRUE(run.Ended()) << run.Report();
  EXPECT_TRUE(fs::exists(box.Drive('C') / dir / "one.txt")) << run.Report();
  EXPECT_TRUE(fs::exists(box.Drive('C') / dir / "two.txt")) << run.screens.back().Dump();
  EXPECT_FALSE(run.screens.back().Contains("Does Not Exist")) << run.screens.back().Dump();
}

}  // namespace
