// Path services: delete, move, directories, attributes, dates, EA lists and links.
#include <fcntl.h>
#include <sys/xattr.h>
#include <utime.h>
#include <cstring>
#include "fixture.h"
#include "platform/files/paths.h"

namespace {

using Paths = TempDrives;

// Names without a drive resolve against C:, whose host directory is `c`. The tests can therefore
// prepare a file through the host and address the same file through a Dos call.
TEST_F(Paths, DeleteUsesExactNamesAndSparesReadOnlyFiles) {
  Write(c + "/Keep.txt", "k");
  EXPECT_EQ(DosDelete("KEEP.TXT"), ERROR_FILE_NOT_FOUND);  // never another file's case
  EXPECT_TRUE(Exists(c + "/Keep.txt"));
  Write(c + "/ro", "r");
  // On Linux, unlinking depends on the directory's permissions, not the file's, so a plain unlink
  // of a 0444 file would succeed. The denial expected below has to come from a check of the file's
  // own mode.
  chmod((c + "/ro").c_str(), 0444);
  EXPECT_EQ(DosDelete("ro"), ERROR_ACCESS_DENIED);
  u16 attr;
  ASSERT_EQ(DosQFileMode("ro", attr), NO_ERROR);
  EXPECT_EQ(attr, FILE_READONLY);
  ASSERT_EQ(DosSetFileMode("ro", 0), NO_ERROR);  // the delete command's way
  EXPECT_EQ(DosDelete("ro"), NO_ERROR);
  std::filesystem::create_directories(c + "/dir");
  EXPECT_EQ(DosDelete("dir"), ERROR_ACCESS_DENIED);
  // The two codes tell which part is absent: FILE_NOT_FOUND when only the last name is missing,
  // PATH_NOT_FOUND when a directory on the way is.
  EXPECT_EQ(DosDelete("missing"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(DosDelete("\\nodir\\x"), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(DosDelete("C:\\"), ERROR_ACCESS_DENIED);
}

TEST_F(Paths, DeletingALinkNeverTouchesItsTarget) {
  std::filesystem::create_directories(c + "/real");
  Write(c + "/real/inside", "i");
  Write(c + "/file", "f");
  chmod((c + "/file").c_str(), 0444);
  // Relative link targets resolve from the link's own directory. This link leads to a real
  // directory, yet deleting it must succeed where deleting the directory itself is refused.
  symlink("real", (c + "/dirlink").c_str());
  symlink("file", (c + "/filelink").c_str());
  // A check that follows links would report this name as missing, so the delete has to look at the
  // link itself.
  symlink("gone", (c + "/dangling").c_str());
  EXPECT_EQ(DosDelete("dirlink"), NO_ERROR);
  EXPECT_EQ(DosDelete("filelink"), NO_ERROR);  // the target's read-only bit is its own
  EXPECT_EQ(DosDelete("dangling"), NO_ERROR);
  EXPECT_FALSE(Exists(c + "/dirlink"));
  EXPECT_EQ(Read(c + "/real/inside"), "i");
  EXPECT_EQ(Read(c + "/file"), "f");
}

TEST_F(Paths, MoveNeverReplaces) {
  Write(c + "/a", "A");
  Write(c + "/b", "B");
  // rename() silently replaces an existing file, so a move built on it needs its own guard. Both
  // contents are read back to show that neither side changed.
  EXPECT_EQ(DosMove("a", "b"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Read(c + "/b"), "B");
  EXPECT_EQ(Read(c + "/a"), "A");
  // A hard link to the same file is still another name: not replaced either.
  link((c + "/a").c_str(), (c + "/a2").c_str());
  // For two hard links to one file, rename() does nothing and still reports success. Matching
  // inodes therefore do not prove that source and target are the same name.
  EXPECT_EQ(DosMove("a", "a2"), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(Exists(c + "/a"));

  std::filesystem::create_directories(c + "/dir/sub");
  EXPECT_EQ(DosMove("a", "dir\\moved"), NO_ERROR);
  EXPECT_EQ(Read(c + "/dir/moved"), "A");
  EXPECT_EQ(DosMove("dir", "dir\\sub\\dir"), ERROR_ACCESS_DENIED);  // into itself
  EXPECT_EQ(DosMove("dir", "renamed"), NO_ERROR);                  // whole directories
  EXPECT_TRUE(Exists(c + "/renamed/sub"));
  EXPECT_EQ(DosMove("missing", "x"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(DosMove("b", "\\nodir\\b"), ERROR_PATH_NOT_FOUND);
}

TEST_F(Paths, CaseOnlyRename) {
  Write(c + "/readme.txt", "r");
  // A search ignoring case finds the source itself under the target name. That match must not
  // count as an existing target, or no name could ever have its case changed.
  EXPECT_EQ(DosMove("readme.txt", "README.TXT"), NO_ERROR);
  EXPECT_TRUE(Exists(c + "/README.TXT"));
  EXPECT_FALSE(Exists(c + "/readme.txt"));
  std::filesystem::create_directories(c + "/Dir");
  EXPECT_EQ(DosMove("Dir", "DIR"), NO_ERROR);
  EXPECT_TRUE(std::filesystem::is_directory(c + "/DIR"));
  EXPECT_EQ(DosMove("DIR", "DIR"), NO_ERROR);  // nothing to do
}

TEST_F(Paths, MoveToAnotherDriveOrTheCurrentDirectory) {
  Write(c + "/a", "A");
  // A move between drives is refused rather than turned into a copy and a delete, so the source
  // must still be there afterwards.
  EXPECT_EQ(DosMove("C:\\a", "D:\\a"), ERROR_NOT_SAME_DEVICE);
  EXPECT_TRUE(Exists(c + "/a"));
  std::filesystem::create_directories(c + "/cur/below");
  ASSERT_EQ(DosChDir("\\cur\\below"), NO_ERROR);
  // The current directory is \cur\below, one level under the one being moved. The check therefore
  // has to cover parents of the current directory as well as the directory itself.
  EXPECT_EQ(DosMove("\\cur", "\\other"), ERROR_CURRENT_DIRECTORY);
  EXPECT_EQ(DosRmDir("\\cur\\below"), ERROR_CURRENT_DIRECTORY);
  // Stepping back to the root releases the tree: the same move that was refused above now
  // succeeds.
  ASSERT_EQ(DosChDir("\\"), NO_ERROR);
  EXPECT_EQ(DosMove("\\cur", "\\other"), NO_ERROR);
}

TEST_F(Paths, MoveAcrossFileSystemsOfOneDrive) {
  // /dev/shm is a memory file system, the temporary directory is not.
  struct stat shm, tmp;
  // Differing st_dev values mean two file systems, the condition under which rename() cannot work.
  // Without two of them this test would prove nothing.
  if (stat("/dev/shm", &shm) != 0 || stat(base.c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev)
    GTEST_SKIP() << "no second file system at hand";
  // C: now stands for the host root, which puts the temporary directory and /dev/shm under one
  // drive letter. DrivesInit has to run after the variable is set, and from here on names need
  // their full path from the host root.
  setenv("QOR_DRIVES", "C=/", 1);
  DrivesInit();
  Write(c + "/a", "A");
  // /dev/shm is shared by the whole machine, so the process id keeps parallel runs from meeting on
  // one name.
  std::string name = "qorfiles-move-" + std::to_string(getpid());
  std::string from = "C:" + c + "/a", to = "C:\\dev\\shm\\" + name;
  // Turns the host path into a drive path: a host file /tmp/t/a becomes C:\tmp\t\a.
  for (auto& ch : from)
    if (ch == '/') ch = '\\';
  EXPECT_EQ(DosMove(from, to), ERROR_NOT_SAME_DEVICE);
  EXPECT_TRUE(Exists(c + "/a"));
  // No partial copy may be left at the target after the refusal.
  EXPECT_FALSE(Exists("/dev/shm/" + name));
}

TEST_F(Paths, MakeAndRemoveDirectories) {
  EXPECT_EQ(DosMkDir("New"), NO_ERROR);
  EXPECT_TRUE(std::filesystem::is_directory(c + "/New"));
  EXPECT_EQ(DosMkDir("New"), ERROR_FILE_EXISTS);
  // Only the last level is created. Since \a does not exist, the call fails instead of making
  // both.
  EXPECT_EQ(DosMkDir("\\a\\b"), ERROR_PATH_NOT_FOUND);
  Write(c + "/New/f", "");
  EXPECT_EQ(DosRmDir("New"), ERROR_DIR_NOT_EMPTY);
  std::filesystem::remove(c + "/New/f");
  // The directory is empty by now, so the different case is the only reason for this failure; the
  // exact name succeeds on the next line.
  EXPECT_EQ(DosRmDir("NEW"), ERROR_PATH_NOT_FOUND);  // removing takes the exact name
  EXPECT_EQ(DosRmDir("New"), NO_ERROR);
  Write(c + "/file", "");
  EXPECT_EQ(DosRmDir("file"), ERROR_PATH_NOT_FOUND);
  // Linux allows 255 bytes in a file name, and this one is a single byte over.
  std::string longName(256, 'x');
  EXPECT_EQ(DosMkDir(longName), ERROR_FILENAME_EXCED_RANGE);
}

TEST_F(Paths, AttributesKeptInModeAndDosAttrib) {
  Write(c + "/f", "");
  // The cases run in order on one file, so each also has to clear what the previous one set.
  // Writing a user attribute needs write permission on the file, which makes the order of mode
  // change and attribute write matter when read-only is combined with another bit.
  struct {
    u16 set;
    u16 read;
  } cases[] = {
      {FILE_READONLY, FILE_READONLY},
      {FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED, FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED},
      {FILE_READONLY | FILE_ARCHIVED, FILE_READONLY | FILE_ARCHIVED},  // on a read-only file
      {FILE_DIRECTORY, 0},  // the directory bit is not set
      {0, 0},
  };
  for (const auto& cs : cases) {
    ASSERT_EQ(DosSetFileMode("f", cs.set), NO_ERROR) << cs.set;
    // Starts at a value no case expects, so a call that reports success without filling it in
    // cannot pass, not even for the cases that read 0.
    u16 attr = 0xFFFF;
    ASSERT_EQ(DosQFileMode("f", attr), NO_ERROR);
    EXPECT_EQ(attr, cs.read) << cs.set;
  }
  struct stat st;
  stat((c + "/f").c_str(), &st);
  EXPECT_TRUE(st.st_mode & S_IWUSR);
  // Nothing is left behind once all bits are clear.
  EXPECT_EQ(getxattr((c + "/f").c_str(), "user.DOSATTRIB", nullptr, 0), -1);

  // Read-only clears every write bit; clearing it gives the owner write access back.
  chmod((c + "/f").c_str(), 0666);
  // The mode goes from 0666 to 0444 and then to 0644. The write bits of group and others are not
  // remembered, so setting and clearing read-only does not restore the original mode.
  ASSERT_EQ(DosSetFileMode("f", FILE_READONLY), NO_ERROR);
  stat((c + "/f").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  ASSERT_EQ(DosSetFileMode("f", 0), NO_ERROR);
  stat((c + "/f").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // A dot name stays hidden by its name; only the other bits are stored, as "0x" + hex.
  Write(c + "/.dot", "");
  ASSERT_EQ(DosSetFileMode(".dot", FILE_SYSTEM), NO_ERROR);
  u16 attr;
  DosQFileMode(".dot", attr);
  EXPECT_EQ(attr, FILE_HIDDEN | FILE_SYSTEM);
  // The stored text is three bytes without a terminator. The zeroed buffer supplies the end that
  // the string comparison needs.
  char text[16] = {};
  EXPECT_EQ(getxattr((c + "/.dot").c_str(), "user.DOSATTRIB", text, sizeof text), 3);
  EXPECT_STREQ(text, "0x4");
  EXPECT_EQ(DosSetFileMode("missing", 0), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(DosQFileMode("C:\\", attr), NO_ERROR);
  EXPECT_EQ(attr, FILE_DIRECTORY);
}

// Attributes, dates and EAs set by a path never follow a symbolic link: the link is an
// error of its own and neither it nor the file or directory it points to -- here
// outside every drive -- changes.
TEST_F(Paths, AttributeDateAndEaChangesNeverFollowALink) {
  const std::string outside = base + "/outside";
  std::filesystem::create_directories(outside + "/dir");
  Write(outside + "/file", "f");
  for (const std::string& target : {outside + "/file", outside + "/dir"}) {
    SCOPED_TRACE(target);
    ASSERT_EQ(setxattr(target.c_str(), "user.DOSATTRIB", "0x4", 3, 0), 0);
    ASSERT_EQ(setxattr(target.c_str(), "user.NOTE", "kept", 4, 0), 0);
    // Removes the link and not what it points to, so the second round can aim the same name at the
    // directory. In the first round there is nothing to remove, which is no error.
    std::filesystem::remove(c + "/link");
    ASSERT_EQ(symlink(target.c_str(), (c + "/link").c_str()), 0);
    struct stat before, after;
    // Taken after the attributes are planted, so any later difference in mode or write time comes
    // from the calls under test.
    ASSERT_EQ(stat(target.c_str(), &before), 0);

    EXPECT_EQ(DosSetFileMode("C:\\link", FILE_READONLY | FILE_HIDDEN), ERROR_LINK_NOT_FOLLOWED);
    EXPECT_EQ(DosSetFileMode("C:\\LINK", 0), ERROR_LINK_NOT_FOLLOWED);  // found ignoring case
    FILESTATUS status;
    // A date far from the present, so that a write through the link would show in the target's
    // time.
    status.fdateLastWrite = FDATE::Make(1999, 1, 2);
    status.ftimeLastWrite = FTIME::Make(3, 4, 6);
    EXPECT_EQ(DosSetPathInfo("C:\\link", status, 0), ERROR_LINK_NOT_FOLLOWED);
    EXPECT_EQ(EaWrite("C:\\link", "NOTE", "changed"), ERROR_LINK_NOT_FOLLOWED);
    EXPECT_EQ(EaRemove("C:\\link", "NOTE"), ERROR_LINK_NOT_FOLLOWED);
    std::vector<EaItem> items = {EaItem{0, "NOTE", "changed"}};
    std::vector<u8> list = BuildFeaList(items);
    EAOP eaop;
    // The record only points at the list; the vector owns the bytes and must outlive the call.
    eaop.fpFEAList = list.data();
    EXPECT_EQ(DosSetPathInfo("C:\\link", eaop, 0), ERROR_LINK_NOT_FOLLOWED);

    ASSERT_EQ(stat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    char value[16] = {};
    EXPECT_EQ(getxattr(target.c_str(), "user.DOSATTRIB", value, sizeof value), 3);
    EXPECT_STREQ(value, "0x4");
    char note[16] = {};
    EXPECT_EQ(getxattr(target.c_str(), "user.NOTE", note, sizeof note), 4);
    EXPECT_STREQ(note, "kept");
    struct stat link;
    // lstat looks at the link itself, showing that it was not replaced by a regular file along the
    // way.
    ASSERT_EQ(lstat((c + "/link").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
  }
  // The file itself takes them.
  Write(c + "/plain", "p");
  // The counterpart to the refusals: the same kinds of call succeed on an ordinary file, so the
  // link was what stopped them.
  EXPECT_EQ(DosSetFileMode("C:\\plain", FILE_HIDDEN), NO_ERROR);
  EXPECT_EQ(EaWrite("C:\\plain", "NOTE", "set"), NO_ERROR);
}

TEST_F(Paths, DatesAreSetFromTheStatusRecord) {
  Write(c + "/src", "");
  Write(c + "/dst", "");
  std::tm tm{};
  // Months count from 0, so this is 9 September 2001, 10:11:12. The even second fits packed times,
  // which step by two seconds, and tm_isdst of -1 leaves daylight saving to mktime.
  tm.tm_year = 2001 - 1900, tm.tm_mon = 8, tm.tm_mday = 9, tm.tm_hour = 10, tm.tm_min = 11;
  tm.tm_sec = 12, tm.tm_isdst = -1;
  std::time_t when = mktime(&tm);
  // Access time comes first, then write time. They lie a day apart so that swapping them would be
  // noticed.
  struct utimbuf t{when - 86400, when};
  utime((c + "/src").c_str(), &t);
  FILESTATUS fs;
  ASSERT_EQ(DosQPathInfo("src", fs), NO_ERROR);
  ASSERT_EQ(DosSetPathInfo("dst", fs, DSPI_WRTTHRU), NO_ERROR);
  struct stat st;
  stat((c + "/dst").c_str(), &st);
  EXPECT_EQ(st.st_mtime, when);
  EXPECT_EQ(st.st_atime, when - 86400);

  // A zero date and time keep the file's own.
  FILESTATUS keep = fs;
  keep.fdateLastWrite = FDATE();
  keep.ftimeLastWrite = FTIME();
  // Only the access date gets a new value, which shows that one time can be set while the zeroed
  // one stays as it is.
  keep.fdateLastAccess = FDATE::Make(2010, 1, 1);
  ASSERT_EQ(DosSetPathInfo("dst", keep, 0), NO_ERROR);
  stat((c + "/dst").c_str(), &st);
  EXPECT_EQ(st.st_mtime, when);
  FILESTATUS after;
  DosQPathInfo("dst", after);
  EXPECT_EQ(after.fdateLastAccess, FDATE::Make(2010, 1, 1));
  EXPECT_EQ(DosSetPathInfo("missing", fs, 0), ERROR_FILE_NOT_FOUND);
}

TEST_F(Paths, ExactTimesPassOnUntilThePackedDateIsChanged) {
  Write(c + "/src", "");
  Write(c + "/dst", "");
  struct Case {
    const char* what;
    struct timespec access, write;
  };
  // Each pair is access time, then write time, in seconds and nanoseconds. Packed fields cannot
  // hold an odd second, a fraction or a year after 2107, and 4500000000 falls in 2112. A match
  // therefore requires the record to carry the exact times besides the packed ones.
  const Case cases[] = {
      {"odd seconds with fractions", {1000000001, 250000000}, {1100000007, 500000000}},
      // Before 1980 (and before 1970) the packed dates are clamped; the copy is not.
      {"before the packed range", {-3, 999999999}, {200000001, 1}},
      {"after the packed range", {4500000000, 7}, {4500000001, 999999999}},
  };
  struct stat st;
  for (const Case& cs : cases) {
    struct timespec times[2] = {cs.access, cs.write};
    ASSERT_EQ(utimensat(AT_FDCWD, (c + "/src").c_str(), times, 0), 0) << cs.what;
    FILESTATUS fs;
    ASSERT_EQ(DosQPathInfo("src", fs), NO_ERROR);
    ASSERT_EQ(DosSetPathInfo("dst", fs, 0), NO_ERROR);
    ASSERT_EQ(stat((c + "/dst").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, cs.write.tv_sec) << cs.what;
    EXPECT_EQ(st.st_mtim.tv_nsec, cs.write.tv_nsec) << cs.what;
    EXPECT_EQ(st.st_atim.tv_sec, cs.access.tv_sec) << cs.what;
    EXPECT_EQ(st.st_atim.tv_nsec, cs.access.tv_nsec) << cs.what;
  }

  // A caller that puts its own date or time into the record gets exactly that, and
  // the field it left alone keeps its exact time.
  struct timespec times[2] = {{1000000001, 250000000}, {1100000007, 500000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, (c + "/src").c_str(), times, 0), 0);
  FILESTATUS fs;
  ASSERT_EQ(DosQPathInfo("src", fs), NO_ERROR);
  // Both records start as copies of one that still carries the exact times, and each changes one
  // half of the packed write stamp.
  FILESTATUS newDate = fs;
  newDate.fdateLastWrite = FDATE::Make(2010, 6, 15);
  FILESTATUS newTime = fs;
  newTime.ftimeLastWrite = FTIME::Make(12, 0, 0);
  for (const FILESTATUS* changed : {&newDate, &newTime}) {
    ASSERT_EQ(DosSetPathInfo("dst", *changed, 0), NO_ERROR);
    ASSERT_EQ(stat((c + "/dst").c_str(), &st), 0);
    // Changing either half makes the exact write time obsolete. The result is built from both
    // packed halves, the new one and the one left alone, and has no fraction.
    EXPECT_EQ(i64(st.st_mtim.tv_sec),
              UnpackFileTime(changed->fdateLastWrite, changed->ftimeLastWrite));
    EXPECT_EQ(st.st_mtim.tv_nsec, 0);
    // The loop above left a 2112 access time on this file, so a match here means the exact access
    // time was really written and not merely left in place.
    EXPECT_EQ(st.st_atim.tv_sec, times[0].tv_sec);
    EXPECT_EQ(st.st_atim.tv_nsec, times[0].tv_nsec);
  }
}

TEST_F(Paths, ExactPathExistsTakesTheLastNameAsItStands) {
  std::filesystem::create_directories(c + "/Dir");
  Write(c + "/Dir/alpha.txt", "");
  symlink("nowhere", (c + "/Dir/dangling").c_str());
  struct Case {
    const char* path;
    bool exists;
  };
  // Directories on the way are matched ignoring case, the last name byte for byte. A dangling link
  // counts as existing because the name is there, and an unknown drive gives a plain false, as
  // there is no error code to return.
  const Case cases[] = {
      {"C:\\Dir\\alpha.txt", true},
      {"C:\\DIR\\alpha.txt", true},  // directories may differ in case
      {"C:\\Dir\\ALPHA.TXT", false},
      {"C:\\Dir\\dangling", true},
      {"C:\\Dir\\missing", false},
      {"C:\\nodir\\alpha.txt", false},
      {"C:\\", true},
      {"Q:\\alpha.txt", false},
  };
  for (const Case& cs : cases) EXPECT_EQ(ExactPathExists(cs.path), cs.exists) << cs.path;
}

TEST_F(Paths, EaListsThroughTheFeaLayout) {
  Write(c + "/f", "");
  const std::string f = c + "/f";
  setxattr(f.c_str(), "user.COMMENT", "hi", 2, 0);
  setxattr(f.c_str(), "user.DOSATTRIB", "0x4", 3, 0);
  setxattr(f.c_str(), "user.security.odd", "o", 1, 0);  // keeps its full name

  FILESTATUS2 fs2;
  ASSERT_EQ(DosQPathInfo("f", fs2), NO_ERROR);
  // A 4-byte total, then for each EA 5 fixed bytes plus name and value: 4 + 14 + 23 = 41. COMMENT
  // loses its "user." prefix, the odd name keeps it, and DOSATTRIB is not counted.
  EXPECT_EQ(fs2.cbList, 4u + (5 + 7 + 2) + (5 + 17 + 1));

  std::vector<u8> buffer(65000);
  // On entry the first four bytes of the buffer tell the room available; the call overwrites them
  // with the size of the list. They must be set again before each query.
  u32 room = 64996;
  std::memcpy(buffer.data(), &room, 4);
  EAOP eaop;
  eaop.fpFEAList = buffer.data();
  ASSERT_EQ(DosQPathInfo("f", eaop), NO_ERROR);
  std::vector<EaItem> items;
  ASSERT_EQ(ParseFeaList(buffer.data(), buffer.size(), items), NO_ERROR);
  ASSERT_EQ(items.size(), 2u);
  u32 total;
  std::memcpy(&total, buffer.data(), 4);
  EXPECT_EQ(total, fs2.cbList);

  // Written to another file (the directory EA copy), each name comes back as it was.
  Write(c + "/g", "");
  // The buffer just filled by the query is passed on unchanged, since reading and writing share
  // one layout.
  ASSERT_EQ(DosSetPathInfo("g", eaop, DSPI_WRTTHRU), NO_ERROR);
  char v[8];
  EXPECT_EQ(getxattr((c + "/g").c_str(), "user.COMMENT", v, sizeof v), 2);
  EXPECT_EQ(getxattr((c + "/g").c_str(), "user.security.odd", v, sizeof v), 1);
  // The DOS attribute bits do not travel with the EA list; copying them takes a separate call.
  EXPECT_EQ(getxattr((c + "/g").c_str(), "user.DOSATTRIB", v, sizeof v), -1);

  // A list that does not fit tells the room it needs.
  room = 10;
  std::memcpy(buffer.data(), &room, 4);
  // Ten bytes cannot hold the list, so the count is replaced by the 41 bytes needed. A caller can
  // allocate that much and ask again.
  EXPECT_EQ(DosQPathInfo("f", eaop), ERROR_BUFFER_OVERFLOW);
  std::memcpy(&total, buffer.data(), 4);
  EXPECT_EQ(total, fs2.cbList);

  // A value of length 0 removes that EA.
  std::vector<u8> removal = BuildFeaList({{0, "COMMENT", ""}});
  EAOP rm;
  rm.fpFEAList = removal.data();
  ASSERT_EQ(DosSetPathInfo("g", rm, 0), NO_ERROR);
  EXPECT_EQ(getxattr((c + "/g").c_str(), "user.COMMENT", v, sizeof v), -1);

  // An EA the layout cannot hold (its converted name is over 255 bytes) is not
  // silently dropped from the list.
  std::string wide = "user." + std::string(100, '\xE9');
  // The raw name is 105 bytes, within the Linux limit of 255, so the file system accepts it. Only
  // its converted form is too long for the one-byte name length of the layout.
  ASSERT_EQ(setxattr(f.c_str(), wide.c_str(), "w", 1, 0), 0);
  // The failed query left 41 in the count. With that value the larger list could fail for lack of
  // room and hide the error this step is after.
  room = 64996;
  std::memcpy(buffer.data(), &room, 4);
  EXPECT_EQ(DosQPathInfo("f", eaop), ERROR_EA_LIST_INCONSISTENT);
}

TEST_F(Paths, EaItemsAndTheirLayout) {
  std::vector<EaItem> items = {{FEA_NEEDEA, "A", "xy"}, {0, ".LONGNAME", ""}};
  std::vector<u8> fea = BuildFeaList(items);
  ASSERT_EQ(fea.size(), std::size_t(EaListSize(items)));
  EXPECT_EQ(fea.size(), 4u + (5 + 1 + 2) + (5 + 9 + 0));
  // The 26-byte total, then flags, name length and a two-byte value length, low byte first. The
  // name ends with a zero that its length leaves out; the value has no terminator.
  const u8 head[] = {u8(fea.size()), 0, 0, 0, FEA_NEEDEA, 1, 2, 0, 'A', 0, 'x', 'y'};
  EXPECT_TRUE(std::equal(std::begin(head), std::end(head), fea.begin()));
  std::vector<EaItem> back;
  ASSERT_EQ(ParseFeaList(fea.data(), fea.size(), back), NO_ERROR);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].flags, FEA_NEEDEA);
  EXPECT_EQ(back[1].name, ".LONGNAME");
  EXPECT_EQ(BuildFeaList({}).size(), 4u);
  // Lists that lie about their lengths.
  std::vector<u8> bad = fea;
  // The total includes its own four bytes, so 3 is smaller than even an empty list.
  bad[0] = 3;
  EXPECT_EQ(ParseFeaList(bad.data(), bad.size(), back), ERROR_INVALID_PARAMETER);
  bad = fea;
  // Claims 27 bytes where only 26 are passed, so trusting the total would read past the buffer.
  bad[0] = u8(fea.size() + 1);
  EXPECT_EQ(ParseFeaList(bad.data(), bad.size(), back), ERROR_INVALID_PARAMETER);
  bad = fea;
  // Byte 6 is the low half of the first value length: four bytes of total, then flags and name
  // length, come before it.
  bad[6] = 200;  // the first value runs past the end
  EXPECT_EQ(ParseFeaList(bad.data(), bad.size(), back), ERROR_INVALID_PARAMETER);

  Write(c + "/f", "");
  EXPECT_EQ(EaWrite("f", "NOTE", "text"), NO_ERROR);
  EXPECT_EQ(EaWrite("f", "", "text"), ERROR_INVALID_EA_NAME);
  std::vector<EaItem> got;
  ASSERT_EQ(EaList("F", got), NO_ERROR);  // read: the name ignoring case
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].name, "NOTE");
  EXPECT_EQ(got[0].value, "text");
  EXPECT_EQ(EaRemove("f", "NOTE"), NO_ERROR);
  // Removing an EA that is already gone counts as success, so callers need not look first.
  EXPECT_EQ(EaRemove("f", "NOTE"), NO_ERROR);
  EXPECT_EQ(EaList("f", got), NO_ERROR);
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(EaList("missing", got), ERROR_FILE_NOT_FOUND);
}

TEST_F(Paths, LinksCanBeReadAndMadeAgain) {
  symlink("../some/where", (c + "/ln").c_str());
  std::string target;
  ASSERT_EQ(QueryLinkTarget("ln", target), NO_ERROR);
  EXPECT_EQ(target, "../some/where");
  Write(c + "/plain", "");
  std::string none;
  EXPECT_EQ(QueryLinkTarget("plain", none), ERROR_INVALID_PARAMETER);
  // The target goes in exactly as read. It is neither resolved nor adjusted for the other drive,
  // and it need not exist.
  ASSERT_EQ(CreateLink(target, "D:\\copy"), NO_ERROR);
  char buf[64] = {};
  // readlink returns the length and adds no terminator; 13 is the length of "../some/where".
  EXPECT_EQ(readlink((d + "/copy").c_str(), buf, sizeof buf), 13);
  // The existing link dangles, yet its name is taken. An existence check that follows links would
  // miss that.
  EXPECT_EQ(CreateLink(target, "D:\\copy"), ERROR_FILE_EXISTS);
}

}  // namespace

TEST_F(Paths, ResolveBeneathRootRefusesLinksAndWaysOutOfTheDrive) {
  std::filesystem::create_directories(c + "/Dir/Sub");
  std::filesystem::create_directories(base + "/outside/victim");
  Write(c + "/Dir/file", "");
  symlink("../outside", (c + "/out").c_str());        // out of the drive
  symlink("Sub", (c + "/Dir/in").c_str());            // within it, a link all the same
  symlink(c.c_str(), (c + "/Dir/root").c_str());      // the drive's own root
  // A directory whose name only looks like an escape of "..".
  std::filesystem::create_directories(c + "/\xE2\x96\xA0" "2E\xE2\x96\xA0" "2E");
  struct Case {
    std::string path;
    ApiRet rc;
  };
  // Links are refused wherever they lead, even to a place within the drive, and a plain file is
  // refused because the path must end at a directory. The literals are split because a \x escape
  // takes in all hex digits that follow, so an unsplit \xFE2E would be read as one number.
  const Case cases[] = {
      {"C:\\", NO_ERROR},
      {"\\", NO_ERROR},
      {"C:\\Dir\\Sub", NO_ERROR},
      {"C:\\DIR\\sub", NO_ERROR},             // names found ignoring case
      {"C:\\Dir\\..\\Dir\\Sub", NO_ERROR},    // ".." as written climbs within the drive
      {"C:\\..\\..", NO_ERROR},                // and no higher than its root
      {"C:\\\xFE" "2E\xFE" "2E", NO_ERROR},    // that very name
      {"C:\\Dir\\\xFE" "2e\xFE[2E]", ERROR_PATH_NOT_FOUND},
      {"C:\\Dir\\\xFE[2E]", ERROR_PATH_NOT_FOUND},
      {"C:\\out", ERROR_PATH_NOT_FOUND},
      {"C:\\out\\victim", ERROR_PATH_NOT_FOUND},
      {"C:\\OUT\\victim", ERROR_PATH_NOT_FOUND},
      {"C:\\Dir\\in", ERROR_PATH_NOT_FOUND},
      {"C:\\Dir\\root\\Dir", ERROR_PATH_NOT_FOUND},
      {"C:\\Dir\\file", ERROR_PATH_NOT_FOUND},
      {"C:\\missing", ERROR_PATH_NOT_FOUND},
      {"Q:\\", ERROR_INVALID_DRIVE},
  };
  for (const Case& k : cases) EXPECT_EQ(ResolveBeneathRoot(k.path), k.rc) << k.path;
  // A depth whose path is longer than a Linux path may be.
  std::string deep = "C:\\Dir";
  // Thirty levels of 201 characters make over 6000, beyond the 4096 bytes Linux accepts in one
  // path.
  const std::string name(200, 'd');
  int dir = open((c + "/Dir").c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < 30; ++i) {
    ASSERT_EQ(mkdirat(dir, name.c_str(), 0755), 0);
    // Each level is made and opened relative to its parent's descriptor, because the full path
    // soon becomes too long for a single call. The parent is closed before the assertion, so a
    // failure there does not leak it.
    int next = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY);
    close(dir);
    ASSERT_GE(next, 0);
    dir = next;
    deep += "\\" + name;
  }
  close(dir);
  // Handing the whole host path to one system call would fail here, so success depends on going
  // down step by step. The missing name at the same depth shows that long paths are really looked
  // up and not just accepted.
  EXPECT_EQ(ResolveBeneathRoot(deep), NO_ERROR);
  EXPECT_EQ(ResolveBeneathRoot(deep + "\\none"), ERROR_PATH_NOT_FOUND);
}
