// Block copies between two open files (in the kernel where it can, through the buffer
// where it cannot), room reserved for a copy, and dates set through a handle.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <optional>
#include <vector>
#include "fixture.h"
#include "support/seam.h"

namespace {

// Copies files block by block through DosCopyBlock and checks the data, the size of each block
// and, on failure, which side is to blame. The tests work on the temporary directories behind C:
// and D:, and D: can be turned into a tiny tmpfs to get a second file system or a disk that really
// fills up. CopyAll is the shared loop: it calls DosCopyBlock until a block of 0 bytes marks the
// end of the source. The remaining tests reserve room for a target and set its dates through the
// open handle, then look at the file with stat after the close.
class CopyBlocks : public TempDrives {
 protected:
  void TearDown() override {
    // The mount lies on the directory of the base class, so it goes before the base tears down.
    // MNT_DETACH takes it off even if a failed test has left a file on it open.
    if (mounted) umount2(d.c_str(), MNT_DETACH);
    TempDrives::TearDown();
  }

  // D: becomes a small file system of its own; false where this process may not mount.
  bool MountSmallD(const char* size) {
    // The size string is handed to tmpfs as its mount option. Mounting needs privileges, so
    // callers must be ready for false and skip what depends on it.
    mounted = mount("tmpfs", d.c_str(), "tmpfs", 0, size) == 0;
    return mounted;
  }

  static std::string Pattern(std::size_t size) {
    std::string s(size, '\0');
    // The i / 977 term keeps blocks apart. 64000 is a multiple of 256, so with i * 131 alone every
    // block would begin alike and swapped blocks would pass; with it byte 0 is 0 and byte 64000 is
    // 65.
    for (std::size_t i = 0; i < size; ++i) s[i] = char((i * 131 + i / 977) & 0xFF);
    return s;
  }

  // Copies from -> to in blocks as the copy engine does; the bytes of every block.
  static ApiRet CopyAll(HFILE from, HFILE to, std::vector<u32>& blocks,
                        CopiedBlock& last) {
    std::vector<u8> buffer(64000);
    blocks.clear();
    for (;;) {
      // A failing block is not added to the list, but its counts and its writeFailed flag stay in
      // last for the caller to examine.
      ApiRet rc = DosCopyBlock(from, to, buffer, 64000, last);
      if (rc != NO_ERROR) return rc;
      EXPECT_EQ(last.bytesWritten, last.bytesRead);
      // The closing block of 0 bytes is recorded too, so every list of a successful copy ends with
      // 0.
      blocks.push_back(last.bytesRead);
      if (last.bytesRead == 0) return NO_ERROR;
    }
  }

