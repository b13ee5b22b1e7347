// Copies to and from an SFTP drive on loopback: one large file and a tree of small
// files, each copied by the program's copy engine (CopyFile, TreeCopy) onto and from a
// server directory attached as G:, by scp (which speaks SFTP to the server) and by
// sftp -b (put/get, with -r for the tree) to and from the same directory, as ratios in
// one run.
//
//   bench_sftp [--size-mb N] [--files N] [--rounds N] [--what large|tree|all]
//
// An SSH server of the benchmark's own serves the directory (it needs root and sshd, as
// the tests' server does); every client logs in with the same user key and checks the
// same known_hosts. Each copy runs --rounds times (default 3), alternating with the
// tools; the fastest round of each counts.
#include <sys/stat.h>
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
#include "platform/files/drives.h"
#include "platform/net/fsattach.h"
#include "platform/net/sftp.h"
#include "platform/files/vfs.h"
#include "records/switches.h"
#include "support/sshd.h"
#include "timing.h"
#include "tui/progress.h"
#include "tui/screen.h"

namespace fs = std::filesystem;

namespace {

using bench::Quote;
using bench::Seconds;
using bench::Shell;

// Each time starts at 1e9 seconds, far above a real copy, so the first measured round replaces it
// through the "smaller wins" comparisons. A side that is not run keeps 1e9, which is why main
// prints only the kinds it copied.
struct Figures {
  double ours = 1e9, scp = 1e9, sftp = 1e9;
  u64 calls = 0;  // the program's requests to the server in its fastest round
};

// Ratios are the program's time over the tool's, so below 1 the program is faster: 2.0 s against
// scp's 4.0 s prints 0.50.
void Print(const char* what, const Figures& f) {
  std::printf("%-30s qor %8.3f s  scp %8.3f s  sftp -b %8.3f s  qor/scp %5.2f  qor/sftp %5.2f"
              "  requests %llu\n",
              what, f.ours, f.scp, f.sftp, f.ours / f.scp, f.ours / f.sftp,
              static_cast<unsigned long long>(f.calls));
}

// Drive numbers count from A: as 1, so 7 is G:, the drive main attaches. The result is a running
// count, and Ours takes the difference of two readings. With no drive or no backend there it is 0.
u64 ServerCalls() {
  vfs::AttachedDrive attached;
  if (!vfs::QueryAttached(7, attached) || !attached.backend) return 0;
  return SftpServerCalls(*attached.backend);
}

// Times one copy by the program. Opening and closing the progress window lies inside the timed
// part, so its cost counts against the program. A nonzero result from copy ends the whole run
// before its time can enter the figures.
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
    // Read after the clock has stopped, and only for a new fastest round, so calls and ours
    // describe the same round.
    f.calls = ServerCalls() - before;
  }
}

void Check(bool same, const char* what) {
  if (!same) {
    std::fprintf(stderr, "%s: the copy differs from its source\n", what);
    std::exit(1);
  }
}

