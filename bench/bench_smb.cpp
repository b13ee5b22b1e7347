// Copies to and from an SMB share on loopback: one large file and a tree of small
// files, each copied by the program's copy engine (CopyFile, TreeCopy) onto and from a
// share attached as G:, and by smbclient (put/get, mput/mget with recurse) to and
// from the same share, as ratios in one run.
//
//   bench_smb [--size-mb N] [--files N] [--list N] [--rounds N]
//             [--what large|tree|all] [--server-log FILE]
//
// --list: the entries of the directory that is listed with the EA size of each entry
// (default 10,000), against smbclient's ls of it.
//
// --server-log keeps the server's log (at debug level 10: a line per SMB request,
// "smbd_smb2_request_dispatch: opcode[...]") in FILE, to count what was asked.
// A Samba server of the benchmark's own serves the share (it needs root and smbd, as
// the tests' server does); smbclient reads the user and password from an
// authentication file, never from its command line. Each copy runs --rounds times
// (default 3), alternating with smbclient; the fastest round of each counts.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/input.h"
#include "fileops/copydata.h"
#include "fileops/copyengine.h"
#include "fileops/transfer.h"
#include "platform/terminal/console.h"
#include "platform/files/dates.h"
#include "platform/files/find.h"
#include "platform/files/drives.h"
#include "platform/net/fsattach.h"
#include "platform/net/smb.h"
#include "platform/files/vfs.h"
#include "records/switches.h"
#include "support/samba.h"
#include "timing.h"
#include "tui/progress.h"
#include "tui/screen.h"

namespace fs = std::filesystem;

