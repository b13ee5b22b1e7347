// Reading directories into the file list on real temporary directories: the ".."
// rule, the masks, the figures of each entry, the re-read that keeps marks, the entry
// limit, and names that are hard to show.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "core/keys.h"
#include "records/drives.h"
#include "filelist/filescreen.h"
#include "filelist/marks.h"
#include "platform/files/drives.h"
#include "screen_fixture.h"

namespace {

using namespace fltest;
using Names = std::vector<std::string>;

u16 IndexOf(const std::string& name) {
  const FileList& list = CurrentList();
  for (u16 i = 1; i <= list.count; ++i)
    if (list.entries[i].name == name) return i;
  return 0;
}

const FileEntry& EntryNamed(const std::string& name) {
  static FileEntry none;
  u16 i = IndexOf(name);
  return i ? CurrentList().entries[i] : none;
}

TEST(Reading, RootHasNoDotsAndSubdirectoryListsDotDotFirst) {
  Drive drive;
  drive.Write("b.txt", "12345");
  drive.Write("A.TXT", "1");
  drive.MakeDir("ZDIR");
  drive.MakeDir("sub");
  drive.Write("sub/inner.c", "x");
  Show();
  EXPECT_EQ(ListNames(), (Names{"sub", "ZDIR", "A.TXT", "b.txt"}));
  EXPECT_EQ(fileScreen.sortKey, SortByName);  // the first read sets the name order
  EXPECT_EQ(CurrentList().path, "C:\\");
  EXPECT_EQ(Cells(22, 0, 4), "C:\\*");

  ASSERT_EQ(DosChDir("C:\\sub"), 0);
  fileScreen.rereadList = true;
  Show();
  EXPECT_EQ(ListNames(), (Names{"..", "inner.c"}));
  EXPECT_EQ(CurrentList().path, "C:\\sub");
  EXPECT_EQ(Cells(22, 0, 10), "C:\\sub\\*  ");
  // The status area counts files without "..".
  EXPECT_EQ(fileScreen.status.fileCount, 1u);
}

TEST(Reading, MasksForFilesAndDirectories) {
  Drive drive;
  drive.MakeDir("top/ALPHA");
  drive.MakeDir("top/beta");
  drive.Write("top/one.txt");
  drive.Write("top/two.log");
  drive.Write("top/three.TXT");
  ASSERT_EQ(DosChDir("C:\\top"), 0);
  fileScreen.fileMask = "*.TXT";
  Show();
  EXPECT_EQ(ListNames(), (Names{"..", "ALPHA", "beta", "one.txt", "three.TXT"}));
  EXPECT_EQ(Cells(22, 0, 12), "C:\\top\\*.TXT");
  EXPECT_EQ(Cells(2, 66, 5), "*.TXT");

  // A directory mask that ".." does not match hides it too.
  fileScreen.dirMask = "A*";
  fileScreen.rereadList = true;
  Show();
  EXPECT_EQ(ListNames(), (Names{"ALPHA", "one.txt", "three.TXT"}));
}

TEST(Reading, EntryFiguresAttributesAndEaSizes) {
  Drive drive;
  drive.Write("plain.bin", std::string(3000, 'x'));
  drive.Write(".hidden");
  drive.Write("ro.txt", "r");
  ASSERT_EQ(chmod((drive.Root() / "ro.txt").c_str(), 0444), 0);
  drive.Write("withea.txt", "e");
  drive.SetXattr("withea.txt", "user.COMMENT", "hello");  // 4 + 5 + 7 + 5 = 21
  drive.MakeDir("dir");
  Show();
  EXPECT_EQ(EntryNamed("plain.bin").size, 3000u);
  EXPECT_EQ(EntryNamed("plain.bin").eaSize, 0u);  // an empty list counts as none
  EXPECT_EQ(EntryNamed(".hidden").attributes & AttrHidden, AttrHidden);
  EXPECT_EQ(EntryNamed("ro.txt").attributes & AttrReadOnly, AttrReadOnly);
  EXPECT_EQ(EntryNamed("withea.txt").eaSize, 21u);
  EXPECT_EQ(EntryNamed("dir").attributes & AttrDirectory, AttrDirectory);
  EXPECT_EQ(fileScreen.status.eaBytes, 21u);
  EXPECT_EQ(fileScreen.status.listBytes, 3000u + 1 + 1);
  // The line of the file with EAs shows the "x" attribute; the status shows the sums.
  u16 row = u16(2 + IndexOf("withea.txt"));
  EXPECT_EQ(Cells(row, 30, 7), " .....x");
  EXPECT_EQ(Cells(8, 69, 11), "         21");
}

TEST(Reading, RereadKeepsMarksOfEntriesStillThere) {
  Drive drive;
  for (const char* n : {"a", "b", "c", "d"}) drive.Write(n);
  Show();
  FileList& list = CurrentList();
  list.entries[IndexOf("b")].mark = 1;
  list.entries[IndexOf("c")].mark = 1;
  std::filesystem::remove(drive.Root() / "c");
  drive.Write("e");
  int n = RereadKeepMarks(list, list.count, "*", "*");
  EXPECT_EQ(n, 4);
  EXPECT_EQ(ListNames(), (Names{"a", "b", "d", "e"}));
  for (const char* name : {"a", "d", "e"}) EXPECT_EQ(EntryNamed(name).mark, 0) << name;
  EXPECT_EQ(EntryNamed("b").mark, 1);
}

TEST(Reading, MoreThanTheCapacityShowsTheNoticeAndTheFirstEntries) {
  Drive drive;
  drive.MakeDir("many");
  for (int i = 0; i < FileListCapacity + 20; ++i) drive.Write("many/f" + std::to_string(i));
  ASSERT_EQ(DosChDir("C:\\many"), 0);
  fileScreen.rereadList = true;
  Show({Expect("Array for filedata exhausted"), Key(KeyEnter)});
  EXPECT_EQ(CurrentList().count, FileListCapacity);
  EXPECT_EQ(CurrentList().entries[1].name, "..");
  // Sorted behind "..".
  EXPECT_LT(CompareEntries(CurrentList().entries[2], CurrentList().entries[3]), 0);
  EXPECT_EQ(Cells(2, 50, 9), "   1/2180");
}

TEST(Reading, HardNamesAreListedWithoutSpoilingTheLine) {
  Drive drive;
  std::string longName(255, 'L');
  drive.Write(longName, "1");
  drive.Write("new\nline", "2");
  drive.Write("back\\slash", "3");
  drive.Write("gr\xC3\xBC\xC3\x9F.txt", "4");  // "grüß.txt"
  ASSERT_EQ(symlink("nowhere", (drive.Root() / "dangling").c_str()), 0);
  Show();
  FileList& list = CurrentList();
  ASSERT_EQ(list.count, 5) << ScreenDump();
  for (u16 i = 1; i <= list.count; ++i) {
    // Each name comes back to its Linux name.
    std::string linux;
    ASSERT_EQ(LinuxPathOf(list.entries[i].name, linux), 0) << list.entries[i].name;
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(linux))) << linux;
    // Each line stays within its 58 columns: column 58 is the position bar.
    u16 row = u16(2 + i);
    EXPECT_NE(Cells(row, 39, 1), " ") << i;
  }
  u16 longRow = u16(2 + IndexOf(longName));
  EXPECT_EQ(Cells(longRow, 54, 4), " ...");
  // The umlaut is the code page's own byte.
  EXPECT_NE(IndexOf("gr\x81\xE1.txt"), 0) << ScreenDump();
  EXPECT_EQ(EntryNamed("dangling").size, 0u);
}

}  // namespace
