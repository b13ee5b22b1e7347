// The copy primitives: a source opened with its status, a target that takes its name's
// place only when committed, the rule of what may be replaced, EAs from file to file,
// links made over what is there, and the identity tests of copy and move.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <algorithm>
#include <cstring>
#include <vector>
#include "fixture.h"
#include "platform/files/walk.h"
#include "platform/files/copies.h"
#include "platform/files/paths.h"

namespace {

// Runs the copy primitives on real files below the directories behind C: and D: and checks both
// the return codes and what is left on disk. Most tests take the same path: a handle for the
// target is created, data or EAs go through it, and then either DosCommitCopy keeps the result or
// DosClose drops it. The calls under test take drive paths, while set-up and checks use Linux
// paths, so a mistake in path handling cannot hide itself. Parts that need a mount, a device node
// or an immutable directory are left out where the system refuses them.
class CopyPrimitives : public TempDrives {
 protected:
  // A mount over d has to go first: a mount point cannot be removed, and through a bind mount a
  // recursive removal would reach into the directory behind it.
  void TearDown() override {
    // MNT_DETACH takes the mount out of the tree at once, even if a failed assertion left a handle
    // open on it.
    if (mounted) umount2(d.c_str(), MNT_DETACH);
    TempDrives::TearDown();
  }

  // Lists dot files too, so a working file left beside a target shows up as an extra name. Sorted,
  // because directory_iterator promises no order.
  std::vector<std::string> Names(const std::string& dir) const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  static std::string Xattr(const std::string& path, const char* name) {
    char buf[256];
    ssize_t n = lgetxattr(path.c_str(), name, buf, sizeof buf);
    // The stored value has no closing NUL, so its length comes from n.
    return n < 0 ? "<none>" : std::string(buf, std::size_t(n));
  }

  static ApiRet Put(HFILE h, const std::string& data) {
    u32 n = 0;
    return DosWrite(h, data.data(), u32(data.size()), n);
  }

