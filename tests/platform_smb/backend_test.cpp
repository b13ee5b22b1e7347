// The SMB backend against a Samba server of the test's own, call by call: what it
// answers and what it leaves in the share's directory on the server's side.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/net/fsattach.h"
#include "platform/files/fsbackend.h"
#include "platform/base/secret.h"
#include "platform/net/smb.h"
#include "platform/net/smb_ea.h"
#include "support/samba.h"

namespace {

using Backend = std::unique_ptr<vfs::FsBackend>;
// Passed in place of a directory handle, it makes a name count from the root of the share.
constexpr int Root = vfs::FsBackend::AtRoot;

// Reads the server's file directly on disk, past the backend, so a test sees what really arrived.
// A missing file gives an empty string.
std::string ReadLocal(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream is destroyed at the end of the statement, so the data is written out before
// the function returns.
void WriteLocal(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

std::string ToUpperForTest(std::string s) {
  // toupper is undefined for negative values, which a plain char above 0x7F may have; hence the
  // cast.
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// i * 131 alone repeats every 256 bytes, so a block put in the wrong place could go unnoticed. The
// i / 4093 term shifts the values: with seed 1, byte 0 is 1 and byte 4096 is 2.
std::string Pattern(std::size_t size, unsigned seed = 1) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = char((i * 131 + i / 4093 + seed) & 0xFF);
  return s;
}

class SmbBackend : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    // A skip in SetUp also skips the test body, so the tests can rely on a running server and a
    // filled data directory.
    if (!server.Start(why)) GTEST_SKIP() << why;
    data = server.DataDir();
  }

  std::string Name(const std::string& share = "data") const {
    return std::string("\\\\") + testsamba::Server::User + "@" + server.Address() + "\\" + share;
  }

  ApiRet Open(Backend& b, const std::string& name, const char* password) {
    std::string remote;
    // A null password is passed on as a null pointer, which means none was given and is not the
    // same as an empty one. The Secret has to live until the call returns, as its address is
    // handed over.
    Secret secret(password ? password : "");
    return OpenSmbShare(name, password ? &secret : nullptr, b, remote);
  }

  // ASSERT macros cannot be used in a function that returns a value, so a failure comes back as a
  // null pointer and the callers stop on it with ASSERT_TRUE(b).
  Backend Attach() {
    Backend b;
    EXPECT_EQ(Open(b, Name(), testsamba::Server::Password), NO_ERROR);
    return b;
  }

  // Every name a directory handle lists, in order.
  static std::vector<std::string> Names(vfs::FsBackend& b, int dir, std::size_t block = 4096) {
    std::vector<std::string> names;
    std::vector<char> buf(block);
    for (;;) {
      // 0 is the end of the listing. A negative count is reported by the check above the break and
      // also ends the loop, so a failing backend cannot make it spin.
      ssize_t n = b.GetDents(dir, buf.data(), buf.size());
      EXPECT_GE(n, 0) << std::strerror(errno);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        u16 reclen;
        // The records have the layout of the Linux getdents64 call: the record length is a 16-bit
        // number at offset 16 and the name, ended by a zero byte, starts at offset 19. memcpy
        // avoids any demand on alignment.
        std::memcpy(&reclen, buf.data() + at + 16, 2);
        names.push_back(buf.data() + at + 19);
        at += reclen;
      }
    }
    return names;
  }

  // Reads from the handle's current position to the end in pieces of the given unit, so the caller
  // chooses whether the reads are smaller or larger than the backend's block.
  static std::string ReadAll(vfs::FsBackend& b, int h, std::size_t unit) {
    std::string out;
    std::vector<char> buf(unit);
    for (;;) {
      ssize_t n = b.Read(h, buf.data(), buf.size());
      EXPECT_GE(n, 0) << std::strerror(errno);
      if (n <= 0) break;
      out.append(buf.data(), std::size_t(n));
    }
    return out;
  }

  // gtest makes a new fixture object for each test, so every test has its own server and nothing
  // carries over.
  testsamba::Server server;
  std::string data;
};

