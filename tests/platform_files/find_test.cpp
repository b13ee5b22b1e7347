// Directory searches: attribute masks, "." and "..", wildcards, links, odd names and
// the EA list size of level 2.
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <utime.h>
#include <cstring>
#include "fixture.h"
#include "platform/files/find.h"
#include "platform/files/names.h"

namespace {

using Find = TempDrives;

// Every name the search gives, in order.
std::vector<std::string> Names(std::string_view pattern, u16 attribute,
                               std::vector<FILEFINDBUF>* bufs = nullptr, u16 level = 1) {
  std::vector<std::string> names;
  // HDIR_CREATE asks for a new search; the first call puts the handle it opened into h, and the
  // later calls use that.
  HDIR h = HDIR_CREATE;
  FILEFINDBUF buf;
  ApiRet rc = DosFindFirst2(pattern, h, attribute, buf, level);
  while (rc == NO_ERROR) {
    names.push_back(buf.achName);
    if (bufs) bufs->push_back(buf);
    rc = DosFindNext(h, buf);
  }
  // The loop stops at any code but NO_ERROR, so this tells the normal end of a search from a
  // failure. A pattern that matches nothing has to end with the same code, from the first call.
  EXPECT_EQ(rc, ERROR_NO_MORE_FILES);
  // No names means the first call failed, so there is no open search to close.
  if (!names.empty()) {
    EXPECT_EQ(DosFindClose(h), NO_ERROR);
  }
  return names;
}

using V = std::vector<std::string>;

TEST_F(Find, AttributeMaskAndDotEntries) {
  std::filesystem::create_directories(c + "/sub/inner");
  Write(c + "/sub/b.txt", "12345");
  Write(c + "/sub/.hidden", "");
  Write(c + "/sub/sys.dat", "");
  Write(c + "/sub/ro.txt", "");
  chmod((c + "/sub/ro.txt").c_str(), 0444);
  ASSERT_EQ(DosSetFileMode("\\sub\\sys.dat", FILE_SYSTEM), NO_ERROR);
  // Normal and read-only files always; the others only when asked for.
  EXPECT_EQ(Names("\\sub\\*", 0), (V{"b.txt", "ro.txt"}));
  // A bit in the mask adds entries and does not restrict the result to them. The file is hidden by
  // its leading dot alone, as nothing set an attribute on it.
  EXPECT_EQ(Names("\\sub\\*", FILE_HIDDEN), (V{".hidden", "b.txt", "ro.txt"}));
  EXPECT_EQ(Names("\\sub\\*", FILE_SYSTEM), (V{"b.txt", "ro.txt", "sys.dat"}));
  // "." and ".." come with the directories and without FILE_HIDDEN, so their leading dot does not
  // count as hiding them.
  EXPECT_EQ(Names("\\sub\\*", FILE_DIRECTORY), (V{".", "..", "b.txt", "inner", "ro.txt"}));
  EXPECT_EQ(Names("\\sub\\*.*", 0x17), (V{".", "..", ".hidden", "b.txt", "inner", "ro.txt", "sys.dat"}));
  // The root of a drive has neither "." nor "..".
  EXPECT_EQ(Names("C:\\*", 0x17), (V{"sub"}));
  std::vector<FILEFINDBUF> bufs;
  Names("\\sub\\*", 0x17, &bufs);
  // Each check runs only if its name turns up; the full listing above has already shown that they
  // all do.
  for (const auto& b : bufs) {
    if (b.achName == "b.txt") {
      EXPECT_EQ(b.cbFile, 5u);
      EXPECT_EQ(b.attrFile, 0);
      EXPECT_EQ(b.cchName, 5);
    }
    if (b.achName == "ro.txt") {
      EXPECT_EQ(b.attrFile, FILE_READONLY);
    }
    if (b.achName == ".hidden") {
      EXPECT_EQ(b.attrFile, FILE_HIDDEN);
    }
    if (b.achName == "sys.dat") {
      EXPECT_EQ(b.attrFile, FILE_SYSTEM);
    }
    if (b.achName == "inner" || b.achName == "." || b.achName == "..") {
      EXPECT_EQ(b.attrFile, FILE_DIRECTORY) << b.achName;
      EXPECT_EQ(b.cbFile, 0u);
    }
  }
}

TEST_F(Find, MasksAndSingleNames) {
  for (const char* n : {"a.txt", "B.TXT", "c.doc", "README", "x.txt.bak"}) Write(c + "/" + n, "");
  EXPECT_EQ(Names("*.TXT", 0), (V{"a.txt", "B.TXT"}));  // ignoring case, sorted so
  // "*.*" also takes README, which has no dot. The order ignores case: by byte value B.TXT and
  // README would come before a.txt.
  EXPECT_EQ(Names("*.*", 0), (V{"a.txt", "B.TXT", "c.doc", "README", "x.txt.bak"}));
  // One character, then a dot: README fails at its second letter, while in x.txt.bak the star
  // takes "txt.bak".
  EXPECT_EQ(Names("?.*", 0), (V{"a.txt", "B.TXT", "c.doc", "x.txt.bak"}));
  EXPECT_EQ(Names("readme", 0), (V{"README"}));  // a plain name finds only itself
  EXPECT_EQ(Names("C:readme", 0), (V{"README"}));
  HDIR h = HDIR_CREATE;
  FILEFINDBUF buf;
  EXPECT_EQ(DosFindFirst("*.xyz", h, 0x17, buf), ERROR_NO_MORE_FILES);
  EXPECT_EQ(DosFindFirst("nothing", h, 0x17, buf), ERROR_NO_MORE_FILES);
  // A missing directory is told apart from an existing one without a match. "C:\\" leaves no name
  // to search for.
  EXPECT_EQ(DosFindFirst("\\nodir\\*", h, 0x17, buf), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(DosFindFirst("C:\\", h, 0x17, buf), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(DosFindNext(777, buf), ERROR_INVALID_HANDLE);
}

TEST_F(Find, RestartOnTheSameHandle) {
  Write(c + "/one", "");
  Write(c + "/two", "");
  HDIR h = HDIR_CREATE;
  FILEFINDBUF buf;
  ASSERT_EQ(DosFindFirst("*", h, 0, buf), NO_ERROR);
  HDIR first = h;
  EXPECT_EQ(buf.achName, "one");
  ASSERT_EQ(DosFindNext(h, buf), NO_ERROR);
  EXPECT_EQ(buf.achName, "two");
  // Starting again on an open handle begins from the first entry, as the tree delete
  // does after removing a subdirectory.
  std::filesystem::remove(c + "/one");
  // h still holds the open handle here, not HDIR_CREATE, and that makes this a restart. The search
  // had already given "two", so getting it again shows that the position went back, and the
  // missing "one" that the directory was read anew.
  ASSERT_EQ(DosFindFirst("*", h, 0, buf), NO_ERROR);
  EXPECT_EQ(h, first);
  EXPECT_EQ(buf.achName, "two");
  EXPECT_EQ(DosFindNext(h, buf), ERROR_NO_MORE_FILES);
  // Reaching the end does not close the search; the handle stays valid until this call, and a
  // second close is refused.
  EXPECT_EQ(DosFindClose(h), NO_ERROR);
  EXPECT_EQ(DosFindClose(h), ERROR_INVALID_HANDLE);
}

TEST_F(Find, LinksAreListedLikeTheirTargets) {
  std::filesystem::create_directories(c + "/realdir");
  Write(c + "/target.txt", "abcdef");
  symlink("realdir", (c + "/dirlink").c_str());
  symlink("target.txt", (c + "/filelink").c_str());
  symlink("nowhere", (c + "/dangling").c_str());
  std::vector<FILEFINDBUF> bufs;
  EXPECT_EQ(Names("*", 0x17, &bufs), (V{"dangling", "dirlink", "filelink", "realdir", "target.txt"}));
  for (const auto& b : bufs) {
    if (b.achName == "dirlink") {
      EXPECT_EQ(b.attrFile, FILE_DIRECTORY);
      EXPECT_TRUE(b.isLink);
    } else if (b.achName == "filelink") {
      // The size of the target's content, "abcdef"; the link's own text, "target.txt", would give
      // 10.
      EXPECT_EQ(b.cbFile, 6u);
      EXPECT_TRUE(b.isLink);
    } else if (b.achName == "dangling") {
      // With no target to take values from, the entry is still listed, as a plain file of size 0.
      EXPECT_EQ(b.attrFile, 0);
      EXPECT_EQ(b.cbFile, 0u);
      EXPECT_TRUE(b.dangling);
    } else {
      EXPECT_FALSE(b.isLink) << b.achName;
    }
  }
  // Directories only: the dangling link is a file, the directory link a directory.
  EXPECT_EQ(DosChDir("dirlink"), NO_ERROR);
}

TEST_F(Find, OddNamesAreListedAndFoundAgain) {
  const std::string names[] = {
      std::string(255, 'n'),
      "new\nline",
      "back\\slash",
      "caf\xE9",                 // Latin-1, not UTF-8
      "\xE2\x82\xAC uro",       // missing from the code page
      "M\xC3\xBCller",
  };
  // Each file holds its own Linux name, so its content shows which file a listed name really
  // reached.
  for (const auto& n : names) Write(c + "/" + n, n);
  std::vector<FILEFINDBUF> bufs;
  V listed = Names("*", 0x17, &bufs);
  ASSERT_EQ(listed.size(), std::size(names));
  for (const auto& b : bufs) {
    std::string linuxName = NameFromCodePage(b.achName);
    EXPECT_EQ(Read(c + "/" + linuxName), linuxName);
    // The length counts code page bytes: "new\nline" has 8 bytes on disk but 10 as listed, since
    // the newline becomes a three-byte escape. The name of 255 n's just reaches the limit.
    EXPECT_EQ(b.cchName, std::min<std::size_t>(b.achName.size(), 255));
    // Opening the listed name reads that very file.
    HFILE h;
    ASSERT_EQ(OpenRead(b.achName, h), NO_ERROR) << linuxName;
    // Longer than the longest name, so one read gets the whole content.
    std::string data(300, '\0');
    u32 got = 0;
    EXPECT_EQ(DosRead(h, data.data(), 300, got), NO_ERROR);
    EXPECT_EQ(data.substr(0, got), linuxName);
    DosClose(h);
  }
  // The match ignores case, but the listing gives the name as stored, not as typed.
  EXPECT_EQ(Names("M\x9ALLER", 0), (V{"M\x81ller"}));  // Ü matches ü
}

TEST_F(Find, Level2CarriesTheEaListSize) {
  Write(c + "/plain", "");
  Write(c + "/tagged", "");
  ASSERT_EQ(setxattr((c + "/tagged").c_str(), "user.COMMENT", "hello", 5, 0), 0);
  ASSERT_EQ(setxattr((c + "/tagged").c_str(), "user.DOSATTRIB", "0x20", 4, 0), 0);
  std::vector<FILEFINDBUF> bufs;
  Names("*", 0x17, &bufs, FIL_QUERYEASIZE);
  ASSERT_EQ(bufs.size(), 2u);
  EXPECT_EQ(bufs[0].cbList, 4u);                 // an empty list
  // 4 bytes for the list itself, then one entry: 5 fixed bytes, 7 for COMMENT and 5 for "hello",
  // 21 in all. The "user." prefix is not counted.
  EXPECT_EQ(bufs[1].cbList, 4u + 5 + 7 + 5);     // DOSATTRIB is not counted
  // The text "0x20" in user.DOSATTRIB comes back as the file's attribute.
  EXPECT_EQ(bufs[1].attrFile, FILE_ARCHIVED);
  // Names appends to the vector; without this, bufs[1] would still be the level 2 entry with its
  // 21 bytes.
  bufs.clear();
  Names("*", 0x17, &bufs, FIL_STANDARD);
  EXPECT_EQ(bufs[1].cbList, 0u);
}

TEST_F(Find, DatesComeFromTheFile) {
  Write(c + "/old", "");
  std::tm tm{};
  tm.tm_year = 1999 - 1900, tm.tm_mon = 11, tm.tm_mday = 31, tm.tm_hour = 23, tm.tm_min = 58;
  // Lets mktime find out whether summer time applied, so that the local time stays 23:58.
  tm.tm_isdst = -1;
  struct utimbuf t{mktime(&tm), mktime(&tm)};
  utime((c + "/old").c_str(), &t);
  std::vector<FILEFINDBUF> bufs;
  Names("old", 0, &bufs);
  ASSERT_EQ(bufs.size(), 1u);
  EXPECT_EQ(bufs[0].fdateLastWrite, FDATE::Make(1999, 12, 31));
  // Zero seconds survive the two-second units of FTIME unchanged.
  EXPECT_EQ(bufs[0].ftimeLastWrite, FTIME::Make(23, 58, 0));
  EXPECT_EQ(bufs[0].fdateLastAccess, FDATE::Make(1999, 12, 31));
}

TEST_F(Find, SpecialFilesAreListedButNotOpened) {
  ASSERT_EQ(mkfifo((c + "/pipe").c_str(), 0644), 0);
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string sp = c + "/sock";
  // sun_path is a fixed array and strcpy checks no length, so a long temporary path must stop the
  // test here.
  ASSERT_LT(sp.size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, sp.c_str());
  // Binding creates the socket's entry in the directory.
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(Names("*", 0x17), (V{"pipe", "sock"}));
  HFILE h;
  u16 action;
  // Neither hangs on the FIFO nor reads the socket.
  EXPECT_EQ(OpenRead("pipe", h), ERROR_OPEN_FAILED);
  EXPECT_EQ(OpenRead("sock", h), ERROR_OPEN_FAILED);
  // On Linux a plain write-only open of a FIFO waits for a reader, so this must be refused without
  // waiting too.
  EXPECT_EQ(DosOpen("pipe", h, action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS,
                    OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE),
            ERROR_OPEN_FAILED);
  EXPECT_EQ(OpenTarget("pipe", h), ERROR_OPEN_FAILED);
  close(s);
  setenv("QOR_DRIVES", ("C=" + c + ",E=/dev").c_str(), 1);
  // The new map takes effect only when DrivesInit runs after the setenv.
  DrivesInit();
  EXPECT_EQ(OpenRead("E:\\null", h), ERROR_OPEN_FAILED);
  // /dev/zero never reaches an end, so a copy reading it would not finish.
  EXPECT_EQ(OpenRead("E:\\zero", h), ERROR_OPEN_FAILED);
}

}  // namespace
