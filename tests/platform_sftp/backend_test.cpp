// The SFTP backend against an SSH server of the test's own, call by call: the errno of
// each refusal (OpenSSH's server gives most of them as a bare "failure"), listings read
// in small pieces, and how often the server is asked.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files/fsbackend.h"
#include "platform/net/sftp.h"
#include "support/sshd.h"

namespace {

using Backend = std::unique_ptr<vfs::FsBackend>;
using testsshd::Server;
// Passed as the directory of a call, it makes the name relative to the directory that was
// attached, so the tests below use bare names; with an empty name it opens that directory itself.
constexpr int Root = vfs::FsBackend::AtRoot;

// Gives each test a server and a connected backend of its own. Files are prepared and checked
// directly in the server's directory on the local disk, while the calls under test reach the same
// files through the backend.
class SftpBackend : public ::testing::Test {
 protected:
  // The environment is set before connecting, so that the client takes its ssh files from the
  // server's test home and no running agent offers keys. A skip or a failed assertion here keeps
  // the test body from running, so the bodies use b without checking it.
  void SetUp() override {
    std::string why;
    if (!server.Start(why)) GTEST_SKIP() << why;
    setenv("HOME", server.Home().c_str(), 1);
    unsetenv("SSH_AUTH_SOCK");
    data = server.Data();
    std::string remote;
    ASSERT_EQ(OpenSftpServer(server.ShareName(data), nullptr, b, remote), NO_ERROR);
  }

  void ServerWrite(const std::string& rel, const std::string& content) const {
    const std::string path = data + "/" + rel;
    // The stream is a temporary, closed at the end of this statement: the content is complete
    // before the owner changes. The parent directory must exist already.
    std::ofstream(path, std::ios::binary) << content;
    Own(path);
  }
  void ServerMkdir(const std::string& rel) const {
    std::filesystem::create_directory(data + "/" + rel);
    Own(data + "/" + rel);
  }
  // The files are made by the test process, so they are handed to the account the backend logs in
  // with. Giving a file to another account needs the privilege to do so.
  static void Own(const std::string& path) {
    const passwd* pw = getpwnam(Server::User);
    ASSERT_EQ(chown(path.c_str(), pw->pw_uid, pw->pw_gid), 0);
  }

  // The errno of a call that should fail, 0 when it did not.
  static int ErrnoOf(long result) { return result < 0 ? errno : 0; }

