// Drive map, current directories per drive, path resolution and file-system queries.
#include <sys/xattr.h>
#include <unistd.h>
#include "fixture.h"
#include "platform/files/files_internal.h"
#include "platform/files/errors.h"
#include "platform/files/names.h"

namespace {

using Drives = TempDrives;

// Checks the map from drive letters to Linux directories and what is built on it: current
// directories, path resolution both ways, disk figures, labels and attached drives, and at the end
// the mount table and errno translation. Drives are numbered from 1 for A:, while the map holds
// drive n in bit n-1, so C: is drive 3 and bit 2. The map is shared by the calls and is built by
// DrivesInit, so a test that changes QOR_DRIVES has to call DrivesInit before it asks anything.
TEST_F(Drives, MapFromEnvironmentAndSelection) {
  u16 drive = 0;
  u32 map = 0;
  ASSERT_EQ(DosQCurDisk(drive, map), NO_ERROR);
  // Bits 2 and 3 give 4 + 8 = 12.
  EXPECT_EQ(map, (1u << 2) | (1u << 3));  // C: and D:
  EXPECT_EQ(drive, 3);
  EXPECT_EQ(DriveRoot(3), c);
  EXPECT_EQ(DriveRoot(4), d);
  EXPECT_EQ(DriveRoot(5), "");
  EXPECT_EQ(DosSelectDisk(4), NO_ERROR);
  DosQCurDisk(drive, map);
  EXPECT_EQ(drive, 4);
  EXPECT_EQ(DosSelectDisk(5), ERROR_INVALID_DRIVE);
  // Zero is no drive to select, though DosQCurDir below takes it as the current drive. After both
  // failed calls drive 4 is still selected.
  EXPECT_EQ(DosSelectDisk(0), ERROR_INVALID_DRIVE);
  DosQCurDisk(drive, map);
  EXPECT_EQ(drive, 4);
}

// The current directories belong to the drive map, not to the process: getcwd must give the same
// answer before and after the changes.
TEST_F(Drives, CurrentDirectoryPerDriveWithoutTouchingTheProcess) {
  std::filesystem::create_directories(c + "/Work/Sub");
  std::filesystem::create_directories(d + "/Data");
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);

  EXPECT_EQ(DosChDir("\\WORK\\sub"), NO_ERROR);  // case-insensitive components
  EXPECT_EQ(DosChDir("D:DATA"), NO_ERROR);        // another drive, relative
  std::string dir;
  // Drive 0 asks for the current drive. That is still C:, since changing D:'s directory did not
  // select D:.
  EXPECT_EQ(DosQCurDir(0, dir), NO_ERROR);
  EXPECT_EQ(dir, "Work\\Sub");  // names as they are on disk, no leading backslash
  EXPECT_EQ(DosQCurDir(4, dir), NO_ERROR);
  EXPECT_EQ(dir, "Data");
  EXPECT_EQ(CurrentLinuxDirectory(), c + "/Work/Sub");

  EXPECT_EQ(DosChDir(".."), NO_ERROR);
  DosQCurDir(3, dir);
  EXPECT_EQ(dir, "Work");
  // From Work the first ".." reaches the root, and the other two stay there without an error.
  EXPECT_EQ(DosChDir("..\\..\\.."), NO_ERROR);  // never above the drive's root
  DosQCurDir(3, dir);
  EXPECT_EQ(dir, "");

