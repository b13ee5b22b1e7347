// DirectoryFiles (files of one directory opened by name to be read), DosReadAt and
// DosQFileSize: the kinds refused without an open, links, names not there, the size
// from the open, a name replaced between listing and open, reads that leave the file
// pointer alone and files that grow or shrink after their open.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "fixture.h"
#include "platform/files/dates.h"
#include "platform/files/drives.h"
#include "platform/files/files.h"
#include "platform/files/dirfiles.h"

namespace {

using DirFiles = TempDrives;

// The kinds a directory can hold, each opened through the listing (many files to
// open) and through a status query of each name (one or two).
TEST_F(DirFiles, KindsAndNames) {
  Write(c + "/plain.txt", "hello world");
  Write(c + "/.hidden", "x");
  Write(c + "/empty", "");
  ASSERT_EQ(mkfifo((c + "/pipe").c_str(), 0644), 0);
  std::filesystem::create_directory(c + "/sub");
  ASSERT_EQ(symlink("plain.txt", (c + "/link").c_str()), 0);
  ASSERT_EQ(symlink("pipe", (c + "/pipelink").c_str()), 0);
  ASSERT_EQ(symlink("gone", (c + "/dangling").c_str()), 0);
  struct Case {
    const char* name;
    ApiRet rc;
    u64 size;
  };
  const Case cases[] = {
      {"plain.txt", NO_ERROR, 11},
      {".hidden", NO_ERROR, 1},
      {"empty", NO_ERROR, 0},
      {"link", NO_ERROR, 11},               // a link is followed
      {"pipe", ERROR_OPEN_FAILED, 0},       // never opened: the open would not hang anyway
      {"pipelink", ERROR_OPEN_FAILED, 0},   // a link to a FIFO
      {"sub", ERROR_ACCESS_DENIED, 0},
      {"dangling", ERROR_FILE_NOT_FOUND, 0},
      {"missing", ERROR_FILE_NOT_FOUND, 0},
      {"PLAIN.TXT", ERROR_FILE_NOT_FOUND, 0},  // exact names only; the caller looks further
  };
  for (u32 expected : {1000u, 2u}) {
    SCOPED_TRACE(expected);
    DirectoryFiles dir;
    ASSERT_EQ(dir.Open("C:\\", expected), NO_ERROR);
    for (const Case& k : cases) {
      SCOPED_TRACE(k.name);
      HFILE h = 0;
      u64 size = 99;
      ASSERT_EQ(dir.OpenRead(k.name, h, size), k.rc);
      if (k.rc != NO_ERROR) continue;
      EXPECT_EQ(size, k.size);
      char buffer[64];
      u32 got = 0;
      ASSERT_EQ(DosReadAt(h, 0, buffer, sizeof buffer, got), NO_ERROR);
      EXPECT_EQ(got, k.size);
      FILESTATUS status;
      ASSERT_EQ(DosQFileInfo(h, status), NO_ERROR);
      EXPECT_EQ(status.cbFile, k.size);
      EXPECT_EQ((status.attrFile & FILE_HIDDEN) != 0, k.name[0] == '.');
      EXPECT_EQ(DosClose(h), NO_ERROR);
    }
  }
}

TEST_F(DirFiles, DirectoriesByTheirProgramPaths) {
  std::filesystem::create_directories(c + "/Data/Logs");
  Write(c + "/Data/Logs/a.log", "abc");
  Write(c + "/top.txt", "top");
  ASSERT_EQ(DosChDir("C:\\DATA"), NO_ERROR);
  struct Case {
    const char* dir;
    const char* name;
    ApiRet open;
  };
  const Case cases[] = {
      {"C:\\data\\logs\\", "a.log", NO_ERROR},  // components found ignoring case
      {"logs", "a.log", NO_ERROR},              // relative to the current directory
      {"", "Logs", ERROR_ACCESS_DENIED},        // "" is the current directory
      {"C:", "Logs", ERROR_ACCESS_DENIED},      // the current directory of C:
      {"\\", "top.txt", NO_ERROR},
      {"C:\\nowhere\\", nullptr, ERROR_PATH_NOT_FOUND},
      {"C:\\top.txt", nullptr, ERROR_PATH_NOT_FOUND},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.dir);
    DirectoryFiles dir;
    ApiRet rc = dir.Open(k.dir, 5);
    if (!k.name) {
      EXPECT_EQ(rc, k.open);
      EXPECT_FALSE(dir.IsOpen());
      continue;
    }
    ASSERT_EQ(rc, NO_ERROR);
    HFILE h = 0;
    u64 size = 0;
    EXPECT_EQ(dir.OpenRead(k.name, h, size), k.open);
    if (k.open == NO_ERROR) {
      EXPECT_EQ(DosClose(h), NO_ERROR);
    }
  }
}

