// File handles: open flags and actions, read, write, seek, sharing, EAs at creation,
// the full-disk fault and the printer device.
#include <sys/xattr.h>
#include <cstring>
#include "fixture.h"
#include "support/seam.h"

namespace {

using Files = TempDrives;

TEST_F(Files, OpenFlagsAndActions) {
  HFILE h;
  u16 action = 0;
  const u16 rw = OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE;
  struct {
    const char* what;
    bool existsBefore;
    u16 flags;
    ApiRet rc;
    u16 action;
    const char* contentAfter;  // nullptr: no file afterwards
  } cases[] = {
      {"open existing", true, OPEN_ACTION_OPEN_IF_EXISTS, NO_ERROR, FILE_EXISTED, "old data"},
      {"open missing", false, OPEN_ACTION_OPEN_IF_EXISTS, ERROR_FILE_NOT_FOUND, 0, nullptr},
      {"create missing", false, OPEN_ACTION_CREATE_IF_NEW, NO_ERROR, FILE_CREATED, ""},
      {"create existing", true, OPEN_ACTION_CREATE_IF_NEW, ERROR_OPEN_FAILED, 0, "old data"},
      {"replace existing", true, OPEN_ACTION_REPLACE_IF_EXISTS, NO_ERROR, FILE_TRUNCATED, ""},
      {"replace missing", false, OPEN_ACTION_REPLACE_IF_EXISTS, ERROR_FILE_NOT_FOUND, 0, nullptr},
      {"create or replace", true, 0x12, NO_ERROR, FILE_TRUNCATED, ""},
      {"open or create", false, 0x11, NO_ERROR, FILE_CREATED, ""},
  };
  for (const auto& cs : cases) {
    std::string path = c + "/f";
    std::filesystem::remove(path);
    if (cs.existsBefore) Write(path, "old data");
    action = 0;
    ApiRet rc = DosOpen("f", h, action, 0, 0, cs.flags, rw);
    EXPECT_EQ(rc, cs.rc) << cs.what;
    EXPECT_EQ(action, cs.action) << cs.what;
    if (rc == NO_ERROR) {
      EXPECT_EQ(DosClose(h), NO_ERROR);
    }
    if (cs.contentAfter) {
      EXPECT_EQ(Read(path), cs.contentAfter) << cs.what;
    } else {
      EXPECT_FALSE(Exists(path)) << cs.what;
    }
  }
  EXPECT_EQ(DosOpen("\\nodir\\f", h, action, 0, 0, 0x12, rw), ERROR_PATH_NOT_FOUND);
  std::filesystem::create_directories(c + "/dir");
  EXPECT_EQ(OpenRead("dir", h), ERROR_ACCESS_DENIED);
  EXPECT_EQ(DosClose(4711), ERROR_INVALID_HANDLE);
}

TEST_F(Files, ReadWriteSeekWithLargeOffsets) {
  HFILE h;
  ASSERT_EQ(OpenTarget("data.bin", h), NO_ERROR);
  u32 n = 0;
  ASSERT_EQ(DosWrite(h, "0123456789", 10, n), NO_ERROR);
  EXPECT_EQ(n, 10u);
  u64 pos = 0;
  // Past 4 GiB: a sparse file, so 64-bit positions are not cut.
  const u64 far = 5ull << 30;
  ASSERT_EQ(DosChgFilePtr(h, i64(far), FILE_BEGIN, pos), NO_ERROR);
  EXPECT_EQ(pos, far);
  ASSERT_EQ(DosWrite(h, "END", 3, n), NO_ERROR);
  ASSERT_EQ(DosChgFilePtr(h, 0, FILE_END, pos), NO_ERROR);
  EXPECT_EQ(pos, far + 3);
  ASSERT_EQ(DosChgFilePtr(h, -3, FILE_CURRENT, pos), NO_ERROR);
  char buf[16] = {};
  ASSERT_EQ(DosRead(h, buf, sizeof buf, n), NO_ERROR);
  EXPECT_EQ(n, 3u);  // a short read at the end of the file
  EXPECT_EQ(std::string(buf, 3), "END");
  EXPECT_EQ(DosRead(h, buf, sizeof buf, n), NO_ERROR);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(DosChgFilePtr(h, -1, FILE_BEGIN, pos), ERROR_NEGATIVE_SEEK);
  EXPECT_EQ(DosChgFilePtr(h, 0, 7, pos), ERROR_INVALID_PARAMETER);
  FILESTATUS fs;
  ASSERT_EQ(DosQFileInfo(h, fs), NO_ERROR);
  EXPECT_EQ(fs.cbFile, far + 3);
  EXPECT_LT(fs.cbFileAlloc, fs.cbFile);  // sparse
  EXPECT_EQ(DosClose(h), NO_ERROR);
  EXPECT_EQ(DosRead(h, buf, 1, n), ERROR_INVALID_HANDLE);

  // Access modes are kept per handle.
  ASSERT_EQ(OpenRead("data.bin", h), NO_ERROR);
  EXPECT_EQ(DosWrite(h, "x", 1, n), ERROR_ACCESS_DENIED);
  DosClose(h);
}

TEST_F(Files, ACopyCanNeverReplaceTheFileItReads) {
  Write(c + "/Source.txt", "precious");
  std::filesystem::create_directories(c + "/sub");
  link((c + "/Source.txt").c_str(), (c + "/sub/hardlink").c_str());
  symlink("../Source.txt", (c + "/sub/symlink").c_str());
  setenv("QOR_DRIVES", ("C=" + c + ",D=" + c + "/sub").c_str(), 1);
  DrivesInit();
  HFILE src, dst;
  ASSERT_EQ(OpenRead("C:\\SOURCE.TXT", src), NO_ERROR);  // read: case-insensitive
  // The same file by its exact name, another letter's view of it, a hard link and a
  // symbolic link: all refused before anything is truncated.
  for (const char* target : {"C:\\Source.txt", "C:\\sub\\hardlink", "D:\\hardlink", "D:\\symlink"}) {
    EXPECT_EQ(OpenTarget(target, dst), ERROR_SHARING_VIOLATION) << target;
    u16 action;
    EXPECT_EQ(DosOpen(target, dst, action, 0, 0, OPEN_ACTION_REPLACE_IF_EXISTS,
                      OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE),
              ERROR_SHARING_VIOLATION)
        << target;
  }
  EXPECT_EQ(Read(c + "/Source.txt"), "precious");
  DosClose(src);
  ASSERT_EQ(OpenTarget("C:\\Source.txt", dst), NO_ERROR);  // free again
  DosClose(dst);
}

TEST_F(Files, SharingModesBetweenHandles) {
  Write(c + "/f", "0123");
  HFILE viewer, editor, other;
  u16 action;
  ASSERT_EQ(OpenRead("f", viewer), NO_ERROR);
  // The hex editor writes the file the viewer keeps open: read/write, deny write.
  ASSERT_EQ(DosOpen("f", editor, action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS,
                    OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYWRITE),
            NO_ERROR);
  // ... and while it does, nobody else may open it for writing.
  EXPECT_EQ(DosOpen("f", other, action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS,
                    OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE),
            ERROR_SHARING_VIOLATION);
  u32 n;
  ASSERT_EQ(DosWrite(editor, "AB", 2, n), NO_ERROR);
  DosClose(editor);
  char buf[4];
  ASSERT_EQ(DosRead(viewer, buf, 4, n), NO_ERROR);
  EXPECT_EQ(std::string(buf, n), "AB23");
  // A handle that denies reading keeps readers out.
  DosClose(viewer);
  ASSERT_EQ(DosOpen("f", other, action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS,
                    OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREAD),
            NO_ERROR);
  EXPECT_EQ(OpenRead("f", viewer), ERROR_SHARING_VIOLATION);
  DosClose(other);
}

TEST_F(Files, CreateWithEasFromTheEaop) {
  std::vector<EaItem> items = {{0, ".TYPE", std::string("\xFD\xFF\x04\x00Text", 8)},
                               {0, ".LONGNAME", std::string("\xFD\xFF\x03\x00" "abc", 7)}};
  std::vector<u8> fea = BuildFeaList(items);
  EAOP eaop;
  eaop.fpFEAList = fea.data();
  HFILE h;
  ASSERT_EQ(OpenTarget("withea", h, &eaop), NO_ERROR);
  DosClose(h);
  char value[32];
  ssize_t n = getxattr((c + "/withea").c_str(), "user..TYPE", value, sizeof value);
  ASSERT_EQ(n, 8);
  EXPECT_EQ(std::string(value, 8), items[0].value);

  // Replacing drops the old EAs and writes the new ones.
  Write(c + "/old", "x");
  setxattr((c + "/old").c_str(), "user.STALE", "1", 1, 0);
  ASSERT_EQ(OpenTarget("old", h, &eaop), NO_ERROR);
  DosClose(h);
  std::vector<EaItem> got;
  ASSERT_EQ(EaList("old", got), NO_ERROR);
  ASSERT_EQ(got.size(), 2u);
  for (const auto& g : got) EXPECT_NE(g.name, "STALE");

  // A list whose entry runs past its end creates nothing.
  fea[6] = 0xFF;
  fea[7] = 0xFF;
  EXPECT_EQ(OpenTarget("bad", h, &eaop), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(Exists(c + "/bad"));
}

TEST_F(Files, EasOnAFileSystemWithoutThemFailTheCreate) {
  // /proc takes no extended attributes; nothing can be created there either, so check
  // the refusal through the EA write itself.
  setenv("QOR_DRIVES", ("C=" + c + ",P=/proc").c_str(), 1);
  DrivesInit();
  std::vector<EaItem> eas;
  EXPECT_EQ(EaList("P:\\version", eas), NO_ERROR);
  EXPECT_TRUE(eas.empty());
  EXPECT_EQ(EaWrite("P:\\version", "X", "1"), ERROR_EAS_NOT_SUPPORTED);
  FILESTATUS2 fs;
  ASSERT_EQ(DosQPathInfo("P:\\version", fs), NO_ERROR);
  EXPECT_EQ(fs.cbList, 4u);
}

TEST_F(Files, ReadOnlyFilesAreNotWritten) {
  Write(c + "/ro", "keep");
  chmod((c + "/ro").c_str(), 0444);
  HFILE h;
  u16 action;
  EXPECT_EQ(OpenTarget("ro", h), ERROR_ACCESS_DENIED);
  EXPECT_EQ(DosOpen("ro", h, action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS,
                    OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(Read(c + "/ro"), "keep");
  ASSERT_EQ(OpenRead("ro", h), NO_ERROR);
  DosClose(h);
  // Created read-only: the creating handle still writes.
  ASSERT_EQ(DosOpen("newro", h, action, 0, FILE_READONLY | FILE_HIDDEN, 0x10,
                    OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE),
            NO_ERROR);
  u32 n;
  EXPECT_EQ(DosWrite(h, "ok", 2, n), NO_ERROR);
  DosClose(h);
  EXPECT_EQ(Read(c + "/newro"), "ok");
  u16 attr;
  ASSERT_EQ(DosQFileMode("newro", attr), NO_ERROR);
  EXPECT_EQ(attr, FILE_READONLY | FILE_HIDDEN);
}

TEST_F(Files, FullDiskFaultInjection) {
  TestSeam seam{.diskFullAfter = 10};
  SeamInstalled installed(seam);
  HFILE h;
  ASSERT_EQ(OpenTarget("full", h), NO_ERROR);
  u32 n = 0;
  EXPECT_EQ(DosWrite(h, "123456", 6, n), NO_ERROR);
  EXPECT_EQ(DosWrite(h, "abcdef", 6, n), ERROR_DISK_FULL);
  EXPECT_EQ(n, 4u);  // up to the limit
  EXPECT_EQ(DosWrite(h, "z", 1, n), ERROR_DISK_FULL);
  EXPECT_EQ(n, 0u);
  DosClose(h);
  EXPECT_EQ(Read(c + "/full"), "123456abcd");
}

TEST_F(Files, PrinterDevicesFeedTheSpooler) {
  // A stand-in spooler that keeps what it is given.
  std::string bin = base + "/bin";
  std::filesystem::create_directories(bin);
  std::string out = base + "/printed";
  Write(bin + "/lp", "#!/bin/sh\ncat > '" + out + "'\n");
  chmod((bin + "/lp").c_str(), 0755);
  std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
  HFILE h;
  u16 action;
  ApiRet rc = DosOpen("LPT1", h, action, 0, 0, 0x12, OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE);
  ASSERT_EQ(rc, NO_ERROR);
  u32 n;
  EXPECT_EQ(DosWrite(h, "page one\n", 9, n), NO_ERROR);
  EXPECT_EQ(DosClose(h), NO_ERROR);
  EXPECT_EQ(Read(out), "page one\n");
  EXPECT_FALSE(Exists(c + "/LPT1"));

  // A spooler that refuses the job makes the close fail.
  Write(bin + "/lp", "#!/bin/sh\ncat >/dev/null; exit 1\n");
  ASSERT_EQ(DosOpen("prn:", h, action, 0, 0, 0x12, OPEN_ACCESS_WRITEONLY), NO_ERROR);
  DosWrite(h, "x", 1, n);
  EXPECT_EQ(DosClose(h), ERROR_GEN_FAILURE);

  setenv("PATH", bin.c_str(), 1);
  std::filesystem::remove(bin + "/lp");
  EXPECT_EQ(DosOpen("LPT2", h, action, 0, 0, 0x12, OPEN_ACCESS_WRITEONLY), ERROR_OPEN_FAILED);
  setenv("PATH", oldPath.c_str(), 1);
}

}  // namespace
