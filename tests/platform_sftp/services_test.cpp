// A directory of an SSH server of the test's own attached as G: through the "SFTP"
// driver and used through the platform's file services, as the program above the
// platform uses any drive: checked on the files the server keeps in its directory.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/files/dates.h"
#include "platform/files/find.h"
#include "platform/files/drives.h"
#include "platform/files/files.h"
#include "platform/files/copies.h"
#include "platform/files/paths.h"
#include "platform/net/fsattach.h"
#include "platform/net/sftp.h"
#include "platform/files/treescan.h"
#include "platform/files/vfs.h"
#include "platform/files/walk.h"
#include "platform_files/fixture.h"
#include "support/copyprimitives.h"
#include "support/sshd.h"

namespace {

constexpr u16 G = 7;
using testsshd::Server;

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

class SftpDrive : public TempDrives {
 protected:
  void SetUp() override {
    TempDrives::SetUp();
    std::string why;
    if (!server.Start(why)) GTEST_SKIP() << why;
    data = server.Data();
    // The client's ssh files are the test's own; no agent of the user's answers.
    setenv("HOME", server.Home().c_str(), 1);
    unsetenv("SSH_AUTH_SOCK");
  }

  void TearDown() override {
    DosSelectDisk(3);
    DetachAllDrives();
    TempDrives::TearDown();
  }

  static ApiRet AttachG(const std::string& name, const char* password = nullptr) {
    const std::string d = AttachData(name);
    Secret secret(password ? password : "");
    return DosFSAttach("G:", "SFTP", d.data(), u16(d.size()), FS_ATTACH,
                       password ? &secret : nullptr);
  }

  void AttachServer() { ASSERT_EQ(AttachG(server.ShareName(data)), NO_ERROR) << server.Log(); }

  // A file of the server's directory, the test account's as if it had written it.
  void ServerWrite(const std::string& rel, const std::string& content) const {
    const std::string path = data + "/" + rel;
    Write(path, content);
    const passwd* pw = getpwnam(Server::User);
    ASSERT_EQ(chown(path.c_str(), pw->pw_uid, pw->pw_gid), 0);
  }

  void ServerMkdir(const std::string& rel) const {
    const std::string path = data + "/" + rel;
    std::filesystem::create_directory(path);
    const passwd* pw = getpwnam(Server::User);
    ASSERT_EQ(chown(path.c_str(), pw->pw_uid, pw->pw_gid), 0);
  }

  std::vector<std::string> ServerNames(const std::string& sub = "") const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(data + sub))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  static u64 ServerCalls() {
    vfs::AttachedDrive attached;
    if (!vfs::QueryAttached(G, attached) || !attached.backend) return 0;
    return SftpServerCalls(*attached.backend);
  }

  // A copy as the copy engine makes it; the EAs the target refused in notKept.
  static ApiRet Copy(std::string_view from, std::string_view to,
                     std::vector<std::string>* notKept = nullptr,
                     const std::function<void()>& afterFirst = {}) {
    std::vector<std::string> ignored;
    return copytest::CopyWithPrimitives(from, to, {64000, afterFirst, notKept ? notKept : &ignored});
  }

  Server server;
  std::string data;
};

TEST_F(SftpDrive, AttachAnswersWithTheCodesOfTheDriver) {
  struct Case {
    std::string name;
    const char* password;
    ApiRet expected;
  };
  const std::string at = server.Address();
  const std::string user = Server::User;
  const std::vector<Case> cases = {
      {server.ShareName(data + "/nosuch"), nullptr, ERROR_BAD_NET_NAME},
      // Server paths and user names keep their case.
      {server.ShareName(std::string(data).replace(data.size() - 4, 4, "DATA")), nullptr,
       ERROR_BAD_NET_NAME},
      {"\\\\QORSFTP@" + at + data, "wrong", ERROR_NETWORK_ACCESS_DENIED},
      {"\\\\127.0.0.1:1\\tmp", nullptr, ERROR_BAD_NETPATH},
      {"\\\\" + user + "@no-such-host.invalid\\tmp", nullptr, ERROR_BAD_NETPATH},
      {"\\\\" + at, nullptr, ERROR_INVALID_PARAMETER},
      {"\\\\@" + at + "\\tmp", nullptr, ERROR_INVALID_PARAMETER},
      {"\\\\" + user + "@127.0.0.1:99999\\tmp", nullptr, ERROR_INVALID_PARAMETER},
      {"\\\\" + user + "@" + at + "\\tmp\\..\\etc", nullptr, ERROR_INVALID_PARAMETER},
      // "/" between the parts as well as "\".
      {"\\\\" + user + "@" + at + data, nullptr, NO_ERROR},
  };
  for (const Case& c : cases) EXPECT_EQ(AttachG(c.name, c.password), c.expected) << c.name;
  u8 buffer[1024];
  u16 length = sizeof buffer;
  ASSERT_EQ(DosQFSAttach("G:", 0, FSAIL_QUERYNAME, buffer, length), NO_ERROR);
  const std::string record(reinterpret_cast<char*>(buffer), length);
  EXPECT_NE(record.find("SFTP"), std::string::npos);
  EXPECT_NE(record.find(user + "@127.0.0.1:" + data), std::string::npos) << record;
}

