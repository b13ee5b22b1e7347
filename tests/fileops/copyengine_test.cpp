// The copy engine on real files: data, EAs, dates and attributes; the failures that
// must leave no unfinished target behind; copies onto the source itself.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "core/input.h"
#include "core/keys.h"
#include "fileops/copy.h"
#include "fileops/copyengine.h"
#include "fileops/entryops.h"
#include "fileops/copyengine.h"
#include "fixture.h"
#include "platform/files/dates.h"
#include "platform/files/files.h"
#include "support/seam.h"
#include "tui/buttons.h"
#include "tui/progress.h"

namespace {

using namespace fotest;

// Runs CopyFile as a step with the progress window open around it, while inputs answer whatever
// the copy asks. The lambda writes result by reference, and it is read once RunStep has returned.
int Copy(const std::string& from, const std::string& to, const std::vector<Input>& inputs = {}) {
  int result = 0;
  RunStep([&] {
    CopyProgress(ProgressOpen);
    result = CopyFile(from, to);
    CopyProgress(ProgressClose);
  }, inputs);
  return result;
}

// The first term repeats every 256 bytes, and 64000 is 250 times 256, so with it alone every block
// of 64000 bytes would be the same and a swapped or repeated block would go unnoticed. The second
// term adds one after each 977 bytes: byte 976 still adds 0, byte 977 adds 1.
std::string Pattern(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = char((i * 131 + i / 977) & 0xFF);
  return s;
}

// Follows links. The struct starts zeroed, so a path that cannot be looked at gives 0, which no
// longer matches a time the test has set.
time_t MTime(const fs::path& p) {
  struct stat st {};
  stat(p.c_str(), &st);
  return st.st_mtime;
}

TEST(CopyFile, CopiesDataEasDatesAndTheAttributeWordLast) {
  Drives d;
  fs::path src = d.C() / "report.txt";
  d.Write(src, "the data");
  // One of the four bytes before the text is zero, so the length 9 is given; taken from the bare
  // literal, the string would end after three bytes.
  d.SetXattr(src, "user.COMMENT", std::string("\xFD\xFF\x05\x00hello", 9));
  d.SetXattr(src, "user..LONGNAME", "a long name");
  // 2001 and 2004, at odd seconds with fractions, which the packed dates cannot hold.
  struct timespec times[2] = {{1000000001, 250000000}, {1100000007, 500000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, src.c_str(), times, 0), 0);
  // The attributes come last, so that the source is still writable while its EAs are being set.
  ASSERT_EQ(DosSetFileMode("C:\\report.txt", FILE_READONLY | FILE_HIDDEN), NO_ERROR);

  // The losses are kept in a global that gathers over several copies, so it is emptied for the sum
  // at the end to speak of this copy alone.
  ForgetEaLosses();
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
  EXPECT_EQ(eaLosses.copied + eaLosses.notReplaced, 0u);
}

TEST(CopyFile, KeepsThePermissionBits) {
  // A program stays executable, a private file private, a read-only file read-only.
  for (mode_t mode : {mode_t(0755), mode_t(0700), mode_t(0640), mode_t(0444)}) {
    // New drives for each mode, so no earlier copy stands at the target and lends it its
    // permissions.
    Drives d;
    fs::path src = d.C() / "tool";
    d.Write(src, "#!/bin/sh\n");
    ASSERT_EQ(chmod(src.c_str(), mode), 0);
    EXPECT_EQ(Copy("C:\\tool", "C:\\copy"), 0) << std::oct << mode;
    struct stat st {};
    ASSERT_EQ(stat((d.C() / "copy").c_str(), &st), 0);
    // The mask drops the file type that st_mode also holds: 0100755 becomes 0755.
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
    // Starts as a failure, so a step that ends before the copy has run cannot pass for a success.
    int result = -1;
    std::string figure;
    RunStep([&] {
      CopyProgress(ProgressOpen);
      result = CopyFile("C:\\src.bin", "C:\\dst.bin");
      // Read while the window is still open, because its cells are given up when it closes.
      figure = Cells(u16(8 + 6), u16(8 + 16), 9);  // row 6, column 16 of the window
      CopyProgress(ProgressClose);
    }, {});
    EXPECT_EQ(result, 0) << size;
    EXPECT_EQ(d.Read(d.C() / "dst.bin"), data) << size;
    // An empty file has no bytes to count, and stoull throws when it finds no digits, so the
    // figure is looked at only for the other sizes.
    if (size > 0) {
      EXPECT_EQ(std::stoull(figure), size) << "[" << figure << "]";
    }
  }
}

// Past nine digits the figure is shown in thousands, rounded (K), in the same nine
// columns, never as its last nine digits. Sparse sources: the holes pass
// quickly and stay holes.
TEST(CopyFile, TheRunningFigureBeyondNineDigitsIsScaled) {
  struct Case {
    u64 size;
    const char* figure;
  };
  // 999999999 still fits as it is. 1500000123 becomes 1500000K, eight characters, hence the
  // leading blank. 12345678906 is 12345678.906 thousands and rounds up to 12345679K, where cutting
  // off the rest would give 12345678K.
  const Case cases[] = {
      {999999999, "999999999"},
      {1500000123, " 1500000K"},
      {12345678906, "12345679K"},
  };
  for (const Case& c : cases) {
    Drives d;
    {
      std::ofstream out(d.C() / "src.bin", std::ios::binary);
      // Seeking to the last byte and writing only that one gives the file its full size while
      // everything before it is a hole, so gigabytes need next to no disk space.
      out.seekp(std::streamoff(c.size - 1));
      out.put('x');
    }
    int result = -1;
    std::string figure;
    RunStep([&] {
      CopyProgress(ProgressOpen);
      result = CopyFile("C:\\src.bin", "C:\\dst.bin");
      // Row 6, column 16 of the window, whose top left corner is (8, 7).
      figure = Cells(u16(8 + 6), u16(7 + 16), 9);
      CopyProgress(ProgressClose);
    }, {});
    EXPECT_EQ(result, 0) << c.size;
    EXPECT_EQ(fs::file_size(d.C() / "dst.bin"), c.size);
    EXPECT_EQ(figure, c.figure) << c.size;
  }
}

// The names in a directory.
std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  // A directory iterator promises no order; sorting lets two listings be compared with ==.
  std::sort(names.begin(), names.end());
  return names;
}

