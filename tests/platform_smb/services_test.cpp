// A share of a Samba server of the test's own attached as G: and used through the
// platform's file services, as the program above the platform uses any drive: checked
// on the files the server keeps in the share's directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/files/dates.h"
#include "platform/files/find.h"
#include "platform/files/drives.h"
#include "platform/files/eas.h"
#include "platform/files/files.h"
#include "platform/files/paths.h"
#include "platform/net/fsattach.h"
#include "platform/net/smb.h"
#include "platform/files/vfs.h"
#include "support/copyprimitives.h"
#include "platform_files/fixture.h"
#include "support/samba.h"

namespace {

constexpr u16 G = 7;

std::string AttachData(std::string_view name) {
  std::string data("\x01\x00", 2);
  data += name;
  data += '\0';
  return data;
}

std::string Pattern(std::size_t size, unsigned seed) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = char((i * 131 + i / 4093 + seed) & 0xFF);
  return s;
}

class SmbDrive : public TempDrives {
 protected:
  void SetUp() override {
    TempDrives::SetUp();
    std::string why;
    if (!server.Start(why)) GTEST_SKIP() << why;
    share = server.DataDir();
  }

  void TearDown() override {
    DosSelectDisk(3);
    DetachAllDrives();
    TempDrives::TearDown();
  }

  // The name as the attach form gives it: upper-cased.
  std::string Name(const std::string& shareName = "DATA") const {
    std::string user = testsamba::Server::User;
    for (char& ch : user) ch = char(std::toupper(u8(ch)));
    return "\\\\" + user + "@" + server.Address() + "\\" + shareName;
  }

  static ApiRet AttachG(const std::string& name, const char* password) {
    const std::string data = AttachData(name);
    Secret secret(password ? password : "");
    return DosFSAttach("G:", "LAN", data.data(), u16(data.size()), FS_ATTACH,
                       password ? &secret : nullptr);
  }

  void AttachShare() { ASSERT_EQ(AttachG(Name(), testsamba::Server::Password), NO_ERROR); }

  static u64 ServerCalls() {
    vfs::AttachedDrive attached;
    if (!vfs::QueryAttached(G, attached) || !attached.backend) return 0;
    return SmbServerCalls(*attached.backend);
  }

  // A copy as the copy engine makes it, in blocks of 64,000 bytes, every EA kept;
  // afterFirst (when given) runs after the first block.
  static ApiRet Copy(std::string_view from, std::string_view to,
                     const std::function<void()>& afterFirst = {}) {
    std::vector<std::string> notKept;
    ApiRet rc = copytest::CopyWithPrimitives(from, to, {64000, afterFirst, &notKept});
    EXPECT_TRUE(notKept.empty());
    return rc;
  }

  // The names in the share's directory on the server's side.
  std::vector<std::string> ShareNames(const std::string& sub = "") const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(share + sub))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  testsamba::Server server;
  std::string share;
};

TEST_F(SmbDrive, AttachAnswersWithTheCodesOfTheDriver) {
  struct Case {
    std::string name;
    const char* password;
    ApiRet expected;
  };
  const std::string at = server.Address();
  const std::vector<Case> cases = {
      {Name("NOSUCH"), testsamba::Server::Password, ERROR_BAD_NET_NAME},
      {Name(), "wrong", ERROR_NETWORK_ACCESS_DENIED},
      {Name(), nullptr, ERROR_NETWORK_ACCESS_DENIED},
      {"\\\\127.0.0.1:1\\DATA", nullptr, ERROR_BAD_NETPATH},
      {"\\\\" + at, nullptr, ERROR_INVALID_PARAMETER},
      {Name(), testsamba::Server::Password, NO_ERROR},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AttachG(c.name, c.password), c.expected) << c.name;
  }
  // The drive is there now, named by its share.
  u8 buffer[1024];
  u16 length = sizeof buffer;
  ASSERT_EQ(DosQFSAttach("G:", 0, FSAIL_QUERYNAME, buffer, length), NO_ERROR);
  const std::string record(reinterpret_cast<char*>(buffer), length);
  EXPECT_NE(record.find("\\\\" + at + "\\DATA"), std::string::npos);
  EXPECT_EQ(record.find(testsamba::Server::Password), std::string::npos);
  FILESTATUS status;
  EXPECT_EQ(DosQPathInfo("G:\\", status), NO_ERROR);
  // Nothing to tell of a share whose EAs are read; one whose EAs cannot be read says so.
  EXPECT_EQ(DriveAttachNotice(G), "");
  vfs::AttachedDrive attached;
  ASSERT_TRUE(vfs::QueryAttached(G, attached));
  SmbForgetInternalCalls(*attached.backend);
  EXPECT_NE(DriveAttachNotice(G).find("cannot be read"), std::string::npos);
}