// A name the listing gave as a file and that is a FIFO by the time it is opened is
// told by the open descriptor and never read; after Forget the listing says so itself.
TEST_F(DirFiles, NameReplacedAfterTheListing) {
  for (int i = 0; i < 20; ++i) Write(c + "/f" + std::to_string(i), "data");
  DirectoryFiles dir;
  ASSERT_EQ(dir.Open("C:\\", 20), NO_ERROR);
  HFILE h = 0;
  u64 size = 0;
  ASSERT_EQ(dir.OpenRead("f0", h, size), NO_ERROR);  // the listing is read now
  EXPECT_EQ(DosClose(h), NO_ERROR);
  ASSERT_EQ(unlink((c + "/f1").c_str()), 0);
  ASSERT_EQ(mkfifo((c + "/f1").c_str(), 0644), 0);
  EXPECT_EQ(dir.OpenRead("f1", h, size), ERROR_OPEN_FAILED);
  dir.Forget();
  EXPECT_EQ(dir.OpenRead("f1", h, size), ERROR_OPEN_FAILED);
  // A name made after the listing is asked by itself.
  Write(c + "/new.txt", "12345");
  ASSERT_EQ(dir.OpenRead("new.txt", h, size), NO_ERROR);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(DosClose(h), NO_ERROR);
}

// The sharing rule holds as for DosOpen: a handle that denies reading keeps the file.
TEST_F(DirFiles, SharingWithOtherHandles) {
  Write(c + "/x.txt", "x");
  HFILE writer = 0;
  ASSERT_EQ(OpenTarget("C:\\x.txt", writer), NO_ERROR);
  DirectoryFiles dir;
  ASSERT_EQ(dir.Open("C:\\", 2), NO_ERROR);
  HFILE h = 0;
  u64 size = 0;
  EXPECT_EQ(dir.OpenRead("x.txt", h, size), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(DosClose(writer), NO_ERROR);
  ASSERT_EQ(dir.OpenRead("x.txt", h, size), NO_ERROR);
  EXPECT_EQ(DosClose(h), NO_ERROR);
}

// DosReadAt reads at its offset and never moves the file pointer; a read that reaches
// the size the file had at its open still sees what was added since, and a file cut
// short since ends where it ends now.
TEST_F(DirFiles, ReadAtAndFilesThatChangeAfterTheirOpen) {
  const std::string start = "0123456789";
  for (bool byDirectory : {true, false}) {
    SCOPED_TRACE(byDirectory ? "DirectoryFiles" : "DosOpen");
    Write(c + "/g.txt", start);
    DirectoryFiles dir;
    HFILE h = 0;
    u64 size = 0;
    if (byDirectory) {
      ASSERT_EQ(dir.Open("C:\\", 2), NO_ERROR);
      ASSERT_EQ(dir.OpenRead("g.txt", h, size), NO_ERROR);
    } else {
      ASSERT_EQ(OpenRead("C:\\g.txt", h), NO_ERROR);
    }
    u64 moved = 0;
    ASSERT_EQ(DosChgFilePtr(h, 3, FILE_BEGIN, moved), NO_ERROR);
    char buffer[100];
    u32 got = 0;
    ASSERT_EQ(DosReadAt(h, 4, buffer, 4, got), NO_ERROR);
    EXPECT_EQ(std::string(buffer, got), "4567");
    ASSERT_EQ(DosReadAt(h, 20, buffer, 4, got), NO_ERROR);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(DosReadAt(h, ~u64(0) - 2, buffer, 4, got), ERROR_NEGATIVE_SEEK);
    std::ofstream(c + "/g.txt", std::ios::app) << "ABCDEF";
    ASSERT_EQ(DosReadAt(h, 0, buffer, sizeof buffer, got), NO_ERROR);
    EXPECT_EQ(std::string(buffer, got), start + "ABCDEF");
    ASSERT_EQ(DosQFileSize(h, size), NO_ERROR);
    EXPECT_EQ(size, 16u);
    ASSERT_EQ(truncate((c + "/g.txt").c_str(), 4), 0);
    ASSERT_EQ(DosReadAt(h, 0, buffer, sizeof buffer, got), NO_ERROR);
    EXPECT_EQ(std::string(buffer, got), "0123");
    ASSERT_EQ(DosQFileSize(h, size), NO_ERROR);
    EXPECT_EQ(size, 4u);
    ASSERT_EQ(DosChgFilePtr(h, 0, FILE_CURRENT, moved), NO_ERROR);
    EXPECT_EQ(moved, 3u) << "the file pointer stays where it was";
    EXPECT_EQ(DosClose(h), NO_ERROR);
  }
  u64 none = 0;
  EXPECT_EQ(DosQFileSize(999, none), ERROR_INVALID_HANDLE);
}

}  // namespace
