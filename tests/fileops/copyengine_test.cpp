// The copy engine on real files: data, EAs, dates and attributes; the failures that
// must leave no unfinished target behind; copies onto the source itself.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>

#include "core/input.h"
#include "core/keys.h"
#include "fileops/copy.h"
#include "fileops/copyengine.h"
#include "fileops/entryops.h"
#include "fileops/copyengine.h"
#include "fixture.h"
#include "platform/files.h"
#include "tui/buttons.h"
#include "tui/progress.h"

namespace {

using namespace fotest;

int Copy(const std::string& from, const std::string& to, const std::vector<Input>& inputs = {}) {
  int result = 0;
  RunStep([&] {
    CopyProgress(ProgressOpen);
    result = CopyFile(from, to);
    CopyProgress(ProgressClose);
  }, inputs);
  return result;
}

std::string Pattern(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = char((i * 131 + i / 977) & 0xFF);
  return s;
}

time_t MTime(const fs::path& p) {
  struct stat st {};
  stat(p.c_str(), &st);
  return st.st_mtime;
}

TEST(CopyFile, CopiesDataEasDatesAndTheAttributeWordLast) {
  Drives d;
  fs::path src = d.C() / "report.txt";
  d.Write(src, "the data");
  d.SetXattr(src, "user.COMMENT", std::string("\xFD\xFF\x05\x00hello", 9));
  d.SetXattr(src, "user..LONGNAME", "a long name");
  // 2001 and 2004, at odd seconds with fractions, which the packed dates cannot hold.
  struct timespec times[2] = {{1000000001, 250000000}, {1100000007, 500000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, src.c_str(), times, 0), 0);
  ASSERT_EQ(DosSetFileMode("C:\\report.txt", FILE_READONLY | FILE_HIDDEN), NO_ERROR);

  lostEasReported = false;
  EXPECT_EQ(Copy("C:\\report.txt", "C:\\copy.txt"), 0);
  fs::path dst = d.C() / "copy.txt";
  // The copy has its source's very times, not ones up to two seconds older (looked at
  // before anything reads the copy and so moves its access time).
  struct stat st {};
  ASSERT_EQ(stat(dst.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, times[1].tv_sec);
  EXPECT_EQ(st.st_mtim.tv_nsec, times[1].tv_nsec);
  EXPECT_EQ(st.st_atim.tv_sec, times[0].tv_sec);
  EXPECT_EQ(st.st_atim.tv_nsec, times[0].tv_nsec);
  EXPECT_EQ(d.Read(dst), "the data");
  EXPECT_EQ(d.GetXattr(dst, "user.COMMENT"), std::string("\xFD\xFF\x05\x00hello", 9));
  EXPECT_EQ(d.GetXattr(dst, "user..LONGNAME"), "a long name");
  u16 attr = 0;
  ASSERT_EQ(DosQFileMode("C:\\copy.txt", attr), NO_ERROR);
  EXPECT_EQ(attr, FILE_READONLY | FILE_HIDDEN);
  EXPECT_FALSE(lostEasReported);
}

TEST(CopyFile, KeepsThePermissionBits) {
  // A program stays executable, a private file private, a read-only file read-only.
  for (mode_t mode : {mode_t(0755), mode_t(0700), mode_t(0640), mode_t(0444)}) {
    Drives d;
    fs::path src = d.C() / "tool";
    d.Write(src, "#!/bin/sh\n");
    ASSERT_EQ(chmod(src.c_str(), mode), 0);
    EXPECT_EQ(Copy("C:\\tool", "C:\\copy"), 0) << std::oct << mode;
    struct stat st {};
    ASSERT_EQ(stat((d.C() / "copy").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode) << std::oct << mode;
  }
}

TEST(CopyFile, BlockSizesAndTheRunningFigure) {
  // Empty, one block exactly (two reads), one byte more, several blocks.
  for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(64000), std::size_t(64001),
                           std::size_t(300007)}) {
    Drives d;
    std::string data = Pattern(size);
    d.Write(d.C() / "src.bin", data);
    int result = -1;
    std::string figure;
    RunStep([&] {
      CopyProgress(ProgressOpen);
      result = CopyFile("C:\\src.bin", "C:\\dst.bin");
      figure = Cells(u16(8 + 6), u16(8 + 16), 9);  // row 6, column 16 of the window
      CopyProgress(ProgressClose);
    }, {});
    EXPECT_EQ(result, 0) << size;
    EXPECT_EQ(d.Read(d.C() / "dst.bin"), data) << size;
    if (size > 0) {
      EXPECT_EQ(std::stoull(figure), size) << "[" << figure << "]";
    }
  }
}

TEST(CopyFile, ReplacesAnExistingTargetAndItsEas) {
  Drives d;
  d.Write(d.C() / "new.txt", "new");
  d.Write(d.C() / "old.txt", "old content that is longer");
  d.SetXattr(d.C() / "old.txt", "user.STALE", "x");
  EXPECT_EQ(Copy("C:\\new.txt", "C:\\old.txt"), 0);
  EXPECT_EQ(d.Read(d.C() / "old.txt"), "new");
  EXPECT_EQ(d.GetXattr(d.C() / "old.txt", "user.STALE"), "<none>");
}

TEST(CopyFile, EaListsLongerThanTheBufferAreCopiedWhole) {
  // tmpfs keeps large attributes; the list is longer than 65000 bytes.
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  char pattern[] = "/dev/shm/qor-fileops-XXXXXX";
  std::string shm = mkdtemp(pattern);
  Drives d({{'S', shm}});
  fs::path src = fs::path(shm) / "big";
  d.Write(src, "x");
  std::string a(60000, 'a'), b(30000, 'b');
  d.SetXattr(src, "user.A", a);
  d.SetXattr(src, "user.B", b);
  EXPECT_EQ(Copy("S:\\big", "S:\\copy"), 0);
  EXPECT_EQ(d.GetXattr(fs::path(shm) / "copy", "user.A"), a);
  EXPECT_EQ(d.GetXattr(fs::path(shm) / "copy", "user.B"), b);

  // A value too long for the EA layout: said, and the data are copied all the same.
  d.Write(fs::path(shm) / "huge", "data");
  if (lsetxattr((fs::path(shm) / "huge").c_str(), "user.HUGE", std::string(65536, 'h').data(),
                65536, 0) == 0) {
    EXPECT_EQ(Copy("S:\\huge", "S:\\huge.copy",
                   {Expect("is copied without its Extended Attributes"), Key(KeyEnter)}),
              0);
    EXPECT_EQ(d.Read(fs::path(shm) / "huge.copy"), "data");
  }
  fs::remove_all(shm);
}

TEST(CopyFile, OntoItselfFailsWithSharingViolationAndKeepsTheFile) {
  struct Case {
    const char* name;
    const char* target;
  };
  // The same file reached by its own name, by a directory in other letter case, by a
  // hard link, by a symbolic link and by another drive letter.
  const Case cases[] = {{"same name", "C:\\sub\\data.txt"},
                        {"directory case", "C:\\SUB\\data.txt"},
                        {"hard link", "C:\\hard.txt"},
                        {"symbolic link", "C:\\soft.txt"},
                        {"other drive", "D:\\data.txt"}};
  for (const Case& c : cases) {
    Drives d({{'D', "c/sub"}});
    d.Write(d.C() / "sub" / "data.txt", "precious");
    fs::create_hard_link(d.C() / "sub" / "data.txt", d.C() / "hard.txt");
    fs::create_symlink("sub/data.txt", d.C() / "soft.txt");
    EXPECT_EQ(Copy("C:\\sub\\data.txt", c.target, {Key(KeyEnter)}), ERROR_SHARING_VIOLATION)
        << c.name;
    EXPECT_EQ(d.Read(d.C() / "sub" / "data.txt"), "precious") << c.name;
  }
}

TEST(CopyFile, CancelBeforeABlockRemovesTheTarget) {
  Drives d;
  d.Write(d.C() / "big.bin", Pattern(500000));
  d.Write(d.C() / "old.bin", "an older copy");
  PushKey(0x1B, 0x01);
  EXPECT_EQ(Copy("C:\\big.bin", "C:\\old.bin"), CancelCode);
  EXPECT_FALSE(fs::exists(d.C() / "old.bin"));
  EXPECT_EQ(d.Read(d.C() / "big.bin").size(), 500000u);
}

TEST(CopyFile, CancelButtonClickRemovesTheTarget) {
  Drives d;
  d.Write(d.C() / "big.bin", Pattern(200000));
  int result = 0;
  RunStep([&] {
    CopyProgress(ProgressOpen);
    ASSERT_NE(ProgressButtons, nullptr);
    InputEvent press{}, release{};
    press.fs = MouButton1;
    press.row = release.row = ProgressButtons->row;
    press.col = release.col = u16(ProgressButtons->hitLeft + 1);
    QueueMouseEvent(press);
    QueueMouseEvent(release);
    result = CopyFile("C:\\big.bin", "C:\\copy.bin");
    CopyProgress(ProgressClose);
  }, {});
  EXPECT_EQ(result, CancelCode);
  EXPECT_FALSE(fs::exists(d.C() / "copy.bin"));
}

TEST(CopyFile, InjectedFullDiskRemovesThePartialTarget) {
  Drives d;
  d.Write(d.C() / "big.bin", Pattern(300000));
  setenv("QOR_FAULT_ENOSPC_AFTER", "100000", 1);
  ResetWriteFaultCount();
  int result = Copy("C:\\big.bin", "C:\\copy.bin",
                    {Expect("Disk Full"), Key(KeyEnter)});
  unsetenv("QOR_FAULT_ENOSPC_AFTER");
  EXPECT_EQ(result, ERROR_DISK_FULL);
  EXPECT_FALSE(fs::exists(d.C() / "copy.bin"));
}

TEST(CopyFile, RealFullDiskRemovesThePartialTarget) {
  Drives d({{'T', "small"}});
  Mount small(d.Of('T'), "tmpfs", "size=256k");
  if (!small.Mounted()) GTEST_SKIP() << "cannot mount a small file system here";
  d.Write(d.C() / "big.bin", Pattern(1000000));
  EXPECT_EQ(Copy("C:\\big.bin", "T:\\big.bin", {Expect("Disk Full"), Key(KeyEnter)}),
            ERROR_DISK_FULL);
  EXPECT_FALSE(fs::exists(d.Of('T') / "big.bin"));
}

TEST(CopyFile, RealFullDiskWithinOneFileSystemRemovesThePartialTarget) {
  // Source and target on the same small file system: the kernel copies the blocks.
  Drives d({{'T', "small"}});
  Mount small(d.Of('T'), "tmpfs", "size=256k");
  if (!small.Mounted()) GTEST_SKIP() << "cannot mount a small file system here";
  d.Write(d.Of('T') / "big.bin", Pattern(150000));
  EXPECT_EQ(Copy("T:\\big.bin", "T:\\copy.bin", {Expect("Disk Full"), Key(KeyEnter)}),
            ERROR_DISK_FULL);
  EXPECT_FALSE(fs::exists(d.Of('T') / "copy.bin"));
  EXPECT_EQ(d.Read(d.Of('T') / "big.bin"), Pattern(150000));
}

TEST(CopyFile, ReadErrorRemovesTheUnfinishedTarget) {
  // The process's own memory file is a regular file whose first page cannot be read.
  Drives d({{'P', "/proc/self"}});
  d.Write(d.C() / "mem", "an older copy");
  int result = Copy("P:\\mem", "C:\\mem", {Key(KeyEnter)});
  EXPECT_GT(result, 0);
  EXPECT_NE(result, ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(fs::exists(d.C() / "mem"));
}

TEST(CopyFile, FifoSourceIsAClearErrorAndCreatesNothing) {
  Drives d;
  ASSERT_EQ(mkfifo((d.C() / "pipe").c_str(), 0644), 0);
  int result = Copy("C:\\pipe", "C:\\copy",
                    {Expect("is no regular file"), Key(KeyEnter)});
  EXPECT_EQ(result, ERROR_OPEN_FAILED);
  EXPECT_FALSE(fs::exists(d.C() / "copy"));
}

TEST(CopyFile, TargetWithoutEasGetsDataAndDatesAndTheLossIsToldOnce) {
  Drives d({{'R', "ramfs"}});
  Mount ram(d.Of('R'), "ramfs", "");
  if (!ram.Mounted()) GTEST_SKIP() << "cannot mount a file system without EAs here";
  for (const char* name : {"one.txt", "two.txt"}) {
    d.Write(d.C() / name, name);
    d.SetXattr(d.C() / name, "user.KEEP", "value");
  }
  struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (d.C() / "two.txt").c_str(), times, 0), 0);
  lostEasReported = false;
  int first = 0, second = 0;
  RunStep([&] {
    CopyProgress(ProgressOpen);
    first = CopyFile("C:\\one.txt", "R:\\one.txt");
    second = CopyFile("C:\\two.txt", "R:\\two.txt");
    CopyProgress(ProgressClose);
  }, {Expect("keeps no Extended Attributes"), Key(KeyEnter)});
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(d.Read(d.Of('R') / "one.txt"), "one.txt");
  EXPECT_EQ(d.Read(d.Of('R') / "two.txt"), "two.txt");
  EXPECT_EQ(MTime(d.Of('R') / "two.txt"), 1000000000);
}