TEST_F(SftpDrive, APasswordLetsInWhereNoKeyDoes) {
  ASSERT_TRUE(server.RemoveUserKey());
  EXPECT_EQ(AttachG(server.ShareName(data)), ERROR_NETWORK_ACCESS_DENIED);
  EXPECT_EQ(AttachG(server.ShareName(data), "wrong"), ERROR_NETWORK_ACCESS_DENIED);
  ASSERT_EQ(AttachG(server.ShareName(data), Server::Password), NO_ERROR) << server.Log();
  // The password is nowhere in what the drive tells of itself.
  u8 buffer[1024];
  u16 length = sizeof buffer;
  ASSERT_EQ(DosQFSAttach("G:", 0, FSAIL_QUERYNAME, buffer, length), NO_ERROR);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), length).find(Server::Password),
            std::string::npos);
  FILESTATUS status;
  EXPECT_EQ(DosQPathInfo("G:\\", status), NO_ERROR);
}

TEST_F(SftpDrive, AnUnknownHostIsAskedAboutAndAChangedKeyRefused) {
  const std::string name = AttachData(server.ShareName(data));
  ASSERT_TRUE(server.KnowHost(false));
  EXPECT_EQ(AttachG(server.ShareName(data)), ERROR_HOST_KEY_UNKNOWN);
  std::string fingerprint;
  ASSERT_EQ(DosFSHostKey("SFTP", name.data(), u16(name.size()), false, fingerprint),
            ERROR_HOST_KEY_UNKNOWN);
  EXPECT_EQ(fingerprint, server.HostFingerprint());
  // Only the key shown is added: another fingerprint adds nothing.
  std::string other = "SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
  EXPECT_EQ(DosFSHostKey("SFTP", name.data(), u16(name.size()), true, other),
            ERROR_HOST_KEY_CHANGED);
  EXPECT_EQ(AttachG(server.ShareName(data)), ERROR_HOST_KEY_UNKNOWN);
  ASSERT_EQ(DosFSHostKey("SFTP", name.data(), u16(name.size()), true, fingerprint), NO_ERROR);
  ASSERT_EQ(AttachG(server.ShareName(data)), NO_ERROR);
  DosSelectDisk(3);
  DetachAllDrives();

  // A known_hosts that holds another key for the server: no connection, whatever the
  // user says.
  ASSERT_TRUE(server.KnowAnotherKey());
  EXPECT_EQ(AttachG(server.ShareName(data), Server::Password), ERROR_HOST_KEY_CHANGED);
  fingerprint = server.HostFingerprint();
  EXPECT_EQ(DosFSHostKey("SFTP", name.data(), u16(name.size()), true, fingerprint),
            ERROR_HOST_KEY_CHANGED);
  EXPECT_EQ(AttachG(server.ShareName(data), Server::Password), ERROR_HOST_KEY_CHANGED);
  u16 current;
  u32 map;
  DosQCurDisk(current, map);
  EXPECT_FALSE(map & (1u << (G - 1)));
}

