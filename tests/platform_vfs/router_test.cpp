// The router itself: which side a call goes to, the rules of calls that join two
// sides, descriptors of a detached drive, "." and ".." on a backend.
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <atomic>
#include "platform_vfs/fixture.h"
#include "platform/files/errors.h"

namespace {

using Router = RemoteDrive;

// A rename must have both names on one side. Each of the three pairs crosses a border and has to
// fail with EXDEV, the answer Linux gives for two file systems, including the pair where both
// sides are attached drives.
TEST_F(Router, CallsJoiningTwoSidesFailAsBetweenFileSystems) {
  backend->AddFile("a.txt", "remote");
  Write(c + "/l.txt", "local");
  auto second = std::make_shared<MemoryBackend>();
  ASSERT_TRUE(vfs::Attach(8, "LAN", "\\\\OTHER\\SHARE", second));
  const std::string g = vfs::RemoteRoot(G), h = vfs::RemoteRoot(8);
  struct Case {
    const char* what;
    std::string from, to;
  } cases[] = {
      {"local to remote", c + "/l.txt", g + "/l.txt"},
      {"remote to local", g + "/a.txt", c + "/a.txt"},
      {"between two drives", g + "/a.txt", h + "/a.txt"},
  };
  for (const Case& k : cases) {
    // Cleared so that the EXDEV checked below comes from this rename and not from the case before.
    errno = 0;
    EXPECT_EQ(vfs::renameat(AT_FDCWD, k.from.c_str(), AT_FDCWD, k.to.c_str()), -1) << k.what;
    EXPECT_EQ(errno, EXDEV) << k.what;
  }
  // The refused renames leave both sources in place and nothing on the second drive.
  EXPECT_EQ(backend->FileData("a.txt"), "remote");
  EXPECT_EQ(Read(c + "/l.txt"), "local");
  EXPECT_FALSE(second->Exists("a.txt"));

  int local = vfs::open((c + "/l.txt").c_str(), O_RDONLY);
  int remote = vfs::open((g + "/a.txt").c_str(), O_RDWR);
  ASSERT_GE(local, 0);
  ASSERT_GE(remote, vfs::RemoteFdBase);
  // One local and one remote descriptor are refused like the renames. The next two calls fail on
  // the drive's descriptor alone: it can neither reserve space nor look for data between holes, so
  // code above must manage without both.
  EXPECT_EQ(vfs::copy_file_range(local, nullptr, remote, nullptr, 5, 0), -1);
  EXPECT_EQ(errno, EXDEV);
  EXPECT_EQ(vfs::fallocate(remote, 0, 0, 100), -1);
  EXPECT_EQ(errno, EOPNOTSUPP);
  EXPECT_EQ(vfs::lseek(remote, 0, SEEK_DATA), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(vfs::close(local), 0);
  EXPECT_EQ(vfs::close(remote), 0);
  // The first close gives the number up, so a second one is an error and not a silent success.
  EXPECT_EQ(vfs::close(remote), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_TRUE(vfs::Detach(8));
}

TEST_F(Router, DotsAreResolvedBeforeTheBackendSeesThem) {
  backend->AddFile("top/sub/f.txt", "x");
  // The value is three bytes long, so a result of 3 below shows that ".." taken from sub arrived
  // at top.
  backend->SetAttribute("top", "user.where", "top");
  const std::string g = vfs::RemoteRoot(G);
  int sub = vfs::open((g + "/top/./sub/").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(sub, 0);
  char value[16];
  EXPECT_EQ(vfs::getxattrat(sub, "..", 0, "user.where", value, sizeof value), 3);
  int up = vfs::openat(sub, "../..", O_RDONLY | O_DIRECTORY);  // the root's parent is the root
  ASSERT_GE(up, 0);
  struct stat root, again, file;
  ASSERT_EQ(vfs::fstat(up, &root), 0);
  // A ".." at the root stays there. Going up twice from top/sub and once from the root must
  // therefore give the same inode.
  ASSERT_EQ(vfs::stat((g + "/..").c_str(), &again), 0);
  EXPECT_EQ(root.st_ino, again.st_ino);
  EXPECT_EQ(vfs::fstatat(up, "top/sub/../sub/f.txt", &file, 0), 0);
  EXPECT_EQ(file.st_size, 1);
  vfs::close(up);
  vfs::close(sub);
}

// The limit holds at every step of a path, not just for where it ends. "sub/../../top/sub/f.txt"
// comes back to a file below top but passes through the root on its way, so it fails; an absolute
// path fails even when it names that same file.
TEST_F(Router, ResolveBeneathKeepsAPathBelowItsDirectory) {
  backend->AddFile("top/sub/f.txt", "x");
  const std::string g = vfs::RemoteRoot(G);
  int top = vfs::open((g + "/top").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(top, 0);
  struct Case {
    std::string path;
    bool opens;
  } cases[] = {
      {"sub/f.txt", true},
      {"sub/.././sub//f.txt", true},
      {"..", false},
      {"sub/../../top/sub/f.txt", false},
      {g + "/top/sub/f.txt", false},
  };
  for (const Case& k : cases) {
    // The braces zero the whole structure: openat2 rejects a mode that is not zero when no file is
    // to be created.
    struct open_how how {};
    how.flags = O_RDONLY;
    how.resolve = RESOLVE_BENEATH;
    errno = 0;
    const long fd = vfs::openat2(top, k.path.c_str(), &how, sizeof how);
    EXPECT_EQ(fd >= 0, k.opens) << k.path;
    if (fd >= 0) vfs::close(int(fd));
    else EXPECT_EQ(errno, EXDEV) << k.path;
  }
  vfs::close(top);
}

TEST_F(Router, StatusCarriesTheDrivesOwnDeviceAndMount) {
  backend->AddDirectory("d");
  struct stat a, root;
  ASSERT_EQ(vfs::stat((vfs::RemoteRoot(G) + "/d").c_str(), &a), 0);
  ASSERT_EQ(vfs::stat(c.c_str(), &root), 0);
  // The minor number is the drive number, so two attached drives differ in st_dev, and neither can
  // be mistaken for the local file system.
  EXPECT_EQ(major(a.st_dev), vfs::RemoteDeviceMajor);
  EXPECT_EQ(minor(a.st_dev), G);
  EXPECT_NE(a.st_dev, root.st_dev);
}

TEST_F(Router, DescriptorsOfADetachedDriveFailUntilClosedAndKeepTheBackend) {
  backend->AddFile("open.txt", "data");
  auto gone = std::make_shared<std::atomic<bool>>(false);
  backend->WatchDestruction(gone);
  HFILE h;
  ASSERT_EQ(OpenRead("G:\\open.txt", h), NO_ERROR);
  // A weak pointer lets the test watch the backend without keeping it alive.
  std::weak_ptr<MemoryBackend> watch = backend;
  // With the test's own reference gone, only the attachment and the open file can still hold the
  // backend.
  backend.reset();
  ASSERT_EQ(DosFSAttach("G:", "LAN", nullptr, 0, FS_DETACH), NO_ERROR);
  EXPECT_FALSE(*gone);  // the open file holds it
  char buf[8];
  u32 got = 0;
  // The handle is still open but dead: reading fails with nothing read, while a path on the drive
  // fails earlier, for want of the drive. Closing must still succeed, since that is what drops the
  // last reference.
  EXPECT_EQ(DosRead(h, buf, sizeof buf, got), ERROR_INVALID_HANDLE);
  EXPECT_EQ(got, 0u);
  FILESTATUS st;
  EXPECT_EQ(DosQPathInfo("G:\\open.txt", st), ERROR_INVALID_DRIVE);
  EXPECT_EQ(DosClose(h), NO_ERROR);
  EXPECT_TRUE(*gone);
  EXPECT_TRUE(watch.expired());
}

TEST_F(Router, NetworkErrorsMeanNotReady) {
  struct {
    int err;
    ApiRet code;
  } cases[] = {{ENOTCONN, ERROR_NOT_READY},   {ECONNRESET, ERROR_NOT_READY},
               {ECONNABORTED, ERROR_NOT_READY}, {ETIMEDOUT, ERROR_NOT_READY},
               {EHOSTDOWN, ERROR_NOT_READY},  {EHOSTUNREACH, ERROR_BAD_NETPATH},
               {EIO, ERROR_GEN_FAILURE},      {ENOENT, ERROR_FILE_NOT_FOUND}};
  for (const auto& k : cases) EXPECT_EQ(ErrnoToApiRet(k.err), k.code) << k.err;

  // A connection that broke, whichever way the backend says so.
  backend->AddFile("f.txt", "data");
  // EIO by itself maps to ERROR_GEN_FAILURE in the table above, yet on a dropped connection it has
  // to come out as ERROR_NOT_READY. The errno alone does not decide the code here.
  for (int err : {ENOTCONN, EIO}) {
    backend->SetDropped(true, err);
    FILESTATUS st;
    EXPECT_EQ(DosQPathInfo("G:\\f.txt", st), ERROR_NOT_READY) << err;
    HFILE h;
    EXPECT_EQ(OpenRead("G:\\f.txt", h), ERROR_NOT_READY) << err;
    backend->SetDropped(false);
    // The same path works again once the connection is back, without attaching the drive anew.
    EXPECT_EQ(DosQPathInfo("G:\\f.txt", st), NO_ERROR) << err;
  }
}

}  // namespace