// diff exits with 0 only when both trees hold the same names and contents, so a difference and a
// diff that could not run both give false. Owners, modes and times are not compared.
bool SameTree(const fs::path& a, const fs::path& b) {
  return std::system(("diff -r -q " + Quote(a) + " " + Quote(b) + " > /dev/null").c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  u64 sizeMb = 1000;
  int files = 1000, rounds = 3;
  std::string what = "all";
  // Options are read in pairs of name and value. An unknown name is skipped with its value, and a
  // last name without a value is ignored: "--files 50 --rounds" leaves rounds at 3.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--size-mb") sizeMb = std::strtoull(argv[i + 1], nullptr, 10);
    else if (a == "--files") files = std::atoi(argv[i + 1]);
    else if (a == "--rounds") rounds = std::atoi(argv[i + 1]);
    else if (a == "--what") what = argv[i + 1];
  }
  // Anything other than "large" or "tree" selects both kinds, not just "all".
  const bool large = what != "tree", tree = what != "large";

  testsshd::Server server;
  std::string why;
  if (!server.Start(why)) {
    std::fprintf(stderr, "no SSH server: %s\n", why.c_str());
    return 1;
  }
  char pattern[] = "/tmp/qor-bench-sftp-XXXXXX";
  const fs::path base = mkdtemp(pattern);
  const fs::path c = base / "c", remote = server.Data();
  fs::create_directories(c);
  // C: stands for the directory c, so "C:\\large.bin" in the copies below is c / "large.bin" for
  // the tools.
  setenv("QOR_DRIVES", ("C=" + c.string()).c_str(), 1);
  setenv("HOME", server.Home().c_str(), 1);
  // Without the agent's socket, keys of the caller's own ssh agent play no part in the logins.
  unsetenv("SSH_AUTH_SOCK");
  if (ConsoleStart(ConsoleKind::Headless) != 0) return 1;
  InitColours();
  InitInputQueues();
  DrivesInit();
  confirmSwitch = false;

  // The length 2 is needed: built from the literal alone, the string would end at its zero byte.
  // The share name follows with its own terminating zero, which data.size() counts as well.
  std::string data("\x01\x00", 2);
  data += server.ShareName(remote.string());
  data += '\0';
  if (ApiRet rc = DosFSAttach("G:", "SFTP", data.data(), u16(data.size()), FS_ATTACH)) {
    std::fprintf(stderr, "attach failed: %u\n", unsigned(rc));
    return 1;
  }

  std::printf("making %llu MB file and %d small files\n", static_cast<unsigned long long>(sizeMb),
              files);
  if (large) {
    bench::MakeLargeFile(c / "large.bin", sizeMb);
    Shell("cp " + Quote(c / "large.bin") + " " + Quote(remote / "large.src"));
  }
  if (tree) {
    bench::MakeTree(c / "small", files);
    Shell("cp -r " + Quote(c / "small") + " " + Quote(remote / "small.src"));
  }
  // The sources were written by this process, not by the login user. The change of owner has to
  // follow their making, and it also lets that user create files in the directory.
  Shell("chown -R " + std::string(testsshd::Server::User) + " " + Quote(remote));
  // BatchMode makes a failed login an error instead of a password prompt that would stall the run.
  // Both tools take the port as -P, so they can share the string, and the blanks at its ends let
  // it be joined directly.
  const std::string options = " -q -o BatchMode=yes -o StrictHostKeyChecking=yes -o UserKnownHostsFile=" +
                              Quote(server.KnownHosts()) + " -i " +
                              Quote(server.Home() + "/.ssh/id_ed25519") + " -P " +
                              std::to_string(server.Port()) + " ";
  const std::string at = std::string(testsshd::Server::User) + "@127.0.0.1:";
  auto scp = [&](const std::string& args) { Shell("scp" + options + args + " > /dev/null 2>&1"); };
  // The batch file is rewritten for each call, and this small write falls within the timed part.
  // With -b, sftp stops with an error status at a failing put or get, and Shell then ends the
  // benchmark.
  auto sftp = [&](const std::string& commands) {
    const fs::path batch = base / "batch";
    std::FILE* f = std::fopen(batch.c_str(), "w");
    std::fputs(commands.c_str(), f);
    std::fclose(f);
    Shell("sftp" + options + "-b " + Quote(batch) + " " + std::string(testsshd::Server::User) +
          "@127.0.0.1 > /dev/null 2>&1");
  };

  Figures largeTo, largeFrom, treeTo, treeFrom;
  for (int round = 0; round < rounds; ++round) {
    if (large) {
      // Old targets go first so that each round creates its files anew. In the first round there
      // are none, which fs::remove accepts without an error.
      for (const char* n : {"large.qor", "large.scp", "large.sftp"}) {
        fs::remove(remote / n);
        fs::remove(c / n);
      }
      // Flushes what earlier steps left unwritten, so that it does not weigh on the copies timed
      // next.
      sync();
      largeTo.scp = std::min(largeTo.scp, Seconds([&] {
        scp(Quote(c / "large.bin") + " " + at + Quote(remote / "large.scp"));
      }));
      largeTo.sftp = std::min(largeTo.sftp, Seconds([&] {
        sftp("put " + (c / "large.bin").string() + " " + (remote / "large.sftp").string() + "\n");
      }));
      Ours(largeTo, [] { return CopyFile("C:\\large.bin", "G:\\large.qor"); });
      // Only the size is compared for the large file: 1000 MB must give 1000 << 20 = 1,048,576,000
      // bytes.
      Check(fs::file_size(remote / "large.qor") == sizeMb << 20, "large file to the server");
      Check(fs::file_size(remote / "large.scp") == sizeMb << 20, "large file by scp");
      sync();
      largeFrom.scp = std::min(largeFrom.scp, Seconds([&] {
        scp(at + Quote(remote / "large.src") + " " + Quote(c / "large.scp"));
      }));
      largeFrom.sftp = std::min(largeFrom.sftp, Seconds([&] {
        sftp("get " + (remote / "large.src").string() + " " + (c / "large.sftp").string() + "\n");
      }));
      Ours(largeFrom, [] { return CopyFile("G:\\large.src", "C:\\large.qor"); });
      Check(fs::file_size(c / "large.qor") == sizeMb << 20, "large file from the server");
      Check(fs::file_size(c / "large.sftp") == sizeMb << 20, "large file by sftp");
    }
    if (tree) {
      for (const char* n : {"to.qor", "to.scp", "to.sftp"}) fs::remove_all(remote / n);
      for (const char* n : {"from.qor", "from.scp", "from.sftp"}) fs::remove_all(c / n);
      // sftp puts the tree inside an existing directory, so to.sftp is made here and, being new
      // since the chown above, handed to the login user. to.scp must stay absent: scp -r then
      // gives the copy that name itself, whereas in an existing directory it would make
      // to.scp/small.
      fs::create_directories(remote / "to.sftp");
      Shell("chown " + std::string(testsshd::Server::User) + " " + Quote(remote / "to.sftp"));
      fs::create_directories(c / "from.sftp");
      sync();
      treeTo.scp = std::min(treeTo.scp, Seconds([&] {
        scp("-r " + Quote(c / "small") + " " + at + Quote(remote / "to.scp"));
      }));
      treeTo.sftp = std::min(treeTo.sftp, Seconds([&] {
        sftp("put -r " + (c / "small").string() + " " + (remote / "to.sftp").string() + "\n");
      }));
      Ours(treeTo, [] { return TreeCopy("C:\\", "small", "G:\\to.qor"); });
      // TreeCopy keeps the name of the source directory below its target, hence to.qor/small here,
      // while the scp copy is compared at to.scp itself.
      Check(SameTree(c / "small", remote / "to.qor" / "small"), "tree to the server");
      Check(SameTree(c / "small", remote / "to.scp"), "tree by scp");
      sync();
      treeFrom.scp = std::min(treeFrom.scp, Seconds([&] {
        scp("-r " + at + Quote(remote / "small.src") + " " + Quote(c / "from.scp"));
      }));
      treeFrom.sftp = std::min(treeFrom.sftp, Seconds([&] {
        sftp("get -r " + (remote / "small.src").string() + " " + (c / "from.sftp").string() + "\n");
      }));
      Ours(treeFrom, [] { return TreeCopy("G:\\", "small.src", "C:\\from.qor"); });
      Check(SameTree(remote / "small.src", c / "from.qor" / "small.src"), "tree from the server");
      Check(SameTree(remote / "small.src", c / "from.scp"), "tree by scp");
    }
  }
  char text[64];
  if (large) {
    std::snprintf(text, sizeof text, "file of %llu MB to the server",
                  static_cast<unsigned long long>(sizeMb));
    Print(text, largeTo);
    std::snprintf(text, sizeof text, "file of %llu MB from the server",
                  static_cast<unsigned long long>(sizeMb));
    Print(text, largeFrom);
  }
  if (tree) {
    std::snprintf(text, sizeof text, "%d small files to the server", files);
    Print(text, treeTo);
    std::snprintf(text, sizeof text, "%d small files from the server", files);
    Print(text, treeFrom);
  }
  // Makes C: (drive 3) the current drive, so that G: is not the current one when the drives are
  // detached.
  DosSelectDisk(3);
  DetachAllDrives();
  ConsoleStop();
  fs::remove_all(base);
  return 0;
}