TEST(CopyAllEas, CopiesADirectorysEas) {
  Drives d;
  fs::create_directories(d.C() / "from");
  fs::create_directories(d.C() / "to");
  d.SetXattr(d.C() / "from", "user.ICON", "picture");
  EXPECT_EQ(CopyAllEas("C:\\from", "C:\\to"), NO_ERROR);
  EXPECT_EQ(d.GetXattr(d.C() / "to", "user.ICON"), "picture");
  EXPECT_EQ(CopyAllEas("C:\\to\\..\\to", "C:\\from"), NO_ERROR);
}

TEST(QueryEaSize, EmptyListIsZeroAndOthersFollowTheFeaLayout) {
  Drives d;
  d.Write(d.C() / "plain", "");
  d.Write(d.C() / "with", "");
  d.SetXattr(d.C() / "with", "user.AB", "xyz");
  u32 size = 99;
  EXPECT_EQ(QueryEaSize("C:\\plain", size), NO_ERROR);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(QueryEaSize("C:\\with", size), NO_ERROR);
  EXPECT_EQ(size, 4u + 5 + 2 + 3);
  EXPECT_NE(QueryEaSize("C:\\missing", size), NO_ERROR);
  EXPECT_EQ(size, 0u);
}

TEST(CancelRequested, EscAmongPendingKeysCancelsAndIsUsedUp) {
  StartOnce();
  FlushKeys();
  PushKey('a', 0x1E);
  EXPECT_FALSE(CancelRequested());
  PushKey(0x1B, 0x01);
  EXPECT_TRUE(CancelRequested());
  EXPECT_FALSE(KeyPending());
}

}  // namespace