TEST_F(SftpDrive, AListingBringsSizesDatesAndTheReadOnlyBitInOneRead) {
  std::map<std::string, std::size_t> sizes;
  for (int i = 0; i < 120; ++i) {
    const std::string name = "f" + std::to_string(i) + ".Dat";
    sizes[name] = std::size_t(i) * 1000 + 1;
    ServerWrite(name, Pattern(sizes[name], unsigned(i)));
  }
  ServerMkdir("Sub");
  struct timespec times[2] = {{1400000000, 0}, {1500000000, 0}};
  utimensat(AT_FDCWD, (data + "/f7.Dat").c_str(), times, 0);
  chmod((data + "/f3.Dat").c_str(), 0444);
  AttachServer();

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
  EXPECT_LE(ServerCalls() - before, 4u);
  ASSERT_EQ(found.size(), sizes.size() + 1);
  for (const auto& [name, size] : sizes) {
    ASSERT_TRUE(found.count(name)) << name;
    EXPECT_EQ(found[name].cbFile, size) << name;
  }
  EXPECT_TRUE(found["Sub"].attrFile & FILE_DIRECTORY);
  EXPECT_TRUE(found["f3.Dat"].attrFile & FILE_READONLY);
  EXPECT_FALSE(found["f4.Dat"].attrFile & FILE_READONLY);
  FDATE date;
  FTIME time;
  PackFileTime(1500000000, date, time);
  EXPECT_EQ(found["f7.Dat"].fdateLastWrite, date);
  EXPECT_EQ(found["f7.Dat"].ftimeLastWrite, time);
  // The read-only bit goes to the server.
  ASSERT_EQ(DosSetFileMode("G:\\f4.Dat", FILE_READONLY), NO_ERROR);
  struct stat st;
  ASSERT_EQ(stat((data + "/f4.Dat").c_str(), &st), 0);
  EXPECT_FALSE(st.st_mode & S_IWUSR);
  ASSERT_EQ(DosSetFileMode("G:\\f3.Dat", 0), NO_ERROR);
  ASSERT_EQ(stat((data + "/f3.Dat").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IWUSR);
}

TEST_F(SftpDrive, CopiesThereAndBackKeepDataDatesAndTellTheEasNotKept) {
  AttachServer();
  constexpr std::size_t B = SftpBlockBytes;
  for (std::size_t size : {std::size_t(0), std::size_t(63999), B - 1, B + 1, SftpWriteBytes + 7,
                           B * SftpReadsInFlight * 2 + 5}) {
    SCOPED_TRACE(size);
    const std::string content = Pattern(size, unsigned(size));
    Write(c + "/src.bin", content);
    ASSERT_EQ(setxattr((c + "/src.bin").c_str(), "user.COMMENT", "\xfd\xff\x02\x00hi", 6, 0), 0);
    struct timespec times[2] = {{1600000000, 0}, {1600000100, 0}};
    utimensat(AT_FDCWD, (c + "/src.bin").c_str(), times, 0);

    std::vector<std::string> notKept;
    ASSERT_EQ(Copy("C:\\src.bin", "G:\\Copy.bin", &notKept), NO_ERROR);
    EXPECT_FALSE(notKept.empty());
    EXPECT_EQ(Read(data + "/Copy.bin"), content);
    struct stat st;
    ASSERT_EQ(stat((data + "/Copy.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1600000100);
    EXPECT_EQ(ServerNames(), std::vector<std::string>{"Copy.bin"});

    // And back, onto a file that is there already.
    Write(d + "/back.bin", "old");
    ASSERT_EQ(Copy("G:\\Copy.bin", "D:\\back.bin"), NO_ERROR);
    EXPECT_EQ(Read(d + "/back.bin"), content);
    ASSERT_EQ(stat((d + "/back.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1600000100);
  }
  // A read-only file stays read-only on the way.
  chmod((c + "/src.bin").c_str(), 0444);
  ASSERT_EQ(Copy("C:\\src.bin", "G:\\ro.bin"), NO_ERROR);
  u16 attribute = 0;
  ASSERT_EQ(DosQFileMode("G:\\ro.bin", attribute), NO_ERROR);
  EXPECT_TRUE(attribute & FILE_READONLY);
}

// The viewer and the hex editor read at any place: reads in order, jumps back and
// forth and past the end give the file's own bytes; a link on the server is followed.
TEST_F(SftpDrive, ReadsAtAnyPlaceGiveTheFilesBytes) {
  const std::size_t size = SftpBlockBytes * 40 + 123;
  const std::string content = Pattern(size, 9);
  ServerWrite("data.bin", content);
  ASSERT_EQ(symlink("data.bin", (data + "/link.bin").c_str()), 0);
  AttachServer();
  for (const char* name : {"G:\\data.bin", "G:\\link.bin"}) {
    SCOPED_TRACE(name);
    HFILE h = 0;
    ASSERT_EQ(OpenRead(name, h), NO_ERROR);
    struct Step {
      u64 at;
      u32 length;
    };
    const std::vector<Step> steps = {
        {0, 100}, {100, 70000}, {70100, u32(SftpBlockBytes) * 3}, {5, 10},
        {size - 50, 100}, {size + 10, 10}, {SftpBlockBytes * 20 - 1, 2}, {0, u32(size)}};
    for (const Step& step : steps) {
      u64 position = 0;
      ASSERT_EQ(DosChgFilePtr(h, i64(step.at), FILE_BEGIN, position), NO_ERROR);
      std::string got(step.length, '\0');
      u32 n = 0;
      ASSERT_EQ(DosRead(h, got.data(), step.length, n), NO_ERROR);
      got.resize(n);
      const std::string want = step.at < size ? content.substr(std::size_t(step.at), step.length) : "";
      EXPECT_EQ(got == want, true) << step.at << " " << step.length << " got " << n;
    }
    DosClose(h);
  }
}

// A copy onto an existing file replaces it in one step (posix-rename@openssh.com), and
// names differing only in case are different files on the server.
TEST_F(SftpDrive, ReplacingAFileAndNamesInOtherCase) {
  AttachServer();
  ServerWrite("same.txt", "precious");
  ServerWrite("Other.txt", "old");
  Write(c + "/new.txt", "new text");
  ASSERT_EQ(Copy("C:\\new.txt", "G:\\Other.txt"), NO_ERROR);
  EXPECT_EQ(Read(data + "/Other.txt"), "new text");
  // A copy onto itself is refused and the file stays.
  EXPECT_NE(Copy("G:\\same.txt", "G:\\same.txt"), NO_ERROR);
  EXPECT_EQ(Read(data + "/same.txt"), "precious");
  // Another case of the name is another file on this server.
  ASSERT_EQ(Copy("G:\\same.txt", "G:\\SAME.TXT"), NO_ERROR);
  EXPECT_EQ(Read(data + "/same.txt"), "precious");
  EXPECT_EQ(Read(data + "/SAME.TXT"), "precious");
  EXPECT_EQ(ServerNames(), (std::vector<std::string>{"Other.txt", "SAME.TXT", "same.txt"}));
}

TEST_F(SftpDrive, DirectoriesMovesAndDeletes) {
  AttachServer();
  ASSERT_EQ(DosMkDir("G:\\New"), NO_ERROR);
  EXPECT_TRUE(std::filesystem::is_directory(data + "/New"));
  EXPECT_NE(DosMkDir("G:\\New"), NO_ERROR);
  ServerWrite("New/a.txt", "a");
  ServerWrite("b.txt", "b");
  // A move never replaces.
  EXPECT_NE(DosMove("G:\\b.txt", "G:\\New\\a.txt"), NO_ERROR);
  EXPECT_EQ(Read(data + "/New/a.txt"), "a");
  ASSERT_EQ(DosMove("G:\\b.txt", "G:\\New\\c.txt"), NO_ERROR);
  EXPECT_EQ(ServerNames("/New"), (std::vector<std::string>{"a.txt", "c.txt"}));
  EXPECT_NE(DosRmDir("G:\\New"), NO_ERROR);
  ASSERT_EQ(DosDelete("G:\\New\\a.txt"), NO_ERROR);
  ASSERT_EQ(DosDelete("G:\\New\\c.txt"), NO_ERROR);
  ASSERT_EQ(DosRmDir("G:\\New"), NO_ERROR);
  EXPECT_TRUE(ServerNames().empty());
  EXPECT_EQ(DosDelete("G:\\gone.txt"), ERROR_FILE_NOT_FOUND);
}

TEST_F(SftpDrive, TreeScanAddsUpTheDrive) {
  ServerMkdir("a");
  ServerMkdir("a/b");
  ServerMkdir("c");
  ServerWrite("a/1.txt", std::string(1000, 'x'));
  ServerWrite("a/b/2.txt", std::string(20, 'x'));
  ServerWrite("c/3.txt", std::string(300, 'x'));
  ServerWrite("top.txt", std::string(4, 'x'));
  AttachServer();
  for (int workers : {0, 3}) {
    TreeScan scan(workers);
    ASSERT_EQ(scan.Open("G:\\"), NO_ERROR) << workers;
    u64 total = 0;
    std::vector<std::string> dirs;
    std::function<void(TreeScanDir*, const std::string&)> visit = [&](TreeScanDir* dir,
                                                                       const std::string& path) {
      TreeScanListing& l = scan.Listing(dir);
      EXPECT_EQ(l.rc, NO_ERROR) << path;
      total += l.fileBytes;
      std::vector<TreeScanChild> subdirs = l.subdirs;
      for (const TreeScanChild& child : subdirs) {
        dirs.push_back(path + "\\" + child.name);
        visit(child.dir, path + "\\" + child.name);
      }
      scan.Release(dir);
    };
    visit(scan.Base(), "");
    EXPECT_EQ(total, 1324u) << workers;
    std::sort(dirs.begin(), dirs.end());
    EXPECT_EQ(dirs, (std::vector<std::string>{"\\a", "\\a\\b", "\\c"})) << workers;
  }
}

// Names the server's file system cannot hold are refused before anything is made.
TEST_F(SftpDrive, NamesWithASlashAreRefusedBeforeAnythingIsWritten) {
  AttachServer();
  WalkDir dir;
  ASSERT_EQ(WalkOpen("G:\\", dir), NO_ERROR);
  for (const char* name : {"a/b", "/", "dir/", "/x"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(WalkMakeDir(dir, name), ERROR_INVALID_NAME);
    HFILE h = 0;
    bool replaces = false;
    EXPECT_EQ(WalkCreateCopy(dir, name, 0644, h, replaces), ERROR_INVALID_NAME);
    EXPECT_EQ(h, 0u);
  }
  EXPECT_TRUE(ServerNames().empty());
}

// A server whose disk is full: the copy fails with "Disk Full" (whichever of the writes
// on their way the server refused), the old file stays whole and nothing is left
// beside it.
TEST_F(SftpDrive, AFullDiskFailsTheCopyAndKeepsTheOldFile) {
  ServerMkdir("small");
  const std::string small = data + "/small";
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "no small file system can be mounted here: " << std::strerror(errno);
  // Unmounted whatever the test's outcome.
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{small};
  const passwd* pw = getpwnam(Server::User);
  ASSERT_EQ(chown(small.c_str(), pw->pw_uid, pw->pw_gid), 0);
  ServerWrite("small/keep.bin", Pattern(300000, 4));
  Write(c + "/big.bin", Pattern(3 << 20, 5));
  AttachServer();
  const ApiRet rc = Copy("C:\\big.bin", "G:\\small\\keep.bin");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(small))
    names.push_back(e.path().filename().string());
  const std::string kept = Read(small + "/keep.bin");
  EXPECT_EQ(rc, ERROR_DISK_FULL);
  EXPECT_EQ(kept, Pattern(300000, 4));
  EXPECT_EQ(names, std::vector<std::string>{"keep.bin"});
}

// A server that goes away in the middle of a copy: the old file stays whole, the drive
// is not ready and can be detached; once the server is back the drive works again and
// the unfinished copy is gone.
TEST_F(SftpDrive, AServerThatGoesAwayIsNotReadyAndTheDriveCanBeDetached) {
  AttachServer();
  Write(c + "/big.bin", Pattern(20 << 20, 3));
  ServerWrite("big.bin", "the old file");
  const ApiRet rc = Copy("C:\\big.bin", "G:\\big.bin", nullptr, [&] { server.Stop(); });
  EXPECT_EQ(rc, ERROR_NOT_READY);
  u8 buffer[1024];
  u16 length = sizeof buffer;
  EXPECT_EQ(DosQFSAttach("G:", 0, FSAIL_QUERYNAME, buffer, length), ERROR_NOT_READY);
  FILESTATUS status;
  EXPECT_EQ(DosQPathInfo("G:\\big.bin", status), ERROR_NOT_READY);
  EXPECT_EQ(Read(data + "/big.bin"), "the old file");
  ASSERT_TRUE(server.Restart());
  ASSERT_EQ(DosQPathInfo("G:\\big.bin", status), NO_ERROR);
  EXPECT_EQ(status.cbFile, 12u);
  EXPECT_EQ(ServerNames(), std::vector<std::string>{"big.bin"});
  server.Stop();
  EXPECT_EQ(DosFSAttach("G:", "SFTP", nullptr, 0, FS_DETACH), NO_ERROR);
  u16 current;
  u32 map;
  DosQCurDisk(current, map);
  EXPECT_FALSE(map & (1u << (G - 1)));
}

}  // namespace