  bool mounted = false;
};

TEST_F(CopyBlocks, BlocksAndDataAreThoseOfReadAndWrite) {
  // The same drive (the kernel copies), another file system (the buffer carries the
  // data) and an injected full disk that is never reached (the buffer as well).
  enum Way { SameFileSystem, OtherFileSystem, InjectedLimit };
  const bool other = MountSmallD("size=4m");
  for (Way way : {SameFileSystem, OtherFileSystem, InjectedLimit}) {
    if (way == OtherFileSystem && !other) continue;
    // Declared before installed, the seam outlives it: locals are destroyed in reverse order at
    // the end of each pass.
    TestSeam limit{.diskFullAfter = 1000000000};
    std::optional<SeamInstalled> installed;
    if (way == InjectedLimit) installed.emplace(limit);
    const std::string target = way == OtherFileSystem ? "D:\\out.bin" : "C:\\out.bin";
    const std::string targetLinux = (way == OtherFileSystem ? d : c) + "/out.bin";
    struct Case {
      std::size_t size;
      std::vector<u32> blocks;
    };
    // The sizes lie around the block limit. Exactly 64000 bytes give one full block and then the
    // 0, while 200000 bytes give three full blocks and a rest of 8000.
    const Case cases[] = {
        {0, {0}},
        {1, {1, 0}},
        {63999, {63999, 0}},
        {64000, {64000, 0}},
        {64001, {64000, 1, 0}},
        {200000, {64000, 64000, 64000, 8000, 0}},
    };
    for (const Case& k : cases) {
      const std::string data = Pattern(k.size);
      Write(c + "/src.bin", data);
      HFILE in, out;
      ASSERT_EQ(OpenRead("C:\\src.bin", in), NO_ERROR);
      ASSERT_EQ(OpenTarget(target, out), NO_ERROR);
      std::vector<u32> blocks;
      CopiedBlock last;
      EXPECT_EQ(CopyAll(in, out, blocks, last), NO_ERROR);
      EXPECT_EQ(blocks, k.blocks) << "way " << way << ", size " << k.size;
      DosClose(out);
      DosClose(in);
      EXPECT_TRUE(Read(targetLinux) == data) << "way " << way << ", size " << k.size;
    }
  }
}

TEST_F(CopyBlocks, ABlockGoesOnFromTheFilePointersOfBothHandles) {
  Write(c + "/src.bin", "0123456789");
  HFILE in, out;
  ASSERT_EQ(OpenRead("src.bin", in), NO_ERROR);
  ASSERT_EQ(OpenTarget("out.bin", out), NO_ERROR);
  u64 pos;
  // The source starts at offset 4 and the target at 2, behind "ab". The first block brings "456",
  // the "!" goes in at offset 5, and the next block takes the "789" that is left, so reads, writes
  // and block copies share the handles' pointers.
  ASSERT_EQ(DosChgFilePtr(in, 4, FILE_BEGIN, pos), NO_ERROR);
  u32 n;
  ASSERT_EQ(DosWrite(out, "ab", 2, n), NO_ERROR);
  std::vector<u8> buffer(64000);
  CopiedBlock block;
  EXPECT_EQ(DosCopyBlock(in, out, buffer, 3, block), NO_ERROR);
  EXPECT_EQ(block.bytesRead, 3u);
  ASSERT_EQ(DosWrite(out, "!", 1, n), NO_ERROR);
  EXPECT_EQ(DosCopyBlock(in, out, buffer, 64000, block), NO_ERROR);
  EXPECT_EQ(block.bytesRead, 3u);
  DosClose(out);
  DosClose(in);
  EXPECT_EQ(Read(c + "/out.bin"), "ab456!789");
}

TEST_F(CopyBlocks, HandlesThatCannotReadOrWriteFailBeforeAnythingMoves) {
  Write(c + "/src.bin", "data");
  HFILE in, out, writeOnly, readOnly;
  u16 action;
  ASSERT_EQ(OpenRead("src.bin", in), NO_ERROR);
  ASSERT_EQ(OpenTarget("out.bin", out), NO_ERROR);
  ASSERT_EQ(DosOpen("wo.bin", writeOnly, action, 0, 0, 0x12,
                    OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE),
            NO_ERROR);
  Write(c + "/ro.bin", "");
  ASSERT_EQ(OpenRead("ro.bin", readOnly), NO_ERROR);
  struct Case {
    HFILE from, to;
    ApiRet rc;
    bool writeFailed;
  };
  // The flag names the side at fault: false for a source that is unknown or cannot be read, true
  // for such a target. 999 serves as a handle that is not open.
  const Case cases[] = {
      {999, out, ERROR_INVALID_HANDLE, false},
      {in, 999, ERROR_INVALID_HANDLE, true},
      {writeOnly, out, ERROR_ACCESS_DENIED, false},
      {in, readOnly, ERROR_ACCESS_DENIED, true},
  };
  std::vector<u8> buffer(64000);
  for (const Case& k : cases) {
    CopiedBlock block;
    EXPECT_EQ(DosCopyBlock(k.from, k.to, buffer, 64000, block), k.rc);
    EXPECT_EQ(block.writeFailed, k.writeFailed);
    EXPECT_EQ(block.bytesRead, 0u);
  }
  // The source was not read from.
  CopiedBlock block;
  // All 4 bytes still arrive, so none of the refused calls moved the source's pointer, not even
  // those where the target was at fault.
  EXPECT_EQ(DosCopyBlock(in, out, buffer, 64000, block), NO_ERROR);
  EXPECT_EQ(block.bytesRead, 4u);
  for (HFILE h : {in, out, writeOnly, readOnly}) DosClose(h);
  EXPECT_EQ(Read(c + "/out.bin"), "data");
}

TEST_F(CopyBlocks, InjectedFullDiskStopsAtTheLimitOnTheWritingSide) {
  Write(c + "/src.bin", Pattern(200000));
  // The limit falls inside the second block: 64000 bytes are written, then 64000 are read but just
  // 36000 fit. The list therefore holds one block, and last describes the broken one.
  TestSeam seam{.diskFullAfter = 100000};
  SeamInstalled installed(seam);
  HFILE in, out;
  ASSERT_EQ(OpenRead("src.bin", in), NO_ERROR);
  ASSERT_EQ(OpenTarget("out.bin", out), NO_ERROR);
  std::vector<u32> blocks;
  CopiedBlock last;
  EXPECT_EQ(CopyAll(in, out, blocks, last), ERROR_DISK_FULL);
  EXPECT_EQ(blocks, std::vector<u32>{64000});
  EXPECT_TRUE(last.writeFailed);
  EXPECT_EQ(last.bytesRead, 64000u);
  EXPECT_EQ(last.bytesWritten, 36000u);
  DosClose(out);
  DosClose(in);
  EXPECT_EQ(std::filesystem::file_size(c + "/out.bin"), 100000u);
}

TEST_F(CopyBlocks, RealFullDiskIsTheWritingSidesDiskFull) {
  if (!MountSmallD("size=256k")) GTEST_SKIP() << "cannot mount a small file system here";
  // Within the small file system (the kernel copies) and into it from another one.
  Write(d + "/src.bin", Pattern(150000));
  Write(c + "/src.bin", Pattern(400000));
  for (const char* source : {"D:\\src.bin", "C:\\src.bin"}) {
    // The partial target of the first pass goes, so that the second pass has the same room to
    // start with.
    std::filesystem::remove(d + "/out.bin");
    HFILE in, out;
    ASSERT_EQ(OpenRead(source, in), NO_ERROR);
    ASSERT_EQ(OpenTarget("D:\\out.bin", out), NO_ERROR);
    std::vector<u32> blocks;
    CopiedBlock last;
    EXPECT_EQ(CopyAll(in, out, blocks, last), ERROR_DISK_FULL) << source;
    EXPECT_TRUE(last.writeFailed) << source;
    // How much of the last block fits depends on the file system, so no exact count is expected
    // here.
    EXPECT_LT(last.bytesWritten, last.bytesRead) << source;
    DosClose(out);
    DosClose(in);
  }
}

TEST_F(CopyBlocks, ReadErrorIsTheReadingSidesAndFilesOfProcComeWhole) {
  setenv("QOR_DRIVES", ("C=" + c + ",P=/proc/self").c_str(), 1);
  DrivesInit();
  ASSERT_EQ(DosSelectDisk(3), NO_ERROR);
  HFILE in, out;
  std::vector<u32> blocks;
  CopiedBlock last;
  // The process's own memory file cannot be read at its start.
  ASSERT_EQ(OpenRead("P:\\mem", in), NO_ERROR);
  ASSERT_EQ(OpenTarget("C:\\mem", out), NO_ERROR);
  // Offset 0 is an address that is normally not mapped, so the very first read fails. The error
  // code is left open, but the blame must not fall on the target.
  ApiRet rc = CopyAll(in, out, blocks, last);
  EXPECT_NE(rc, NO_ERROR);
  EXPECT_FALSE(last.writeFailed);
  DosClose(out);
  DosClose(in);
  // A file that says it is empty and yet has data.
  ASSERT_EQ(OpenRead("P:\\status", in), NO_ERROR);
  ASSERT_EQ(OpenTarget("C:\\status", out), NO_ERROR);
  // A copy that trusted the reported size of 0 would stop at once, so the end has to be found by
  // reading.
  EXPECT_EQ(CopyAll(in, out, blocks, last), NO_ERROR);
  DosClose(out);
  DosClose(in);
  EXPECT_EQ(Read(c + "/status").substr(0, 5), "Name:");
}

TEST_F(CopyBlocks, ReservedRoomBeyondTheDataIsGivenBackOnClose) {
  HFILE out;
  ASSERT_EQ(OpenTarget("out.bin", out), NO_ERROR);
  // 8 MiB are asked for and 9 bytes written. After the close the file must occupy less than 1 MiB,
  // counted in the 512-byte units of st_blocks.
  ApiRet rc = DosReserveSpace(out, 8 << 20);
  if (rc == ERROR_NOT_SUPPORTED) GTEST_SKIP() << "no reservation on this file system";
  ASSERT_EQ(rc, NO_ERROR);
  struct stat st;
  ASSERT_EQ(stat((c + "/out.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);  // the size is not changed
  u32 n;
  ASSERT_EQ(DosWrite(out, "some data", 9, n), NO_ERROR);
  // Dates set before the close stay.
  FILESTATUS status;
  status.fdateLastWrite = FDATE::Make(2004, 3, 5);
  // Cutting a file back can renew its modification time, so the date is set while the reservation
  // still stands and checked after the close.
  ASSERT_EQ(DosSetFileInfo(out, status), NO_ERROR);
  DosClose(out);
  ASSERT_EQ(stat((c + "/out.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 9);
  EXPECT_LT(st.st_blocks * 512, 1 << 20);
  EXPECT_EQ(i64(st.st_mtime), UnpackFileTime(status.fdateLastWrite, status.ftimeLastWrite));
  EXPECT_EQ(Read(c + "/out.bin"), "some data");

  HFILE in;
  ASSERT_EQ(OpenRead("out.bin", in), NO_ERROR);
  EXPECT_EQ(DosReserveSpace(in, 100), ERROR_ACCESS_DENIED);
  DosClose(in);
  EXPECT_EQ(DosReserveSpace(999, 100), ERROR_INVALID_HANDLE);
}

TEST_F(CopyBlocks, ReservingMoreThanTheDiskHoldsLeavesTheFileWritable) {
  if (!MountSmallD("size=256k")) GTEST_SKIP() << "cannot mount a small file system here";
  HFILE out;
  ASSERT_EQ(OpenTarget("D:\\out.bin", out), NO_ERROR);
  // 1 MiB cannot fit into 256 KiB. The failed attempt must not keep the room it may have got, or
  // the small write after it would find the disk full.
  EXPECT_EQ(DosReserveSpace(out, 1 << 20), ERROR_DISK_FULL);
  u32 n;
  EXPECT_EQ(DosWrite(out, "fits", 4, n), NO_ERROR);
  DosClose(out);
  EXPECT_EQ(Read(d + "/out.bin"), "fits");
}

TEST_F(CopyBlocks, DatesSetThroughTheHandle) {
  HFILE out;
  ASSERT_EQ(OpenTarget("out.bin", out), NO_ERROR);
  FILESTATUS status;
  status.fdateLastWrite = FDATE::Make(2004, 3, 5);
  status.ftimeLastWrite = FTIME::Make(10, 20, 30);
  // The access date of 0/0 keeps the file's own.
  EXPECT_EQ(DosSetFileInfo(out, status), NO_ERROR);
  DosClose(out);
  struct stat st;
  ASSERT_EQ(stat((c + "/out.bin").c_str(), &st), 0);
  EXPECT_EQ(i64(st.st_mtime), UnpackFileTime(status.fdateLastWrite, status.ftimeLastWrite));
  // The access time is still that of this run and not the 2004 date, which shows that the two are
  // set independently.
  EXPECT_NE(i64(st.st_atime), i64(st.st_mtime));
  // The handle is closed by now, so the same call that worked above is refused.
  EXPECT_EQ(DosSetFileInfo(out, status), ERROR_INVALID_HANDLE);
}

}  // namespace