namespace {

using bench::Quote;
using bench::Seconds;
using bench::Shell;

struct Figures {
  double ours = 1e9, theirs = 1e9;
  u64 calls = 0;  // the program's requests to the server in its fastest round
};

void Print(const char* what, const Figures& f) {
  std::printf("%-36s qor %8.3f s   smbclient %8.3f s   ratio %5.2f   requests %llu\n", what,
              f.ours, f.theirs, f.ours / f.theirs, static_cast<unsigned long long>(f.calls));
}

u64 ServerCalls() {
  vfs::AttachedDrive attached;
  if (!vfs::QueryAttached(7, attached) || !attached.backend) return 0;
  return SmbServerCalls(*attached.backend);
}

// One copy by the program, with the copy progress window open as the Copy command has
// it; its time goes to f when it is the fastest.
void Ours(Figures& f, const std::function<int()>& copy) {
  const u64 before = ServerCalls();
  int rc = 0;
  const double t = Seconds([&] {
    CopyProgress(ProgressOpen);
    rc = copy();
    CopyProgress(ProgressClose);
  });
  if (rc != 0) {
    std::fprintf(stderr, "the program's copy failed: %d\n", rc);
    std::exit(1);
  }
  if (t < f.ours) {
    f.ours = t;
    f.calls = ServerCalls() - before;
  }
}

void Check(bool same, const char* what) {
  if (!same) {
    std::fprintf(stderr, "%s: the copy differs from its source\n", what);
    std::exit(1);
  }
}

bool SameTree(const fs::path& a, const fs::path& b) {
  return std::system(("diff -r -q " + Quote(a) + " " + Quote(b) + " > /dev/null").c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  u64 sizeMb = 1000;
  int files = 1000, rounds = 3, listed = 10000;
  std::string what = "all", serverLog;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--size-mb") sizeMb = std::strtoull(argv[i + 1], nullptr, 10);
    else if (a == "--files") files = std::atoi(argv[i + 1]);
    else if (a == "--list") listed = std::atoi(argv[i + 1]);
    else if (a == "--rounds") rounds = std::atoi(argv[i + 1]);
    else if (a == "--what") what = argv[i + 1];
    else if (a == "--server-log") serverLog = argv[i + 1];
  }
  const bool large = what != "tree", tree = what != "large";

  testsamba::Server server;
  std::string why;
  if (!server.Start(why, serverLog.empty() ? 0 : 10)) {
    std::fprintf(stderr, "no Samba server: %s\n", why.c_str());
    return 1;
  }
  char pattern[] = "/tmp/qor-bench-smb-XXXXXX";
  const fs::path base = mkdtemp(pattern);
  const fs::path c = base / "c", share = server.DataDir();
  fs::create_directories(c);
  setenv("QOR_DRIVES", ("C=" + c.string()).c_str(), 1);
  if (ConsoleStart(ConsoleKind::Headless) != 0) return 1;
  InitColours();
  InitInputQueues();
  DrivesInit();
  confirmSwitch = false;  // no overwrite questions in a benchmark

  const std::string name = std::string("\\\\") + testsamba::Server::User + "@" +
                           server.Address() + "\\data";
  std::string data("\x01\x00", 2);
  data += name;
  data += '\0';
  Secret password(testsamba::Server::Password);
  if (ApiRet rc = DosFSAttach("G:", "LAN", data.data(), u16(data.size()), FS_ATTACH, &password)) {
    std::fprintf(stderr, "attach failed: %u\n", unsigned(rc));
    return 1;
  }

  std::printf("making %llu MB file and %d small files\n", static_cast<unsigned long long>(sizeMb),
              files);
  // The sources: on the local drive for the copies to the share, in the share's
  // directory for the copies from it.
  if (large) {
    bench::MakeLargeFile(c / "large.bin", sizeMb);
    Shell("cp " + Quote(c / "large.bin") + " " + Quote(share / "large.src"));
  }
  if (tree) {
    bench::MakeTree(c / "small", files);
    Shell("cp -r " + Quote(c / "small") + " " + Quote(share / "small.src"));
    // The directory to list, made on the server's side: small files, every second one
    // with an EA.
    fs::create_directories(share / "list.src");
    for (int i = 0; i < listed; ++i) {
      const fs::path f = share / "list.src" / ("entry" + std::to_string(i) + ".txt");
      std::FILE* out = std::fopen(f.c_str(), "w");
      if (out) {
        std::fputs("listed\n", out);
        std::fclose(out);
      }
      if (i % 2 == 0) setxattr(f.c_str(), "user.COMMENT", "\xfd\xff\x02\x00hi", 6, 0);
    }
  }
  const std::string client = "smbclient -p " + std::to_string(server.Port()) +
                             " //127.0.0.1/data -A " + Quote(server.AuthFile()) + " -c ";
  auto smbclient = [&](const std::string& commands) {
    Shell(client + "'" + commands + "' > /dev/null 2>&1");
  };

  // A directory of the share listed as the file screen reads it: names, status and
  // the size of each entry's EA list.
  auto listing = [&] {
    HDIR hdir = HDIR_CREATE;
    FILEFINDBUF buf;
    int n = 0;
    for (ApiRet rc = DosFindFirst2("G:\\list.src\\*", hdir, FILE_HIDDEN | FILE_SYSTEM |
                                   FILE_DIRECTORY, buf, FIL_QUERYEASIZE);
         rc == NO_ERROR; rc = DosFindNext(hdir, buf))
      ++n;
    DosFindClose(hdir);
    return n;
  };
  Figures largeTo, largeFrom, treeTo, treeFrom, list;
  for (int round = 0; round < rounds; ++round) {
    if (large) {
      fs::remove(share / "large.qor");
      fs::remove(share / "large.smb");
      fs::remove(c / "large.qor");
      fs::remove(c / "large.smb");
      sync();
      largeTo.theirs = std::min(largeTo.theirs, Seconds([&] {
        smbclient("put " + (c / "large.bin").string() + " large.smb");
      }));
      Ours(largeTo, [] { return CopyFile("C:\\large.bin", "G:\\large.qor"); });
      Check(fs::file_size(share / "large.qor") == sizeMb << 20, "large file to the share");
      sync();
      largeFrom.theirs = std::min(largeFrom.theirs, Seconds([&] {
        smbclient("get large.src " + (c / "large.smb").string());
      }));
      Ours(largeFrom, [] { return CopyFile("G:\\large.src", "C:\\large.qor"); });
      Check(fs::file_size(c / "large.qor") == sizeMb << 20, "large file from the share");
    }
    if (tree) {
      fs::remove_all(share / "to.qor");
      fs::remove_all(share / "to.smb");
      fs::remove_all(c / "from.qor");
      fs::remove_all(c / "from.smb");
      fs::create_directories(share / "to.smb");
      fs::create_directories(c / "from.smb");
      sync();
      treeTo.theirs = std::min(treeTo.theirs, Seconds([&] {
        smbclient("prompt off; recurse on; lcd " + c.string() + "; cd to.smb; mput small");
      }));
      Ours(treeTo, [] { return TreeCopy("C:\\", "small", "G:\\to.qor"); });
      Check(SameTree(c / "small", share / "to.qor" / "small"), "tree to the share");
      sync();
      treeFrom.theirs = std::min(treeFrom.theirs, Seconds([&] {
        smbclient("prompt off; recurse on; lcd " + (c / "from.smb").string() + "; mget small.src");
      }));
      Ours(treeFrom, [] { return TreeCopy("G:\\", "small.src", "C:\\from.qor"); });
      Check(SameTree(share / "small.src", c / "from.qor" / "small.src"), "tree from the share");
      list.theirs = std::min(list.theirs, Seconds([&] { smbclient("ls list.src/*"); }));
      Ours(list, [&] { return listing() > 0 ? 0 : 1; });
    }
  }
  char text[64];
  if (large) {
    std::snprintf(text, sizeof text, "file of %llu MB to the share",
                  static_cast<unsigned long long>(sizeMb));
    Print(text, largeTo);
    std::snprintf(text, sizeof text, "file of %llu MB from the share",
                  static_cast<unsigned long long>(sizeMb));
    Print(text, largeFrom);
  }
  if (tree) {
    std::snprintf(text, sizeof text, "%d small files to the share", files);
    Print(text, treeTo);
    std::snprintf(text, sizeof text, "%d small files from the share", files);
    Print(text, treeFrom);
    std::snprintf(text, sizeof text, "a listing of %d files with EA sizes", listed);
    Print(text, list);
  }
  DosSelectDisk(3);
  DetachAllDrives();
  ConsoleStop();
  if (!serverLog.empty()) Shell("cp " + Quote(server.LogFile()) + " " + Quote(serverLog));
  fs::remove_all(base);
  return 0;
}