// The size and free room of the share are those of the server's disk, in bytes (the
// share's directory lies on this machine's disk).
TEST_F(SmbDrive, DiskSpaceIsTheServersDiskInBytes) {
  AttachShare();
  DiskSpace space;
  ASSERT_EQ(QueryDiskSpace(G, space), NO_ERROR);
  struct statvfs local {};
  ASSERT_EQ(statvfs(share.c_str(), &local), 0);
  const double total = double(local.f_blocks) * double(local.f_frsize);
  EXPECT_NEAR(double(space.totalBytes), total, total * 0.01);
  EXPECT_GT(space.freeBytes, 0u);
  EXPECT_LE(space.freeBytes, space.totalBytes);
}

TEST_F(SmbDrive, ASearchListsDatesSizesAndAttributesFromOneListing) {
  std::map<std::string, std::size_t> sizes;
  for (int i = 0; i < 120; ++i) {
    const std::string name = "F" + std::to_string(i) + ".DAT";
    sizes[name] = std::size_t(i) * 1000 + 1;
    Write(share + "/" + name, Pattern(sizes[name], unsigned(i)));
  }
  std::filesystem::create_directory(share + "/Sub");
  struct timespec times[2] = {{1400000000, 0}, {1500000000, 0}};
  utimensat(AT_FDCWD, (share + "/F7.DAT").c_str(), times, 0);
  AttachShare();
  ASSERT_EQ(DosSetFileMode("G:\\F3.DAT", FILE_READONLY | FILE_HIDDEN), NO_ERROR);

  const u64 before = ServerCalls();
  HDIR hdir = HDIR_CREATE;
  FILEFINDBUF buf;
  std::map<std::string, FILEFINDBUF> found;
  ApiRet rc = DosFindFirst("G:\\*", hdir, FILE_HIDDEN | FILE_SYSTEM | FILE_DIRECTORY, buf);
  while (rc == NO_ERROR) {
    found[buf.achName] = buf;
    rc = DosFindNext(hdir, buf);
  }
  EXPECT_EQ(rc, ERROR_NO_MORE_FILES);
  DosFindClose(hdir);
  // The listing of the directory brought every entry's facts: no request per entry.
  EXPECT_LE(ServerCalls() - before, 4u);

  EXPECT_EQ(found.size(), sizes.size() + 1);
  for (const auto& [name, size] : sizes) {
    ASSERT_TRUE(found.count(name)) << name;
    EXPECT_EQ(found[name].cbFile, size) << name;
  }
  ASSERT_TRUE(found.count("Sub"));
  EXPECT_TRUE(found["Sub"].attrFile & FILE_DIRECTORY);
  EXPECT_EQ(found["F3.DAT"].attrFile & (FILE_READONLY | FILE_HIDDEN), FILE_READONLY | FILE_HIDDEN);
  EXPECT_EQ(found["F4.DAT"].attrFile & (FILE_READONLY | FILE_HIDDEN), 0);
  FDATE date;
  FTIME time;
  PackFileTime(1500000000, date, time);
  EXPECT_EQ(found["F7.DAT"].fdateLastWrite, date);
  EXPECT_EQ(found["F7.DAT"].ftimeLastWrite, time);
  // The device of a share is none of the local ones.
  u64 local = 0, remote = 0;
  ASSERT_EQ(QueryDevice("C:\\", local), NO_ERROR);
  ASSERT_EQ(QueryDevice("G:\\", remote), NO_ERROR);
  EXPECT_NE(local, remote);

  // The attributes went to the server: a new attachment reads them there.
  DosSelectDisk(3);
  DetachAllDrives();
  AttachShare();
  u16 attribute = 0;
  ASSERT_EQ(DosQFileMode("G:\\F3.DAT", attribute), NO_ERROR);
  EXPECT_EQ(attribute & (FILE_READONLY | FILE_HIDDEN), FILE_READONLY | FILE_HIDDEN);
  ASSERT_EQ(DosSetFileMode("G:\\F3.DAT", 0), NO_ERROR);
  ASSERT_EQ(DosQFileMode("G:\\F3.DAT", attribute), NO_ERROR);
  EXPECT_EQ(attribute & (FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM), 0);
}

