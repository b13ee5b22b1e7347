// Directory walks by descriptor: the facts of entries without following links, EA
// sizes and the program's attribute bits, mount points told by mount id (bind mounts
// of the same file system included, with and without the kernel's mount ids), trees
// deeper than one path, and removal by name in the directory.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <map>
#include "fixture.h"
#include "platform/files/walk.h"
#include "platform/files/find.h"
#include "platform/files/files_internal.h"
#include "support/seam.h"

namespace {

using Walk = TempDrives;

// Reads on from the directory's current position until a call returns something other than
// NO_ERROR, so a second pass over the same WalkDir needs WalkRewind first. The map is keyed by
// name, which makes the order of the listing irrelevant to the callers.
std::map<std::string, WalkEntry> ReadAll(WalkDir& dir, u16 facts, ApiRet* end = nullptr) {
  std::map<std::string, WalkEntry> out;
  WalkEntry e;
  ApiRet rc;
  while ((rc = WalkRead(dir, e, facts)) == NO_ERROR) out[e.name] = e;
  if (end) *end = rc;
  EXPECT_EQ(rc, ERROR_NO_MORE_FILES);
  return out;
}

// Mounts made by these tests live in a mount namespace of the test process alone, so
// that nothing stays mounted when a test fails. False where mounting is not allowed.
bool PrivateMounts() {
  // -1 means not tried yet, 0 refused, 1 done. The namespace belongs to the process, so one
  // attempt serves all later callers.
  static int state = -1;
  if (state < 0) {
    // A new namespace starts as a copy whose mounts may still be shared with the old one. Without
    // the recursive MS_PRIVATE step, mounts made here could propagate back out.
    state = unshare(CLONE_NEWNS) == 0 &&
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  }
  return state == 1;
}

// Builds one directory and reads it three times with different fact masks, to show which facts
// come unasked and which have to be requested.
TEST_F(Walk, EntriesCarryTheirOwnFacts) {
  std::filesystem::create_directories(c + "/top/sub");
  Write(c + "/top/data.txt", "12345");
  Write(c + "/top/ro.txt", "r");
  chmod((c + "/top/ro.txt").c_str(), 0444);
  Write(c + "/top/.hidden", "");
  // The link texts are relative, so they resolve from inside top, where sub and ro.txt lie.
  symlink("sub", (c + "/top/dir.lnk").c_str());
  symlink("ro.txt", (c + "/top/file.lnk").c_str());
  symlink("nowhere", (c + "/top/dangling.lnk").c_str());
  ASSERT_EQ(setxattr((c + "/top/data.txt").c_str(), "user.COMMENT", "abc", 3, 0), 0);
  ASSERT_EQ(DosSetFileMode("\\top\\data.txt", FILE_SYSTEM | FILE_ARCHIVED), NO_ERROR);

  WalkDir dir;
  ASSERT_EQ(WalkOpen("C:\\TOP", dir), NO_ERROR);  // found ignoring case
  EXPECT_EQ(dir.Path(), "C:\\top");
  auto plain = ReadAll(dir, 0);
  // sub, data.txt, ro.txt, .hidden and the three links make 7.
  EXPECT_EQ(plain.size(), 7u);  // no "." or ".."
  EXPECT_TRUE(plain["sub"].isDirectory);
  EXPECT_EQ(plain["sub"].attrFile, FILE_DIRECTORY);
  EXPECT_FALSE(plain["sub"].otherMount);
  EXPECT_EQ(plain["data.txt"].cbFile, 5u);
  EXPECT_EQ(plain["data.txt"].attrFile, 0);  // the kept bits only when asked for
  // Without WALK_EA_SIZE the size stays at 4, the value for an empty list, although data.txt does
  // have an EA.
  EXPECT_EQ(plain["data.txt"].cbList, 4u);
  EXPECT_TRUE(plain["data.txt"].regular);
  EXPECT_EQ(plain["ro.txt"].attrFile, FILE_READONLY);
  EXPECT_EQ(plain[".hidden"].attrFile, FILE_HIDDEN);
  // Links are themselves: not directories, not read-only, never entered.
  for (const char* link : {"dir.lnk", "file.lnk", "dangling.lnk"}) {
    EXPECT_TRUE(plain[link].isLink) << link;
    EXPECT_FALSE(plain[link].isDirectory) << link;
    EXPECT_EQ(plain[link].attrFile, 0) << link;
  }
  // The entry of a link to a directory has isDirectory false, and opening it must fail rather than
  // land in sub.
  WalkDir refused;
  EXPECT_EQ(WalkOpenDir(dir, plain["dir.lnk"], refused), ERROR_PATH_NOT_FOUND);

  // The pass before ran to the end of the directory; without the rewind the next one would find
  // nothing.
  ASSERT_EQ(WalkRewind(dir), NO_ERROR);
  auto full = ReadAll(dir, WALK_EA_SIZE | WALK_LINK_TARGET);
  EXPECT_EQ(full["data.txt"].attrFile, FILE_SYSTEM | FILE_ARCHIVED);
  // 4 for the list itself, then for the one EA a fixed 5, the 7 letters of COMMENT without the
  // "user." prefix, and 3 bytes of value: 19 in all.
  EXPECT_EQ(full["data.txt"].cbList, 4u + 5 + 7 + 3);  // COMMENT; DOSATTRIB not counted
  EXPECT_EQ(full["dir.lnk"].attrFile, FILE_DIRECTORY);  // described by the target
  EXPECT_TRUE(full["dir.lnk"].isLink);
  EXPECT_FALSE(full["dir.lnk"].isDirectory);  // still not entered by a walk
  EXPECT_EQ(full["file.lnk"].attrFile, FILE_READONLY);
  // A target that cannot be found is a fact of the entry and not an error of the read: the entry
  // still comes, with size 0.
  EXPECT_TRUE(full["dangling.lnk"].dangling);
  EXPECT_EQ(full["dangling.lnk"].cbFile, 0u);

  ASSERT_EQ(WalkRewind(dir), NO_ERROR);
  // The attribute bits can be had without the EA sizes: attrFile is filled while cbList stays at
  // 4.
  auto bitsOnly = ReadAll(dir, WALK_DOS_ATTRIB);
  EXPECT_EQ(bitsOnly["data.txt"].attrFile, FILE_SYSTEM | FILE_ARCHIVED);
  EXPECT_EQ(bitsOnly["data.txt"].cbList, 4u);

  // One entry asked for by name must agree with the same entry out of a listing.
  WalkEntry one;
  EXPECT_EQ(WalkStat(dir, "data.txt", one, WALK_EA_SIZE), NO_ERROR);
  EXPECT_EQ(one.cbList, full["data.txt"].cbList);
  EXPECT_EQ(WalkStat(dir, "missing", one), ERROR_FILE_NOT_FOUND);
  // Converting a walk entry must give the same dates, nanoseconds and attributes as the query by
  // path, so that callers can use either source.
  FILESTATUS st;
  WalkEntryStatus(full["data.txt"], st);
  FILESTATUS byPath;
  ASSERT_EQ(DosQPathInfo("\\top\\data.txt", byPath), NO_ERROR);
  EXPECT_EQ(st.fdateLastWrite, byPath.fdateLastWrite);
  EXPECT_EQ(st.ftimeLastWrite, byPath.ftimeLastWrite);
  EXPECT_EQ(st.exactWriteNs, byPath.exactWriteNs);
  EXPECT_EQ(st.attrFile, byPath.attrFile);
  EXPECT_EQ(WalkEntryPath(dir, full["data.txt"]), "C:\\top\\data.txt");
}

TEST_F(Walk, RemovalByNameNeverFollowsALink) {
  std::filesystem::create_directories(c + "/keep");
  Write(c + "/keep/precious.txt", "p");
  // The target is read-only so that a mode change through the link would show up later as a write
  // bit.
  chmod((c + "/keep/precious.txt").c_str(), 0444);
  std::filesystem::create_directories(c + "/t/full");
  Write(c + "/t/full/x", "x");
  Write(c + "/t/ro.txt", "r");
  chmod((c + "/t/ro.txt").c_str(), 0444);
  symlink("../keep/precious.txt", (c + "/t/link").c_str());

  WalkDir parent;
  WalkEntry top;
  // Opens the directory that holds the named entry and describes the entry in it. For \t the
  // parent is therefore the root, and the entry is then opened from there.
  ASSERT_EQ(WalkOpenEntry("\\t", parent, top), NO_ERROR);
  EXPECT_EQ(parent.Path(), "C:\\");
  EXPECT_TRUE(top.isDirectory);
  EXPECT_FALSE(top.otherMount);
  WalkDir t;
  ASSERT_EQ(WalkOpenDir(parent, top, t), NO_ERROR);
  // The entries are kept as a snapshot. The calls below take their names from it and do not depend
  // on the read position of t.
  auto entries = ReadAll(t, 0);

  // A link can be neither given attributes nor made writable: its target stays.
  EXPECT_EQ(WalkSetMode(t, entries["link"], 0), ERROR_ACCESS_DENIED);
  EXPECT_EQ(WalkDelete(t, entries["link"]), NO_ERROR);
  EXPECT_TRUE(Exists(c + "/keep/precious.txt"));
  struct stat st;
  // The target must still exist with exactly mode 0444, which shows that neither the refused
  // WalkSetMode nor the removal of the link touched it.
  ASSERT_EQ(stat((c + "/keep/precious.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);

  // On Linux, unlink asks for write permission on the directory and not on the file, so this
  // refusal has to come from the walk's own read-only check.
  EXPECT_EQ(WalkDelete(t, entries["ro.txt"]), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(Exists(c + "/t/ro.txt"));
  ASSERT_EQ(WalkSetMode(t, entries["ro.txt"], 0), NO_ERROR);
  // WalkSetMode also updates the entry it was given. The same entry can then go straight to
  // WalkDelete without a new stat.
  EXPECT_EQ(entries["ro.txt"].attrFile, 0);
  EXPECT_EQ(WalkDelete(t, entries["ro.txt"]), NO_ERROR);
  EXPECT_FALSE(Exists(c + "/t/ro.txt"));

  // Files and directories have separate removal calls: WalkDelete refuses a directory outright,
  // and WalkRemoveDir refuses this one because it still holds x.
  EXPECT_EQ(WalkDelete(t, entries["full"]), ERROR_ACCESS_DENIED);
  EXPECT_EQ(WalkRemoveDir(t, entries["full"]), ERROR_DIR_NOT_EMPTY);
  EXPECT_EQ(WalkMakeDir(t, "made"), NO_ERROR);
  EXPECT_TRUE(std::filesystem::is_directory(c + "/t/made"));
  EXPECT_EQ(WalkMakeDir(t, "made"), ERROR_FILE_EXISTS);

  // Linux would let a process remove its own current directory. The walk must refuse that, and
  // accept the same entry once the current directory has moved back to the root.
  ASSERT_EQ(DosChDir("\\t\\made"), NO_ERROR);
  WalkEntry made;
  ASSERT_EQ(WalkStat(t, "made", made), NO_ERROR);
  EXPECT_EQ(WalkRemoveDir(t, made), ERROR_CURRENT_DIRECTORY);
  ASSERT_EQ(DosChDir("\\"), NO_ERROR);
  EXPECT_EQ(WalkRemoveDir(t, made), NO_ERROR);

  WalkDir root;
  WalkEntry none;
  // A drive root has no parent directory in which it could be named, so it cannot be opened as an
  // entry.
  EXPECT_EQ(WalkOpenEntry("C:\\", root, none), ERROR_ACCESS_DENIED);
  EXPECT_EQ(WalkOpenEntry("\\t\\missing", root, none), ERROR_FILE_NOT_FOUND);
  // A WalkDir that was never opened reports an invalid handle when read.
  WalkDir closed;
  EXPECT_EQ(WalkRead(closed, none), ERROR_INVALID_HANDLE);
}

TEST_F(Walk, MountPointsByMountIdAndByTheMountTable) {
  if (!PrivateMounts()) GTEST_SKIP() << "cannot mount here";
  std::filesystem::create_directories(c + "/tree/plain");
  std::filesystem::create_directories(c + "/tree/bind");
  std::filesystem::create_directories(c + "/tree/tmp");
  std::filesystem::create_directories(c + "/outside");
  Write(c + "/outside/victim.txt", "v");
  ASSERT_EQ(mount((c + "/outside").c_str(), (c + "/tree/bind").c_str(), nullptr, MS_BIND, nullptr), 0);
  bool tmpfs = mount("tmpfs", (c + "/tree/tmp").c_str(), "tmpfs", 0, "size=1m") == 0;

  for (bool withheld : {false, true}) {
    SCOPED_TRACE(withheld ? "mount table" : "mount ids");
    TestSeam seam{.noMountIds = withheld};
    SeamInstalled installed(seam);
    WalkDir tree;
    ASSERT_EQ(WalkOpen("\\tree", tree), NO_ERROR);
    auto entries = ReadAll(tree, 0);
    EXPECT_FALSE(entries["plain"].otherMount);
    // The bind mount has the device of its parent: only its mount tells it.
    EXPECT_EQ(entries["bind"].device, entries["plain"].device);
    EXPECT_TRUE(entries["bind"].otherMount);
    if (tmpfs) {
      EXPECT_TRUE(entries["tmp"].otherMount);
    }
    WalkDir into;
    EXPECT_EQ(WalkOpenDir(tree, entries["bind"], into), ERROR_NOT_SAME_DEVICE);
    EXPECT_EQ(WalkOpenDir(tree, entries["plain"], into), NO_ERROR);
    // Started at the mount point itself.
    WalkDir parent;
    WalkEntry self;
    ASSERT_EQ(WalkOpenEntry("\\tree\\bind", parent, self), NO_ERROR);
    EXPECT_TRUE(self.otherMount);
    ASSERT_EQ(WalkOpenEntry("\\tree\\plain", parent, self), NO_ERROR);
    EXPECT_FALSE(self.otherMount);
    // A directory search tells it as well.
    HDIR h = HDIR_CREATE;
    FILEFINDBUF buf;
    std::map<std::string, bool> other;
    for (ApiRet rc = DosFindFirst("\\tree\\*", h, 0x17, buf); rc == NO_ERROR;
         rc = DosFindNext(h, buf))
      other[buf.achName] = buf.otherMount;
    DosFindClose(h);
    EXPECT_TRUE(other["bind"]);
    EXPECT_FALSE(other["plain"]);
  }
  if (tmpfs) umount2((c + "/tree/tmp").c_str(), MNT_DETACH);
  umount2((c + "/tree/bind").c_str(), MNT_DETACH);
  EXPECT_EQ(Read(c + "/outside/victim.txt"), "v");
}

// An automount point on the scanned mount, direct or the root of an indirect map, is
// told from the mount table by its type and its parent mount; other types, points on
// other mounts and lines without their type are not.
TEST(Automounts, TheMountTableTellsThePointsOnAMount) {
  const std::string table =
      "22 1 0:21 / /proc rw,nosuid - proc proc rw\n"
      "29 22 0:26 / /proc/sys/fs/binfmt_misc rw - autofs systemd-1 rw,fd=29\n"
      "31 1 8:1 / /boot/efi rw shared:3 - autofs systemd-1 rw,direct\n"
      "40 1 8:2 / /home rw - ext4 /dev/sda2 rw\n"
      "41 40 0:40 / /home/net rw master:1 - autofs /etc/auto.net rw,indirect\n";
  struct Case {
    u64 mountId;
    bool haveMountId;
    bool points;
  } cases[] = {
      {1, true, true},    // /boot/efi lies on the root mount
      {40, true, true},   // the indirect map's root lies on /home
      {22, true, true},   // binfmt_misc lies on /proc
      {41, true, false},  // nothing lies on the map itself
      {29, true, false},
      {7, true, false},   // a mount the table does not hold
      {7, false, true},   // without an id any automount counts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mountId);
    EXPECT_EQ(fsimpl::AutomountsOn(table, c.mountId, c.haveMountId), c.points);
  }
  const std::string none = "22 1 0:21 / /proc rw - proc proc rw\n40 1 8:2 / /home rw";
  EXPECT_FALSE(fsimpl::AutomountsOn(none, 1, false));
  EXPECT_FALSE(fsimpl::AutomountsOn("", 1, true));
}

TEST_F(Walk, TreesDeeperThanOnePath) {
  // 40 levels of 120-byte names: well over 4,095 bytes of path.
  const std::string level(120, 'd');
  // The tree is made one level at a time with mkdirat and openat, because a single path of this
  // length would fail with ENAMETOOLONG.
  int fd = open(c.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(mkdirat(fd, "deep", 0777), 0);
  int cur = openat(fd, "deep", O_RDONLY | O_DIRECTORY);
  close(fd);
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(mkdirat(cur, level.c_str(), 0777), 0);
    int next = openat(cur, level.c_str(), O_RDONLY | O_DIRECTORY);
    close(cur);
    cur = next;
  }
  // The mode 0444 applies to later opens, so creating the file for writing still works, and the
  // walk sees it as read-only.
  int f = openat(cur, "bottom.txt", O_CREAT | O_WRONLY, 0444);
  close(f);
  close(cur);

  // Down by descriptor, then everything removed on the way back up.
  std::vector<WalkDir> chain(1);
  ASSERT_EQ(WalkOpen("\\deep", chain[0]), NO_ERROR);
  for (int i = 0; i < 40; ++i) {
    WalkEntry e;
    // Each level holds a single entry, so the first read gives the next directory down.
    ASSERT_EQ(WalkRead(chain.back(), e), NO_ERROR) << i;
    WalkDir child;
    ASSERT_EQ(WalkOpenDir(chain.back(), e, child), NO_ERROR) << i;
    chain.push_back(std::move(child));
  }
  // "C:\deep" is 7 bytes and each level adds a backslash and 120 letters: 7 + 40 * 121 = 4847.
  EXPECT_GT(chain.back().Path().size(), 4095u);
  WalkEntry bottom;
  ASSERT_EQ(WalkRead(chain.back(), bottom), NO_ERROR);
  EXPECT_EQ(bottom.name, "bottom.txt");
  EXPECT_EQ(bottom.attrFile, FILE_READONLY);
  ASSERT_EQ(WalkSetMode(chain.back(), bottom, 0), NO_ERROR);
  ASSERT_EQ(WalkDelete(chain.back(), bottom), NO_ERROR);
  // Dropping the last element closes the emptied directory. Its parent was already read past that
  // entry on the way down, so it is rewound, read again and the entry removed. The loop ends with
  // deep itself still open.
  while (chain.size() > 1) {
    chain.pop_back();
    WalkEntry e;
    ASSERT_EQ(WalkRewind(chain.back()), NO_ERROR);
    ASSERT_EQ(WalkRead(chain.back(), e), NO_ERROR);
    ASSERT_EQ(WalkRemoveDir(chain.back(), e), NO_ERROR);
  }
  EXPECT_TRUE(std::filesystem::is_empty(c + "/deep"));
}

TEST_F(Walk, DeepDirectoriesAreEnteredAndListed) {
  const std::string level(200, 'L');
  int cur = open(c.c_str(), O_RDONLY | O_DIRECTORY);
  // The program's path grows along with the directories: 2 + 25 * 201 = 5027 bytes, longer than
  // the kernel takes in one call.
  std::string program = "C:";
  for (int i = 0; i < 25; ++i) {
    ASSERT_EQ(mkdirat(cur, level.c_str(), 0777), 0);
    int next = openat(cur, level.c_str(), O_RDONLY | O_DIRECTORY);
    close(cur);
    cur = next;
    program += "\\" + level;
  }
  close(openat(cur, "a.txt", O_CREAT | O_WRONLY, 0644));
  // The EA sits on the deepest directory itself and is read back below through ".".
  ASSERT_EQ(fsetxattr(cur, "user.NOTE", "n", 1, 0), 0);
  close(cur);
  ASSERT_GT(program.size(), 4095u);
  ASSERT_EQ(DosChDir(program), NO_ERROR);
  HDIR h = HDIR_CREATE;
  FILEFINDBUF buf;
  std::vector<std::string> names;
  ApiRet rc = DosFindFirst2("*", h, 0x17, buf, FIL_QUERYEASIZE);
  while (rc == NO_ERROR) {
    names.push_back(buf.achName);
    rc = DosFindNext(h, buf);
  }
  EXPECT_EQ(rc, ERROR_NO_MORE_FILES);
  DosFindClose(h);
  // Unlike a walk, a directory search does give "." and "..", and here their order is checked as
  // well.
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "a.txt"}));
  FILESTATUS2 st;
  EXPECT_EQ(DosQPathInfo("a.txt", st), NO_ERROR);
  EXPECT_EQ(DosQPathInfo(".", st), NO_ERROR);
  // 4 for the list, 5 fixed, 4 letters of NOTE and 1 byte of value: 14.
  EXPECT_EQ(st.cbList, 4u + 5 + 4 + 1);
  ASSERT_EQ(DosChDir("C:\\"), NO_ERROR);
}

TEST_F(Walk, AListingThatBreaksOffIsNoEnd) {
  std::filesystem::create_directories(c + "/bad");
  for (int i = 0; i < 3; ++i) Write(c + "/bad/f" + std::to_string(i), "");
  TestSeam seam{.listingBreaks = c + "/bad"};
  SeamInstalled installed(seam);
  WalkDir dir;
  ASSERT_EQ(WalkOpen("\\bad", dir), NO_ERROR);
  WalkEntry e;
  ApiRet rc;
  int seen = 0;
  while ((rc = WalkRead(dir, e)) == NO_ERROR) ++seen;
  EXPECT_EQ(rc, ERROR_READ_FAULT);
  EXPECT_EQ(seen, 3);  // the first batch came, the end did not
  // A directory search gives the failure instead of a short list.
  HDIR h = HDIR_CREATE;
  FILEFINDBUF buf;
  EXPECT_EQ(DosFindFirst2("\\bad\\*", h, 0x17, buf, FIL_QUERYEASIZE), ERROR_READ_FAULT);
}

}  // namespace