// Uses lstat, so a symbolic link is described itself and not the file it points to. A failure is
// recorded as a test failure and a zeroed struct comes back, so the caller carries on.
struct stat Status(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
  return st;
}

// The old text is longer than the new one, so a file overwritten without being cut would keep a
// tail, and the STALE attribute shows whether anything of the old file's EAs survives.
TEST(CopyFile, AReplacedFileGivesWayToTheCompleteCopyInOneStep) {
  Drives d;
  d.Write(d.C() / "new.txt", "new");
  d.SetXattr(d.C() / "new.txt", "user.FRESH", "f");
  ASSERT_EQ(chmod((d.C() / "new.txt").c_str(), 0644), 0);
  d.Write(d.C() / "old.txt", "old content that is longer");
  d.SetXattr(d.C() / "old.txt", "user.STALE", "x");
  ASSERT_EQ(chmod((d.C() / "old.txt").c_str(), 0600), 0);
  // Root may give the copy the owner of the file it replaces, as writing over the file
  // in place would have kept it.
  const bool root = geteuid() == 0;
  // Giving a file to another owner needs privileges, so the ownership part is set up and checked
  // only for root.
  if (root) {
    ASSERT_EQ(chown((d.C() / "old.txt").c_str(), 1234, 4321), 0);
  }
  // Taken before the copy. As long as the old and the new file exist together their inode numbers
  // differ, so the later comparison tells a replacement from writing in place.
  const ino_t oldInode = Status(d.C() / "old.txt").st_ino;
  EXPECT_EQ(Copy("C:\\new.txt", "C:\\old.txt"), 0);
  EXPECT_EQ(d.Read(d.C() / "old.txt"), "new");
  EXPECT_EQ(d.GetXattr(d.C() / "old.txt", "user.STALE"), "<none>");
  EXPECT_EQ(d.GetXattr(d.C() / "old.txt", "user.FRESH"), "f");
  const struct stat now = Status(d.C() / "old.txt");
  EXPECT_NE(now.st_ino, oldInode);  // a new file, put in the name's place
  EXPECT_EQ(now.st_mode & 0777, 0644u);
  if (root) {
    EXPECT_EQ(now.st_uid, 1234u);
    EXPECT_EQ(now.st_gid, 4321u);
  }
  // The exact listing also shows that no temporary file was left beside the target.
  EXPECT_EQ(Names(d.C()), (std::vector<std::string>{"new.txt", "old.txt"}));
}

