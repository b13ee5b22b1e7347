// The platform's file, directory, copy, walk and drive services on an attached drive,
// exactly as the program calls them on a local one.
#include <sys/xattr.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include "platform/files/treescan.h"
#include "platform/files/walk.h"
#include "platform/files/dirfiles.h"
#include "platform/files/find.h"
#include "platform/files/paths.h"
#include "platform_vfs/fixture.h"

namespace {

using OnAttachedDrive = RemoteDrive;

// Collects the names of one find in the order they arrive; found, if given, receives the matching
// buffers at the same indexes. Any error ends the loop just as the end of the directory does, so a
// missing directory gives an empty list and not a failure.
std::vector<std::string> Listing(std::string_view pattern, u16 attribute, u16 level,
                                 std::vector<FILEFINDBUF>* found = nullptr) {
  std::vector<std::string> names;
  // Asks the first call for a new find handle, which it stores in h for the calls that follow.
  HDIR h = HDIR_CREATE;
  FILEFINDBUF buf;
  for (ApiRet rc = DosFindFirst2(pattern, h, attribute, buf, level); rc == NO_ERROR;
       rc = DosFindNext(h, buf)) {
    names.push_back(buf.achName);
    if (found) found->push_back(buf);
  }
  DosFindClose(h);
  return names;
}

TEST_F(OnAttachedDrive, ListingIsSortedCompleteAndCostsOneDirectoryRead) {
  constexpr int N = 60;
  // Added from file159 down to file100, so the order of creation is the reverse of the order
  // expected. Starting at 100 keeps every number at three digits, which makes text order and
  // number order agree.
  for (int i = N - 1; i >= 0; --i) backend->AddFile("dir/file" + std::to_string(100 + i), "x");
  backend->AddDirectory("dir/Sub");
  backend->AddFile("dir/.hidden", "");
  backend->AddFile("dir/ea.txt", "data");
  backend->SetAttribute("dir/ea.txt", "user.NOTE", "abc");
  backend->SetAttribute("dir/ea.txt", "user.DOSATTRIB", "0x4");
  backend->counters().directoryReads = 0;

  std::vector<FILEFINDBUF> found;
  std::vector<std::string> names =
      Listing("G:\\dir\\*", FILE_DIRECTORY | FILE_HIDDEN | FILE_SYSTEM, FIL_QUERYEASIZE, &found);
  // One directory read has to serve all 65 entries, with their attributes and EA sizes.
  EXPECT_EQ(backend->counters().directoryReads, 1);
  // A name in other letter case costs the listing of its directory, once.
  backend->counters().directoryReads = 0;
  EXPECT_EQ(Listing("G:\\DIR\\*", 0, FIL_STANDARD).size(), std::size_t(N));
  // One read of the root to find "dir" for "DIR", and one of the directory itself.
  EXPECT_EQ(backend->counters().directoryReads, 2);
  // The 60 numbered files and five more: ".", "..", ".hidden", "ea.txt" and "Sub".
  ASSERT_EQ(names.size(), std::size_t(N + 5));
  EXPECT_EQ(names[0], ".");
  EXPECT_EQ(names[1], "..");
  EXPECT_EQ(names[2], ".hidden");
  EXPECT_EQ(names[3], "ea.txt");
  EXPECT_EQ(names[4], "file100");
  // The order ignores letter case: by bytes, the capital S would put Sub ahead of ea.txt.
  EXPECT_EQ(names.back(), "Sub");
  EXPECT_TRUE(std::is_sorted(names.begin() + 4, names.end() - 1));
  EXPECT_EQ(found[2].attrFile, FILE_HIDDEN);
  EXPECT_EQ(found[3].attrFile, FILE_SYSTEM);
  // The list's own length takes 4 bytes. The entry adds 5 (flag byte, name length, two bytes of
  // value length, the name's closing zero), then 4 for "NOTE" and 3 for "abc", 16 in all.
  EXPECT_EQ(found[3].cbList, 4u + 5 + 4 + 3);  // user.DOSATTRIB is not counted
  EXPECT_EQ(found[3].cbFile, 4u);
  EXPECT_EQ(found.back().attrFile, FILE_DIRECTORY);
  EXPECT_FALSE(found.back().otherMount);

  // Without the hidden and system bits, and by a mask.
  EXPECT_EQ(Listing("G:\\dir\\*", 0, FIL_STANDARD).size(), std::size_t(N));
  // Masks ignore letter case too, and "?" takes the last digit, so file150 to file159 match.
  EXPECT_EQ(Listing("G:\\dir\\FILE15?", 0, FIL_STANDARD),
            (std::vector<std::string>{"file150", "file151", "file152", "file153", "file154",
                                      "file155", "file156", "file157", "file158", "file159"}));
  EXPECT_EQ(Listing("G:\\nodir\\*", 0, FIL_STANDARD).size(), 0u);
}

TEST_F(OnAttachedDrive, PathStatusFindsNamesIgnoringCase) {
  backend->AddFile("Docs/Report.TXT", "0123456789", 0444);
  FILESTATUS2 st;
  ASSERT_EQ(DosQPathInfo("G:\\docs\\report.txt", st), NO_ERROR);
  EXPECT_EQ(st.cbFile, 10u);
  EXPECT_EQ(st.attrFile, FILE_READONLY);
  // A file without EAs reports 4, the length field of an empty list, and not 0.
  EXPECT_EQ(st.cbList, 4u);
  EXPECT_TRUE(st.exactKnown);
  EXPECT_NE(st.fdateLastWrite.value, 0);
  FILESTATUS root;
  ASSERT_EQ(DosQPathInfo("G:\\", root), NO_ERROR);
  EXPECT_EQ(root.attrFile, FILE_DIRECTORY);
  // A missing last name and a missing directory before it are different errors.
  EXPECT_EQ(DosQPathInfo("G:\\docs\\none.txt", st), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(DosQPathInfo("G:\\none\\x.txt", st), ERROR_PATH_NOT_FOUND);

  ASSERT_EQ(DosSetFileMode("G:\\docs\\report.txt", FILE_HIDDEN), NO_ERROR);
  u16 mode = 0;
  ASSERT_EQ(DosQFileMode("G:\\DOCS\\REPORT.TXT", mode), NO_ERROR);
  EXPECT_EQ(mode, FILE_HIDDEN);  // read-only cleared, hidden kept in the attribute
  // The hidden bit is stored as hexadecimal text in the file's attribute, under the name's real
  // letter case although the call used another.
  EXPECT_EQ(backend->Attribute("Docs/Report.TXT", "user.DOSATTRIB"), "0x2");
}

TEST_F(OnAttachedDrive, FileHandlesReadWriteAndSeek) {
  HFILE h;
  ASSERT_EQ(OpenTarget("G:\\new.bin", h), NO_ERROR);
  u32 done = 0;
  ASSERT_EQ(DosWrite(h, "abcdefgh", 8, done), NO_ERROR);
  EXPECT_EQ(done, 8u);
  u64 at = 0;
  // Three back from the end of 8 bytes is 5. The read from there gets the 3 bytes left and
  // succeeds, though the buffer has room for 8.
  ASSERT_EQ(DosChgFilePtr(h, -3, FILE_END, at), NO_ERROR);
  EXPECT_EQ(at, 5u);
  char buf[8] = {};
  ASSERT_EQ(DosRead(h, buf, sizeof buf, done), NO_ERROR);
  EXPECT_EQ(std::string(buf, done), "fgh");
  // The resulting position would be -1, which is refused.
  EXPECT_EQ(DosChgFilePtr(h, -1, FILE_BEGIN, at), ERROR_NEGATIVE_SEEK);
  FILESTATUS st;
  ASSERT_EQ(DosQFileInfo(h, st), NO_ERROR);
  EXPECT_EQ(st.cbFile, 8u);
  EXPECT_EQ(DosReserveSpace(h, 1 << 20), ERROR_NOT_SUPPORTED);
  // The same file once more for writing: the sharing rules hold on the drive too.
  HFILE again;
  // The first handle must still be open here, as it is what causes the violation. This open yields
  // no handle, so there is only h to close.
  EXPECT_EQ(OpenTarget("G:\\new.bin", again), ERROR_SHARING_VIOLATION);
  ASSERT_EQ(DosClose(h), NO_ERROR);
  EXPECT_EQ(backend->FileData("new.bin"), "abcdefgh");
  EXPECT_EQ(backend->OpenHandles(), 0);
}

// The files of a directory opened by name to be read, and read at offsets, on the
// drive: one listing serves every open, and the file pointer stays where it was.
TEST_F(OnAttachedDrive, FilesOfADirectoryReadAtTheirOffsets) {
  for (int i = 0; i < 30; ++i) backend->AddFile("dir/f" + std::to_string(i), "0123456789");
  backend->AddDirectory("dir/sub");
  backend->counters().directoryReads = 0;
  DirectoryFiles dir;
  ASSERT_EQ(dir.Open("G:\\dir", 30), NO_ERROR);
  for (int i = 0; i < 30; ++i) {
    HFILE h = 0;
    u64 size = 0;
    ASSERT_EQ(dir.OpenRead("f" + std::to_string(i), h, size), NO_ERROR);
    EXPECT_EQ(size, 10u);
    u64 at = 0;
    // The pointer is set to 2 before the read at offset 6. That read returns the four bytes up to
    // the end, and the plain read after it still starts at 2, giving "234".
    ASSERT_EQ(DosChgFilePtr(h, 2, FILE_BEGIN, at), NO_ERROR);
    char buf[16];
    u32 got = 0;
    ASSERT_EQ(DosReadAt(h, 6, buf, sizeof buf, got), NO_ERROR);
    EXPECT_EQ(std::string(buf, got), "6789");
    ASSERT_EQ(DosRead(h, buf, 3, got), NO_ERROR);
    EXPECT_EQ(std::string(buf, got), "234") << "the pointer stayed where it was";
    ASSERT_EQ(DosClose(h), NO_ERROR);
  }
  HFILE h = 0;
  u64 size = 0;
  // A subdirectory is in the listing but cannot be opened as a file; a name that is not there has
  // its own error.
  EXPECT_EQ(dir.OpenRead("sub", h, size), ERROR_ACCESS_DENIED);
  EXPECT_EQ(dir.OpenRead("none", h, size), ERROR_FILE_NOT_FOUND);
  // All 32 opens, the two failed ones included, were answered from one read of the directory.
  EXPECT_EQ(backend->counters().directoryReads.load(), 1);
  dir.Close();
  EXPECT_EQ(backend->OpenHandles(), 0);
}

TEST_F(OnAttachedDrive, CopiesKeepDataAndEasBothWays) {
  std::string big(100000, '\0');
  // The pattern repeats every 251 bytes, a prime, so it never lines up with blocks of a power of
  // two. A block of 4096 bytes lost or written twice shifts it by 80 and shows in the comparison.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7 % 251);
  Write(c + "/local.bin", big);
  // The value has a zero byte in the middle, so its length of 7 is passed explicitly, here and in
  // the expected string; as a C string it would end after three bytes.
  ASSERT_EQ(lsetxattr((c + "/local.bin").c_str(), "user.TYPE", "\xfd\xff\x03\x00txt", 7, 0), 0);
  ASSERT_EQ(CopyFile("C:\\local.bin", "G:\\copy.bin"), NO_ERROR);
  EXPECT_EQ(backend->FileData("copy.bin"), big);
  EXPECT_EQ(backend->Attribute("copy.bin", "user.TYPE"), std::string("\xfd\xff\x03\x00txt", 7));
  EXPECT_EQ(backend->Names(""), std::vector<std::string>{"copy.bin"});  // nothing left beside
  FILESTATUS local, remote;
  ASSERT_EQ(DosQPathInfo("C:\\local.bin", local), NO_ERROR);
  ASSERT_EQ(DosQPathInfo("G:\\copy.bin", remote), NO_ERROR);
  // The write time is carried over to the nanosecond.
  EXPECT_EQ(remote.exactWriteNs, local.exactWriteNs);

  // Back, over a local file of that name.
  backend->SetAttribute("copy.bin", "user.BACK", "1");
  Write(c + "/back.bin", "old");
  ASSERT_EQ(CopyFile("G:\\copy.bin", "C:\\back.bin"), NO_ERROR);
  EXPECT_EQ(Read(c + "/back.bin"), big);
  char value[8];
  // The EA was set on the drive's copy only, so finding it here shows that the copy back brought
  // EAs as well as data.
  EXPECT_EQ(lgetxattr((c + "/back.bin").c_str(), "user.BACK", value, sizeof value), 1);

  // A source whose server reports no allocation looks as if it had holes: its data
  // still come whole.
  backend->SetNoAllocation(true);
  ASSERT_EQ(CopyFile("G:\\copy.bin", "C:\\unallocated.bin"), NO_ERROR);
  EXPECT_EQ(Read(c + "/unallocated.bin"), big);
  backend->SetNoAllocation(false);

  // Within the drive, over an existing file.
  backend->AddFile("other.bin", "old");
  ASSERT_EQ(CopyFile("G:\\copy.bin", "G:\\other.bin"), NO_ERROR);
  EXPECT_EQ(backend->FileData("other.bin"), big);
  EXPECT_EQ(backend->Names(""), (std::vector<std::string>{"copy.bin", "other.bin"}));

  // A local source with holes: the holes are passed on the drive too.
  {
    const std::string sparse = c + "/sparse.bin";
    Write(sparse, "");
    // Leaves a file of 300000 bytes with data only at 200000 to 200003. The hole behind the tail
    // matters as much as the one before it: a copy that merely skipped holes would end at 200004
    // and be too short.
    ASSERT_EQ(truncate(sparse.c_str(), 300000), 0);
    std::FILE* f = std::fopen(sparse.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 200000, SEEK_SET);
    std::fputs("tail", f);
    std::fclose(f);
    ASSERT_EQ(CopyFile("C:\\sparse.bin", "G:\\sparse.bin"), NO_ERROR);
    EXPECT_EQ(backend->FileData("sparse.bin"), Read(sparse));
  }

  // A file onto itself, by another letter case: refused, kept.
  EXPECT_TRUE(IsSameFile("G:\\COPY.BIN", "G:\\copy.bin"));
  EXPECT_FALSE(IsSameFile("C:\\back.bin", "G:\\copy.bin"));
  EXPECT_EQ(CopyFile("G:\\COPY.BIN", "G:\\copy.bin"), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(backend->FileData("copy.bin"), big);
}

// An EA a drive's server marks as needed by the file carries the flag into the EA list
// the EA viewer reads (where it shows "(Critical EA)"); a local file's EAs never do.
TEST_F(OnAttachedDrive, AnEaTheServerMarksNeededCarriesItsFlag) {
  backend->AddFile("flagged.txt", "x");
  backend->SetAttribute("flagged.txt", "user.NEEDED", "1");
  backend->SetAttribute("flagged.txt", "user.PLAIN", "2");
  backend->SetAttributeFlags("flagged.txt", "user.NEEDED", 0x80);
  std::vector<EaItem> items;
  ASSERT_EQ(EaList("G:\\flagged.txt", items), NO_ERROR);
  ASSERT_EQ(items.size(), 2u);
  // Names in the list come without the "user." prefix.
  for (const EaItem& item : items) EXPECT_EQ(item.flags, item.name == "NEEDED" ? 0x80 : 0) << item.name;
  Write(c + "/local.txt", "x");
  ASSERT_EQ(lsetxattr((c + "/local.txt").c_str(), "user.NEEDED", "1", 1, 0), 0);
  // The vector still holds the two items from the drive; the count of one below shows that the
  // call replaces its contents.
  ASSERT_EQ(EaList("C:\\local.txt", items), NO_ERROR);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].flags, 0);
}

TEST_F(OnAttachedDrive, ACopyCutByADroppedConnectionLeavesNothingUnderItsName) {
  std::string data(50000, 'd');
  Write(c + "/src.bin", data);
  struct Case {
    const char* what;
    bool targetExists;
  } cases[] = {{"a new name", false}, {"a file it replaces", true}};
  for (const Case& k : cases) {
    backend->SetDropped(false);
    // Each case starts from an empty drive, since the one before may leave its partly written file
    // behind.
    for (const std::string& name : backend->Names(""))
      backend->UnlinkAt(vfs::FsBackend::AtRoot, name.c_str(), 0);
    if (k.targetExists) backend->AddFile("target.bin", "old contents");
    // The connection is cut from inside the callback, while the copy is under way.
    ApiRet rc = CopyFile("C:\\src.bin", "G:\\target.bin", [&] { backend->SetDropped(true); });
    EXPECT_EQ(rc, ERROR_NOT_READY) << k.what;
    backend->SetDropped(false);
    // The target must look as if the copy had never begun: absent if it was new, with its old
    // contents if it existed.
    if (k.targetExists)
      EXPECT_EQ(backend->FileData("target.bin"), "old contents") << k.what;
    else
      EXPECT_FALSE(backend->Exists("target.bin")) << k.what;
    // What was written went under a hidden name of the program's own.
    for (const std::string& name : backend->Names(""))
      if (name != "target.bin") {
        // True when the name starts with the prefix.
        EXPECT_EQ(name.rfind(".qor-copy-", 0), 0u) << k.what;
      }
    // Handles have to be given back even when the connection broke under them.
    EXPECT_EQ(backend->OpenHandles(), 0) << k.what;
  }
}

TEST_F(OnAttachedDrive, MovesStayOnTheirDrive) {
  backend->AddFile("a.txt", "a");
  backend->AddFile("b.txt", "b");
  backend->AddDirectory("sub");
  ASSERT_EQ(DosMove("G:\\a.txt", "G:\\sub\\moved.txt"), NO_ERROR);
  EXPECT_EQ(backend->FileData("sub/moved.txt"), "a");
  EXPECT_FALSE(backend->Exists("a.txt"));
  EXPECT_EQ(DosMove("G:\\b.txt", "G:\\sub\\moved.txt"), ERROR_ACCESS_DENIED);  // never replaces
  EXPECT_EQ(DosMove("G:\\b.txt", "C:\\b.txt"), ERROR_NOT_SAME_DEVICE);
  Write(c + "/l.txt", "l");
  EXPECT_EQ(DosMove("C:\\l.txt", "G:\\l.txt"), ERROR_NOT_SAME_DEVICE);
  // A directory cannot be moved into itself.
  EXPECT_EQ(DosMove("G:\\sub", "G:\\sub\\in"), ERROR_ACCESS_DENIED);
  // Changing only the letter case is allowed: ignoring case, the target name finds the source
  // itself, which must not count as a file in the way. The backend tells the two spellings apart,
  // so the old one is gone afterwards.
  ASSERT_EQ(DosMove("G:\\b.txt", "G:\\B.TXT"), NO_ERROR);
  EXPECT_EQ(backend->FileData("B.TXT"), "b");
  EXPECT_EQ(backend->FileData("b.txt"), std::nullopt);
  EXPECT_EQ(Read(c + "/l.txt"), "l");
}

TEST_F(OnAttachedDrive, DirectoriesAndDeletes) {
  ASSERT_EQ(DosMkDir("G:\\made"), NO_ERROR);
  EXPECT_EQ(DosMkDir("G:\\made"), ERROR_FILE_EXISTS);
  EXPECT_EQ(DosMkDir("G:\\none\\made"), ERROR_PATH_NOT_FOUND);
  backend->AddFile("made/f.txt", "f");
  backend->AddFile("ro.txt", "r", 0444);
  EXPECT_EQ(DosRmDir("G:\\made"), ERROR_DIR_NOT_EMPTY);
  // The read-only mode of the file refuses the delete, whereas unlink on Linux goes by the
  // permissions of the directory.
  EXPECT_EQ(DosDelete("G:\\ro.txt"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(DosDelete("G:\\made"), ERROR_ACCESS_DENIED);
  ASSERT_EQ(DosDelete("G:\\made\\f.txt"), NO_ERROR);
  ASSERT_EQ(DosChDir("G:\\made"), NO_ERROR);
  // The current directory of the drive cannot be removed, so the test moves to the root before it
  // tries again.
  EXPECT_EQ(DosRmDir("G:\\made"), ERROR_CURRENT_DIRECTORY);
  ASSERT_EQ(DosChDir("G:\\"), NO_ERROR);
  ASSERT_EQ(DosRmDir("G:\\made"), NO_ERROR);
  EXPECT_EQ(backend->Names(""), std::vector<std::string>{"ro.txt"});
}

TEST_F(OnAttachedDrive, DirectoriesBeneathTheRoot) {
  backend->AddDirectory("Top/Sub");
  backend->AddFile("Top/f.txt", "f");
  struct Case {
    std::string path;
    ApiRet rc;
  } cases[] = {
      {"G:\\", NO_ERROR},
      {"G:\\top\\SUB", NO_ERROR},
      {"G:\\Top\\..\\..\\Top", NO_ERROR},
      {"G:\\Top\\Sub\\\xFE" "2E\xFE" "2E", ERROR_PATH_NOT_FOUND},
      {"G:\\Top\\\xFE[2e]", ERROR_PATH_NOT_FOUND},
      {"G:\\Top\\f.txt", ERROR_PATH_NOT_FOUND},
      {"G:\\none", ERROR_PATH_NOT_FOUND},
  };
  // A ".." too many stops at the root, so the third path still reaches Top. Dots written as
  // escapes (2E is the code of a dot) must not act as "..", and a path that ends at a file is no
  // directory.
  for (const Case& k : cases) EXPECT_EQ(ResolveBeneathRoot(k.path), k.rc) << k.path;
}

TEST_F(OnAttachedDrive, CurrentDirectoryOfTheDrive) {
  backend->AddDirectory("Work/Deep");
  ASSERT_EQ(DosChDir("G:\\work\\deep"), NO_ERROR);
  std::string dir;
  ASSERT_EQ(DosQCurDir(G, dir), NO_ERROR);
  // Reported in the letter case of the drive, without drive letter or leading backslash.
  EXPECT_EQ(dir, "Work\\Deep");
  backend->AddFile("Work/Deep/here.txt", "h");
  // Makes G the current drive, so that the paths without a letter below start from Work\Deep.
  ASSERT_EQ(DosSelectDisk(G), NO_ERROR);
  FILESTATUS st;
  EXPECT_EQ(DosQPathInfo("here.txt", st), NO_ERROR);
  EXPECT_EQ(DosQPathInfo("..\\Deep\\here.txt", st), NO_ERROR);
  EXPECT_EQ(DosChDir("G:\\work\\none"), ERROR_PATH_NOT_FOUND);
  // A program started now starts in the user's home: the drive has no Linux directory.
  const char* home = std::getenv("HOME");
  // HOME counts only if it is an absolute path; otherwise the root is used.
  EXPECT_EQ(CurrentLinuxDirectory(), home && home[0] == '/' ? home : "/");
  // The first path is the one that must lie inside the second, whatever the letter case; the other
  // way round is false.
  EXPECT_TRUE(LiesWithin("G:\\Work\\Deep", "G:\\WORK"));
  EXPECT_FALSE(LiesWithin("G:\\Work", "G:\\Work\\Deep"));
  // The current drive belongs to the process, so it goes back to C.
  ASSERT_EQ(DosSelectDisk(3), NO_ERROR);
}

TEST_F(OnAttachedDrive, WalksDeleteATree) {
  backend->AddFile("tree/a/1.txt", "1");
  backend->AddFile("tree/a/b/2.txt", "22");
  backend->AddFile("tree/c/3.txt", "333");
  backend->AddDirectory("tree/empty");
  backend->AddFile("keep.txt", "k");
  // Depth first, as the tree delete does it: files, then the directory once empty.
  std::function<ApiRet(WalkDir&)> remove = [&](WalkDir& dir) -> ApiRet {
    WalkEntry e;
    ApiRet rc;
    // Entries are removed while their directory is still being read, so the read must neither skip
    // nor repeat one because of it. The normal end is ERROR_NO_MORE_FILES, turned into NO_ERROR
    // after the loop.
    while ((rc = WalkRead(dir, e)) == NO_ERROR) {
      if (e.isDirectory) {
        EXPECT_FALSE(e.otherMount) << e.name;
        WalkDir child;
        if (ApiRet r = WalkOpenDir(dir, e, child)) return r;
        if (ApiRet r = remove(child)) return r;
        // The child is emptied and closed before its entry is removed through the parent.
        child.Close();
        if (ApiRet r = WalkRemoveDir(dir, e)) return r;
      } else if (ApiRet r = WalkDelete(dir, e)) {
        return r;
      }
    }
    return rc == ERROR_NO_MORE_FILES ? NO_ERROR : rc;
  };
  WalkDir parent;
  WalkEntry top;
  // Gives the open parent and the entry for "tree" in it. The parent stays open to the end,
  // because the last step removes "tree" through it.
  ASSERT_EQ(WalkOpenEntry("G:\\tree", parent, top), NO_ERROR);
  EXPECT_TRUE(top.isDirectory);
  WalkDir tree;
  ASSERT_EQ(WalkOpenDir(parent, top, tree), NO_ERROR);
  EXPECT_EQ(tree.Path(), "G:\\tree");
  ASSERT_EQ(remove(tree), NO_ERROR);
  tree.Close();
  ASSERT_EQ(WalkRemoveDir(parent, top), NO_ERROR);
  parent.Close();
  EXPECT_EQ(backend->Names(""), std::vector<std::string>{"keep.txt"});
  EXPECT_EQ(backend->OpenHandles(), 0);
}

TEST_F(OnAttachedDrive, TreeScanAddsUpTheDrive) {
  backend->AddFile("a/1.txt", std::string(1000, 'x'));
  backend->AddFile("a/b/2.txt", std::string(20, 'x'));
  backend->AddFile("c/3.txt", std::string(300, 'x'));
  backend->AddFile("top.txt", std::string(4, 'x'));
  backend->SetAttribute("a", "user.NOTE", "12345");
  // Enough directories for the workers to read ahead on several threads at once.
  for (int i = 0; i < 30; ++i)
    backend->AddFile("many/d" + std::to_string(i) + "/f", std::string(std::size_t(i), 'x'));
  // The same totals and the same order must come out without workers and with three.
  for (int workers : {0, 3}) {
    TreeScan scan(workers);
    ASSERT_EQ(scan.Open("G:\\"), NO_ERROR) << workers;
    u64 total = 0;
    std::vector<std::string> dirs;
    std::function<void(TreeScanDir*, const std::string&)> visit = [&](TreeScanDir* d,
                                                                       const std::string& path) {
      TreeScanListing& l = scan.Listing(d);
      EXPECT_EQ(l.rc, NO_ERROR) << path;
      total += l.fileBytes;
      if (path == "\\a") {
        // As in the listing test: 4 for the list, 5 for the entry, 4 for "NOTE" and 5 for "12345",
        // 18 in all.
        EXPECT_EQ(l.eaBytes, 4u + 5 + 4 + 5);
      }
      // Copied, so that the loop does not depend on the listing while the subdirectories are
      // visited and released.
      std::vector<TreeScanChild> subdirs = l.subdirs;
      for (const TreeScanChild& child : subdirs) {
        dirs.push_back(path + "\\" + child.name);
        visit(child.dir, path + "\\" + child.name);
      }
      // Released only after all subdirectories, which were reached through this directory's
      // listing.
      scan.Release(d);
    };
    visit(scan.Base(), "");
    // The four named files add up to 1000 + 20 + 300 + 4 = 1324, and the files under many to 0 + 1
    // + ... + 29 = 435.
    EXPECT_EQ(total, 1324u + 435) << workers;
    // Four directories (a, a\b, c, many) and the 30 below many. The root is visited but not
    // listed.
    ASSERT_EQ(dirs.size(), 34u) << workers;
    EXPECT_EQ(std::vector<std::string>(dirs.begin(), dirs.begin() + 6),
              (std::vector<std::string>{"\\a", "\\a\\b", "\\c", "\\many", "\\many\\d0",
                                        "\\many\\d1"}))
        << workers;
  }
}

TEST_F(OnAttachedDrive, DriveFiguresAndLabel) {
  FSALLOCATE alloc;
  ASSERT_EQ(DosQFSInfo(G, alloc), NO_ERROR);
  // Only the product is checked, as the unit may be split into sectors in different ways.
  EXPECT_EQ(u64(alloc.cbSector) * alloc.cSectorUnit, 4096u);
  EXPECT_EQ(alloc.cUnit, 1u << 20);
  EXPECT_EQ(alloc.cUnitAvail, 1u << 19);
  DiskSpace space;
  ASSERT_EQ(QueryDiskSpace(G, space), NO_ERROR);
  // 4096 times 2^20 is 2^32, one more than 32 bits can hold, hence the widening before the shift.
  EXPECT_EQ(space.totalBytes, u64(4096) << 20);
  FSINFO info;
  // A drive without a label gives an error of its own, not an empty label.
  EXPECT_EQ(DosQFSInfo(G, info), ERROR_NO_VOLUME_LABEL);
  ASSERT_EQ(DosSetFSInfo(G, "SHARED"), NO_ERROR);
  ASSERT_EQ(DosQFSInfo(G, info), NO_ERROR);
  EXPECT_EQ(info.szVolLabel, "SHARED");
  backend->SetDropped(true);
  EXPECT_EQ(DosQFSInfo(G, alloc), ERROR_NOT_READY);
  // The label was read successfully just before, but it must not be answered from memory once the
  // connection is gone.
  EXPECT_EQ(DosQFSInfo(G, info), ERROR_NOT_READY);
}

}  // namespace
