// The viewer on the headless screen: text and binary files, paging and scrolling, the
// end note, hex mode, find and next with highlighting, markers, go to offset, the
// zero-length message and the keys that end a viewing.
#include <gtest/gtest.h>

#include <string>

#include "core/keys.h"
#include "platform/base/dos.h"
#include "tui/screen.h"
#include "viewer/filesearch.h"
#include "viewer/viewer.h"
#include "viewer/viewer_fixture.h"
#include "viewer/viewer_internal.h"

namespace {

using headless::Background;
using headless::Text;

std::string Numbered(int lines) {
  std::string text;
  for (int i = 1; i <= lines; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

std::string Row(u16 row) { return Text(row, 0, 79); }

// Looks at each of the 25 rows by itself, so a text that runs over two rows is not found.
bool ScreenHas(std::string_view text) {
  for (u16 r = 0; r < 25; ++r)
    if (Text(r, 0, 80).find(text) != std::string::npos) return true;
  return false;
}

// The handle is declared before file because Open fills it while file is being initialised. Tests
// declare this before their Background, so that the handle outlives the running viewer. It leaves
// viewHexMode alone, which is why tests that depend on the mode set it themselves.
struct ViewRun {
  FileHandle handle;
  HFILE file;
  ViewRun(const vtest::DriveC& drive, std::string_view name) : file(drive.Open(name, handle)) {}
};

TEST(Viewer, TextFileLinesPagingAndEnd) {
  vtest::DriveC drive;
  viewHexMode = false;
  drive.Write("a.txt", Numbered(50));
  ViewRun view(drive, "a.txt");
  Background<u16> run([&] { return ViewFile(view.file, "C:\\a.txt", 0, 0); });
  EXPECT_EQ(Row(2).substr(0, 7), "line 1 ");
  EXPECT_EQ(Row(19).substr(0, 8), "line 18 ");
  EXPECT_EQ(Text(21, 0, 5), "Size:");
  EXPECT_NE(Text(21, 24, 30).find("C:\\a.txt"), std::string::npos);
  EXPECT_NE(Text(22, 37, 11).find("Formatted"), std::string::npos);
  run.Key(KeyDown);
  EXPECT_EQ(Row(2).substr(0, 7), "line 2 ");
  EXPECT_EQ(Row(19).substr(0, 8), "line 19 ");
  run.Key(KeyUp);
  EXPECT_EQ(Row(2).substr(0, 7), "line 1 ");
  run.Key(KeyPgDn);
  EXPECT_EQ(Row(2).substr(0, 8), "line 19 ");
  run.Key(KeyPgUp);
  EXPECT_EQ(Row(2).substr(0, 7), "line 1 ");
  run.Key(KeyEnd);
  EXPECT_EQ(Row(2).substr(0, 8), "line 35 ");
  EXPECT_EQ(Row(17).substr(0, 8), "line 50 ");
  EXPECT_EQ(Row(18), std::string(79, ' '));
  headless::Type(KeyDown);
  bool noted = false;
  // Polls up to 100 times with 5 ms pauses, so a note that is shown just for a moment can still be
  // caught. Settle then lets the viewer finish before the next key.
  for (int i = 0; i < 100 && !noted; ++i) {
    noted = ScreenHas("End of file reached");
    if (!noted) DosSleep(5);
  }
  EXPECT_TRUE(noted);
  run.Settle();
  run.Key(KeyHome);
  EXPECT_EQ(Row(2).substr(0, 7), "line 1 ");
  run.Key(KeyEsc);
  EXPECT_EQ(run.Finish(), KeyEsc);
}

TEST(Viewer, BinaryFileUnformattedAndHex) {
  vtest::DriveC drive;
  viewHexMode = false;
  // With the byte 01 among the letters the viewer is expected to open the file unformatted, and to
  // draw that byte as the character 01 in column 2.
  std::string data = "AB";
  data += '\x01';
  data += std::string(200, 'z');
  drive.Write("b.bin", data);
  ViewRun view(drive, "b.bin");
  Background<u16> run([&] { return ViewFile(view.file, "b.bin", 0, 0); });
  EXPECT_NE(Text(22, 37, 11).find("Unformatted"), std::string::npos);
  EXPECT_EQ(headless::Char(2, 2), 0x01);
  EXPECT_EQ(Row(3).substr(0, 3), "zzz");  // 79 bytes to the row
  run.Key(KeyF(2));
  EXPECT_NE(Text(22, 37, 11).find("Hex"), std::string::npos);
  EXPECT_EQ(Text(2, 0, 8), "       0");
  EXPECT_EQ(Text(2, 11, 9), "41 42 01 ");
  EXPECT_EQ(Text(3, 0, 8), "      16");
  run.Key(KeyF(2));
  run.Key(KeyTab);
  // Tab ends the viewing, and Finish hands back the key that ViewFile returned.
  EXPECT_EQ(run.Finish(), KeyTab);
  viewHexMode = false;
}

TEST(Viewer, FindNextAndHighlight) {
  vtest::DriveC drive;
  viewHexMode = false;
  std::string text = Numbered(40);
  text += "the Needle is here\n";
  text += Numbered(40);
  text += "another needle\n";
  drive.Write("f.txt", text);
  ViewRun view(drive, "f.txt");
  // The search state is global, so text from an earlier test is cleared before the dialog opens.
  searchState.searchText.clear();
  searchState.hexSearchText.clear();
  Background<u16> run([&] { return ViewFile(view.file, "f.txt", 0, 0); });
  run.Key('f');
  ASSERT_TRUE(ScreenHas("Ascii:"));
  headless::Type("needle");
  run.Key(KeyEnter);
  // The typed "needle" matches "Needle", so case is ignored, and the line with the match moves to
  // the top row.
  EXPECT_EQ(Row(2).substr(0, 18), "the Needle is here");
  EXPECT_EQ(headless::Attr(2, 4), palette.HighlightAttr);
  EXPECT_EQ(headless::Attr(2, 9), palette.HighlightAttr);
  // The match covers columns 4 to 9; column 10 shows that the highlight stops after its six
  // letters.
  EXPECT_NE(headless::Attr(2, 10), palette.HighlightAttr);
  EXPECT_TRUE(ScreenHas("Found at:"));
  run.Key('n');
  EXPECT_EQ(Row(2).substr(0, 14), "another needle");
  // The second match is the last one, and the search reports that instead of starting again from
  // the top.
  run.Key('n');
  EXPECT_TRUE(ScreenHas("String not found"));
  run.Key(KeyEnter);
  run.Key(KeyEsc);
  EXPECT_EQ(run.Finish(), KeyEsc);
}

TEST(Viewer, FindHexWinsAndFindsTheLineEnd) {
  vtest::DriveC drive;
  viewHexMode = false;
  drive.Write("h.txt", "first\r\nsecond\r\n");
  ViewRun view(drive, "h.txt");
  // The text field starts out with a string that is also in the file, so the test can tell which
  // of the two fields was used.
  searchState.searchText = "second";
  searchState.hexSearchText.clear();
  Background<u16> run([&] { return ViewFile(view.file, "h.txt", 0, 0); });
  run.Key('F');
  run.Key(KeyDown);  // to the hex field
  headless::Type("0D 0A");
  run.Key(KeyEnter);
  EXPECT_EQ(searchState.searchLength, 2);
  // The hex digits replace the text: five typed characters, space included, become two bytes. They
  // are found at offset 5, right after "first".
  EXPECT_EQ(searchState.searchText, "\r\n");
  EXPECT_NE(Text(22, 60, 20).find("5"), std::string::npos) << Text(22, 0, 80);
  run.Key(KeyEsc);
  run.Finish();
  searchState.hexSearchText.clear();
}

TEST(Viewer, MarkersAndGoToOffset) {
  vtest::DriveC drive;
  viewHexMode = false;
  drive.Write("m.txt", Numbered(100));
  ViewRun view(drive, "m.txt");
  Background<u16> run([&] { return ViewFile(view.file, "m.txt", 0, 0); });
  run.Key(KeyPgDn);
  ASSERT_EQ(Row(2).substr(0, 8), "line 19 ");
  run.Key('S');
  headless::Type("3");
  run.Key(KeyEnter);
  run.Key(KeyHome);
  run.Key('G');
  headless::Type("5");
  run.Key(KeyEnter);
  EXPECT_TRUE(ScreenHas("Marker not set"));
  run.Key(KeyEnter);
  run.Key('G');
  headless::Type("3");
  run.Key(KeyEnter);
  EXPECT_EQ(Row(2).substr(0, 8), "line 19 ");
  run.Key('O');
  headless::Type("2");
  run.Key(KeyEnter);
  EXPECT_EQ(Row(2).substr(0, 6), "ne 1  ");  // exactly there, mid-line
  run.Key('O');
  // The file has 63 + 720 + 9 = 792 bytes, so this offset is out of range and the view stays where
  // it was.
  headless::Type("99999");
  run.Key(KeyEnter);
  EXPECT_EQ(Row(2).substr(0, 6), "ne 1  ");  // beyond the end: nothing
  run.Key(KeyEsc);
  run.Finish();
}

TEST(Viewer, ZeroLengthFile) {
  vtest::DriveC drive;
  drive.Write("z.txt", "");
  ViewRun view(drive, "z.txt");
  Background<u16> run([&] { return ViewFile(view.file, "z.txt", 0, 0); });
  EXPECT_TRUE(ScreenHas("Zero Lenght File"));
  run.Key(KeyEnter);
  // The Enter that closes the message also ends the viewing and is the key returned.
  EXPECT_EQ(run.Finish(), KeyEnter);
}

TEST(Viewer, FormattedLongLineScrollsRight) {
  vtest::DriveC drive;
  viewHexMode = false;
  std::string line(150, 'a');
  line += "END";
  drive.Write("w.txt", line + "\r\nnext\r\n");
  ViewRun view(drive, "w.txt");
  Background<u16> run([&] { return ViewFile(view.file, "w.txt", 0, 0); });
  // The 153 characters are within the formatted limit of 256, so the long line takes one row and
  // "next" follows directly.
  EXPECT_EQ(Row(3).substr(0, 4), "next");
  for (int i = 0; i < 8; ++i) run.Key(KeyCtrlRight);
  // "END" starts at character 150 and appears in column 70, so eight presses moved the view by 80,
  // ten columns each.
  EXPECT_EQ(Row(2).substr(70, 3), "END");
  run.Key(KeyCtrlHome);
  EXPECT_EQ(Row(2).substr(0, 3), "aaa");
  run.Key(KeyEsc);
  run.Finish();
}

}  // namespace
