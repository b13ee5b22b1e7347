// The EA viewer as a user opens it with X on the file screen: the attributes of a file
// and of a directory, character and hex mode, a long value, a file without EAs.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/harness.h"

namespace {

namespace fs = std::filesystem;

// A drive on tmpfs, which keeps values of any size (ext4 keeps about 4 KB per value).
class TmpfsDrive {
 public:
  TmpfsDrive() {
    // mkdtemp replaces the X's in place, so the pattern has to be a writable array. On failure
    // path_ stays empty, which the test takes as its cue to skip.
    char pattern[] = "/dev/shm/qor-ea-XXXXXX";
    if (mkdtemp(pattern)) path_ = pattern;
  }
  ~TmpfsDrive() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& Path() const { return path_; }
  // The value goes in with its explicit size, so zero bytes inside it are stored too. False means
  // the attribute could not be set.
  bool SetEa(const fs::path& relative, const std::string& name, const std::string& value) const {
    return setxattr((path_ / relative).c_str(), ("user." + name).c_str(), value.data(),
                    value.size(), 0) == 0;
  }

 private:
  fs::path path_;
};

// Low byte first: 0xFFFD becomes the bytes FD FF, the order the hex screen shows below.
std::string TypeWord(unsigned code) { return {char(code & 0xFF), char(code >> 8)}; }

TEST(EaViewerScreen, FileAndDirectoryInBothModes) {
  TmpfsDrive drive;
  if (drive.Path().empty()) GTEST_SKIP() << "no tmpfs at /dev/shm";
  fs::create_directory(drive.Path() / "docs");
  std::ofstream(drive.Path() / "notes.txt") << "hi\n";
  std::ofstream(drive.Path() / "plain.txt") << "x\n";
  // The explicit 7 keeps the zero byte that would otherwise end the literal: 05 00 is the length
  // of "hello", low byte first. With the type word the values are 9, 30,000 and 6 bytes long.
  if (!drive.SetEa("notes.txt", "COMMENT", TypeWord(0xFFFD) + std::string("\x05\0hello", 7)) ||
      !drive.SetEa("notes.txt", "BIG", TypeWord(0xFFFE) + std::string(29998, 'z')) ||
      !drive.SetEa("docs", "TAG", TypeWord(0xFFDF) + std::string(4, '\0')))
    GTEST_SKIP() << "tmpfs keeps no user extended attributes here";

  e2e::Sandbox box;
  e2e::Options options;
  // Drive C: is the tmpfs directory here; the sandbox still supplies the working directory and
  // holds the script.
  options.drives = "C=" + drive.Path().string();
  // Rows of the list: docs, notes.txt, plain.txt.
  const std::string script = std::string("Down X\n") + e2e::ShowScreen +  // notes.txt
                             "F2\n" + e2e::ShowScreen +                   // hex
                             "F2\n" + e2e::ShowScreen +                   // characters again
                             "Esc Up X\n" + e2e::ShowScreen +             // docs
                             "Esc Down Down X\n" + e2e::ShowScreen +      // plain.txt
                             "Esc\n" + e2e::ShowScreen;
  e2e::Run run = e2e::RunQor(box, script, options);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 6u) << run.Report();

  const e2e::Screen& file = run.screens[0];
  EXPECT_EQ(file.Text(4, 3, 22), " EA Data: C:\\notes.txt") << file.Dump();
  EXPECT_EQ(file.Text(6, 3, 13), "NAME: COMMENT");
  EXPECT_EQ(file.Text(7, 3, 11), "SIZE:    21");  // 5 + 7 + 9
  EXPECT_EQ(file.Text(8, 3, 27), "TYPE: Length preceded ASCII");
  // The zero byte of the length word shows as a blank, hence the space before "hello".
  EXPECT_EQ(file.Text(9, 3, 15), "DATA: " + e2e::Glyph(0xFD) + e2e::Glyph(0xFF) +
                                      e2e::Glyph(0x05) + " hello");
  // 5 + 3 for the name BIG + 30,000 for the value.
  EXPECT_EQ(file.Text(12, 3, 12), "SIZE: 30,008");
  // Both sizes and 4 more: 21 + 30,008 + 4 = 30,033.
  EXPECT_EQ(file.Text(17, 3, 39), " EA Count:   2   EA Length:30,033 Bytes");
  // The key line names the mode F2 switches to, not the current one.
  EXPECT_TRUE(file.Row(24).find("F2 HEX") != std::string::npos) << file.Row(24);

  const e2e::Screen& hex = run.screens[1];
  EXPECT_EQ(hex.Text(9, 3, 32), "DATA: FD FF 05 00 68 65 6C 6C 6F") << hex.Dump();
  EXPECT_TRUE(hex.Row(24).find("F2 ASCII") != std::string::npos) << hex.Row(24);
  // A second F2 brings back the character view unchanged.
  EXPECT_EQ(run.screens[2].Text(9, 3, 15), file.Text(9, 3, 15));

  const e2e::Screen& dir = run.screens[3];
  EXPECT_EQ(dir.Text(4, 3, 17), " EA Data: C:\\docs") << dir.Dump();
  EXPECT_EQ(dir.Text(8, 3, 28), "TYPE: Multi-value multi-type");
  EXPECT_EQ(dir.Text(7, 3, 11), "SIZE:    14");  // 5 + 3 + 6

  EXPECT_TRUE(run.screens[4].Contains("No Extended Attributes related")) << run.screens[4].Dump();
  EXPECT_FALSE(run.screens[5].Contains("EA Data")) << run.screens[5].Dump();
}

// A value written in UTF-8 (as Linux tools write EA texts) shows in its letters, and
// its line counts cells: End brings the value's end into view, not past it.
TEST(EaViewerScreen, AUtf8ValueShowsInItsLettersAndScrollsByCells) {
  TmpfsDrive drive;
  if (drive.Path().empty()) GTEST_SKIP() << "no tmpfs at /dev/shm";
  std::ofstream(drive.Path() / "note.txt") << "x\n";
  std::string value = "Заметка: ";
  for (int i = 0; i < 10; ++i) value += "Привет мир ";
  value += "конец";
  if (!drive.SetEa("note.txt", "comment", value))
    GTEST_SKIP() << "tmpfs keeps no user extended attributes here";
  e2e::Sandbox box;
  e2e::Options options;
  options.drives = "C=" + drive.Path().string();
  const std::string script = std::string("X\n") + e2e::ShowScreen + "Down Down Down End\n" +
                             e2e::ShowScreen;
  e2e::Run run = e2e::RunQor(box, script, options);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 2u) << run.Report();
  const e2e::Screen& start = run.screens[0];
  EXPECT_EQ(start.Text(9, 3, 21), "DATA: Заметка: Привет") << start.Dump();
  const e2e::Screen& end = run.screens[1];
  const std::string row = end.Text(9, 3, 73);
  EXPECT_NE(row.find("мир конец"), std::string::npos) << end.Dump();
  EXPECT_EQ(row.find("DATA"), std::string::npos) << end.Dump();
  // The value's last letter stands one cell before the list's right edge.
  EXPECT_EQ(end.At(9, 73), U'ц') << end.Dump();
  EXPECT_EQ(end.At(9, 74), U' ') << end.Dump();
}

}  // namespace