  EXPECT_EQ(DosChDir("\\Missing"), ERROR_PATH_NOT_FOUND);
  Write(c + "/file", "x");
  EXPECT_EQ(DosChDir("\\file"), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(DosChDir("Q:\\"), ERROR_INVALID_DRIVE);
  // Drive 17 is Q:, which has no root.
  EXPECT_EQ(DosQCurDir(17, dir), ERROR_INVALID_DRIVE);

  char after[4096];
  ASSERT_NE(getcwd(after, sizeof after), nullptr);
  EXPECT_STREQ(before, after);
}

TEST_F(Drives, StartDirectoryIsTheProcessDirectoryOnItsLongestDrive) {
  std::filesystem::create_directories(c + "/inner/deep");
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  // D: is nested in C: here; the longer root wins.
  setenv("QOR_DRIVES", ("C=" + base + ",D=" + c + "/inner").c_str(), 1);
  // The process has to be in the directory before DrivesInit, which takes the start drive and
  // directory from it.
  ASSERT_EQ(chdir((c + "/inner/deep").c_str()), 0);
  // chdir does not update PWD, which would still name the former directory.
  unsetenv("PWD");
  DrivesInit();
  u16 drive;
  u32 map;
  DosQCurDisk(drive, map);
  std::string dir;
  DosQCurDir(0, dir);
  // The working directory is shared by the whole process, so it is put back before the checks.
  ASSERT_EQ(chdir(before), 0);
  EXPECT_EQ(drive, 4);
  // The process directory lies below both roots. Measured from D:'s root c/inner, what remains is
  // "deep"; from C:'s it would be longer.
  EXPECT_EQ(dir, "deep");
}

// Reads the mount table of the machine the test runs on, so it checks what must hold anywhere and
// not a fixed list of drives.
TEST_F(Drives, MountTableMapWithoutEnvironment) {
  unsetenv("QOR_DRIVES");
  DrivesInit();
  u16 drive;
  u32 map;
  DosQCurDisk(drive, map);
  EXPECT_EQ(DriveRoot(3), "/");
  EXPECT_TRUE(map & (1u << 2));
  // The value 3 is bits 0 and 1, the letters A: and B:.
  EXPECT_FALSE(map & 3u);  // A: and B: stay free
  for (u16 dr = 4; dr <= 26; ++dr) {
    std::string root = DriveRoot(dr);
    if (root.empty()) continue;
    // rfind from position 0 finds the text only at the start, so this says that the root does not
    // begin with /proc.
    EXPECT_NE(root.rfind("/proc", 0), 0u) << root;
    EXPECT_NE(root.rfind("/sys", 0), 0u) << root;
    EXPECT_TRUE(std::filesystem::is_directory(root)) << root;
  }
}

TEST_F(Drives, ResolutionExactWinsCaseOnlyForLookups) {
  std::filesystem::create_directories(c + "/Dir");
  Write(c + "/Dir/Name.txt", "mixed");
  Write(c + "/Dir/name.TXT", "other");
  std::string p;
  // Both files match when case is ignored; the one spelled exactly as asked is taken, although
  // Name.txt sorts first.
  EXPECT_EQ(LinuxPathOf("C:\\DIR\\name.TXT", p), NO_ERROR);
  EXPECT_EQ(p, c + "/Dir/name.TXT");  // the exact name
  EXPECT_EQ(LinuxPathOf("\\dir\\NAME.txt", p), NO_ERROR);
  // NAME.txt is spelled like neither file. Upper-case N (0x4E) sorts before n (0x6E), so Name.txt
  // is the first match.
  EXPECT_EQ(p, c + "/Dir/Name.txt");  // first match in byte order
  // Creating names are taken as given (the directory component still matches).
  EXPECT_EQ(LinuxPathOf("\\dir\\NAME.TXT", p, true), NO_ERROR);
  // The path returned names a file that does not exist yet, although two others differ from it
  // only in case.
  EXPECT_EQ(p, c + "/Dir/NAME.TXT");
  // A name to be created still needs its directory.
  EXPECT_EQ(LinuxPathOf("\\Nope\\x", p, true), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(LinuxPathOf("\\\\server\\share\\x", p), ERROR_BAD_NETPATH);
  EXPECT_EQ(LinuxPathOf("D:/Dir/x", p), ERROR_PATH_NOT_FOUND);  // D: has no Dir
  EXPECT_EQ(LinuxPathOf("C:/Dir/x", p), NO_ERROR);              // forward slashes work
  // A missing last part is no error even in a lookup: the name comes back as written and the
  // caller finds out when using it.
  EXPECT_EQ(p, c + "/Dir/x");
}

// Sets paths that exist exactly as written against those needing a search by component, for the
// three ways of treating the last part.
TEST_F(Drives, ResolutionOfPathsThatExistAsWrittenAndOfThoseThatDoNot) {
  using fsimpl::LastPart;
  // Dir and dir both exist, but only Dir has Sub. This decides the cases that begin with \dir and
  // \DIR.
  std::filesystem::create_directories(c + "/Dir/Sub");
  std::filesystem::create_directories(c + "/dir");
  Write(c + "/Dir/Sub/file.txt", "x");
  Write(c + "/Dir/plain", "a file, not a directory");
  ASSERT_EQ(symlink("Sub", (c + "/Dir/ln").c_str()), 0);
  ASSERT_EQ(DosChDir("\\Dir"), NO_ERROR);
  struct Case {
    std::string path;
    // Lookup finds the last part ignoring case, Exact keeps it as written whether or not it
    // exists, and Directory also demands that it is a directory.
    LastPart last;
    ApiRet rc;
    std::string linux;  // below C:'s root
  };
  // Linux file systems commonly allow 255 bytes in a name, so 300 is too long for one component.
  const std::string longName(300, 'x');
  // \dir\Sub fails because dir matches exactly and there is no going back to try Dir. \DIR matches
  // neither exactly, so Dir is taken, as D sorts before d. A link such as ln stays in the result
  // and is not replaced by its destination.
  const Case cases[] = {
      {"\\Dir\\Sub\\file.txt", LastPart::Lookup, NO_ERROR, "/Dir/Sub/file.txt"},
      // An exact directory name wins even where the rest of the path is not below it.
      {"\\dir\\Sub\\file.txt", LastPart::Lookup, ERROR_PATH_NOT_FOUND, ""},
      // Other letter case: the first match in byte order, component by component.
      {"\\DIR\\SUB\\FILE.TXT", LastPart::Lookup, NO_ERROR, "/Dir/Sub/file.txt"},
      {"\\DIR\\SUB\\FILE.TXT", LastPart::Exact, NO_ERROR, "/Dir/Sub/FILE.TXT"},
      {"\\Dir\\Sub\\FILE.TXT", LastPart::Exact, NO_ERROR, "/Dir/Sub/FILE.TXT"},
      {"\\Dir\\.\\Sub\\new.txt", LastPart::Exact, NO_ERROR, "/Dir/Sub/new.txt"},
      {"\\Dir\\plain\\x", LastPart::Exact, ERROR_PATH_NOT_FOUND, ""},
      {"\\Dir\\plain", LastPart::Directory, ERROR_PATH_NOT_FOUND, ""},
      {"\\Dir\\Sub", LastPart::Directory, NO_ERROR, "/Dir/Sub"},
      {"\\Dir\\ln\\file.txt", LastPart::Lookup, NO_ERROR, "/Dir/ln/file.txt"},
      {"\\Dir\\ln", LastPart::Directory, NO_ERROR, "/Dir/ln"},
      // ".." only goes back through directories that are there.
      {"\\Dir\\Missing\\..\\Sub", LastPart::Directory, ERROR_PATH_NOT_FOUND, ""},
      {"\\Dir\\Sub\\..\\plain", LastPart::Lookup, NO_ERROR, "/Dir/plain"},
      {"\\" + longName + "\\f", LastPart::Exact, ERROR_FILENAME_EXCED_RANGE, ""},
      // Relative to the drive's current directory.
      {"Sub\\file.txt", LastPart::Lookup, NO_ERROR, "/Dir/Sub/file.txt"},
      {"sub\\FILE.txt", LastPart::Lookup, NO_ERROR, "/Dir/Sub/file.txt"},
      {"C:new.txt", LastPart::Exact, NO_ERROR, "/Dir/new.txt"},
  };
  for (const Case& k : cases) {
    fsimpl::Resolved r;
    EXPECT_EQ(fsimpl::Resolve(k.path, k.last, r), k.rc) << k.path;
    // On failure the path in r is not looked at; the code is what counts.
    if (k.rc == NO_ERROR) {
      EXPECT_EQ(r.linux, c + k.linux) << k.path;
    }
  }
}

TEST_F(Drives, EscapedNamesResolve) {
  // Holds a lone byte E9, which is not valid UTF-8, a euro sign, a backslash and a newline.
  // Unescaped, the backslash would split the name into two components.
  std::string odd = "caf\xE9 \xE2\x82\xAC\\back\nline";
  std::filesystem::create_directories(c + "/" + odd);
  std::string p;
  EXPECT_EQ(LinuxPathOf("\\" + NameToCodePage(odd) + "\\f", p, true), NO_ERROR);
  // Resolving must give back the very bytes of the Linux name.
  EXPECT_EQ(p, c + "/" + odd + "/f");
  EXPECT_EQ(DosChDir("\\" + NameToCodePage(odd)), NO_ERROR);
  std::string dir;
  DosQCurDir(0, dir);
  // The way back escapes again, so the directory shown can be typed in as it stands.
  EXPECT_EQ(dir, NameToCodePage(odd));
}

// The drive comes from the root the path lies below. An existing directory gains a closing
// backslash, and "." and ".." are worked out, so logs/../logs/x becomes logs\x.
TEST_F(Drives, LinuxPathsToDrivePaths) {
  std::filesystem::create_directories(d + "/logs");
  Write(d + "/logs/app.log", "x");
  // In the last case the byte E9 becomes FE followed by its two hex digits. The literal is split
  // there so that the digits are not read as part of the escape.
  struct {
    std::string linux;
    std::string drive;
  } cases[] = {
      {d + "/logs/*.log", "D:\\logs\\*.log"},
      {d + "/logs/app.log", "D:\\logs\\app.log"},
      {d + "/logs", "D:\\logs\\"},
      {d + "/logs/", "D:\\logs\\"},
      {d + "/logs/new/", "D:\\logs\\new\\"},  // a closing "/" names a directory to be
      {d + "/logs/new", "D:\\logs\\new"},       // without one, a file or a mask
      {d + "/./logs/../logs/x", "D:\\logs\\x"},
      {d, "D:\\"},
      {c + "/caf\xE9", "C:\\caf\xFE" "E9"},
  };
  for (const auto& cs : cases) {
    std::string out;
    EXPECT_EQ(DrivePathFromLinux(cs.linux, out), NO_ERROR) << cs.linux;
    EXPECT_EQ(out, cs.drive) << cs.linux;
  }
  std::string out;
  // The path is outside both roots. ProgramPathOf reports such a path as ERROR_INVALID_DRIVE
  // instead.
  EXPECT_EQ(DrivePathFromLinux("/definitely/not/on/a/drive", out), ERROR_PATH_NOT_FOUND);

  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  ASSERT_EQ(chdir((d + "/logs").c_str()), 0);
  // A relative Linux path starts from the process directory, not from the current directory of a
  // drive.
  EXPECT_EQ(DrivePathFromLinux("*.LOG", out), NO_ERROR);
  ASSERT_EQ(chdir(before), 0);
  EXPECT_EQ(out, "D:\\logs\\*.LOG");
}

// A text that begins with "/" and holds no backslash is a Linux path and is mapped to its drive.
// Anything else is already in drive form and merely has its slashes turned.
TEST_F(Drives, TypedPathsInTheProgramsForm) {
  std::filesystem::create_directories(d + "/logs");
  // "/mixed\form" begins like a Linux path, but its backslash makes it a drive path. In "a:b" the
  // colon (0x3A) is escaped as FE and "3A", since a drive path keeps ":" for the letter.
  struct {
    std::string typed;
    ApiRet rc;
    std::string path;
  } cases[] = {
      // A Linux absolute path: the drive form of the drive it lies on.
      {d + "/logs", NO_ERROR, "D:\\logs\\"},
      {d + "/logs/new/", NO_ERROR, "D:\\logs\\new\\"},
      {d + "/logs/*.log", NO_ERROR, "D:\\logs\\*.log"},
      {c + "/a:b", NO_ERROR, "C:\\a\xFE" "3Ab"},  // a Linux name with a colon, escaped
      {"/definitely/not/on/a/drive", ERROR_INVALID_DRIVE, ""},
      // Everything else keeps its meaning, with "/" for "\\".
      {"D:/logs/x", NO_ERROR, "D:\\logs\\x"},
      {"sub/dir/", NO_ERROR, "sub\\dir\\"},
      {"../up", NO_ERROR, "..\\up"},
      {"\\root/x", NO_ERROR, "\\root\\x"},
      {"/mixed\\form", NO_ERROR, "\\mixed\\form"},  // a "\\": the program's own form
      {"C:\\plain", NO_ERROR, "C:\\plain"},
      {"name.txt", NO_ERROR, "name.txt"},
      {"", NO_ERROR, ""},
  };
  for (const auto& k : cases) {
    std::string out = "unchanged";
    EXPECT_EQ(ProgramPathOf(k.typed, out), k.rc) << k.typed;
    if (k.rc == NO_ERROR) {
      EXPECT_EQ(out, k.path) << k.typed;
    }
  }
}

// A bad entry costs only itself: with C: unusable, D: is still mapped and becomes the current
// drive.
TEST_F(Drives, UnusableMapEntriesAreToldAndGiveNoDrive) {
  Write(c + "/file", "x");
  struct {
    const char* name;
    std::string map;
    // Compared whole and in the order of the entries. The blank entry in ",," is passed over
    // without a message.
    std::vector<std::string> problems;
    // For example 1u << 3 is D: alone. With no usable drive both this map and the current drive
    // are 0.
    u32 driveMap;
    u16 current;
    std::string rootOfC;
  } cases[] = {
      {"missing directory", "C=" + base + "/nope,D=" + d,
       {"QOR_DRIVES: C=" + base + "/nope: no such directory"}, 1u << 3, 4, ""},
      {"a file", "C=" + c + "/file,D=" + d,
       {"QOR_DRIVES: C=" + c + "/file: not a directory"}, 1u << 3, 4, ""},
      {"relative path", "C=relative/dir,D=" + d,
       {"QOR_DRIVES: C=relative/dir: not an absolute directory"}, 1u << 3, 4, ""},
      {"letter twice", "c=" + c + ",C=" + d,
       {"QOR_DRIVES: C=" + d + ": drive C: is given twice; the first one is kept"}, 1u << 2, 3,
       c},
      {"malformed entries", "C=" + c + ",,junk,1=/x,=/y",
       {"QOR_DRIVES: junk: not of the form LETTER=DIRECTORY",
        "QOR_DRIVES: 1=/x: not of the form LETTER=DIRECTORY",
        "QOR_DRIVES: =/y: not of the form LETTER=DIRECTORY"},
       1u << 2, 3, c},
      {"nothing usable", "C=" + base + "/nope",
       {"QOR_DRIVES: C=" + base + "/nope: no such directory", "QOR_DRIVES: no usable drive"},
       0, 0, ""},
      {"all usable", "C=" + c + "/,D=" + d, {}, (1u << 2) | (1u << 3), 3, c},
  };
  for (const auto& k : cases) {
    setenv("QOR_DRIVES", k.map.c_str(), 1);
    // Starts afresh on each call: neither drives nor problems of the case before may carry over.
    DrivesInit();
    EXPECT_EQ(DriveMapProblems(), k.problems) << k.name;
    // 99 is not expected in any case, so a value that was not written would show.
    u16 drive = 99;
    u32 map = 99;
    DosQCurDisk(drive, map);
    EXPECT_EQ(map, k.driveMap) << k.name;
    // The process runs outside the map: the first usable drive is the current one.
    EXPECT_EQ(drive, k.current) << k.name;
    EXPECT_EQ(DriveRoot(3), k.rootOfC) << k.name;
  }
}

TEST_F(Drives, DiskFiguresAndDevices) {
  FSALLOCATE a;
  ASSERT_EQ(DosQFSInfo(3, a), NO_ERROR);
  DiskSpace s;
  // Drive 0 is the current one, here C:, so both queries describe the same file system.
  ASSERT_EQ(QueryDiskSpace(0, s), NO_ERROR);
  EXPECT_GT(s.totalBytes, 0u);
  EXPECT_LE(s.freeBytes, s.totalBytes);
  // The cast comes first, so the whole product is worked out in 64 bits.
  u64 fromUnits = u64(a.cbSector) * a.cSectorUnit * a.cUnit;
  EXPECT_LE(fromUnits, s.totalBytes);
  // Whole units are rounded down, so up to one unit may be lacking. With units of 4096 and 10000
  // bytes in total, 2 units give 8192, which lies between 5904 and 10000.
  EXPECT_GE(fromUnits, s.totalBytes - u64(a.cbSector) * a.cSectorUnit);
  EXPECT_EQ(DosQFSInfo(9, a), ERROR_INVALID_DRIVE);

  // A drive whose root has gone is not ready.
  std::filesystem::remove_all(d);
  // The letter is still in the map, so this is another error than the one for drive 9, which has
  // no root at all.
  EXPECT_EQ(QueryDiskSpace(4, s), ERROR_NOT_READY);
  FSINFO info;
  EXPECT_EQ(DosQFSInfo(4, info), ERROR_NOT_READY);

  u64 dev = 0;
  ASSERT_EQ(QueryDevice("C:\\", dev), NO_ERROR);
  struct stat st;
  stat(c.c_str(), &st);
  EXPECT_EQ(dev, u64(st.st_dev));
  // /proc is another file system than the temporary directory.
  setenv("QOR_DRIVES", ("C=" + c + ",P=/proc").c_str(), 1);
  DrivesInit();
  u64 procDev = 0;
  ASSERT_EQ(QueryDevice("P:\\", procDev), NO_ERROR);
  EXPECT_NE(procDev, dev);
  // P: is drive 16.
  EXPECT_EQ(DriveFileSystemType(16), "proc");
}

// The label is kept as an extended attribute of the drive's root directory. That is why it must be
// left out of the root's EA list and cannot be set where attributes are not supported.
TEST_F(Drives, VolumeLabels) {
  FSINFO info;
  EXPECT_EQ(DosQFSInfo(3, info), ERROR_NO_VOLUME_LABEL);
  // The text has 12 characters, so the final X is lost.
  ASSERT_EQ(DosSetFSInfo(3, "BACKUP 2024X"), NO_ERROR);  // cut to 11
  ASSERT_EQ(DosQFSInfo(3, info), NO_ERROR);
  EXPECT_EQ(info.szVolLabel, "BACKUP 2024");
  EXPECT_EQ(info.cchLabel, 11);
  char raw[64] = {};
  // The attribute holds 11 bytes: the cut label without a closing NUL.
  EXPECT_EQ(getxattr(c.c_str(), "user.VOLUME_LABEL", raw, sizeof raw), 11);
  // The label is no EA of the root.
  std::vector<EaItem> eas;
  EXPECT_EQ(EaList("C:\\", eas), NO_ERROR);
  EXPECT_TRUE(eas.empty());
  ASSERT_EQ(DosSetFSInfo(3, ""), NO_ERROR);
  EXPECT_EQ(DosQFSInfo(3, info), ERROR_NO_VOLUME_LABEL);
  EXPECT_EQ(DosSetFSInfo(3, ""), NO_ERROR);  // removing twice is fine

  setenv("QOR_DRIVES", ("C=" + c + ",P=/proc").c_str(), 1);
  DrivesInit();
  // /proc does not take user attributes, so the label cannot be stored there.
  EXPECT_EQ(DosSetFSInfo(16, "X"), ERROR_EAS_NOT_SUPPORTED);
}

TEST_F(Drives, AttachAndDetach) {
  std::filesystem::create_directories(base + "/share");
  // Drive 7 is G:, bit 6 of the map.
  EXPECT_EQ(DriveAttach(7, base + "/share"), NO_ERROR);
  u16 drive;
  u32 map;
  DosQCurDisk(drive, map);
  EXPECT_TRUE(map & (1u << 6));
  // A letter in use is refused even for the directory it already has.
  EXPECT_EQ(DriveAttach(7, base + "/share"), ERROR_ALREADY_ASSIGNED);
  EXPECT_EQ(DriveAttach(8, base + "/missing"), ERROR_PATH_NOT_FOUND);
  // 26 is Z:, so 27 is past the last letter.
  EXPECT_EQ(DriveAttach(27, base + "/share"), ERROR_INVALID_DRIVE);
  // C: is the current drive, and the current drive cannot be detached.
  EXPECT_EQ(DriveDetach(3), ERROR_CURRENT_DIRECTORY);
  EXPECT_EQ(DriveDetach(7), NO_ERROR);
  EXPECT_EQ(DriveDetach(7), ERROR_INVALID_DRIVE);
  DosQCurDisk(drive, map);
  EXPECT_FALSE(map & (1u << 6));
}

}  // namespace

namespace {

// The table is a made-up text, but its mount points are looked up on disk, so the directories have
// to exist.
TEST(MountTable, RealFileSystemsGetLetters) {
  // mkdtemp writes the final name over the X's, so this must be an array that can be changed.
  char pattern[] = "/tmp/qormounts.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string base = pattern;
  for (const char* dir : {"/srv data", "/mnt/nas", "/boot", "/snap/core/1"})
    std::filesystem::create_directories(base + dir);
  // A plain file, standing for a mount point that is no directory and so cannot be a drive.
  std::ofstream(base + "/hosts") << "";
  std::string table =
      "proc /proc proc rw 0 0\n"
      "sysfs /sys sysfs rw 0 0\n"
      "tmpfs /run tmpfs rw 0 0\n"
      "overlay / overlay rw 0 0\n"
      "/dev/sda1 " + base + "/srv\\040data ext4 rw 0 0\n" +
      "/dev/sda2 " + base + "/boot vfat rw 0 0\n" +
      "nas:/export " + base + "/mnt/nas nfs4 rw 0 0\n" +
      "/dev/vda " + base + "/hosts ext4 rw 0 0\n" +           // a bind-mounted file
      "/dev/loop3 " + base + "/snap/core/1 squashfs ro 0 0\n" +
      "/dev/sda1 " + base + "/srv\\040data ext4 rw 0 0\n" +  // mounted over again
      "cgroup2 /sys/fs/cgroup cgroup2 rw 0 0\n";
  // Runs before the directories are removed, since a root that is not there would be dropped.
  std::vector<std::string> roots = fsimpl::DriveRootsFromMountTable(table);
  std::filesystem::remove_all(base);
  // Of eleven lines three roots remain. The virtual file systems, "/", the file and the squashfs
  // image are left out, and the root mounted twice is given once. \040 is read as a space, and the
  // result is sorted, not in table order.
  EXPECT_EQ(roots, (std::vector<std::string>{base + "/boot", base + "/mnt/nas", base + "/srv data"}));
}

// Several errno values may share one code, such as EACCES and EPERM, or ENOSPC and EDQUOT.
TEST(ErrorTable, ErrnoToCodes) {
  struct {
    int err;
    // Tells whether a missing name was part of the path: ENOENT gives ERROR_FILE_NOT_FOUND without
    // it and ERROR_PATH_NOT_FOUND with it.
    bool path;
    ApiRet code;
  } cases[] = {
      {0, false, NO_ERROR},
      {ENOENT, false, ERROR_FILE_NOT_FOUND},
      {ENOENT, true, ERROR_PATH_NOT_FOUND},
      {ENOTDIR, false, ERROR_PATH_NOT_FOUND},
      {EACCES, false, ERROR_ACCESS_DENIED},
      {EPERM, false, ERROR_ACCESS_DENIED},
      {EXDEV, false, ERROR_NOT_SAME_DEVICE},
      {EROFS, false, ERROR_WRITE_PROTECT},
      {ENOSPC, false, ERROR_DISK_FULL},
      {EDQUOT, false, ERROR_DISK_FULL},
      {ENAMETOOLONG, false, ERROR_FILENAME_EXCED_RANGE},
      {ENOTEMPTY, false, ERROR_DIR_NOT_EMPTY},
      {EEXIST, false, ERROR_FILE_EXISTS},
      {EBADF, false, ERROR_INVALID_HANDLE},
      {EMFILE, false, ERROR_TOO_MANY_OPEN_FILES},
      {EIO, false, ERROR_GEN_FAILURE},
      {ENOTSUP, false, ERROR_EAS_NOT_SUPPORTED},
      {ENOMEDIUM, false, ERROR_NOT_READY},
      {EHOSTUNREACH, false, ERROR_BAD_NETPATH},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrnoToApiRet(c.err, c.path), c.code) << c.err;
}

}  // namespace