// A directory on /dev/shm (tmpfs, which keeps values of any length), removed at the
// end of the test; empty where there is none.
class ShmDirectory {
 public:
  // mkdtemp writes the final name into pattern, so path_ is set only after it has succeeded.
  // Without /dev/shm, or when the directory cannot be made, path_ stays empty and the callers skip
  // what needs it.
  ShmDirectory() {
    char pattern[] = "/dev/shm/qor-fileops-XXXXXX";
    if (fs::is_directory("/dev/shm") && mkdtemp(pattern)) path_ = pattern;
  }
  ~ShmDirectory() {
    // With an error code remove_all does not throw, which a destructor must not do.
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// True when the directory's file system refuses an attribute value of this length.
bool RefusesLongValues(const fs::path& dir, std::size_t length) {
  fs::path probe = dir / ".probe";
  std::ofstream(probe) << "";
  std::string value(length, 'v');
  // Any error counts as a refusal, so a file system that takes no user attributes at all also
  // answers true.
  bool refused = setxattr(probe.c_str(), "user.PROBE", value.data(), value.size(), 0) != 0;
  // The probe lies in the directory under test and must be gone before the test takes its listing
  // of it.
  fs::remove(probe);
  return refused;
}

// Each way of failing runs on fresh drives: the old file is given content, an EA, a mode and
// times, its state is recorded, the copy is run, and the state is compared. Cases that the machine
// cannot produce are skipped one by one, not the whole test.
TEST(CopyFile, AFailedCopyLeavesTheFileItWouldReplaceExactlyAsItWas) {
  enum Failure { Cancel, InjectedFullDisk, RealFullDisk, ReadError, EaNotKept };
  struct Case {
    const char* name;
    Failure failure;
  };
  const Case cases[] = {{"cancel", Cancel},
                        {"injected full disk", InjectedFullDisk},
                        {"real full disk", RealFullDisk},
                        {"read error", ReadError},
                        {"an EA the target cannot keep", EaNotKept}};
  for (const Case& c : cases) {
    ShmDirectory shm;
    // Without /dev/shm a plain name stands in for S:, so the drive list stays the same; the one
    // case that reads from S: is then skipped.
    Drives d({{'T', "small"}, {'P', "/proc/self"}, {'S', shm.Path().empty() ? "shm" : shm.Path()}});
    // Declared after d and so destroyed before it, which ends the mount before the directory
    // beneath it is removed.
    std::unique_ptr<Mount> small;
    fs::path dir = d.C();
    std::string source = "C:\\big.bin";
    std::vector<Input> answers = {Key(KeyEnter)};
    d.Write(d.C() / "big.bin", Pattern(1000000));
    // Declared before installed, so the seam outlives the object that was made from it.
    TestSeam full{.diskFullAfter = 100000};
    std::optional<SeamInstalled> installed;
    switch (c.failure) {
      case Cancel:
        // Esc is already waiting when the copy starts, so the copy finds it by itself and no
        // answers have to be fed.
        PushKey(0x1B, 0x01);
        answers.clear();
        break;
      case InjectedFullDisk:
        installed.emplace(full);
        break;
      case RealFullDisk:
        // 256 KB is 262144 bytes, too little for the 1000000 of the source, so the disk fills up
        // in the middle of the copy.
        small = std::make_unique<Mount>(d.Of('T'), "tmpfs", "size=256k");
        // The continue belongs to the loop over the cases, not to the switch: without the right to
        // mount, only this case is left out.
        if (!small->Mounted()) continue;
        dir = d.Of('T');
        break;
      case ReadError:
        source = "P:\\mem";
        break;
      case EaNotKept:
        // The case needs a source that holds a value of 30000 bytes and a target that refuses it;
        // where C: keeps such values nothing would fail.
        if (shm.Path().empty() || !RefusesLongValues(d.C(), 30000)) continue;
        d.Write(d.Of('S') / "big.bin", "new data");
        d.SetXattr(d.Of('S') / "big.bin", "user.BIG", std::string(30000, 'b'));
        source = "S:\\big.bin";
        answers.clear();
        break;
    }
    fs::path old = dir / "old.bin";
    d.Write(old, "the old file");
    d.SetXattr(old, "user.OLD", "its own EA");
    ASSERT_EQ(chmod(old.c_str(), 0640), 0);
    struct timespec times[2] = {{1000000000, 1}, {1100000000, 2}};
    ASSERT_EQ(utimensat(AT_FDCWD, old.c_str(), times, 0), 0);
    // Recorded after the last change to the old file, because setting EAs, mode or times moves its
    // change time too.
    const struct stat before = Status(old);
    const std::vector<std::string> names = Names(dir);
    std::string target = (dir == d.C() ? "C:\\" : "T:\\") + std::string("old.bin");
    int result = 0;
    ForgetEaLosses();
    RunStep([&] {
      CopyProgress(ProgressOpen);
      result = CopyFile(source, target);
      CopyProgress(ProgressClose);
      // The notice waits for Enter, so it has to come up inside the step, where the inputs are
      // fed.
      if (c.failure == EaNotKept) ReportEaLosses();
    }, c.failure == EaNotKept
           ? std::vector<Input>{Expect("BIG"), Expect("1 file not replaced"), Key(KeyEnter)}
           : answers);
    installed.reset();
    // A lost EA is not an error of the copy: CopyFile returns 0 and the old file is kept, which
    // only the report tells.
    if (c.failure == EaNotKept)
      EXPECT_EQ(result, 0) << c.name;
    else
      EXPECT_NE(result, 0) << c.name;
    EXPECT_EQ(d.Read(old), "the old file") << c.name;
    EXPECT_EQ(d.GetXattr(old, "user.OLD"), "its own EA") << c.name;
    const struct stat after = Status(old);
    EXPECT_EQ(after.st_ino, before.st_ino) << c.name;
    EXPECT_EQ(after.st_mode, before.st_mode) << c.name;
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << c.name;
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << c.name;
    // utimensat can put back the modification time but not the change time, so a file that was
    // altered and then restored would be found out here.
    EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec) << c.name;  // nothing touched it
    EXPECT_EQ(Names(dir), names) << c.name;  // and nothing is left beside it
  }
}

// The file outside gets an unusual mode and EAs of its own, so that data, attributes or
// permissions written through the link would show. Its change time catches even a write that
// leaves the same values.
TEST(CopyFile, ALinkInTheTargetsPlaceIsReplacedItselfNeverFollowed) {
  Drives d;
  d.Write(d.C() / "src.txt", "new");
  fs::path outside = d.Root() / "outside.txt";
  d.Write(outside, "elsewhere");
  d.SetXattr(outside, "user.KEEP", "k");
  d.SetXattr(outside, "user.DOSATTRIB", "0x2");
  ASSERT_EQ(chmod(outside.c_str(), 0604), 0);
  const struct stat before = Status(outside);
  fs::create_symlink(outside, d.C() / "target.txt");
  EXPECT_EQ(Copy("C:\\src.txt", "C:\\target.txt"), 0);
  // is_symlink looks at the name itself, so this shows that the link is gone and a file stands in
  // its place.
  EXPECT_FALSE(fs::is_symlink(d.C() / "target.txt"));
  EXPECT_EQ(d.Read(d.C() / "target.txt"), "new");
  EXPECT_EQ(d.Read(outside), "elsewhere");
  EXPECT_EQ(d.GetXattr(outside, "user.KEEP"), "k");
  EXPECT_EQ(d.GetXattr(outside, "user.DOSATTRIB"), "0x2");
  const struct stat after = Status(outside);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
  EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
}

// Here the target name is free, unlike in the case above where a file would have been replaced:
// the copy is made without the long EA and counts as copied, and the EA that fits comes along.
TEST(CopyFile, AnEaTheTargetCannotKeepIsNamedAndTheRestIsCopied) {
  ShmDirectory shm;
  if (shm.Path().empty()) GTEST_SKIP() << "no /dev/shm";
  Drives d({{'S', shm.Path()}});
  if (!RefusesLongValues(d.C(), 30000)) GTEST_SKIP() << "the target keeps long values";
  fs::path src = d.Of('S') / "notes.txt";
  d.Write(src, "the data");
  d.SetXattr(src, "user.BIG", std::string(30000, 'b'));
  d.SetXattr(src, "user.SMALL", "fits");
  struct timespec times[2] = {{1000000000, 5}, {1100000000, 7}};
  ASSERT_EQ(utimensat(AT_FDCWD, src.c_str(), times, 0), 0);
  ForgetEaLosses();
  int result = -1;
  RunStep([&] {
    CopyProgress(ProgressOpen);
    result = CopyFile("S:\\notes.txt", "C:\\notes.txt");
    // Once per command: a second file with the same EA adds no second notice.
    CopyFile("S:\\notes.txt", "C:\\again.txt");
    CopyProgress(ProgressClose);
    ReportEaLosses();
  }, {Expect("did not keep"), Expect("BIG"), Expect("2 files copied without them"),
      Key(KeyEnter)});
  EXPECT_EQ(result, 0);
  fs::path dst = d.C() / "notes.txt";
  EXPECT_EQ(d.Read(dst), "the data");
  EXPECT_EQ(d.GetXattr(dst, "user.SMALL"), "fits");
  EXPECT_EQ(d.GetXattr(dst, "user.BIG"), "<none>");
  EXPECT_EQ(Status(dst).st_mtim.tv_sec, times[1].tv_sec);
  EXPECT_EQ(Status(dst).st_mtim.tv_nsec, times[1].tv_nsec);
  EXPECT_TRUE(eaLosses.names.empty());  // reported and forgotten
}

TEST(CopyFile, TimesOfAnyYearAreKeptExactly) {
  struct Case {
    const char* name;
    struct timespec access, write;
  };
  // 1970-01-01 itself, a time before 1980 that the packed dates cannot hold, one
  // before 1970.
  const Case cases[] = {{"zero", {0, 0}, {0, 0}},
                        {"1975", {170000000, 123456789}, {160000000, 987654321}},
                        {"before 1970", {-86400, 0}, {-3600, 500}}};
  // Times before 1970 are negative seconds with nanoseconds that still count forward: {-3600, 500}
  // is 500 ns after 23:00 on 31 December 1969 UTC.
  for (const Case& c : cases) {
    Drives d;
    d.Write(d.C() / "old.txt", "data");
    struct timespec times[2] = {c.access, c.write};
    ASSERT_EQ(utimensat(AT_FDCWD, (d.C() / "old.txt").c_str(), times, 0), 0);
    EXPECT_EQ(Copy("C:\\old.txt", "C:\\copy.txt"), 0) << c.name;
    // Looked at before the copy is read, since reading could move the access time being compared.
    const struct stat st = Status(d.C() / "copy.txt");
    EXPECT_EQ(st.st_atim.tv_sec, c.access.tv_sec) << c.name;
    EXPECT_EQ(st.st_atim.tv_nsec, c.access.tv_nsec) << c.name;
    EXPECT_EQ(st.st_mtim.tv_sec, c.write.tv_sec) << c.name;
    EXPECT_EQ(st.st_mtim.tv_nsec, c.write.tv_nsec) << c.name;
  }
}

// The same two files are copied in three ways, and each time the content, the length and the disk
// space used are compared. Content alone would not do, since a hole reads as zeros just like
// written zeros.
TEST(CopyFile, FilesWithHolesKeepThem) {
  enum Way { SameFileSystem, OtherFileSystem, ThroughTheBuffer };
  const struct {
    const char* name;
    Way way;
  } ways[] = {{"same file system", SameFileSystem},
              {"another file system", OtherFileSystem},
              {"through the buffer", ThroughTheBuffer}};
  // Data at the start, in the middle, a single byte, and a hole up to the end; and a
  // file that is one hole.
  struct Piece {
    off_t at;
    std::size_t length;
  };
  // 4096 + 100000 + 1 = 104097 bytes of data in a file of 33554432, so holes lie between the
  // pieces and after the last one.
  const std::vector<Piece> pieces = {{0, 4096}, {8 << 20, 100000}, {20 << 20, 1}};
  const off_t size = 32 << 20;
  for (const auto& w : ways) {
    Drives d({{'T', "other"}});
    // 64 MB would hold both copies even if they were written out in full, 32 + 10 MB, so lost
    // holes show up in the block counts and not as a full disk.
    Mount other(d.Of('T'), "tmpfs", "size=64m");
    if (w.way == OtherFileSystem && !other.Mounted()) continue;
    fs::path src = d.C() / "holes.bin";
    {
      int fd = open(src.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ASSERT_GE(fd, 0);
      for (const Piece& p : pieces) {
        std::string data = Pattern(p.length);
        // Writing at an offset past the end leaves the bytes in between unwritten, which makes the
        // holes.
        ASSERT_EQ(pwrite(fd, data.data(), data.size(), p.at), ssize_t(data.size()));
      }
      // Moves the end from just past 20 MB to 32 MB without writing, which gives the hole at the
      // end.
      ASSERT_EQ(ftruncate(fd, size), 0);
      close(fd);
    }
    d.Write(d.C() / "empty.bin", "");
    ASSERT_EQ(truncate((d.C() / "empty.bin").c_str(), 10 << 20), 0);
    // The limit is far above the 32 MB copied, so it never stops a write; what sets this case
    // apart is only that a seam is installed.
    TestSeam limit{.diskFullAfter = 1000000000000};
    std::optional<SeamInstalled> installed;
    if (w.way == ThroughTheBuffer) installed.emplace(limit);
    const std::string drive = w.way == OtherFileSystem ? "T:\\" : "C:\\";
    const fs::path dir = w.way == OtherFileSystem ? d.Of('T') : d.C();
    std::string figure;
    int result = -1;
    RunStep([&] {
      CopyProgress(ProgressOpen);
      result = CopyFile("C:\\holes.bin", drive + "holes.copy");
      // Read before the second copy, which would put its own count in the same place.
      figure = Cells(u16(8 + 6), u16(8 + 16), 9);
      if (result == 0) result = CopyFile("C:\\empty.bin", drive + "empty.copy");
      CopyProgress(ProgressClose);
    }, {});
    installed.reset();
    ASSERT_EQ(result, 0) << w.name;
    // The figure counts the holes as well: it reaches the full 33554432, not the 104097 bytes of
    // data.
    EXPECT_EQ(std::stoull(figure), u64(size)) << w.name;
    // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 32 MB.
    EXPECT_TRUE(d.Read(dir / "holes.copy") == d.Read(src)) << w.name;
    const struct stat from = Status(src), to = Status(dir / "holes.copy");
    EXPECT_EQ(to.st_size, size) << w.name;
    // The data need about 260 KB; a copy without its holes would take 32 MB.
    EXPECT_LE(to.st_blocks, from.st_blocks + 64) << w.name;
    const struct stat empty = Status(dir / "empty.copy");
    EXPECT_EQ(empty.st_size, 10 << 20) << w.name;
    EXPECT_LE(empty.st_blocks, 8) << w.name;
  }
}

TEST(CopyFile, EaListsLongerThanTheBufferAreCopiedWhole) {
  // tmpfs keeps large attributes; the list is longer than 65000 bytes.
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  char pattern[] = "/dev/shm/qor-fileops-XXXXXX";
  std::string shm = mkdtemp(pattern);
  Drives d({{'S', shm}});
  fs::path src = fs::path(shm) / "big";
  d.Write(src, "x");
  // 60000 + 30000 bytes of values already pass 65000, though each value by itself is below it.
  std::string a(60000, 'a'), b(30000, 'b');
  d.SetXattr(src, "user.A", a);
  d.SetXattr(src, "user.B", b);
  EXPECT_EQ(Copy("S:\\big", "S:\\copy"), 0);
  EXPECT_EQ(d.GetXattr(fs::path(shm) / "copy", "user.A"), a);
  EXPECT_EQ(d.GetXattr(fs::path(shm) / "copy", "user.B"), b);

  // The longest value Linux keeps, one byte more than the FEA layout can hold: the
  // EAs go from file to file as they are, and it is copied whole as well.
  d.Write(fs::path(shm) / "huge", "data");
  // The FEA layout has 16 bits for the length of a value, at most 65535, so 65536 is the first
  // length it cannot express.
  const std::string huge(65536, 'h');
  // Set by a direct call, because a system may refuse a value this long, and then this part is
  // passed over without a failure.
  if (lsetxattr((fs::path(shm) / "huge").c_str(), "user.HUGE", huge.data(), huge.size(), 0) == 0) {
    EXPECT_EQ(Copy("S:\\huge", "S:\\huge.copy"), 0);
    EXPECT_EQ(d.Read(fs::path(shm) / "huge.copy"), "data");
    EXPECT_EQ(d.GetXattr(fs::path(shm) / "huge.copy", "user.HUGE"), huge);
  }
  // Made by hand in this test and outside the temporary drives, so it is removed by hand too.
  fs::remove_all(shm);
}

// Comparing path names would catch only the first of these cases; the others need the two files
// themselves compared. It has to happen before the target is opened for writing, since cutting the
// target would empty the source.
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
    // D: is the directory sub of drive C:, so D:\data.txt and C:\sub\data.txt are one file.
    Drives d({{'D', "c/sub"}});
    d.Write(d.C() / "sub" / "data.txt", "precious");
    fs::create_hard_link(d.C() / "sub" / "data.txt", d.C() / "hard.txt");
    fs::create_symlink("sub/data.txt", d.C() / "soft.txt");
    EXPECT_EQ(Copy("C:\\sub\\data.txt", c.target, {Key(KeyEnter)}), ERROR_SHARING_VIOLATION)
        << c.name;
    EXPECT_EQ(d.Read(d.C() / "sub" / "data.txt"), "precious") << c.name;
  }
}

