// The viewer's line functions over real files: lines ended by CR LF and by LF alone, a
// lone CR, files without line ends shown in 79-byte pieces, the reach of the scans and
// offsets beyond 4 GB.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "viewer/viewer_fixture.h"
#include "viewer/viewer_internal.h"

namespace {

// Fills a ViewerState by hand, so the line functions can run over a real file without ViewFile or
// a screen. The size is measured once, in the constructor, so a test must write the content before
// it builds one of these.
struct Viewing {
  FileHandle handle;
  ViewerState v;
  Viewing(const vtest::DriveC& drive, std::string_view name,
          ViewTextMode textMode = ViewTextMode::Formatted) {
    v.file = drive.Open(name, handle);
    v.buffer.assign(ViewBufferSize, 0);
    u64 end = 0;
    // Seeking to the end returns the new position in end, which is the file size.
    DosChgFilePtr(v.file, 0, FILE_END, end);
    v.fileSize = end;
    v.textMode = textMode;
    // How many characters may stand before a line end for LineLength to report it: in the cases
    // below 200 formatted characters still make one line and 300 do not, and unformatted 78 pass
    // while 79 give -1.
    v.lineLimit = textMode == ViewTextMode::Unformatted ? 78 : 256;
    // This is a global, so a test that wants hex rows has to set it after constructing a Viewing.
    viewHexMode = false;
  }
};

// One row and what is expected of it: next is where the following row begins, past any line end,
// while length leaves the line end out. A cut 79-byte piece has ended false; the rest of the file
// counts as ended even without a line end. lineLength is -1 where no line end lies within the
// limit.
struct LineCase {
  const char* what;
  std::string content;
  ViewTextMode textMode;
  u64 offset;
  u64 next;
  u64 length;
  bool ended;
  i64 lineLength;
};

TEST(ViewerLines, LineAt) {
  using enum ViewTextMode;
  vtest::DriveC drive;
  std::string x300(300, 'x');
  std::string x200(200, 'x');
  // In the unformatted case of 79 characters the row is a full piece, yet next is 79 + 2 = 81: the
  // CR LF right behind it is taken along, so no empty row follows.
  const LineCase cases[] = {
      {"CR LF", "ab\r\ncd\r\n", Formatted, 0, 4, 2, true, 2},
      {"second CR LF line", "ab\r\ncd\r\n", Formatted, 4, 8, 2, true, 2},
      {"LF", "ab\ncd\n", Formatted, 0, 3, 2, true, 2},
      {"empty LF line", "\n\nx", Formatted, 1, 2, 0, true, 0},
      {"a lone CR is a byte", "a\rb\nc", Formatted, 0, 4, 3, true, 3},
      {"last line without a line end", "ab\ncd", Formatted, 3, 5, 2, true, -1},
      {"300 characters, no line end: a piece", x300 + "\r\n", Formatted, 0, 79, 79, false, -1},
      {"the last 221 bytes of data without line ends: a piece", x300, Formatted, 79, 158, 79,
       false, -1},
      {"the last 63 bytes: the rest", x300, Formatted, 237, 300, 63, true, -1},
      {"200 characters with CR LF: one line", x200 + "\r\nz", Formatted, 0, 202, 200, true, 200},
      {"unformatted: 79 characters then CR LF", std::string(79, 'u') + "\r\n" + x200,
       Unformatted, 0, 81, 79, false, -1},
      {"unformatted: 78 characters then LF", std::string(78, 'u') + "\n" + x200, Unformatted,
       0, 79, 78, true, 78},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.what);
    drive.Write("l.txt", c.content);
    Viewing w(drive, "l.txt", c.textMode);
    LineInfo line = LineAt(w.v, c.offset);
    EXPECT_EQ(line.next, c.next);
    EXPECT_EQ(line.length, c.length);
    EXPECT_EQ(line.ended, c.ended);
    EXPECT_EQ(LineLength(w.v, c.offset), c.lineLength);
  }
}

// From a line's first byte the result is the start of the line before; from mid-line it is the
// start of the same line, so offset 7 in "abc\ndefgh" gives 4. Where no line end is in reach, the
// step is one piece of 79 bytes: 1500 - 79 = 1421.
TEST(ViewerLines, PreviousLineStart) {
  vtest::DriveC drive;
  struct {
    const char* what;
    std::string content;
    u64 offset;
    u64 start;
  } cases[] = {
      {"CR LF", "ab\r\ncd\r\nef", 8, 4},
      {"CR LF to the first", "ab\r\ncd\r\nef", 4, 0},
      {"LF", "ab\ncd\nef", 6, 3},
      {"LF to the first", "ab\ncd\nef", 3, 0},
      {"empty lines", "a\n\n\nb", 3, 2},
      {"mid-line", "abc\ndefgh", 7, 4},
      {"no line ends near the start", std::string(500, 'x'), 158, 0},
      {"no line ends beyond the reach", std::string(2000, 'x'), 1500, 1499 - 78},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    drive.Write("p.txt", c.content);
    Viewing w(drive, "p.txt");
    EXPECT_EQ(PreviousLineStart(w.v, c.offset), c.start);
  }
}