  Server server;
  std::string data;
  // Declared after server and therefore destroyed before it: the backend ends while its server
  // still exists.
  Backend b;
};

TEST_F(SftpBackend, RefusalsGiveTheErrnoOfTheLinuxCall) {
  ServerMkdir("full");
  ServerWrite("full/f.txt", "f");
  ServerMkdir("empty");
  ServerWrite("file.txt", "x");
  ServerWrite("other.txt", "y");
  struct Case {
    const char* what;
    // Kept as a callable so that it runs only in the loop, where errno is read straight after it.
    // The casts to long bring the different result types together and keep -1 negative.
    std::function<long()> call;
    int expected;
  };
  const std::vector<Case> cases = {
      {"open a missing file", [&] { return long(b->OpenAt(Root, "nosuch", O_RDONLY, 0)); }, ENOENT},
      {"create an existing file exclusively",
       [&] { return long(b->OpenAt(Root, "file.txt", O_WRONLY | O_CREAT | O_EXCL, 0644)); }, EEXIST},
      {"open a directory for writing",
       [&] { return long(b->OpenAt(Root, "empty", O_WRONLY, 0)); }, EISDIR},
      {"list a file", [&] { return long(b->OpenAt(Root, "file.txt", O_RDONLY | O_DIRECTORY, 0)); },
       ENOTDIR},
      {"make an existing directory", [&] { return long(b->MkdirAt(Root, "empty", 0755)); }, EEXIST},
      {"make a directory where a file is", [&] { return long(b->MkdirAt(Root, "file.txt", 0755)); },
       EEXIST},
      {"remove a full directory", [&] { return long(b->UnlinkAt(Root, "full", AT_REMOVEDIR)); },
       ENOTEMPTY},
      {"remove a file as a directory",
       [&] { return long(b->UnlinkAt(Root, "file.txt", AT_REMOVEDIR)); }, ENOTDIR},
      {"remove a directory as a file", [&] { return long(b->UnlinkAt(Root, "empty", 0)); }, EISDIR},
      {"remove a missing file", [&] { return long(b->UnlinkAt(Root, "nosuch", 0)); }, ENOENT},
      {"rename onto an existing name without replacing",
       [&] { return long(b->RenameAt(Root, "file.txt", Root, "other.txt", RENAME_NOREPLACE)); },
       EEXIST},
      {"rename a missing file", [&] { return long(b->RenameAt(Root, "nosuch", Root, "new", 0)); },
       ENOENT},
      {"status of a missing file",
       [&] {
         struct statx x;
         return long(b->Statx(Root, "nosuch", 0, STATX_BASIC_STATS, &x));
       },
       ENOENT},
      {"an EA", [&] { return long(b->ListXattr(Root, "file.txt", nullptr, 0, 0)); }, ENOTSUP},
  };
  // The rows share one set of files, so each refusal must leave them as they were for the next
  // row. A call that wrongly succeeds yields 0, which no row expects.
  for (const Case& c : cases) EXPECT_EQ(ErrnoOf(c.call()), c.expected) << c.what;
  // Nothing of it changed the server's files.
  EXPECT_TRUE(std::filesystem::exists(data + "/full/f.txt"));
  EXPECT_TRUE(std::filesystem::is_directory(data + "/empty"));
  // The content tells what existence cannot: a rename that had replaced the file would leave "x"
  // here.
  std::ifstream other(data + "/other.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(other), {}), "y");
}

// A listing read in pieces of any size gives every name once, and the status of its
// entries comes from it without asking the server again.
TEST_F(SftpBackend, AListingInSmallPiecesAndTheStatusOfItsEntries) {
  std::vector<std::string> made;
  for (int i = 0; i < 60; ++i) {
    // One to seven x's vary the record lengths, and the size equals the index, so a status given
    // to the wrong entry shows. For i = 9 the name is "Name-xxx9" and the size 9.
    const std::string name = "Name-" + std::string(std::size_t(i % 7 + 1), 'x') + std::to_string(i);
    ServerWrite(name, std::string(std::size_t(i), 'd'));
    made.push_back(name);
  }
  std::sort(made.begin(), made.end());
  // Names have 7 to 14 bytes, so with 19 bytes before the name and a closing NUL a record needs 27
  // to 34 bytes: a piece of 40 holds one record, never two.
  for (std::size_t piece : {std::size_t(40), std::size_t(200), std::size_t(65536)}) {
    SCOPED_TRACE(piece);
    const int dir = b->OpenAt(Root, "", O_RDONLY | O_DIRECTORY, 0);
    ASSERT_GE(dir, 0) << std::strerror(errno);
    std::vector<std::string> names;
    std::vector<char> buf(piece);
    for (;;) {
      const ssize_t n = b->GetDents(dir, buf.data(), buf.size());
      ASSERT_GE(n, 0) << std::strerror(errno);
      if (n == 0) break;
      for (ssize_t at = 0; at < n;) {
        u16 reclen;
        // Records are laid out as Linux's getdents64 gives them: the record length is at offset
        // 16, the type at 18 and the NUL-terminated name at 19. The length is copied out because
        // the buffer promises no alignment.
        std::memcpy(&reclen, buf.data() + at + 16, 2);
        names.push_back(buf.data() + at + 19);
        at += reclen;
      }
    }
    std::sort(names.begin(), names.end());
    // Comparing whole sorted lists also catches a name given twice at a piece boundary, and "." or
    // "..".
    EXPECT_EQ(names, made);
    const u64 before = SftpServerCalls(*b);
    for (int i = 0; i < 60; ++i) {
      const std::string name = "Name-" + std::string(std::size_t(i % 7 + 1), 'x') + std::to_string(i);
      struct statx x;
      ASSERT_EQ(b->Statx(dir, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &x), 0);
      EXPECT_EQ(x.stx_size, u64(i));
      EXPECT_TRUE(S_ISREG(x.stx_mode));
    }
    EXPECT_EQ(SftpServerCalls(*b), before);
    // A rewound listing is read again and holds a file made since.
    if (piece == 65536) {
      // Made only in the last round, since an extra file would upset the comparison with made in
      // the earlier ones.
      ServerWrite("late.txt", "l");
      ASSERT_EQ(b->Seek(dir, 0, SEEK_SET), 0);
      ssize_t n = b->GetDents(dir, buf.data(), buf.size());
      ASSERT_GT(n, 0);
      bool found = false;
      for (ssize_t at = 0; at < n;) {
        u16 reclen;
        std::memcpy(&reclen, buf.data() + at + 16, 2);
        found = found || std::string(buf.data() + at + 19) == "late.txt";
        at += reclen;
      }
      EXPECT_TRUE(found);
    }
    EXPECT_EQ(b->Close(dir), 0);
  }
}

// Writes at any place, reads between them on the same handle and a truncation leave the
// file exactly as the same calls leave a local one.
TEST_F(SftpBackend, WritesReadsAndTruncationsOnOneHandleKeepTheFileExact) {
  const int h = b->OpenAt(Root, "rw.bin", O_RDWR | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(h, 0) << std::strerror(errno);
  std::string model;
  auto writeAt = [&](off_t at, const std::string& bytes) {
    ASSERT_EQ(b->Seek(h, at, SEEK_SET), at);
    ASSERT_EQ(b->Write(h, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    // Grown with zeros first, as a file is by a write past its end; replace would throw for a
    // place beyond the end of the string.
    if (model.size() < std::size_t(at) + bytes.size()) model.resize(std::size_t(at) + bytes.size(), '\0');
    model.replace(std::size_t(at), bytes.size(), bytes);
  };
  auto readAt = [&](off_t at, std::size_t length) {
    std::string got(length, '\0');
    EXPECT_EQ(b->Seek(h, at, SEEK_SET), at);
    const ssize_t n = b->Read(h, got.data(), length);
    EXPECT_GE(n, 0) << std::strerror(errno);
    // A short read at the end of the file shortens the result, and a failed one gives an empty
    // string instead of a huge size.
    got.resize(std::size_t(std::max<ssize_t>(n, 0)));
    return got;
  };
  std::string big(SftpWriteBytes * 3 + 11, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7 + 3);
  writeAt(0, big);
  writeAt(5, "hello");
  EXPECT_EQ(readAt(0, 20), model.substr(0, 20));
  // Two bytes fall on each side of the block boundary, and the read after it spans ten on each
  // side.
  writeAt(off_t(SftpBlockBytes) - 2, "edge");
  EXPECT_EQ(readAt(off_t(SftpBlockBytes) - 10, 20), model.substr(SftpBlockBytes - 10, 20));
  writeAt(off_t(big.size()) + 100, "beyond");  // a hole of zeros before it
  EXPECT_EQ(readAt(0, model.size() + 50), model);
  ASSERT_EQ(b->Truncate(h, 1000), 0);
  model.resize(1000);
  EXPECT_EQ(b->Seek(h, 0, SEEK_END), 1000);
  // Asks for more than the 1000 bytes left, so data kept from before the truncation would show.
  EXPECT_EQ(readAt(0, 5000), model);
  ASSERT_EQ(b->Close(h), 0);
  std::ifstream in(data + "/rw.bin", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), model);
}

}  // namespace
