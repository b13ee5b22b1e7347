// The print files, compared byte for byte with the expected files in data/.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fixture.h"
#include "platform/files/dates.h"
#include "records/drives.h"
#include "tree/nodes.h"
#include "tree/printfiles.h"
#include "tree/treeview.h"
#include "tui/screen.h"

using namespace treetest;

namespace {

// Read in binary so that the CR LF pairs survive for the byte comparison. The first DD/MM/YY
// becomes today's date, because the printed files carry the day they were made; a second
// placeholder would stay as it is. A file that can't be opened gives an empty text.
std::string Expected(const std::string& name) {
  std::ifstream in(std::string(QOR_SOURCE_DIR) + "/tests/tree/data/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  std::size_t at = text.find("DD/MM/YY");
  if (at != std::string::npos) text.replace(at, 8, TodayText());
  return text;
}

FileEntry Entry(std::string name, u16 date, u16 time, u32 ea, u64 size, u16 attributes) {
  FileEntry e;
  e.name = std::move(name);
  e.writeDate = date;
  e.writeTime = time;
  e.eaSize = ea;
  e.size = size;
  e.attributes = attributes;
  return e;
}

}  // namespace

TEST(PrintFiles, TreeInStandardAndSizeModes) {
  Drives d;
  DriveState& c = DriveRecord(3);
  c.root = BuildTree("C:\\=2500000(A(A1=512,A2),B=1500)");
  // The result counts the root too: C:\, A, A1, A2 and B make 5.
  c.dirCount = ComputeTotals(c.root);
  // PrintTree takes no mode argument, so the test sets the global one and puts it back at the end
  // for the tests that follow. EXPECT, unlike ASSERT, lets a failed comparison still reach that
  // last line.
  TreeSizeMode mode = sizeMode;
  sizeMode = TreeSizeMode::Standard;
  PrintTree(c, "C:\\T0.PRN");
  EXPECT_EQ(d.Read(d.C() / "T0.PRN"), Expected("tree-standard.prn"));
  sizeMode = TreeSizeMode::DirectoryBytes;
  PrintTree(c, "C:\\T1.PRN");
  EXPECT_EQ(d.Read(d.C() / "T1.PRN"), Expected("tree-bytes.prn"));
  sizeMode = mode;
}

TEST(PrintFiles, TreeLineRules) {
  // A collapsed root: two blanks and its name; with a size mode its size text.
  TreeOwner t(BuildTree("C:\\+=5(A)"));
  EXPECT_EQ(TreePrintLine(t.root, 0, true, TreeSizeMode::Standard, 0), "  C:\\\r\n");
  EXPECT_EQ(TreePrintLine(t.root, 0, true, TreeSizeMode::DirectoryBytes, 0), "  C:\\(  5B)\r\n");
  // A size equal to the limit gets no size text, but one above it does.
  EXPECT_EQ(TreePrintLine(t.root, 0, true, TreeSizeMode::DirectoryBytes, 5), "  C:\\\r\n");
  EXPECT_EQ(TreePrintLine(t.root, 0, true, TreeSizeMode::DirectoryBytes, 4), "  C:\\(  5B)\r\n");
  // Names of more than 12 characters are shortened.
  TreeOwner l(BuildTree("C:\\(ABCDEFGHIJKLM)"));
  // The 13 letters keep their first 8 and gain " ...", 12 characters in all.
  EXPECT_EQ(TreePrintLine(l.root, 0, true, TreeSizeMode::Standard, 0),
            "  C:\\" + std::string(10, '\xC4') + "ABCDEFGH ...\r\n");
}

TEST(PrintFiles, FileListLines) {
  // Both lines are compared as one text, so their order must match the expected file.
  std::string text = FileListLine(Entry("BIG.DAT", FDATE::Make(1993, 11, 3).value,
                                        FTIME::Make(14, 5, 6).value, 123456, 123456789,
                                        0x01 | 0x20)) +
                     FileListLine(Entry("SUB", FDATE::Make(2020, 12, 25).value,
                                        FTIME::Make(9, 0, 0).value, 0, 0, 0x10 | 0x02));
  EXPECT_EQ(text, Expected("filelist.prn"));
}

TEST(PrintFiles, AllocationList) {
  Drives d;
  DriveState& c = DriveRecord(3);
  c.root = BuildTree("C:\\=5(A)");
  // Totals are set by hand and need not add up: the root's is above 32 bits, A's below.
  // ComputeTotals would overwrite them.
  c.root->treeBytes = 1234567890123ull;
  DirNode* a = c.root->firstChild;
  a->treeBytes = a->dirBytes = 1234567885;
  a->eaBytes = 123456;
  c.volumeLabel = "DATA";
  c.dirCount = 2;
  PrintAllocList(c, {nullptr, c.root, a}, "C:\\A.PRN");
  EXPECT_EQ(d.Read(d.C() / "A.PRN"), Expected("alloc.prn"));
}

TEST(PrintFiles, HeaderLine) {
  // Counting from 0, "Directories: " starts at column 8 + 5 + 22 = 35 and "Date: " at 35 + 13 + 6
  // + 6 = 60.
  EXPECT_EQ(PrintHeaderLine("LABEL", 123456, "03/11/93"),
            "Volume: LABEL" + std::string(22, ' ') + "Directories: 123456" +
                std::string(6, ' ') + "Date: 03/11/93\r\n\r\n");
}