TEST(CopyFile, CancelBeforeABlockRemovesTheNewTarget) {
  Drives d;
  d.Write(d.C() / "big.bin", Pattern(500000));
  // Esc is queued before the copy begins, so it is there at the first look for a cancel and no
  // timing is involved.
  PushKey(0x1B, 0x01);
  EXPECT_EQ(Copy("C:\\big.bin", "C:\\new.bin"), CancelCode);
  EXPECT_FALSE(fs::exists(d.C() / "new.bin"));
  EXPECT_EQ(d.Read(d.C() / "big.bin").size(), 500000u);
}

// Both halves of the click are queued before CopyFile starts, so the copy meets them while it
// runs. The button's place is known only once the window is open, which is why this happens inside
// the step.
TEST(CopyFile, CancelButtonClickRemovesTheTarget) {
  Drives d;
  d.Write(d.C() / "big.bin", Pattern(200000));
  int result = 0;
  RunStep([&] {
    CopyProgress(ProgressOpen);
    // On failure this leaves only the lambda, before the pointer is used; result then stays 0 and
    // the check after the step fails as well.
    ASSERT_NE(ProgressButtons, nullptr);
    InputEvent press{}, release{};
    press.fs = MouButton1;
    press.row = release.row = ProgressButtons->row;
    // One column inside the left edge of the area that takes clicks.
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
  // The disk is reported full after 100000 of the 300000 bytes, so there is a partial target to
  // remove.
  TestSeam seam{.diskFullAfter = 100000};
  std::optional<SeamInstalled> installed(std::in_place, seam);
  int result = Copy("C:\\big.bin", "C:\\copy.bin",
                    {Expect("Disk Full"), Key(KeyEnter)});
  // Taken out before the checks, so that the seam affects only the copy.
  installed.reset();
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

// 150000 bytes fit once into the 262144 of the file system but not twice, so the source can be
// written and its copy cannot be finished. The source is compared at the end because it shares the
// full disk.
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
  int result = Copy("P:\\mem", "C:\\mem", {Key(KeyEnter)});
  EXPECT_GT(result, 0);
  // Rules out the refusal for copying a file onto itself, which is positive as well and would
  // leave no target either.
  EXPECT_NE(result, ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(fs::exists(d.C() / "mem"));
}

TEST(CopyFile, FilesWhoseSizeSaysNothingOfTheirDataComeWhole) {
  // A file of /proc says it is empty, one of /sys that it holds a page (and looks as if
  // it had holes): both have a few bytes, which the copy must take as they are.
  Drives d({{'P', "/proc/self"}, {'S', "/sys/devices/system/cpu"}});
  EXPECT_EQ(Copy("P:\\status", "C:\\status"), 0);
  // Only the start is compared, since the status of a running process changes between two reads;
  // the list of processors below stays the same and is compared whole.
  EXPECT_EQ(d.Read(d.C() / "status").substr(0, 5), "Name:");
  if (fs::exists("/sys/devices/system/cpu/online")) {
    EXPECT_EQ(Copy("S:\\online", "C:\\online"), 0);
    EXPECT_EQ(d.Read(d.C() / "online"), d.Read("/sys/devices/system/cpu/online"));
  }
}

// Opening a FIFO for reading normally waits until somebody writes to it, so a copy that did not
// look at the file type first could hang here instead of failing.
TEST(CopyFile, FifoSourceIsAClearErrorAndCreatesNothing) {
  Drives d;
  ASSERT_EQ(mkfifo((d.C() / "pipe").c_str(), 0644), 0);
  int result = Copy("C:\\pipe", "C:\\copy",
                    {Expect("is no regular file"), Key(KeyEnter)});
  EXPECT_EQ(result, ERROR_OPEN_FAILED);
  EXPECT_FALSE(fs::exists(d.C() / "copy"));
}

// ramfs takes no user attributes, so each copy loses its EA, yet both succeed with data and dates.
// The report comes once after the two copies and counts them together.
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
  ForgetEaLosses();
  int first = 0, second = 0;
  RunStep([&] {
    CopyProgress(ProgressOpen);
    first = CopyFile("C:\\one.txt", "R:\\one.txt");
    second = CopyFile("C:\\two.txt", "R:\\two.txt");
    CopyProgress(ProgressClose);
    ReportEaLosses();
  }, {Expect("keeps no Extended Attributes"), Expect("KEEP"), Expect("2 files copied without them"),
      Key(KeyEnter)});
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(d.Read(d.Of('R') / "one.txt"), "one.txt");
  EXPECT_EQ(d.Read(d.Of('R') / "two.txt"), "two.txt");
  EXPECT_EQ(MTime(d.Of('R') / "two.txt"), 1000000000);
}

// Directories have EAs but no data to copy, so CopyAllEas is called directly. The copy back names
// its source through "..", which must lead to the same directory.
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
  // Starts at a value no answer here has, so the 0 for the plain file must really have been
  // written.
  u32 size = 99;
  EXPECT_EQ(QueryEaSize("C:\\plain", size), NO_ERROR);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(QueryEaSize("C:\\with", size), NO_ERROR);
  // 4 bytes for the length of the list, 5 for the entry's fixed part with the zero that ends the
  // name, 2 for the name AB and 3 for the value: 14. The user. prefix is not counted.
  EXPECT_EQ(size, 4u + 5 + 2 + 3);
  EXPECT_NE(QueryEaSize("C:\\missing", size), NO_ERROR);
  // A failed query also sets the size to 0 and does not leave the 14 of the call before.
  EXPECT_EQ(size, 0u);
}

TEST(CancelRequested, EscAmongPendingKeysCancelsAndIsUsedUp) {
  StartOnce();
  // Keys left by earlier tests would be read first, and a leftover Esc would make the first check
  // fail.
  FlushKeys();
  PushKey('a', 0x1E);
  EXPECT_FALSE(CancelRequested());
  PushKey(0x1B, 0x01);
  EXPECT_TRUE(CancelRequested());
  // After the cancel neither the Esc nor the letter is left to reach a later prompt as an answer.
  EXPECT_FALSE(KeyPending());
}

}  // namespace