TEST_F(SmbBackend, AttachErrorsAreThoseOfTheServer) {
  struct Case {
    std::string name;
    const char* password;
    ApiRet expected;
  };
  const std::string at = server.Address();
  const std::string user = testsamba::Server::User;
  std::vector<Case> cases = {
      {Name(), testsamba::Server::Password, NO_ERROR},
      // The form upper-cases every letter it is given.
      {"\\\\" + ToUpperForTest(user) + "@" + at + "\\DATA", testsamba::Server::Password, NO_ERROR},
      {Name(), "wrong", ERROR_NETWORK_ACCESS_DENIED},
      // The domain form: DOMAIN;USER.
      {"\\\\WORKGROUP;" + ToUpperForTest(user) + "@" + at + "\\DATA", testsamba::Server::Password,
       NO_ERROR},
      {"\\\\WORKGROUP;" + user + "@" + at + "\\data", "wrong", ERROR_NETWORK_ACCESS_DENIED},
      {"\\\\WORKGROUP;" + user + "@" + at + "\\GUEST", nullptr, ERROR_NETWORK_ACCESS_DENIED},
      {"\\\\;" + user + "@" + at + "\\data", nullptr, ERROR_INVALID_PARAMETER},
      {"\\\\WORKGROUP;@" + at + "\\data", nullptr, ERROR_INVALID_PARAMETER},
      // No password: the login name (root here) has one, so the server wants it.
      {"\\\\" + at + "\\data", nullptr, ERROR_NETWORK_ACCESS_DENIED},
      {Name(), nullptr, ERROR_NETWORK_ACCESS_DENIED},
      // The guest share takes anyone without a password.
      {"\\\\" + at + "\\GUEST", nullptr, NO_ERROR},
      // A name that names its user is that user: without the password the server
      // refuses it (the password is asked), and it never becomes the guest.
      {"\\\\" + ToUpperForTest(user) + "@" + at + "\\GUEST", nullptr, ERROR_NETWORK_ACCESS_DENIED},
      {"\\\\ROOT@" + at + "\\GUEST", nullptr, ERROR_NETWORK_ACCESS_DENIED},
      {"\\\\" + ToUpperForTest(user) + "@" + at + "\\GUEST", testsamba::Server::Password, NO_ERROR},
      // A user the server does not know, which it takes as its guest: refused as a
      // wrong password is, with a password or without, on a share a guest may use.
      {"\\\\NOUSER@" + at + "\\GUEST", "anything", ERROR_NETWORK_ACCESS_DENIED},
      {"\\\\NOUSER@" + at + "\\GUEST", nullptr, ERROR_NETWORK_ACCESS_DENIED},
      {"\\\\WORKGROUP;nouser@" + at + "\\GUEST", "anything", ERROR_NETWORK_ACCESS_DENIED},
      {"\\\\NOUSER@" + at + "\\data", "anything", ERROR_NETWORK_ACCESS_DENIED},
      {Name("nosuch"), testsamba::Server::Password, ERROR_BAD_NET_NAME},
      {"\\\\" + at + "\\nosuch", nullptr, ERROR_BAD_NET_NAME},
      {"\\\\127.0.0.1:1\\data", nullptr, ERROR_BAD_NETPATH},
      {"\\\\no-such-host.invalid\\data", nullptr, ERROR_BAD_NETPATH},
      {"\\\\" + at, nullptr, ERROR_INVALID_PARAMETER},
      {"\\" + at + "\\data", nullptr, ERROR_INVALID_PARAMETER},
      {"\\\\" + at + "\\data\\dir", nullptr, ERROR_INVALID_PARAMETER},
      {"\\\\@" + at + "\\data", nullptr, ERROR_INVALID_PARAMETER},
      {"\\\\127.0.0.1:99999\\data", nullptr, ERROR_INVALID_PARAMETER},
      {"\\\\127.0.0.1:\\data", nullptr, ERROR_INVALID_PARAMETER},
      {"\\\\\\data", nullptr, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    Backend b;
    std::string remote;
    Secret secret(c.password ? c.password : "");
    EXPECT_EQ(OpenSmbShare(c.name, c.password ? &secret : nullptr, b, remote), c.expected)
        << c.name;
    EXPECT_EQ(b != nullptr, c.expected == NO_ERROR) << c.name;
  }
}

TEST_F(SmbBackend, ListingBringsNamesSizesDatesAndAttributesInOneRequest) {
  mkdir((data + "/sub").c_str(), 0755);
  std::map<std::string, std::size_t> sizes;
  for (int i = 0; i < 150; ++i) {
    const std::string name = "file" + std::to_string(i) + ".txt";
    // The sizes run from 0 to 149 * 7 = 1043 and differ from file to file, so facts attached to
    // the wrong name would show.
    sizes[name] = std::size_t(i) * 7;
    WriteLocal(data + "/" + name, Pattern(sizes[name]));
  }
  WriteLocal(data + "/\xc3\xa4rger ist 100%.txt", "x");  // a name that needs encoding
  // utimensat takes the access time first and the modification time second; the second is the one
  // checked below.
  struct timespec times[2] = {{1000000000, 0}, {1200000000, 0}};
  utimensat(AT_FDCWD, (data + "/file3.txt").c_str(), times, 0);

  Backend b = Attach();
  ASSERT_TRUE(b);
  // Counted from after the attach, so that the requests for connecting do not enter into the
  // difference.
  const u64 before = SmbServerCalls(*b);
  int dir = b->OpenAt(Root, "", O_RDONLY | O_DIRECTORY, 0);
  ASSERT_GE(dir, 0) << std::strerror(errno);
  std::vector<std::string> names = Names(*b, dir, 1024);  // several blocks of records
  // 150 files, the directory sub and the name with the umlaut make 152; "." and ".." are not among
  // them.
  EXPECT_EQ(names.size(), 152u);
  for (const std::string& name : names) {
    struct statx st;
    // Each entry is asked for through the directory handle, which lets the backend answer from the
    // listing it already has. The call count after the loop depends on that.
    ASSERT_EQ(b->Statx(dir, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &st), 0) << name;
    if (name == "sub") {
      EXPECT_TRUE(S_ISDIR(st.stx_mode));
    } else if (sizes.count(name)) {
      EXPECT_TRUE(S_ISREG(st.stx_mode)) << name;
      EXPECT_EQ(st.stx_size, sizes[name]) << name;
      EXPECT_TRUE(st.stx_mode & S_IWUSR) << name;
    } else {
      EXPECT_EQ(name, "\xc3\xa4rger ist 100%.txt");
    }
    if (name == "file3.txt") {
      EXPECT_EQ(st.stx_mtime.tv_sec, 1200000000);
    }
    // A zero device or inode number would leave callers unable to tell one file from another.
    EXPECT_NE(st.stx_dev_major, 0u);
    EXPECT_NE(st.stx_ino, 0u);
  }
  // One listing and nothing per entry.
  EXPECT_EQ(SmbServerCalls(*b) - before, 1u);
  EXPECT_EQ(b->Close(dir), 0);

  // The name that needs encoding is reached by path too.
  struct statx st;
  EXPECT_EQ(b->Statx(Root, "\xc3\xa4rger ist 100%.txt", 0, STATX_BASIC_STATS, &st), 0);
  EXPECT_EQ(st.stx_size, 1u);
  EXPECT_EQ(b->Statx(Root, "missing", 0, STATX_BASIC_STATS, &st), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(SmbBackend, DataComesBackByteForByteAtTheBufferEdges) {
  Backend b = Attach();
  ASSERT_TRUE(b);
  // Around the block of the handle and the copy unit of the program.
  constexpr std::size_t B = SmbBlockBytes;
  // An empty file, a single byte, one copy unit, one byte to either side of the block and the
  // block itself, and a size that needs two full blocks and a rest.
  for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(64000), B - 1, B, B + 1,
                           2 * B + 17}) {
    SCOPED_TRACE(size);
    // The size is also the seed, so data left over from the round before, which used the same file
    // name, would not match.
    const std::string content = Pattern(size, unsigned(size));
    int h = b->OpenAt(Root, "round.bin", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(h, 0) << std::strerror(errno);
    // In the copy unit, or all at once (past the block: straight to the server).
    const std::size_t unit = size > B ? size : 64000;
    for (std::size_t at = 0; at < size; at += unit) {
      const std::size_t n = std::min<std::size_t>(unit, size - at);
      ASSERT_EQ(b->Write(h, content.data() + at, n), ssize_t(n));
    }
    // A stat through the handle sees what was written so far.
    struct statx st;
    // This comes before the close, when part of the data may still be in the handle's block; the
    // size has to include it.
    ASSERT_EQ(b->Statx(h, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &st), 0);
    EXPECT_EQ(st.stx_size, size);
    ASSERT_EQ(b->Close(h), 0);
    // The server's file is compared after the close, since written data may be held back in the
    // handle until then.
    EXPECT_EQ(ReadLocal(data + "/round.bin"), content);

    h = b->OpenAt(Root, "round.bin", O_RDONLY, 0);
    ASSERT_GE(h, 0);
    const u64 before = SmbServerCalls(*b);
    EXPECT_EQ(ReadAll(*b, h, 64000), content);
    // A few large requests, not one per unit of 64,000 bytes.
    EXPECT_LE(SmbServerCalls(*b) - before, size / B + 2);
    // Reads larger than the block go straight to the caller.
    ASSERT_EQ(b->Seek(h, 0, SEEK_SET), 0);
    EXPECT_EQ(ReadAll(*b, h, B + 3), content);
    // Reads after a seek come from where the seek went.
    if (size > 10) {
      // The handle stands at the end of the file here, with a block possibly still filled from
      // earlier reads; the seek must not serve bytes from the wrong place.
      ASSERT_EQ(b->Seek(h, off_t(size - 10), SEEK_SET), off_t(size - 10));
      char tail[10];
      ASSERT_EQ(b->Read(h, tail, 10), 10);
      EXPECT_EQ(std::string(tail, 10), content.substr(size - 10));
      EXPECT_EQ(b->Seek(h, 0, SEEK_END), off_t(size));
    }
    EXPECT_EQ(b->Close(h), 0);
  }
}

TEST_F(SmbBackend, WritesAtAnyPlaceAndTruncateKeepTheFileExact) {
  Backend b = Attach();
  ASSERT_TRUE(b);
  // This string is changed in step with the file and is the model that every read is compared
  // with.
  std::string expected = Pattern(100000);
  int h = b->OpenAt(Root, "edit.bin", O_RDWR | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(h, 0);
  ASSERT_EQ(b->Write(h, expected.data(), expected.size()), ssize_t(expected.size()));
  ASSERT_EQ(b->Seek(h, 10, SEEK_SET), 10);
  ASSERT_EQ(b->Write(h, "HELLO", 5), 5);
  expected.replace(10, 5, "HELLO");
  // A read after the write sees it.
  ASSERT_EQ(b->Seek(h, 8, SEEK_SET), 8);
  char got[9];
  // The 9 bytes from offset 8 take in two old bytes, the five of HELLO at 10 to 14, and two old
  // bytes after it, so an error at either edge of the write shows.
  ASSERT_EQ(b->Read(h, got, 9), 9);
  EXPECT_EQ(std::string(got, 9), expected.substr(8, 9));
  // The size is cut while the handle is still open and has been written through; the close must
  // not bring the removed half back.
  ASSERT_EQ(b->Truncate(h, 50000), 0);
  expected.resize(50000);
  ASSERT_EQ(b->Close(h), 0);
  EXPECT_EQ(ReadLocal(data + "/edit.bin"), expected);
  // O_EXCL on a name that exists.
  EXPECT_EQ(b->OpenAt(Root, "edit.bin", O_WRONLY | O_CREAT | O_EXCL, 0644), -1);
  EXPECT_EQ(errno, EEXIST);
  // O_CREAT makes the file but not the directories above it, so a missing parent is ENOENT.
  EXPECT_EQ(b->OpenAt(Root, "nosuch/x", O_WRONLY | O_CREAT, 0644), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(SmbBackend, DirectoriesAndNamesChange) {
  Backend b = Attach();
  ASSERT_TRUE(b);
  ASSERT_EQ(b->MkdirAt(Root, "dir", 0755), 0);
  EXPECT_EQ(b->MkdirAt(Root, "dir", 0755), -1);
  EXPECT_EQ(errno, EEXIST);
  // The handle is opened while the directory is empty, so a listing taken at this point could not
  // contain the files made below.
  int dir = b->OpenAt(Root, "dir", O_RDONLY | O_DIRECTORY, 0);
  ASSERT_GE(dir, 0);
  int h = b->OpenAt(dir, "a.txt", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(h, 0);
  ASSERT_EQ(b->Write(h, "abc", 3), 3);
  ASSERT_EQ(b->Close(h), 0);
  // A file made after the listing is still found, and with its size.
  struct statx st;
  ASSERT_EQ(b->Statx(dir, "a.txt", 0, STATX_BASIC_STATS, &st), 0);
  EXPECT_EQ(st.stx_size, 3u);
  // Made on the server's side, without the backend's knowledge, so the clash has to be found on
  // the server.
  WriteLocal(data + "/dir/b.txt", "b");
  EXPECT_EQ(b->RenameAt(dir, "a.txt", dir, "b.txt", RENAME_NOREPLACE), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(ReadLocal(data + "/dir/b.txt"), "b");
  // A rename in another case of the same file is no clash.
  EXPECT_EQ(b->RenameAt(dir, "a.txt", dir, "A.txt", RENAME_NOREPLACE), 0);
  EXPECT_TRUE(std::filesystem::exists(data + "/dir/A.txt"));
  // The two names may be relative to different directories: the source to the handle, the target
  // to the share's root.
  EXPECT_EQ(b->RenameAt(dir, "A.txt", Root, "moved.txt", 0), 0);
  EXPECT_EQ(ReadLocal(data + "/moved.txt"), "abc");
  // Replacing.
  EXPECT_EQ(b->RenameAt(Root, "moved.txt", dir, "b.txt", 0), 0);
  EXPECT_EQ(ReadLocal(data + "/dir/b.txt"), "abc");
  // A directory with something in it is refused with ENOTEMPTY; it goes after b.txt is unlinked
  // and its handle closed.
  EXPECT_EQ(b->UnlinkAt(Root, "dir", AT_REMOVEDIR), -1);
  EXPECT_EQ(errno, ENOTEMPTY);
  EXPECT_EQ(b->UnlinkAt(dir, "b.txt", 0), 0);
  EXPECT_EQ(b->Close(dir), 0);
  EXPECT_EQ(b->UnlinkAt(Root, "dir", AT_REMOVEDIR), 0);
  EXPECT_FALSE(std::filesystem::exists(data + "/dir"));
  EXPECT_EQ(b->UnlinkAt(Root, "dir", AT_REMOVEDIR), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(SmbBackend, AttributesAndDatesGoToTheServer) {
  WriteLocal(data + "/f.txt", "x");
  Backend b = Attach();
  ASSERT_TRUE(b);
  // Read-only is the owner's write bit.
  ASSERT_EQ(b->ChmodAt(Root, "f.txt", 0444, 0), 0);
  struct statx st;
  ASSERT_EQ(b->Statx(Root, "f.txt", 0, STATX_BASIC_STATS, &st), 0);
  EXPECT_FALSE(st.stx_mode & 0222);
  // Hidden and system, kept beside read-only.
  ASSERT_EQ(b->SetXattr(Root, "f.txt", "user.DOSATTRIB", "0x6", 3, 0, 0), 0);
  char text[32] = {};
  ssize_t n = b->GetXattr(Root, "f.txt", "user.DOSATTRIB", text, sizeof text, 0);
  ASSERT_GT(n, 0);
  // The file is read-only at this point, yet the text holds just the two kept bits: read-only is
  // told by the mode alone.
  EXPECT_EQ(std::string(text, std::size_t(n)), "0x6");
  // Setting hidden and system must not have cleared the read-only state set by the chmod before
  // it.
  ASSERT_EQ(b->Statx(Root, "f.txt", 0, STATX_BASIC_STATS, &st), 0);
  EXPECT_FALSE(st.stx_mode & 0222);
  // The listing tells the same.
  int dir = b->OpenAt(Root, "", O_RDONLY | O_DIRECTORY, 0);
  ASSERT_GE(dir, 0);
  n = b->GetXattr(dir, "f.txt", "user.DOSATTRIB", text, sizeof text, 0);
  // A failure would return -1, which as a size would be enormous; it is turned into an empty
  // string so that the comparison fails cleanly.
  EXPECT_EQ(std::string(text, std::size_t(n > 0 ? n : 0)), "0x6");
  b->Close(dir);
  // The two parts are cleared by separate calls, the write bit through the mode and the kept bits
  // through the attribute text.
  ASSERT_EQ(b->ChmodAt(Root, "f.txt", 0644, 0), 0);
  ASSERT_EQ(b->SetXattr(Root, "f.txt", "user.DOSATTRIB", "0x0", 3, 0, 0), 0);
  // With no bits left the attribute still reads as "0x0" and is not reported as missing.
  n = b->GetXattr(Root, "f.txt", "user.DOSATTRIB", text, sizeof text, 0);
  EXPECT_EQ(std::string(text, std::size_t(n > 0 ? n : 0)), "0x0");
  ASSERT_EQ(b->Statx(Root, "f.txt", 0, STATX_BASIC_STATS, &st), 0);
  EXPECT_TRUE(st.stx_mode & S_IWUSR);

  // Access time first, then modification time. The two differ, so a swap on the way to the server
  // would be noticed.
  const struct timespec times[2] = {{1100000000, 0}, {1300000000, 0}};
  ASSERT_EQ(b->UtimensAt(Root, "f.txt", times, 0), 0);
  struct stat local;
  ASSERT_EQ(stat((data + "/f.txt").c_str(), &local), 0);
  EXPECT_EQ(local.st_mtime, 1300000000);
  EXPECT_EQ(local.st_atime, 1100000000);
}

TEST_F(SmbBackend, EasAreTheUserXattrsOfTheSharesFiles) {
  WriteLocal(data + "/e.txt", "x");
  // The literal is split before abc because those letters are hex digits and would otherwise be
  // taken into the \x00 escape. The value has a zero byte in it, so its length of 7 is given
  // explicitly.
  ASSERT_EQ(setxattr((data + "/e.txt").c_str(), "user.FROM.SERVER", "\xfd\xff\x03\x00" "abc", 7, 0), 0);
  Backend b = Attach();
  ASSERT_TRUE(b);
  char list[256];
  ssize_t n = b->ListXattr(Root, "e.txt", list, sizeof list, 0);
  ASSERT_GT(n, 0) << std::strerror(errno);
  // The list holds names that each end in a zero byte: 16 characters of user.FROM.SERVER and the
  // zero make 17.
  EXPECT_EQ(std::string(list, std::size_t(n)), std::string("user.FROM.SERVER\0", 17));
  char value[64];
  n = b->GetXattr(Root, "e.txt", "user.FROM.SERVER", value, sizeof value, 0);
  EXPECT_EQ(std::string(value, std::size_t(n > 0 ? n : 0)), std::string("\xfd\xff\x03\x00" "abc", 7));

  // Contains a zero byte in the middle, so code that took the value for a C string would cut it to
  // two bytes.
  const std::string binary("\xfe\xff\x00\x01\x02", 5);
  ASSERT_EQ(b->SetXattr(Root, "e.txt", "user.MADE.HERE", binary.data(), binary.size(), 0, 0), 0)
      << std::strerror(errno);
  char got[64];
  n = getxattr((data + "/e.txt").c_str(), "user.MADE.HERE", got, sizeof got);
  EXPECT_EQ(std::string(got, std::size_t(n > 0 ? n : 0)), binary);
  // XATTR_CREATE asks for a new attribute and must fail on one that exists; the call before passed
  // 0 and had no such condition.
  EXPECT_EQ(b->SetXattr(Root, "e.txt", "user.MADE.HERE", "x", 1, XATTR_CREATE, 0), -1);
  EXPECT_EQ(errno, EEXIST);
  ASSERT_EQ(b->RemoveXattr(Root, "e.txt", "user.MADE.HERE", 0), 0);
  // The removal is checked on the server's disk first and then through the backend, which must
  // report ENODATA for an attribute that is gone.
  EXPECT_EQ(getxattr((data + "/e.txt").c_str(), "user.MADE.HERE", got, sizeof got), -1);
  EXPECT_EQ(b->GetXattr(Root, "e.txt", "user.MADE.HERE", got, sizeof got, 0), -1);
  EXPECT_EQ(errno, ENODATA);
  // Through an open handle too.
  int h = b->OpenAt(Root, "e.txt", O_RDONLY, 0);
  ASSERT_GE(h, 0);
  // An empty name with AT_EMPTY_PATH means the open file itself, and a handle opened for reading
  // is enough to list its attributes.
  n = b->ListXattr(h, "", list, sizeof list, AT_EMPTY_PATH);
  EXPECT_EQ(std::string(list, std::size_t(n > 0 ? n : 0)), std::string("user.FROM.SERVER\0", 17));
  b->Close(h);
}


// A walk asks the EAs of a directory's entries one after another; the backend asks
// the server for all of them at once, over several connections. Every entry still
// has its own list, and what changes after the listing is seen.
TEST_F(SmbBackend, TheEasOfEveryEntryOfADirectoryComeRightWhenAskedTogether) {
  using Eas = std::map<std::string, std::string>;
  std::filesystem::create_directory(data + "/many");
  std::map<std::string, Eas> want;
  for (int i = 0; i < 150; ++i) {
    const std::string name = "e" + std::to_string(i);
    Eas eas;
    if (i % 3 == 1) eas["user.ONE"] = "v" + std::to_string(i);
    if (i % 3 == 2) {
      eas["user.A"] = std::string(std::size_t(i), 'a');
      eas["user.BB"] = std::string("\xfe\xff\x00\x01", 4);
    }
    if (i == 5) eas["user.LARGE"] = Pattern(4000);
    want[name] = eas;
  }
  want["d"] = {{"user.DIR", "of a directory"}};
  for (const auto& [name, eas] : want) {
    const std::string path = data + "/many/" + name;
    if (name == "d") std::filesystem::create_directory(path);
    else WriteLocal(path, name);
    for (const auto& [ea, value] : eas)
      ASSERT_EQ(setxattr(path.c_str(), ea.c_str(), value.data(), value.size(), 0), 0) << name;
  }
  WriteLocal(data + "/many/gone", "x");
  Backend b = Attach();
  ASSERT_TRUE(b);
  const int dir = b->OpenAt(Root, "many", O_RDONLY | O_DIRECTORY, 0);
  ASSERT_GE(dir, 0) << std::strerror(errno);
  EXPECT_EQ(Names(*b, dir).size(), want.size() + 1);
  // Removed on the server's side after the listing: its EAs cannot be asked.
  std::filesystem::remove(data + "/many/gone");

  auto eas = [&](const std::string& name) {
    Eas got;
    char list[1024];
    const ssize_t n = b->ListXattr(dir, name.c_str(), list, sizeof list, 0);
    EXPECT_GE(n, 0) << name << ": " << std::strerror(errno);
    for (ssize_t at = 0; at < n;) {
      const std::string ea(list + at);
      at += ssize_t(ea.size()) + 1;
      std::vector<char> value(8192);
      const ssize_t v = b->GetXattr(dir, name.c_str(), ea.c_str(), value.data(), value.size(), 0);
      EXPECT_GE(v, 0) << name << " " << ea;
      got[ea] = std::string(value.data(), std::size_t(std::max<ssize_t>(v, 0)));
    }
    return got;
  };
  for (const auto& [name, expected] : want) EXPECT_EQ(eas(name), expected) << name;
  char list[64];
  EXPECT_EQ(b->ListXattr(dir, "gone", list, sizeof list, 0), -1);
  EXPECT_EQ(errno, ENOENT);

  // EAs set and removed through the backend after the listing are what it tells next.
  ASSERT_EQ(b->SetXattr(dir, "e1", "user.NEW", "n", 1, 0, 0), 0) << std::strerror(errno);
  want["e1"]["user.NEW"] = "n";
  ASSERT_EQ(b->RemoveXattr(dir, "e2", "user.A", 0), 0) << std::strerror(errno);
  want["e2"].erase("user.A");
  EXPECT_EQ(eas("e1"), want["e1"]);
  EXPECT_EQ(eas("e2"), want["e2"]);
  b->Close(dir);

  // A server gone after the listing: no entry's EAs are told, none as an empty list.
  const int again = b->OpenAt(Root, "many", O_RDONLY | O_DIRECTORY, 0);
  ASSERT_GE(again, 0) << std::strerror(errno);
  EXPECT_EQ(Names(*b, again).size(), want.size());
  server.Stop();
  for (const char* name : {"e1", "e4", "e7"}) {
    EXPECT_EQ(b->ListXattr(again, name, list, sizeof list, 0), -1) << name;
    EXPECT_EQ(errno, ENOTCONN) << name;
  }
  b->Close(again);

  // Back again: every connection that asks is connected anew, so the lists still come
  // together (about one call for each entry), not one entry after the other.
  ASSERT_TRUE(server.Restart());
  const int back = b->OpenAt(Root, "many", O_RDONLY | O_DIRECTORY, 0);
  ASSERT_GE(back, 0) << std::strerror(errno);
  const u64 before = SmbServerCalls(*b);
  for (const auto& [name, expected] : want) {
    ASSERT_GE(b->ListXattr(back, name.c_str(), list, sizeof list, 0), 0) << name;
  }
  EXPECT_LE(SmbServerCalls(*b) - before, want.size() + 10);
  b->Close(back);
}

}  // namespace

namespace {

TEST_F(SmbBackend, AServerThatGoesAwayFailsTheWriteAndTheRemovalIsDoneWhenItIsBack) {
  Backend b = Attach();
  ASSERT_TRUE(b);
  int h = b->OpenAt(Root, "partial.tmp", O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(h, 0);
  const std::string block = Pattern(64000);
  // This write succeeds while the server is up, so the file exists and the handle has data that it
  // still has to deliver.
  ASSERT_EQ(b->Write(h, block.data(), block.size()), ssize_t(block.size()));
  server.Stop();
  // The kept block cannot reach the server: the write that flushes or the close says so.
  ssize_t written = 0;
  // Writes may go on succeeding as long as they fit in the handle's block, so the loop repeats
  // until one has to reach the server. 200 rounds are at most 12,800,000 bytes.
  for (int i = 0; i < 200 && written >= 0; ++i) written = b->Write(h, block.data(), block.size());
  EXPECT_EQ(written, -1);
  EXPECT_EQ(errno, ENOTCONN);
  // The close must fail as well, even though a write has already reported the loss, so a caller
  // that checks nothing but the close still learns of it.
  EXPECT_EQ(b->Close(h), -1);
  EXPECT_EQ(errno, ENOTCONN);
  // The removal is reported as failed, but the backend remembers it and carries it out once it is
  // connected again.
  EXPECT_EQ(b->UnlinkAt(Root, "partial.tmp", 0), -1);
  EXPECT_EQ(errno, ENOTCONN);
  struct statx st;
  EXPECT_EQ(b->Statx(Root, "", 0, STATX_BASIC_STATS, &st), -1);
  EXPECT_EQ(errno, ENOTCONN);
  // With the server stopped the partial file is still on its disk, which proves that its later
  // disappearance comes from the remembered removal.
  EXPECT_TRUE(std::filesystem::exists(data + "/partial.tmp"));

  ASSERT_TRUE(server.Restart());
  // The next call finds the server again; the removal came first.
  EXPECT_EQ(b->Statx(Root, "", 0, STATX_BASIC_STATS, &st), 0) << std::strerror(errno);
  // No further unlink was called since the restart: the stat of the root alone made the backend
  // reconnect and remove the file.
  EXPECT_FALSE(std::filesystem::exists(data + "/partial.tmp"));
  EXPECT_EQ(b->Statx(Root, "partial.tmp", 0, STATX_BASIC_STATS, &st), -1);
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace

namespace {

// Where the process's writable memory holds text: "START-END NAME" of each region with
// a copy (the heap with its freed blocks, the stacks, the libraries' data). Read
// through /proc/self/mem, so freed and poisoned memory is read too. The sanitizers'
// own shadow memory holds no data and is left out.
[[maybe_unused]] std::vector<std::string> CopiesInMemory(std::string_view text) {
  std::vector<std::string> found;
  std::ifstream maps("/proc/self/maps");
  const int mem = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  if (mem < 0) return {"no /proc/self/mem"};
  std::vector<char> buf((1 << 20) + text.size());
  std::string line;
  while (std::getline(maps, line)) {
    unsigned long start = 0, end = 0;
    char perms[8] = {};
    if (std::sscanf(line.c_str(), "%lx-%lx %7s", &start, &end, perms) != 3) continue;
    if (perms[0] != 'r' || perms[1] != 'w') continue;
    if (start >= 0x7fff8000ul && end <= 0x10007fff8000ul) continue;  // ASan's shadow
    for (unsigned long at = start; at < end; at += 1 << 20) {
      const std::size_t want = std::min<unsigned long>(buf.size(), end - at);
      const ssize_t n = pread(mem, buf.data(), want, off_t(at));
      if (n <= 0) continue;
      std::string_view chunk(buf.data(), std::size_t(n));
      for (std::size_t pos = chunk.find(text); pos != std::string_view::npos;
           pos = chunk.find(text, pos + 1)) {
        char where[64];
        std::snprintf(where, sizeof where, "%lx in ", at + pos);
        found.push_back(where + line);
      }
    }
  }
  close(mem);
  return found;
}

// The VmFlags of the mapping that holds address (smaps), empty when none does.
std::string MappingFlags(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  const unsigned long at = reinterpret_cast<unsigned long>(address);
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    unsigned long start = 0, end = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &start, &end) == 2 && line.find(':') > 8) {
      inside = at >= start && at < end;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      return line;
    }
  }
  return {};
}

// A password the program holds is in memory left out of core dumps, the process is
// not dumpable while one is held, and once the share is detached no copy of it is
// left anywhere in the process's memory (libsmbclient's own copies included), also
// after the library connected anew to a server that came back.
TEST_F(SmbBackend, ThePasswordIsKeptOutOfDumpsAndLeavesNoCopyAfterTheDetach) {
  const std::string_view password = testsamba::Server::Password;
  ASSERT_EQ(ProcessDumpable(), 1);
  {
    const Secret held(password);
    const std::string flags = MappingFlags(held.View().data());
    EXPECT_NE(flags.find(" dd"), std::string::npos) << flags;
    EXPECT_EQ(ProcessDumpable(), 0);
  }
  EXPECT_EQ(ProcessDumpable(), 1);
  WriteLocal(data + "/f.txt", "x");
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "connected anew" : "connected once");
    {
      Backend b;
      ASSERT_EQ(Open(b, Name(), testsamba::Server::Password), NO_ERROR);
      EXPECT_EQ(ProcessDumpable(), 0);
      struct statx st;
      ASSERT_EQ(b->Statx(Root, "f.txt", 0, STATX_BASIC_STATS, &st), 0);
      if (restart) {
        server.Stop();
        ASSERT_TRUE(server.Restart());
        // The first call may find the old connection gone; the next one connects anew.
        if (b->Statx(Root, "f.txt", 0, STATX_BASIC_STATS, &st) != 0) {
          EXPECT_EQ(errno, ENOTCONN);
          ASSERT_EQ(b->Statx(Root, "f.txt", 0, STATX_BASIC_STATS, &st), 0) << std::strerror(errno);
        }
      }
      EXPECT_EQ(ProcessDumpable(), 0);
    }
    EXPECT_EQ(ProcessDumpable(), 1);
#if !defined(__SANITIZE_THREAD__)
    // (ThreadSanitizer's shadow and heap span terabytes of address space that no scan
    // can read in a test's time: the other builds scan the memory.)
    const std::vector<std::string> copies = CopiesInMemory(password);
    EXPECT_TRUE(copies.empty()) << copies.size() << " copies, the first at " << copies[0];
#endif
  }
  // A child program inherits nothing of how the copies went.
  EXPECT_EQ(std::getenv("TALLOC_FREE_FILL"), nullptr);
}

}  // namespace

namespace {

// The EAs, the dates with the attributes and the rename that replaces are reached
// through Samba's own client calls, read with the layout of a known Samba release. A
// Samba of another release must make this test fail, never be read with a wrong layout:
// check the calls in its source, then add it to the table of smb_ea.cpp.
TEST(SmbLibrary, TheInstalledSambaIsAReleaseWhoseLayoutIsKnown) {
  EXPECT_TRUE(smbea::KnownSambaRelease(smbea::SambaVersion()))
      << "Samba " << smbea::SambaVersion() << " is not in the table of known releases (smb_ea.cpp)";
  EXPECT_TRUE(smbea::InternalCalls()) << "Samba " << smbea::SambaVersion();
  const std::vector<std::pair<const char*, bool>> versions = {
      {"4.17.12-Debian", true}, {"4.17.0", true}, {"4.18.0", false}, {"4.16.9", false},
      {"4.170.1", false},      {"4.1", false},    {"4.17", false},   {"", false},
      {"5.17.1", false},
  };
  for (const auto& [version, known] : versions)
    EXPECT_EQ(smbea::KnownSambaRelease(version), known) << version;
}

// Where Samba's own calls cannot be made, the attachment says once that the share's EAs
// cannot be read, a rename never replaces its target by removing it first (it is
// refused and the target stays), and dates leave the attributes as they were.
TEST_F(SmbBackend, WithoutSambasOwnCallsTheUserIsToldAndNoTargetIsRemovedFirst) {
  Backend b = Attach();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->AttachNotice(), "");
  SmbForgetInternalCalls(*b);
  EXPECT_NE(b->AttachNotice().find("Extended Attributes of this share cannot be read"),
            std::string::npos);
  WriteLocal(data + "/target.txt", "the old file");
  WriteLocal(data + "/new.txt", "the new file");
  EXPECT_EQ(b->RenameAt(Root, "new.txt", Root, "target.txt", 0), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(ReadLocal(data + "/target.txt"), "the old file");
  EXPECT_EQ(ReadLocal(data + "/new.txt"), "the new file");
  // A free name is still taken, and a rename in another case of the same file works.
  EXPECT_EQ(b->RenameAt(Root, "new.txt", Root, "free.txt", 0), 0);
  EXPECT_EQ(ReadLocal(data + "/free.txt"), "the new file");
  EXPECT_EQ(b->RenameAt(Root, "free.txt", Root, "FREE.txt", 0), 0);
  EXPECT_TRUE(std::filesystem::exists(data + "/FREE.txt"));

  // Read-only and hidden stay through a change of the dates.
  ASSERT_EQ(b->ChmodAt(Root, "target.txt", 0444, 0), 0);
  ASSERT_EQ(b->SetXattr(Root, "target.txt", "user.DOSATTRIB", "0x2", 3, 0, 0), 0);
  const struct timespec times[2] = {{1100000000, 0}, {1300000000, 0}};
  ASSERT_EQ(b->UtimensAt(Root, "target.txt", times, 0), 0);
  struct statx st;
  ASSERT_EQ(b->Statx(Root, "target.txt", 0, STATX_BASIC_STATS, &st), 0);
  EXPECT_FALSE(st.stx_mode & 0222);
  char text[16] = {};
  ssize_t n = b->GetXattr(Root, "target.txt", "user.DOSATTRIB", text, sizeof text, 0);
  EXPECT_EQ(std::string(text, std::size_t(n > 0 ? n : 0)), "0x2");
  EXPECT_EQ(st.stx_mtime.tv_sec, 1300000000);
  // No EA is read: the list is empty (the user was told why).
  ASSERT_EQ(setxattr((data + "/target.txt").c_str(), "user.KEPT", "v", 1, 0), 0);
  char list[64];
  EXPECT_EQ(b->ListXattr(Root, "target.txt", list, sizeof list, 0), 0);
}

}  // namespace
