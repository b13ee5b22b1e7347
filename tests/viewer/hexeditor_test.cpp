// The hex editor on the viewer's page: hex digits and characters, the changed-byte
// colour, the save question, F4, bytes checked on disk, a read-only file, a file
// changed on disk meanwhile, and a write that fails half-way.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/keys.h"
#include "platform/base/dos.h"
#include "tui/screen.h"
#include "support/seam.h"
#include "viewer/viewer.h"
#include "viewer/viewer_fixture.h"
#include "viewer/viewer_internal.h"

namespace {

using headless::Background;
using headless::Text;

bool ScreenHas(std::string_view text) {
  for (u16 r = 0; r < 25; ++r)
    if (Text(r, 0, 80).find(text) != std::string::npos) return true;
  return false;
}

struct HexRun {
  FileHandle handle;
  HFILE file;
  HexRun(const vtest::DriveC& drive, std::string_view name) : file(drive.Open(name, handle)) {
    viewHexMode = true;
  }
  ~HexRun() { viewHexMode = false; }
};

std::string Page() {
  std::string bytes(20, '\0');
  for (int i = 0; i < 20; ++i) bytes[i] = char('a' + i);
  return bytes;
}

TEST(HexEditor, HexDigitsCharactersAndSave) {
  vtest::DriveC drive;
  drive.Write("e.bin", Page());
  HexRun view(drive, "e.bin");
  Background<u16> run([&] { return ViewFile(view.file, "C:\\e.bin", 0, 0); });
  run.Key('E');
  ASSERT_TRUE(ScreenHas("Changes:"));
  run.Key('4');
  run.Key('1');  // byte 1: 61 -> 41
  EXPECT_EQ(Text(2, 61, 1), "A");
  EXPECT_EQ(Text(2, 11, 2), "41");
  EXPECT_EQ(Text(22, 26, 3), "  1");
  EXPECT_EQ(headless::Attr(2, 11), palette.OffAttr);  // changed, cursor gone from it
  run.Key('6');
  run.Key('2');  // byte 2 typed back as it was
  EXPECT_EQ(Text(22, 26, 3), "  1");
  EXPECT_EQ(headless::Attr(2, 14), palette.ValueAttr);
  run.Key(KeyTab);  // to the characters: byte 3
  run.Key('Z');
  EXPECT_EQ(Text(2, 17, 2), "5A");
  EXPECT_EQ(Text(22, 26, 3), "  2");
  run.Key(KeyCtrlEnd);  // the page's last byte (row 2 of the page)
  run.Key(KeyEnter);    // Enter replaces the byte as character 13
  run.Key(KeyF(4));
  ASSERT_TRUE(ScreenHas("Save Changes"));
  run.Key(KeyEnter);  // Yes: written, the editor stays
  std::string expected = Page();
  expected[0] = 'A';
  expected[2] = 'Z';
  expected[19] = '\r';
  EXPECT_EQ(drive.Read("e.bin"), expected);
  EXPECT_TRUE(ScreenHas("Changes:"));
  run.Key('0');
  run.Key(KeyEsc);
  ASSERT_TRUE(ScreenHas("Save Changes"));
  run.Key('N');  // leaves without writing
  EXPECT_EQ(drive.Read("e.bin"), expected);
  EXPECT_FALSE(ScreenHas("Changes:"));
  EXPECT_EQ(Text(2, 11, 2), "41");  // the viewer shows the saved bytes
  run.Key(KeyEsc);
  EXPECT_EQ(run.Finish(), KeyEsc);
}

TEST(HexEditor, ReadOnlyFileDoesNotOpen) {
  vtest::DriveC drive;
  drive.Write("ro.bin", Page());
  chmod((drive.C() / "ro.bin").c_str(), 0444);
  HexRun view(drive, "ro.bin");
  Background<u16> run([&] { return ViewFile(view.file, "C:\\ro.bin", 0, 0); });
  run.Key('E');
  EXPECT_TRUE(ScreenHas("C:\\ro.bin")) << headless::Text(10, 0, 80);
  run.Key(KeyEnter);  // the error box
  EXPECT_FALSE(ScreenHas("Changes:"));
  run.Key(KeyEsc);
  run.Finish();
  EXPECT_EQ(drive.Read("ro.bin"), Page());
}

TEST(HexEditor, FileChangedOnDiskIsNotOverwrittenWithoutAsking) {
  vtest::DriveC drive;
  drive.Write("c.bin", Page());
  HexRun view(drive, "c.bin");
  Background<u16> run([&] { return ViewFile(view.file, "C:\\c.bin", 0, 0); });
  run.Key('E');
  run.Key('3');
  run.Key('0');
  std::string other(20, 'Q');
  drive.Write("c.bin", other);  // another program writes the file meanwhile
  run.Key(KeyF(4));
  run.Key(KeyEnter);  // Yes to saving
  ASSERT_TRUE(ScreenHas("changed since it was read"));
  run.Key(KeyEnter);  // No (the default)
  EXPECT_EQ(drive.Read("c.bin"), other);
  run.Key(KeyEsc);
  run.Key('N');
  run.Key(KeyEsc);
  run.Finish();
}

// A file that another program replaced by a rename, or removed, since the editor opened
// it: the save asks first and never writes into the old file that nobody reaches any
// more; what it reports as saved is in the file the name means now.
TEST(HexEditor, AFileReplacedOrRemovedMeanwhileIsAskedAbout) {
  vtest::DriveC drive;
  drive.Write("r.bin", Page());
  HexRun view(drive, "r.bin");
  Background<u16> run([&] { return ViewFile(view.file, "C:\\r.bin", 0, 0); });
  run.Key('E');
  run.Key('3');
  run.Key('0');
  const std::string other(20, 'Q');
  drive.Write("r.new", other);
  ASSERT_EQ(rename((drive.C() / "r.new").c_str(), (drive.C() / "r.bin").c_str()), 0);
  run.Key(KeyF(4));
  run.Key(KeyEnter);  // Yes to saving
  ASSERT_TRUE(ScreenHas("replaced or removed since it was read"));
  run.Key(KeyEnter);  // No (the default): nothing is written, the change stays
  EXPECT_EQ(drive.Read("r.bin"), other);
  EXPECT_EQ(Text(22, 26, 3), "  1");
  run.Key(KeyF(4));
  run.Key(KeyEnter);
  ASSERT_TRUE(ScreenHas("replaced or removed since it was read"));
  run.Key('Y');  // into the file the name means now
  std::string expected = Page();
  expected[0] = '0';
  EXPECT_EQ(drive.Read("r.bin"), expected);
  EXPECT_EQ(Text(22, 26, 3), "  0");

  // Removed: the name cannot be opened, which is said; the change stays.
  run.Key('4');
  run.Key('1');
  ASSERT_EQ(unlink((drive.C() / "r.bin").c_str()), 0);
  run.Key(KeyF(4));
  run.Key(KeyEnter);
  ASSERT_TRUE(ScreenHas("replaced or removed since it was read"));
  run.Key('Y');
  EXPECT_TRUE(ScreenHas("File Not Found"));
  run.Key(KeyEnter);  // the error box
  EXPECT_EQ(Text(22, 26, 3), "  1");
  EXPECT_FALSE(std::filesystem::exists(drive.C() / "r.bin"));
  run.Key(KeyEsc);
  run.Key('N');
  run.Key(KeyEsc);
  run.Finish();
}

TEST(HexEditor, FailedWriteNamesTheBytesWritten) {
  vtest::DriveC drive;
  drive.Write("f.bin", Page());
  HexRun view(drive, "f.bin");
  Background<u16> run([&] { return ViewFile(view.file, "C:\\f.bin", 0, 0); });
  run.Key('E');
  run.Key('3');
  run.Key('0');
  TestSeam seam{.diskFullAfter = 10};
  std::optional<SeamInstalled> installed(std::in_place, seam);
  run.Key(KeyF(4));
  run.Key(KeyEnter);
  bool named = ScreenHas("10 bytes of the page were written, from offset 0");
  installed.reset();
  EXPECT_TRUE(named) << Text(9, 0, 80) << "\n" << Text(10, 0, 80) << "\n" << Text(11, 0, 80);
  run.Key(KeyEnter);  // the error box; the editor has ended
  EXPECT_FALSE(ScreenHas("Changes:"));
  std::string expected = Page();
  expected[0] = '0';
  EXPECT_EQ(drive.Read("f.bin"), expected);
  run.Key(KeyEsc);
  run.Finish();
}

TEST(HexEditor, ClickMovesBetweenSides) {
  vtest::DriveC drive;
  drive.Write("k.bin", Page());
  HexRun view(drive, "k.bin");
  Background<u16> run([&] { return ViewFile(view.file, "C:\\k.bin", 0, 0); });
  run.Key('E');
  run.Key(KeyTab);        // character side
  run.Click(2, 11 + 3 * 5);  // hex digit of byte 6: back to the hex side
  run.Key('7');
  run.Key('A');
  EXPECT_EQ(Text(2, 66, 1), "z");
  run.Key(KeyEsc);
  run.Key('N');
  run.Key(KeyEsc);
  run.Finish();
  EXPECT_EQ(drive.Read("k.bin"), Page());
}

TEST(HexEditor, LastBytesOfAFileBeyondFourGigabytes) {
  vtest::DriveC drive;
  const u64 base = 5'000'000'000ull;
  const std::string tail = "0123456789";
  {
    int fd = open((drive.C() / "huge.bin").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), off_t(base)), ssize_t(tail.size()));
    close(fd);
  }
  HexRun view(drive, "huge.bin");
  Background<u16> run([&] { return ViewFile(view.file, "C:\\huge.bin", base + 4, 0); });
  ASSERT_EQ(Text(2, 0, 10), "4999999988") << Text(2, 0, 80);  // 10 columns for the offset
  ASSERT_EQ(Text(3, 0, 10), "5000000004") << Text(3, 0, 80);  // the last row: 6 bytes
  run.Key('E');
  run.Key(KeyCtrlEnd);  // the file's last byte
  run.Key('4');
  run.Key('1');
  run.Key(KeyF(4));
  run.Key(KeyEnter);
  run.Key(KeyEsc);
  run.Key(KeyEsc);
  run.Finish();
  int fd = ::open((drive.C() / "huge.bin").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  char bytes[10] = {};
  EXPECT_EQ(pread(fd, bytes, 10, off_t(base)), 10);
  ::close(fd);
  EXPECT_EQ(std::string(bytes, 10), "012345678A");
}

}  // namespace
