// Deleting files and subtrees on real directories: the read-only rule, links that
// must not be followed, other file systems, and the current directory kept.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/keys.h"
#include "fileops/copy.h"
#include "fileops/copyengine.h"
#include "fileops/entryops.h"
#include "fileops/entryops.h"
#include "fixture.h"
#include "platform/files/drives.h"
#include "platform/files/paths.h"
#include "support/seam.h"
#include "tui/progress.h"

namespace {

using namespace fotest;

// Runs op between the opening and the closing of the delete progress, on RunStep's thread, while
// inputs answer the questions in their given order. The result comes back through a captured
// local, which relies on RunStep returning only after the step has ended.
int Deleting(const std::function<int()>& op, const std::vector<Input>& inputs = {}) {
  int result = 0;
  RunStep([&] {
    DeleteProgress(ProgressOpen);
    result = op();
    DeleteProgress(ProgressClose);
  }, inputs);
  return result;
}

// Mode 0444 takes away every write bit. Linux itself lets such a file be unlinked, since that
// depends on the directory's permissions, so the questions in these tests come from the program's
// own read-only rule.
void MakeReadOnly(const fs::path& p) { chmod(p.c_str(), 0444); }

// A directory bind-mounted at another place for one test.
struct BindMount {
  // Inside the body "at" means the parameter. The mount point must exist already, as mount does
  // not create it, and a refused mount leaves mounted false so that the test can skip itself.
  BindMount(const fs::path& from, const fs::path& at) : at(at) {
    mounted = mount(from.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) == 0;
  }
  // A test declares its BindMount after Drives, so this runs first and the mount is gone before
  // Drives clears the temporary directory. A directory that is still a mount point cannot be
  // removed. MNT_DETACH takes the mount away even while something below it is in use.
  ~BindMount() {
    if (mounted) umount2(at.c_str(), MNT_DETACH);
  }
  fs::path at;
  bool mounted = false;
};

TEST(DeleteFile, ReadOnlyRule) {
  struct Case {
    const char* name;
    bool confirm;
    std::vector<Input> inputs;
    int result;
    bool gone;
  };
  // A deletion returns 0 whether it was confirmed with Y, covered by R or not asked about at all.
  // The two refusals have codes of their own, so a caller can tell No from Cancel, and both leave
  // the file in place.
  const std::vector<Case> cases = {
      {"asked, yes", true, {Expect("Attribute is READ ONLY"), Key('Y')}, 0, true},
      {"asked, no", true, {Key('N')}, DeclinedNo, false},
      {"asked, cancel", true, {Key(KeyEsc)}, DeclinedCancel, false},
      {"asked, rest", true, {Key('R')}, 0, true},
      {"confirm off", false, {}, 0, true},
  };
  for (const Case& c : cases) {
    Drives d;
    d.Write(d.C() / "ro.txt", "x");
    MakeReadOnly(d.C() / "ro.txt");
    // The switches must be set after Drives is built, because its constructor turns both on. Set
    // earlier, the "confirm off" row would run with confirmation on.
    confirmSwitch = c.confirm;
    operationConfirm = true;
    EXPECT_EQ(Deleting([] { return DeleteFile("ro.txt"); }, c.inputs), c.result) << c.name;
    EXPECT_EQ(!fs::exists(d.C() / "ro.txt"), c.gone) << c.name;
  }
  // The switch is global and the last row leaves it off, which later code in this process would
  // inherit.
  confirmSwitch = true;
}

TEST(DeleteFile, PlainFilesAndFailures) {
  Drives d;
  d.Write(d.C() / "plain.txt", "x");
  EXPECT_EQ(Deleting([] { return DeleteFile("plain.txt"); }), 0);
  EXPECT_FALSE(fs::exists(d.C() / "plain.txt"));
  // The Enter answers the error message that a missing file brings up; the error code is still
  // returned afterwards.
  EXPECT_EQ(Deleting([] { return DeleteFile("missing.txt"); }, {Key(KeyEnter)}), ERROR_FILE_NOT_FOUND);
  // Esc is queued before the delete starts, so it is a waiting key and not the answer to a
  // question. It has to follow the construction of Drives, which flushes the keys. The delete then
  // ends with CancelCode and the file stays.
  PushKey(0x1B, 0x01);
  d.Write(d.C() / "kept.txt", "x");
  EXPECT_EQ(Deleting([] { return DeleteFile("kept.txt"); }), CancelCode);
  EXPECT_TRUE(fs::exists(d.C() / "kept.txt"));
}

TEST(DeleteTree, RemovesTheWholeSubtreeAndKeepsTheCurrentDirectory) {
  Drives d;
  fs::path t = d.C() / "work" / "tree";
  d.Write(t / "a.txt", "a");
  d.Write(t / ".dot", "hidden");
  d.Write(t / "x" / "y" / "z.txt", "z");
  fs::create_directories(t / "x" / "empty");
  d.Write(t / "x" / "ro.txt", "r");
  MakeReadOnly(t / "x" / "ro.txt");
  // With the parent of the tree as current directory, the relative name "tree" stands for
  // C:\work\tree, and the test can check that the delete leaves the current directory where it
  // was.
  ASSERT_EQ(DosChDir("C:\\work"), NO_ERROR);
  // Without confirmation ro.txt raises no question, which matters because this call passes no
  // answers.
  confirmSwitch = false;
  EXPECT_EQ(Deleting([] { return DeleteTree("tree"); }), 0);
  confirmSwitch = true;
  EXPECT_FALSE(fs::exists(t));
  EXPECT_TRUE(fs::is_directory(d.C() / "work"));
  std::string dir;
  // Drives count from 1 for A:, so 3 is C:. The directory comes back without drive letter and
  // leading backslash, hence "work" and not "C:\work".
  DosQCurDir(3, dir);
  EXPECT_EQ(dir, "work");
}

TEST(DeleteTree, AFullPathOnAnotherDrive) {
  // A file-find result names its directory with its drive.
  Drives d({{'D', "d"}});
  d.Write(d.Of('D') / "old" / "sub" / "f.txt", "f");
  // This file has the name of one in the D: tree. It would be lost if the drive were dropped on
  // the way and the name looked up on the current drive.
  d.Write(d.C() / "f.txt", "same name on C:");
  EXPECT_EQ(Deleting([] { return DeleteTree("D:\\old"); }), 0);
  EXPECT_FALSE(fs::exists(d.Of('D') / "old"));
  EXPECT_EQ(d.Read(d.C() / "f.txt"), "same name on C:");
  u16 drive = 0;
  u32 map = 0;
  DosQCurDisk(drive, map);
  EXPECT_EQ(drive, 3);
}

TEST(DeleteTree, LinksAreRemovedNotFollowed) {
  Drives d;
  d.Write(d.C() / "keep" / "precious.txt", "precious");
  d.Write(d.C() / "tree" / "f.txt", "f");
  // A relative link target counts from the directory that holds the link, so "../keep" inside tree
  // means C:\keep, while "keep" in the root's alias means the same directory.
  fs::create_symlink("../keep", d.C() / "tree" / "dir.lnk");
  fs::create_symlink("../keep/precious.txt", d.C() / "tree" / "file.lnk");
  fs::create_symlink("keep", d.C() / "alias");
  EXPECT_EQ(Deleting([] { return DeleteTree("tree"); }), 0);
  EXPECT_FALSE(fs::exists(d.C() / "tree"));
  // The linked directory named itself goes as the link it is.
  EXPECT_EQ(Deleting([] { return DeleteTree("alias"); }), 0);
  // is_symlink looks at the link itself. exists would follow it and also report false if the
  // target had been deleted and the link left dangling.
  EXPECT_FALSE(fs::is_symlink(d.C() / "alias"));
  EXPECT_EQ(d.Read(d.C() / "keep" / "precious.txt"), "precious");
}

TEST(DeleteTree, ADeclinedReadOnlyFileKeepsItsDirectoryAndParents) {
  Drives d;
  d.Write(d.C() / "tree" / "a" / "b" / "ro.txt", "r");
  MakeReadOnly(d.C() / "tree" / "a" / "b" / "ro.txt");
  d.Write(d.C() / "tree" / "a" / "b" / "zz.txt", "z");
  confirmSwitch = true;
  operationConfirm = true;
  // One N ends the whole delete and not just the step for ro.txt: DeclinedNo comes back from two
  // directory levels further up, and zz.txt beside the file is kept too.
  EXPECT_EQ(Deleting([] { return DeleteTree("tree"); }, {Expect("ro.txt"), Key('N')}), DeclinedNo);
  EXPECT_TRUE(fs::exists(d.C() / "tree" / "a" / "b" / "ro.txt"));
  EXPECT_TRUE(fs::exists(d.C() / "tree" / "a" / "b" / "zz.txt"));
}

TEST(DeleteTree, LeavesOtherFileSystemsAloneAndGoesOnPastThem) {
  // A mount point in the middle of the tree, in name order: what comes after it is
  // deleted all the same; the mount and the directories holding it stay, and the
  // report names the mount point.
  Drives d;
  d.Write(d.C() / "tree" / "a.txt", "a");
  d.Write(d.C() / "tree" / "sub" / "b.txt", "b");
  d.Write(d.C() / "tree" / "sub" / "zz" / "c.txt", "c");
  d.Write(d.C() / "tree" / "z.txt", "z");
  d.Write(d.C() / "tree" / "zdir" / "f.txt", "f");
  fs::create_directories(d.C() / "tree" / "sub" / "mnt");
  Mount other(d.C() / "tree" / "sub" / "mnt", "tmpfs", "size=1m");
  if (!other.Mounted()) GTEST_SKIP() << "cannot mount a file system here";
  d.Write(d.C() / "tree" / "sub" / "mnt" / "there.txt", "there");
  int result = Deleting([] { return DeleteTree("tree"); },
                        {Expect("C:\\tree\\sub\\mnt"), Expect("is on another file system"),
                         Key(KeyEnter)});
  EXPECT_EQ(result, -1);
  EXPECT_EQ(d.Read(d.C() / "tree" / "sub" / "mnt" / "there.txt"), "there");
  for (const char* gone : {"a.txt", "sub/b.txt", "sub/zz", "z.txt", "zdir"})
    EXPECT_FALSE(fs::exists(d.C() / "tree" / gone)) << gone;
}

TEST(DeleteTree, KeepsABindMountOfTheSameFileSystem) {
  // A bind mount has the device number of its parent: only its mount tells that the
  // files below it lie outside the tree. The entries after it go all the same.
  Drives d;
  d.Write(d.C() / "outside" / "victim.txt", "precious");
  d.Write(d.C() / "tree" / "f.txt", "f");
  d.Write(d.C() / "tree" / "zz" / "g.txt", "g");
  fs::create_directories(d.C() / "tree" / "bound");
  fs::create_directories(d.C() / "tree" / "bound2");
  fs::create_directories(d.C() / "bound-top");
  BindMount inner(d.C() / "outside", d.C() / "tree" / "bound");
  if (!inner.mounted) GTEST_SKIP() << "cannot bind-mount here";
  BindMount inner2(d.C() / "outside", d.C() / "tree" / "bound2");
  BindMount top(d.C() / "outside", d.C() / "bound-top");
  // Both kept mounts in one report, once the delete is through.
  EXPECT_EQ(Deleting([] { return DeleteTree("tree"); },
                     {Expect("C:\\tree\\bound "), Expect("C:\\tree\\bound2"),
                      Expect("are on other file systems and are kept"), Key(KeyEnter)}),
            -1);
  EXPECT_EQ(d.Read(d.C() / "outside" / "victim.txt"), "precious");
  EXPECT_FALSE(fs::exists(d.C() / "tree" / "f.txt"));
  EXPECT_FALSE(fs::exists(d.C() / "tree" / "zz"));
  // Named itself, the mount point is kept as well.
  EXPECT_EQ(Deleting([] { return DeleteTree("bound-top"); },
                     {Expect("is on another file system"), Key(KeyEnter)}),
            -1);
  EXPECT_EQ(d.Read(d.C() / "outside" / "victim.txt"), "precious");
}

TEST(DeleteTree, WhatLinksPointToKeepsItsAttributes) {
  // A read-only file reached through a link, inside and at the top: the delete
  // removes the links and asks nothing, and the targets keep their modes.
  Drives d;
  d.Write(d.C() / "keep" / "ro.txt", "r");
  MakeReadOnly(d.C() / "keep" / "ro.txt");
  fs::create_directories(d.C() / "tree" / "sub");
  fs::create_symlink("../../keep/ro.txt", d.C() / "tree" / "sub" / "ro.lnk");
  fs::create_symlink("../keep", d.C() / "tree" / "keep.lnk");
  fs::create_symlink("keep/ro.txt", d.C() / "top.lnk");
  confirmSwitch = true;
  operationConfirm = true;
  EXPECT_EQ(Deleting([] { return DeleteTree("tree"); }), 0);
  EXPECT_EQ(Deleting([] { return DeleteFile("top.lnk"); }), 0);
  EXPECT_FALSE(fs::exists(d.C() / "tree"));
  EXPECT_FALSE(fs::is_symlink(d.C() / "top.lnk"));
  struct stat st;
  ASSERT_EQ(stat((d.C() / "keep" / "ro.txt").c_str(), &st), 0);
  // The mask strips the file type bits from st_mode, leaving the permissions to compare with the
  // mode MakeReadOnly set.
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  EXPECT_EQ(d.Read(d.C() / "keep" / "ro.txt"), "r");
}

TEST(DeleteTree, DeletesTreesDeeperThanOnePath) {
  // 40 levels of 120-byte names: the deepest entries lie more than 4,095 bytes down.
  Drives d;
  // Each level adds 120 bytes and a separator, so 40 levels make 40 * 121 = 4,840 bytes below
  // "deep", beyond what Linux takes as one path.
  const std::string level(120, 'n');
  fs::create_directories(d.C() / "deep");
  int cur = open((d.C() / "deep").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(cur, 0);
  // The tree is built through directory descriptors, since a full path to the lower levels would
  // be refused as too long. The next level is opened before the current one is closed because
  // openat needs its parent's descriptor.
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(mkdirat(cur, level.c_str(), 0777), 0);
    close(openat(cur, "file.txt", O_CREAT | O_WRONLY, 0644));
    int next = openat(cur, level.c_str(), O_RDONLY | O_DIRECTORY);
    close(cur);
    cur = next;
  }
  // Mode 0444 applies to later opens, so creating the file for writing still works. It puts a
  // read-only file at the deepest point, where the delete has to handle the attribute without a
  // usable full path.
  close(openat(cur, "ro.txt", O_CREAT | O_WRONLY, 0444));
  close(cur);
  confirmSwitch = false;
  EXPECT_EQ(Deleting([] { return DeleteTree("deep"); }), 0);
  confirmSwitch = true;
  EXPECT_FALSE(fs::exists(d.C() / "deep"));
}

TEST(DeleteTree, AListingThatBreaksOffIsAnError) {
  Drives d;
  for (int i = 0; i < 5; ++i) d.Write(d.C() / "tree" / "bad" / ("f" + std::to_string(i)), "x");
  d.Write(d.C() / "tree" / "zz.txt", "z");
  TestSeam seam{.listingBreaks = (d.C() / "tree" / "bad").string()};
  std::optional<SeamInstalled> installed(std::in_place, seam);
  int result = Deleting([] { return DeleteTree("tree"); }, {Expect("Read Fault"), Key(KeyEnter)});
  installed.reset();
  EXPECT_EQ(result, ERROR_READ_FAULT);
  // What the listing showed went, the directory and its parent stay.
  EXPECT_TRUE(fs::is_directory(d.C() / "tree" / "bad"));
  EXPECT_TRUE(fs::exists(d.C() / "tree" / "zz.txt"));
}

TEST(DosMove, NeverReplacesButRenamesTheCase) {
  Drives d;
  d.Write(d.C() / "a.txt", "a");
  d.Write(d.C() / "b.txt", "b");
  // A plain rename on Linux would silently replace b.txt. DosMove has to refuse, and both files
  // must keep their contents.
  EXPECT_EQ(DosMove("a.txt", "b.txt"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(d.Read(d.C() / "a.txt"), "a");
  EXPECT_EQ(d.Read(d.C() / "b.txt"), "b");
  // Names are matched without regard to case, so the target A.TXT already "exists" as the source
  // itself. That one match must not count as a collision.
  EXPECT_EQ(DosMove("a.txt", "A.TXT"), NO_ERROR);
  EXPECT_EQ(d.Read(d.C() / "A.TXT"), "a");
  EXPECT_FALSE(fs::exists(d.C() / "a.txt"));
}

}  // namespace