  // Set only by a mount that succeeded, so TearDown does not unmount a plain directory.
  bool mounted = false;
};

// The false pass ends with DosClose and must leave the directory empty; the true pass ends with
// DosCommitCopy and must leave new.bin holding "data".
TEST_F(CopyPrimitives, ANewNameIsMadeItselfAndGoesAgainUnlessCommitted) {
  for (bool commit : {false, true}) {
    std::filesystem::remove(c + "/new.bin");
    HFILE h = 0;
    // Starts as the opposite of the expected answer, so the check below fails if the call does not
    // set it.
    bool replaces = true;
    ASSERT_EQ(DosCreateCopy("C:\\new.bin", 0640, h, replaces), NO_ERROR);
    EXPECT_FALSE(replaces);
    // A new name is visible before its commit, unlike the replacement of an existing one, which
    // stays out of sight until then.
    EXPECT_TRUE(Exists(c + "/new.bin"));
    ASSERT_EQ(Put(h, "data"), NO_ERROR);
    // Whichever call is made is the last one on h: a commit is not followed by DosClose.
    EXPECT_EQ(commit ? DosCommitCopy(h) : DosClose(h), NO_ERROR);
    EXPECT_EQ(Exists(c + "/new.bin"), commit);
    if (commit) {
      EXPECT_EQ(Read(c + "/new.bin"), "data");
    }
    EXPECT_EQ(Names(c), commit ? std::vector<std::string>{"new.bin"} : std::vector<std::string>{});
  }
}

// The false pass must end with "old" and the true pass with "new"; in both, the name still reads
// "old" while the handle is open.
TEST_F(CopyPrimitives, AnExistingNameKeepsWhatItHoldsUntilTheCommit) {
  for (bool commit : {false, true}) {
    Write(c + "/old.bin", "old");
    HFILE h = 0;
    bool replaces = false;
    ASSERT_EQ(DosCreateCopy("C:\\old.bin", 0644, h, replaces), NO_ERROR);
    EXPECT_TRUE(replaces);
    ASSERT_EQ(Put(h, "new"), NO_ERROR);
    EXPECT_EQ(Read(c + "/old.bin"), "old");  // the copy is written beside it
    EXPECT_EQ(commit ? DosCommitCopy(h) : DosClose(h), NO_ERROR);
    EXPECT_EQ(Read(c + "/old.bin"), commit ? "new" : "old");
    // Neither the working file nor the replaced one may remain under another name.
    EXPECT_EQ(Names(c), std::vector<std::string>{"old.bin"});
  }
}

TEST_F(CopyPrimitives, AFailedCommitLeavesTheNameAsItWas) {
  // The name becomes a directory holding a file before the commit: the rename cannot
  // replace it, and the new file goes.
  Write(c + "/name", "old");
  // The target is created while the name is still a plain file; a directory there at this point
  // would be refused at once and the commit not reached.
  HFILE h = 0;
  bool replaces = false;
  ASSERT_EQ(DosCreateCopy("C:\\name", 0644, h, replaces), NO_ERROR);
  ASSERT_EQ(Put(h, "new"), NO_ERROR);
  std::filesystem::remove(c + "/name");
  std::filesystem::create_directories(c + "/name");
  Write(c + "/name/inside", "kept");
  // The exact code is left open. What counts is that the failure is told and that the handle's own
  // file is cleaned up, as the listing below shows.
  EXPECT_NE(DosCommitCopy(h), NO_ERROR);
  EXPECT_EQ(Read(c + "/name/inside"), "kept");
  EXPECT_EQ(Names(c), std::vector<std::string>{"name"});
}

// Closing an uncommitted new name has to unlink it. Here the unlink is made to fail, and DosClose
// must pass that on instead of reporting success.
TEST_F(CopyPrimitives, ARemovalThatFailsIsReported) {
  HFILE h = 0;
  bool replaces = false;
  ASSERT_EQ(DosCreateCopy("C:\\new.bin", 0644, h, replaces), NO_ERROR);
  // An immutable directory lets nothing in it be removed, not even by root.
  int dir = open(c.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  int flags = 0;
  // FS_IOC_SETFLAGS sets the whole flag word, so the present flags are read first and the
  // immutable bit is added to them. The result is true only if both calls worked.
  bool immutable = ioctl(dir, FS_IOC_GETFLAGS, &flags) == 0 &&
                   (flags |= FS_IMMUTABLE_FL, ioctl(dir, FS_IOC_SETFLAGS, &flags) == 0);
  ApiRet rc = DosClose(h);
  // The flag is cleared before any check can leave the test; otherwise the directory could not be
  // emptied afterwards.
  if (immutable) {
    flags &= ~FS_IMMUTABLE_FL;
    ioctl(dir, FS_IOC_SETFLAGS, &flags);
  }
  close(dir);
  if (!immutable) GTEST_SKIP() << "no immutable directories here";
  // unlink in an immutable directory gives EPERM, which maps to ERROR_ACCESS_DENIED.
  EXPECT_EQ(rc, ERROR_ACCESS_DENIED);
}

// Asks ReplaceRefusal about each kind of name, then checks that DosCreateCopy and CreateLink give
// the same answer and leave the name as it was. Deletion has its own column, since it is allowed
// for a FIFO or device that a copy may not replace.
TEST_F(CopyPrimitives, TheOneRuleOfWhatMayBeReplaced) {
  Write(c + "/readonly", "ro");
  chmod((c + "/readonly").c_str(), 0444);
  std::filesystem::create_directories(c + "/dir");
  Write(c + "/file", "f");
  std::filesystem::create_symlink("readonly", c + "/link");
  ASSERT_EQ(mkfifo((c + "/fifo").c_str(), 0644), 0);
  // Making a device node needs privileges; without them the "null" case is passed over.
  const bool nodes = mknod((c + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  struct Case {
    const char* name;
    ApiRet copy;    // a copy or a link made by a tree copy in its place
    ApiRet remove;  // a delete
    mode_t kind;    // what the name holds, kept by what is refused
  };
  // A link to a read-only file is no read-only file: it is replaced itself. A FIFO or a
  // device is the system's: no copy takes its place (C:\DEV\NULL with C: at "/"), but
  // the user may delete one.
  const Case cases[] = {{"readonly", ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, S_IFREG},
                        {"dir", ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, S_IFDIR},
                        {"file", NO_ERROR, NO_ERROR, S_IFREG},
                        {"link", NO_ERROR, NO_ERROR, S_IFLNK},
                        {"fifo", ERROR_ACCESS_DENIED, NO_ERROR, S_IFIFO},
                        {"null", ERROR_ACCESS_DENIED, NO_ERROR, S_IFCHR},
                        {"missing", ERROR_FILE_NOT_FOUND, ERROR_FILE_NOT_FOUND, 0}};
  for (const Case& k : cases) {
    if (std::string_view(k.name) == "null" && !nodes) continue;
    SCOPED_TRACE(k.name);
    const std::string path = std::string("C:\\") + k.name;
    EXPECT_EQ(ReplaceRefusal(path), k.copy);
    // "file", "link" and "missing" stop here: going on would really replace or create them. The
    // refused kinds go on to be tried.
    if (k.copy == NO_ERROR || k.copy == ERROR_FILE_NOT_FOUND) continue;
    HFILE h = 0;
    bool replaces = false;
    EXPECT_EQ(DosCreateCopy(path, 0644, h, replaces), k.copy);
    // With true the call asks for replacement, so the refusal comes from the kind of the name and
    // not merely from its being there.
    EXPECT_EQ(CreateLink("elsewhere", path, true), k.copy);
    struct stat st;
    // lstat looks at the name itself, so a link put in its place would be noticed.
    ASSERT_EQ(lstat((c + "/" + k.name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, k.kind);
    // For "fifo" both replacements above are refused, then the delete succeeds and lstat must
    // fail. For "readonly" and "dir" the delete is refused with the same code as the copy.
    if (k.remove != NO_ERROR) {
      EXPECT_EQ(DosDelete(path), k.remove);
    } else {
      EXPECT_EQ(DosDelete(path), NO_ERROR);
      EXPECT_NE(lstat((c + "/" + k.name).c_str(), &st), 0);
    }
  }
  EXPECT_EQ(Read(c + "/readonly"), "ro");
  EXPECT_TRUE(std::filesystem::is_directory(c + "/dir"));
}

// A whole output (a print file, a saved tree) goes into a character device or a FIFO
// of its name as it stands and never replaces it; what takes no output stays as it was.
TEST_F(CopyPrimitives, AnOutputGoesIntoADeviceOrAFifoAndNeverReplacesIt) {
  ASSERT_EQ(mkfifo((c + "/pipe").c_str(), 0644), 0);
  Write(c + "/old.txt", "old");
  std::filesystem::create_directory(c + "/dir");
  // The second node is tried only if the first was made, so nodes means that both exist.
  const bool nodes = mknod((c + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 &&
                     mknod((c + "/disk").c_str(), S_IFBLK | 0600, makedev(7, 250)) == 0;
  symlink((c + "/null").c_str(), (c + "/tonull").c_str());
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path is a short fixed array, so the path of c has to be short enough to fit with "/sock"
  // added.
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s/sock", c.c_str());
  // bind makes the socket's name in the directory; closing the socket later does not remove it.
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  struct Case {
    const char* name;
    ApiRet expected;
    mode_t kind;  // what the name must still hold afterwards
    bool needsNodes;
  };
  const Case cases[] = {
      {"pipe", ERROR_NOT_READY, S_IFIFO, false},  // no program reads it
      {"dir", ERROR_ACCESS_DENIED, S_IFDIR, false},
      {"sock", ERROR_OPEN_FAILED, S_IFSOCK, false},
      {"disk", ERROR_OPEN_FAILED, S_IFBLK, true},
      {"null", NO_ERROR, S_IFCHR, true},
      {"tonull", NO_ERROR, S_IFLNK, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    if (k.needsNodes && !nodes) continue;
    HFILE h = 0;
    bool direct = false;
    EXPECT_EQ(DosCreateOutput(std::string("C:\\") + k.name, 0644, h, direct), k.expected);
    if (k.expected == NO_ERROR) {
      EXPECT_TRUE(direct);
      EXPECT_EQ(Put(h, "text\r\n"), NO_ERROR);
      // A direct output has no name to take over, yet it is ended with the same commit call, so a
      // caller need not tell the two apart.
      EXPECT_EQ(DosCommitCopy(h), NO_ERROR);
    }
    struct stat st;
    // For "tonull" lstat must still find a link: the output goes through it to the device, and the
    // link itself stays.
    ASSERT_EQ(lstat((c + "/" + k.name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, k.kind);
    // The kind alone would not show a node exchanged for another, so the device number is compared
    // as well.
    if (k.kind == S_IFCHR) {
      EXPECT_EQ(st.st_rdev, makedev(1, 3));
    }
  }
  close(sock);

  // A FIFO that a program reads gets the bytes.
  int reader = open((c + "/pipe").c_str(), O_RDONLY | O_NONBLOCK);
  // A non-blocking open for reading succeeds without a writer. It has to come before
  // DosCreateOutput, which gave ERROR_NOT_READY for this same name while nobody read it.
  ASSERT_GE(reader, 0);
  HFILE h = 0;
  bool direct = false;
  ASSERT_EQ(DosCreateOutput("C:\\pipe", 0644, h, direct), NO_ERROR);
  EXPECT_TRUE(direct);
  EXPECT_EQ(Put(h, "through the pipe"), NO_ERROR);
  EXPECT_EQ(DosCommitCopy(h), NO_ERROR);
  // Zero-filled, so the 16 bytes read are followed by a NUL and can be taken as a string.
  char got[64] = {};
  EXPECT_EQ(read(reader, got, sizeof got), 16);
  EXPECT_EQ(std::string(got), "through the pipe");
  close(reader);

  // A file is written beside and takes the name at the commit.
  ASSERT_EQ(DosCreateOutput("C:\\old.txt", 0644, h, direct), NO_ERROR);
  // direct is still true from the FIFO, so the call must have cleared it.
  EXPECT_FALSE(direct);
  EXPECT_EQ(Put(h, "new"), NO_ERROR);
  EXPECT_EQ(Read(c + "/old.txt"), "old");
  EXPECT_EQ(DosCommitCopy(h), NO_ERROR);
  EXPECT_EQ(Read(c + "/old.txt"), "new");
  // Comes last, so that the cases without device nodes have been checked before the test counts as
  // skipped.
  if (!nodes) GTEST_SKIP() << "device nodes cannot be made here";
}

// The source stays open during the loop, and each target reaches the same file another way: its
// own path, a directory in other letter case, a hard link and a symbolic link. Comparing path
// texts would miss the last three.
TEST_F(CopyPrimitives, TheFileAHandleReadsIsNeverReplaced) {
  std::filesystem::create_directories(c + "/sub");
  Write(c + "/sub/data", "precious");
  std::filesystem::create_hard_link(c + "/sub/data", c + "/hard");
  std::filesystem::create_symlink("sub/data", c + "/soft");
  HFILE in = 0;
  FILESTATUS status;
  ASSERT_EQ(DosOpenSource("C:\\sub\\data", in, status), NO_ERROR);
  for (const char* target : {"C:\\sub\\data", "C:\\SUB\\data", "C:\\hard", "C:\\soft"}) {
    HFILE h = 0;
    bool replaces = false;
    EXPECT_EQ(DosCreateCopy(target, 0644, h, replaces), ERROR_SHARING_VIOLATION) << target;
    EXPECT_TRUE(IsSameFile("C:\\sub\\data", target)) << target;
  }
  DosClose(in);
  // The last part is taken exactly, so DATA is not data, though SUB above was matched with sub.
  EXPECT_FALSE(IsSameFile("C:\\sub\\data", "C:\\sub\\DATA"));  // another name, another file
  EXPECT_EQ(Read(c + "/sub/data"), "precious");
  // The refused calls left no working file behind.
  EXPECT_EQ(Names(c), (std::vector<std::string>{"hard", "soft", "sub"}));
}

TEST_F(CopyPrimitives, ASourceComesWithTheStatusOfTheFileOpened) {
  Write(c + "/.hidden", "12345");
  chmod((c + "/.hidden").c_str(), 0444);
  ASSERT_EQ(lsetxattr((c + "/.hidden").c_str(), "user.DOSATTRIB", "0x4", 3, 0), 0);
  // Access time first, then write time. An access time of 0 must count as a known value, and
  // 1100000007 s with 5 ns becomes 1100000007000000005 ns.
  struct timespec times[2] = {{0, 0}, {1100000007, 5}};
  // Set after the file is written, since writing would move the write time again.
  ASSERT_EQ(utimensat(AT_FDCWD, (c + "/.hidden").c_str(), times, 0), 0);
  HFILE in = 0;
  FILESTATUS status;
  ASSERT_EQ(DosOpenSource("C:\\.hidden", in, status), NO_ERROR);
  DosClose(in);
  EXPECT_TRUE(status.exactKnown);
  EXPECT_EQ(status.exactAccessNs, 0);
  EXPECT_EQ(status.exactWriteNs, 1100000007000000005LL);
  EXPECT_EQ(status.permissions, 0444);
  EXPECT_EQ(status.cbFile, 5u);
  // Read-only and hidden by its name; the system bit travels with the EAs.
  EXPECT_EQ(status.attrFile, FILE_READONLY | FILE_HIDDEN);

  ASSERT_EQ(mkfifo((c + "/fifo").c_str(), 0644), 0);
  std::filesystem::create_directories(c + "/dir");
  // No program writes to the FIFO, so a plain blocking open for reading would hang here; the
  // refusal must come without one.
  EXPECT_EQ(DosOpenSource("C:\\fifo", in, status), ERROR_OPEN_FAILED);
  EXPECT_EQ(DosOpenSource("C:\\dir", in, status), ERROR_ACCESS_DENIED);
}

TEST_F(CopyPrimitives, EasGoFromFileToFileAndTheRefusedAreNamed) {
  Write(c + "/src", "s");
  for (const auto& [name, value] :
       {std::pair{"user.A", "a"}, {"user.DOSATTRIB", "0x2"}, {"user.VOLUME_LABEL", "LABEL"}})
    ASSERT_EQ(lsetxattr((c + "/src").c_str(), name, value, std::strlen(value), 0), 0);
  // Onto the same file system, and onto one that keeps no EAs.
  mounted = mount("ramfs", d.c_str(), "ramfs", 0, nullptr) == 0;
  // The D: pass is run only with the ramfs in place, since the plain directory there may keep EAs.
  for (const char* target : {"C:\\copy", "D:\\copy"}) {
    if (target[0] == 'D' && !mounted) continue;
    HFILE in = 0, out = 0;
    FILESTATUS status;
    bool replaces = false;
    ASSERT_EQ(DosOpenSource("C:\\src", in, status), NO_ERROR);
    ASSERT_EQ(DosCreateCopy(target, 0644, out, replaces), NO_ERROR);
    std::vector<std::string> notKept;
    bool keepsNone = false;
    // EAs that the target cannot keep are no error: the call succeeds and tells of them through
    // notKept and keepsNone.
    EXPECT_EQ(DosCopyEas(in, out, notKept, keepsNone), NO_ERROR) << target;
    EXPECT_EQ(DosCommitCopy(out), NO_ERROR);
    DosClose(in);
    const std::string copy = (target[0] == 'C' ? c : d) + "/copy";
    if (target[0] == 'C') {
      EXPECT_TRUE(notKept.empty());
      EXPECT_FALSE(keepsNone);
      EXPECT_EQ(Xattr(copy, "user.A"), "a");
      EXPECT_EQ(Xattr(copy, "user.DOSATTRIB"), "0x2");  // the attribute bits with them
      EXPECT_EQ(Xattr(copy, "user.VOLUME_LABEL"), "<none>");  // a label stays with its root
    } else {
      // The platform's own attribute is no EA of the user's: only A is named.
      EXPECT_EQ(notKept, std::vector<std::string>{"A"});
      EXPECT_TRUE(keepsNone);
      // The file is made all the same; it is empty because only EAs were copied.
      EXPECT_EQ(Read(copy), "");
    }
  }
}

TEST_F(CopyPrimitives, ALinkIsMadeOverWhatIsThereInOneStep) {
  Write(c + "/pointee", "untouched");
  // An unusual mode, so a permission change made through the link by mistake would show.
  chmod((c + "/pointee").c_str(), 0604);
  std::filesystem::create_symlink("pointee", c + "/old.lnk");
  Write(c + "/file", "a file");
  struct stat before {};
  ASSERT_EQ(stat((c + "/pointee").c_str(), &before), 0);
  EXPECT_EQ(CreateLink("new-destination", "C:\\old.lnk", true), NO_ERROR);
  EXPECT_EQ(CreateLink("other", "C:\\file", true), NO_ERROR);
  // The name is now a link whose destination does not exist. It still counts as taken, so the test
  // for existence must not follow it.
  EXPECT_EQ(CreateLink("other", "C:\\file"), ERROR_FILE_EXISTS);  // without replace
  EXPECT_EQ(std::filesystem::read_symlink(c + "/old.lnk"), "new-destination");
  EXPECT_EQ(std::filesystem::read_symlink(c + "/file"), "other");
  struct stat after {};
  ASSERT_EQ(stat((c + "/pointee").c_str(), &after), 0);
  EXPECT_EQ(after.st_mode, before.st_mode);
  // A change to the inode, such as chmod, renews the change time even if the mode ends up the
  // same.
  EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
  EXPECT_EQ(Read(c + "/pointee"), "untouched");
  EXPECT_EQ(Names(c), (std::vector<std::string>{"file", "old.lnk", "pointee"}));
}

TEST_F(CopyPrimitives, WhatLiesWithinADirectory) {
  std::filesystem::create_directories(c + "/dir/sub/deeper");
  std::filesystem::create_directories(c + "/other");
  std::filesystem::create_symlink("dir", c + "/alias");
  struct Case {
    const char* path;
    bool within;
  };
  // The directory lies within itself. "alias\sub" counts because the link leads into dir, and a
  // missing path is simply not within.
  const Case cases[] = {{"C:\\dir", true},          {"C:\\dir\\sub", true},
                        {"C:\\dir\\sub\\deeper", true}, {"C:\\alias\\sub", true},
                        {"C:\\DIR\\SUB", true},     {"C:\\", false},
                        {"C:\\other", false},       {"C:\\missing", false}};
  for (const Case& k : cases) EXPECT_EQ(LiesWithin(k.path, "C:\\dir"), k.within) << k.path;
  // The same directory through another drive letter and through a bind mount.
  mounted = mount((c + "/dir").c_str(), d.c_str(), nullptr, MS_BIND, nullptr) == 0;
  if (mounted) {
    // D:\sub and C:\dir share no text, but a bind mount keeps device and inode numbers, so the
    // answer must come from the identity of the directories.
    EXPECT_TRUE(LiesWithin("D:\\sub", "C:\\dir"));
  }
}

// Copies a small tree the way a walk does: both directories are opened once, and entries are then
// reached by name within them. The handles this gives work with the same DosCopyBlock and
// DosCommitCopy as those opened by path.
TEST_F(CopyPrimitives, CopiesInAWalkGoByDescriptor) {
  std::filesystem::create_directories(c + "/src");
  Write(c + "/src/f", "walked");
  lsetxattr((c + "/src").c_str(), "user.DIRNOTE", "n", 1, 0);
  std::filesystem::create_symlink("f", c + "/src/l");
  std::filesystem::create_directories(c + "/dst");
  WalkDir from, to;
  ASSERT_EQ(WalkOpen("C:\\src", from), NO_ERROR);
  ASSERT_EQ(WalkOpen("C:\\dst", to), NO_ERROR);
  WalkEntry file, link;
  ASSERT_EQ(WalkStat(from, "f", file), NO_ERROR);
  ASSERT_EQ(WalkStat(from, "l", link), NO_ERROR);
  HFILE in = 0, out = 0;
  FILESTATUS status;
  bool replaces = false;
  // Following the link would copy the contents of f under the name l; a link has to be read and
  // made anew, as below.
  EXPECT_EQ(WalkOpenSource(from, link, in, status), ERROR_OPEN_FAILED);  // never followed
  ASSERT_EQ(WalkOpenSource(from, file, in, status), NO_ERROR);
  ASSERT_EQ(WalkCreateCopy(to, "f", status.permissions, out, replaces), NO_ERROR);
  std::vector<u8> buffer(64000);
  CopiedBlock block;
  // "walked" has 6 bytes, so one block of up to 64000 holds the whole file and no loop is needed.
  EXPECT_EQ(DosCopyBlock(in, out, buffer, 64000, block), NO_ERROR);
  EXPECT_EQ(DosCommitCopy(out), NO_ERROR);
  DosClose(in);
  std::string destination;
  EXPECT_EQ(WalkReadLink(from, link, destination), NO_ERROR);
  // The destination text is copied as it is, so the new link leads to f in dst and not to the one
  // in src.
  EXPECT_EQ(WalkCreateLink(to, "l", destination), NO_ERROR);
  std::vector<std::string> notKept;
  bool keepsNone = false;
  // Copies the EAs of the two directories themselves, not those of the entries in them.
  EXPECT_EQ(WalkCopyEas(from, to, notKept, keepsNone), NO_ERROR);
  EXPECT_EQ(Read(c + "/dst/f"), "walked");
  EXPECT_EQ(std::filesystem::read_symlink(c + "/dst/l"), "f");
  EXPECT_EQ(Xattr(c + "/dst", "user.DIRNOTE"), "n");
}

}  // namespace