TEST_F(SmbDrive, CopiesThereAndBackKeepDataEasAndDates) {
  AttachShare();
  constexpr std::size_t B = SmbBlockBytes;
  for (std::size_t size : {std::size_t(0), std::size_t(63999), std::size_t(64000), B - 1, B + 1,
                           2 * B + 5}) {
    SCOPED_TRACE(size);
    const std::string content = Pattern(size, unsigned(size));
    Write(c + "/src.bin", content);
    ASSERT_EQ(setxattr((c + "/src.bin").c_str(), "user.COMMENT", "\xfd\xff\x02\x00hi", 6, 0), 0);
    struct timespec times[2] = {{1600000000, 0}, {1600000100, 0}};
    utimensat(AT_FDCWD, (c + "/src.bin").c_str(), times, 0);

    ASSERT_EQ(Copy("C:\\src.bin", "G:\\copy.bin"), NO_ERROR);
    EXPECT_EQ(Read(share + "/copy.bin"), content);
    char value[32];
    ssize_t n = getxattr((share + "/copy.bin").c_str(), "user.COMMENT", value, sizeof value);
    EXPECT_EQ(std::string(value, std::size_t(n > 0 ? n : 0)), std::string("\xfd\xff\x02\x00hi", 6));
    struct stat st;
    ASSERT_EQ(stat((share + "/copy.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1600000100);
    // Only the copy is left in the share: nothing beside it.
    EXPECT_EQ(ShareNames(), std::vector<std::string>{"copy.bin"});

    // And back, onto a file that is there already.
    Write(d + "/back.bin", "old");
    ASSERT_EQ(Copy("G:\\copy.bin", "D:\\back.bin"), NO_ERROR);
    EXPECT_EQ(Read(d + "/back.bin"), content);
    n = getxattr((d + "/back.bin").c_str(), "user.COMMENT", value, sizeof value);
    EXPECT_EQ(std::string(value, std::size_t(n > 0 ? n : 0)), std::string("\xfd\xff\x02\x00hi", 6));
    ASSERT_EQ(stat((d + "/back.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1600000100);
    ASSERT_EQ(DosDelete("G:\\copy.bin"), NO_ERROR);
  }
}

TEST_F(SmbDrive, EasGoBothWays) {
  Write(share + "/doc.txt", "text");
  ASSERT_EQ(setxattr((share + "/doc.txt").c_str(), "user..TYPE", "\xfd\xff\x01\x00\x03\x00txt", 9, 0), 0);
  AttachShare();
  std::vector<EaItem> items;
  ASSERT_EQ(EaList("G:\\doc.txt", items), NO_ERROR);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].name, ".TYPE");
  EXPECT_EQ(items[0].value, std::string("\xfd\xff\x01\x00\x03\x00txt", 9));

  ASSERT_EQ(EaWrite("G:\\doc.txt", ".LONGNAME", std::string("\xfd\xff\x04\x00long", 8)), NO_ERROR);
  char value[32];
  ssize_t n = getxattr((share + "/doc.txt").c_str(), "user..LONGNAME", value, sizeof value);
  EXPECT_EQ(std::string(value, std::size_t(n > 0 ? n : 0)), std::string("\xfd\xff\x04\x00long", 8));
  FILESTATUS2 status;
  ASSERT_EQ(DosQPathInfo("G:\\doc.txt", status), NO_ERROR);
  EXPECT_EQ(status.cbList, 4u + 5 + 5 + 9 + 5 + 9 + 8);
  ASSERT_EQ(EaRemove("G:\\doc.txt", ".TYPE"), NO_ERROR);
  // A file without any EA has an empty list, and copies.
  Write(share + "/plain.txt", "plain");
  ASSERT_EQ(EaList("G:\\plain.txt", items), NO_ERROR);
  EXPECT_TRUE(items.empty());
  ASSERT_EQ(Copy("G:\\plain.txt", "C:\\plain.txt"), NO_ERROR);
  EXPECT_EQ(Read(c + "/plain.txt"), "plain");
  EXPECT_EQ(getxattr((share + "/doc.txt").c_str(), "user..TYPE", value, sizeof value), -1);
  ASSERT_EQ(EaList("G:\\doc.txt", items), NO_ERROR);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].name, ".LONGNAME");
}

// The server ignores letter case: a copy onto the same file by another case of its
// name, or by its own name, is refused before anything is written, and the file stays.
TEST_F(SmbDrive, ACopyOntoItselfByAnyCaseIsRefused) {
  AttachShare();
  Write(share + "/same.txt", "precious");
  for (const char* target : {"G:\\same.txt", "G:\\SAME.TXT", "G:\\Same.Txt"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(Copy("G:\\same.txt", target), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(Read(share + "/same.txt"), "precious");
    EXPECT_EQ(ShareNames(), std::vector<std::string>{"same.txt"});
  }
}

// A Linux name may hold what a share's names cannot: "\" (which SMB takes for its
// separator), ":", "*", "?", the other characters SMB refuses, control characters, a
// trailing dot or blank (which the server would mangle). Every call that would make,
// rename or replace such a name on the share is refused with "Invalid Name" before
// anything is written, and the share's "back/slash" is never reached by "back\slash".
TEST_F(SmbDrive, ANameTheShareCannotHoldIsRefusedBeforeAnythingIsWritten) {
  AttachShare();
  std::filesystem::create_directory(share + "/back");
  Write(share + "/back/slash", "precious");
  Write(share + "/here.txt", "here");
  struct Case {
    std::string linuxName;  // the local file's name
    std::string name;       // the same in the code page
  };
  const std::vector<Case> cases = {
      {"back\\slash", "back\xFE" "5Cslash"},
      {"a:b", "a\xFE" "3Ab"},
      {"a*b", "a\xFE" "2Ab"},
      {"a?b", "a\xFE" "3Fb"},
      {"a\"b", "a\"b"},
      {"a<b", "a<b"},
      {"a>b", "a>b"},
      {"a|b", "a|b"},
      {"a\x01" "b", "a\xFE" "01b"},
      {"trail.", "trail."},
      {"trail ", "trail "},
  };
  const std::vector<std::string> before = {"back", "here.txt"};
  for (const Case& c1 : cases) {
    SCOPED_TRACE(c1.linuxName);
    Write(c + "/" + c1.linuxName, "new data");
    const std::string target = "G:\\" + c1.name;
    EXPECT_EQ(Copy("C:\\" + c1.name, target), ERROR_INVALID_NAME);
    EXPECT_EQ(Copy("C:\\" + c1.name, "G:\\back\\" + c1.name), ERROR_INVALID_NAME);
    EXPECT_EQ(DosMkDir(target), ERROR_INVALID_NAME);
    EXPECT_EQ(DosMove("G:\\here.txt", target), ERROR_INVALID_NAME);
    HFILE file = 0;
    u16 action = 0;
    EXPECT_EQ(DosOpen(target, file, action, 0, 0,
                      OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS,
                      OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYREADWRITE),
              ERROR_INVALID_NAME);
    EXPECT_EQ(DosDelete(target), ERROR_INVALID_NAME);
    EXPECT_EQ(ShareNames(), before);
    EXPECT_EQ(ShareNames("/back"), std::vector<std::string>{"slash"});
    EXPECT_EQ(Read(share + "/back/slash"), "precious");
    EXPECT_EQ(Read(share + "/here.txt"), "here");
  }
  // The names a share does hold still work, dots and blanks inside them included.
  Write(c + "/a b.c d", "fine");
  EXPECT_EQ(Copy("C:\\a b.c d", "G:\\a b.c d"), NO_ERROR);
  EXPECT_EQ(Read(share + "/a b.c d"), "fine");
}

// What smbclient's allinfo says of a file of the share: its "attributes:" line.
std::string AllInfoAttributes(const testsamba::Server& server, const std::string& name) {
  const std::string line = "smbclient -p " + std::to_string(server.Port()) +
                           " //127.0.0.1/data -A " + server.AuthFile() + " -c 'allinfo \"" +
                           name + "\"' 2>&1";
  std::string out;
  if (FILE* p = popen(line.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  const std::size_t at = out.find("attributes:");
  if (at == std::string::npos) return "no attributes in: " + out;
  return out.substr(at, out.find('\n', at) - at);
}

// A copy to the share and back keeps the read-only, hidden and system bits (the dates
// set after the close must not clear them) and the dates to the 100 ns SMB carries.
TEST_F(SmbDrive, ACopyKeepsAttributesAndDatesToTheHundredNanoseconds) {
  AttachShare();
  struct Case {
    u16 attributes;
    const char* shown;  // by smbclient's allinfo
  };
  const std::vector<Case> cases = {
      {0, "attributes: A (20)"},
      {FILE_READONLY, "attributes: RA (21)"},
      {FILE_HIDDEN, "attributes: HA (22)"},
      {FILE_SYSTEM, "attributes: SA (24)"},
      {FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM, "attributes: RHSA (27)"},
  };
  const struct timespec times[2] = {{1600000000, 123456789}, {1600000100, 987654321}};
  for (const Case& c1 : cases) {
    SCOPED_TRACE(c1.shown);
    const std::string name = "a" + std::to_string(c1.attributes) + ".txt";
    Write(c + "/" + name, "data");
    ASSERT_EQ(utimensat(AT_FDCWD, (c + "/" + name).c_str(), times, 0), 0);
    ASSERT_EQ(DosSetFileMode("C:\\" + name, u16(c1.attributes | FILE_ARCHIVED)), NO_ERROR);
    ASSERT_EQ(Copy("C:\\" + name, "G:\\" + name), NO_ERROR);
    EXPECT_EQ(AllInfoAttributes(server, name), c1.shown);
    struct stat st;
    ASSERT_EQ(stat((share + "/" + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1600000100);
    EXPECT_EQ(st.st_mtim.tv_nsec, 987654300);
    EXPECT_EQ(st.st_atim.tv_sec, 1600000000);
    EXPECT_EQ(st.st_atim.tv_nsec, 123456700);

    // And back: the bits and the dates come with it.
    ASSERT_EQ(Copy("G:\\" + name, "D:\\" + name), NO_ERROR);
    u16 attribute = 0;
    ASSERT_EQ(DosQFileMode("D:\\" + name, attribute), NO_ERROR);
    EXPECT_EQ(attribute & (FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM), c1.attributes);
    ASSERT_EQ(stat((d + "/" + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1600000100);
    EXPECT_EQ(st.st_mtim.tv_nsec, 987654300);
  }
}

TEST_F(SmbDrive, DirectoriesMovesAndDeletes) {
  AttachShare();
  ASSERT_EQ(DosMkDir("G:\\NEW"), NO_ERROR);
  EXPECT_TRUE(std::filesystem::is_directory(share + "/NEW"));
  Write(share + "/NEW/a.txt", "a");
  Write(share + "/b.txt", "b");
  // A move never replaces.
  EXPECT_NE(DosMove("G:\\b.txt", "G:\\NEW\\a.txt"), NO_ERROR);
  EXPECT_EQ(Read(share + "/NEW/a.txt"), "a");
  ASSERT_EQ(DosMove("G:\\b.txt", "G:\\NEW\\c.txt"), NO_ERROR);
  EXPECT_EQ(ShareNames("/NEW"), (std::vector<std::string>{"a.txt", "c.txt"}));
  EXPECT_NE(DosRmDir("G:\\NEW"), NO_ERROR);
  ASSERT_EQ(DosDelete("G:\\NEW\\a.txt"), NO_ERROR);
  ASSERT_EQ(DosDelete("G:\\NEW\\c.txt"), NO_ERROR);
  ASSERT_EQ(DosRmDir("G:\\NEW"), NO_ERROR);
  EXPECT_TRUE(ShareNames().empty());
  EXPECT_EQ(DosDelete("G:\\gone.txt"), ERROR_FILE_NOT_FOUND);
}

TEST_F(SmbDrive, AServerThatStopsMidCopyLeavesNoFileOnceItIsBack) {
  AttachShare();
  Write(c + "/big.bin", Pattern(20 << 20, 3));
  Write(share + "/big.bin", "the old file");
  const ApiRet rc = Copy("C:\\big.bin", "G:\\big.bin", [&] { server.Stop(); });
  EXPECT_EQ(rc, ERROR_NOT_READY);
  // While the server is away the drive is not ready.
  u8 buffer[1024];
  u16 length = sizeof buffer;
  EXPECT_EQ(DosQFSAttach("G:", 0, FSAIL_QUERYNAME, buffer, length), ERROR_NOT_READY);
  FILESTATUS status;
  EXPECT_EQ(DosQPathInfo("G:\\big.bin", status), ERROR_NOT_READY);
  EXPECT_EQ(Read(share + "/big.bin"), "the old file");
  ASSERT_TRUE(server.Restart());
  // The first call that reaches the server again removes the unfinished copy.
  ASSERT_EQ(DosQPathInfo("G:\\big.bin", status), NO_ERROR);
  EXPECT_EQ(status.cbFile, 12u);
  EXPECT_EQ(ShareNames(), std::vector<std::string>{"big.bin"});
  EXPECT_EQ(Read(share + "/big.bin"), "the old file");
}

}  // namespace

namespace {

// A server that keeps its connection but stops answering (a hung server) makes the
// drive not ready, as one that went away does, never a missing path; once it answers
// again the drive works.
TEST_F(SmbDrive, AServerThatStopsAnsweringIsNotReady) {
  AttachShare();
  std::filesystem::create_directory(share + "/sub");
  Write(share + "/sub/f.txt", "x");
  FILESTATUS status;
  ASSERT_EQ(DosQPathInfo("G:\\sub\\f.txt", status), NO_ERROR);
  server.Pause();
  EXPECT_EQ(DosQPathInfo("G:\\sub\\f.txt", status), ERROR_NOT_READY);
  HDIR hdir = HDIR_CREATE;
  FILEFINDBUF buf;
  EXPECT_EQ(DosFindFirst("G:\\sub\\*", hdir, FILE_DIRECTORY, buf), ERROR_NOT_READY);
  server.Resume();
  // The next calls find the server again.
  ApiRet rc = DosQPathInfo("G:\\sub\\f.txt", status);
  for (int i = 0; i < 3 && rc == ERROR_NOT_READY; ++i) rc = DosQPathInfo("G:\\sub\\f.txt", status);
  EXPECT_EQ(rc, NO_ERROR);
  EXPECT_EQ(status.cbFile, 1u);
}

}  // namespace