TEST(ViewerLines, PiecesGoBackAsTheyCameForward) {
  vtest::DriveC drive;
  std::string text = "head\n" + std::string(2000, 'x') + "\ntail\n";
  // 5 bytes of "head\n" and 2000 x put the LF at offset 2005.
  const u64 lineEnd = 2005;
  drive.Write("r.txt", text);
  Viewing w(drive, "r.txt");
  std::vector<u64> starts;
  for (u64 at = 0; at < w.v.fileSize; at = NextLineStart(w.v, at)) starts.push_back(at);
  // Makes sure the long line really was cut into pieces; otherwise the loop below would check next
  // to nothing.
  ASSERT_GT(starts.size(), 20u);
  for (std::size_t i = 1; i < starts.size(); ++i) {
    u64 back = PreviousRowStart(w.v, starts[i]);
    // Pieces whose line end is out of reach come back exactly; nearer the line end the
    // row before is a start whose own row reaches the top.
    if (starts[i] + 256 < lineEnd) {
      EXPECT_EQ(back, starts[i - 1]) << "row " << i;
    }
    // Going back must make progress, and the row found must reach the old top, so that scrolling
    // up skips no bytes.
    EXPECT_LT(back, starts[i]) << "row " << i;
    EXPECT_GE(NextLineStart(w.v, back), starts[i]) << "row " << i;
  }
}

TEST(ViewerLines, HexRows) {
  vtest::DriveC drive;
  drive.Write("h.bin", std::string("ABCDEFGHIJKLMNOPQRST"));
  Viewing w(drive, "h.bin");
  viewHexMode = true;
  // The column positions depend on the file size, so the layout is set before a row is rendered.
  w.v.layout = HexLayoutFor(w.v.fileSize);
  u64 offset = 0;
  // RenderLineText moves offset on to the next row, here from 0 to 16 and then to the end of the
  // file at 20.
  std::string row = RenderLineText(w.v, offset);
  EXPECT_EQ(offset, 16u);
  EXPECT_EQ(row.substr(0, 8), "       0");
  // Each byte takes three columns from 11 on, so 16 bytes fill the columns up to 58 and the
  // characters begin at 61.
  EXPECT_EQ(row.substr(11, 6), "41 42 ");
  EXPECT_EQ(row.substr(61, 16), "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(u8(row[9]), 0xBA);
  EXPECT_EQ(u8(row[59]), 0xBA);
  row = RenderLineText(w.v, offset);
  EXPECT_EQ(offset, 20u);
  EXPECT_EQ(row.substr(0, 8), "      16");
  EXPECT_EQ(row.substr(11, 12), "51 52 53 54 ");
  // The second row has four bytes, ending at column 11 + 4 * 3 = 23; the rest stays blank so the
  // characters keep their column.
  EXPECT_EQ(row.substr(23, 10), std::string(10, ' '));
  EXPECT_EQ(row.substr(61, 5), "QRST ");
  EXPECT_EQ(PreviousLineStart(w.v, 16), 0u);
  viewHexMode = false;
}

TEST(ViewerLines, BeyondFourGigabytes) {
  vtest::DriveC drive;
  // Cut to 32 bits this offset would become 705032704, so a narrow variable anywhere in the scans
  // shows up as a wrong result.
  const u64 base = 5'000'000'000ull;
  std::string tail = "first\r\nsecond\nlast";
  {
    int fd = open((drive.C() / "huge.txt").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // Writing far past the end leaves a hole that reads as zeros, so the test needs little disk
    // space.
    ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), off_t(base)), ssize_t(tail.size()));
    close(fd);
  }
  Viewing w(drive, "huge.txt");
  EXPECT_EQ(w.v.fileSize, base + tail.size());
  LineInfo line = LineAt(w.v, base);
  EXPECT_EQ(line.next, base + 7);
  EXPECT_EQ(LineAt(w.v, base + 7).next, base + 14);
  EXPECT_EQ(PreviousLineStart(w.v, base + 14), base + 7);
  EXPECT_EQ(PreviousLineStart(w.v, w.v.fileSize), base + 14);
  u64 offset = base + 14;
  EXPECT_EQ(RenderLineText(w.v, offset).substr(0, 5), "last ");
  HexLayout layout = HexLayoutFor(w.v.fileSize);
  EXPECT_EQ(layout.offsetWidth, 10);
  // With the wider offset column, all 16 characters must still fit within the 79 columns of a row.
  EXPECT_LE(layout.charColumn + 15, 78);
  viewHexMode = true;
  w.v.layout = layout;
  offset = base;
  std::string row = RenderLineText(w.v, offset);
  EXPECT_EQ(row.substr(0, 10), "5000000000");
  viewHexMode = false;
}

}  // namespace
