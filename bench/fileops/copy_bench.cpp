// Copy benchmarks: one large file and a tree of many small files with extended
// attributes, each copied by the program's copy engine and by cp (--preserve=all for the
// file, -a for the tree) from the same source into the same file system, as ratios in
// one run.
//
//   bench_fileops [--size-mb N] [--files N] [--dir PATH] [--rounds N]
//                 [--phase make|copy|all] [--only qor|cp|both] [--what large|tree|all]
//                 [--verify yes|no]
//
// The data are made at run time under --dir (default: a new directory in /tmp, removed
// at the end; a directory given is kept). Each copy runs --rounds times (default 3), alternating with cp;
// the fastest round of each counts, so that both read a source that is in the page
// cache.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/input.h"
#include "ea/ea.h"
#include "fileops/copy.h"
#include "fileops/copyengine.h"
#include "fileops/entryops.h"
#include "search/search.h"
#include "system/system.h"
#include "tree/tree.h"
#include "viewer/viewer.h"
#include "fileops/copyengine.h"
#include "fileops/transfer.h"
#include "platform/terminal/console.h"
#include "platform/files/drives.h"
#include "tui/progress.h"
#include "tui/screen.h"
#include "timing.h"
#include "fileops/copydata.h"

namespace fs = std::filesystem;

namespace {

using bench::MakeLargeFile;
using bench::MakeTree;
using bench::Quote;
using bench::Seconds;
using bench::Shell;

bool SameTree(const fs::path& a, const fs::path& b) {
  std::string cmd = "diff -r -q " + Quote(a) + " " + Quote(b) + " > /dev/null";
  return std::system(cmd.c_str()) == 0;
}

struct Figures {
  double ours = 1e9, cp = 1e9;
};

void Print(const char* what, const Figures& f) {
  std::printf("%-34s qor %8.3f s   cp %8.3f s   ratio %5.2f\n", what, f.ours, f.cp,
              f.ours / f.cp);
}

}  // namespace

// What a run does: make the data, copy them, or both (the default). The phases apart
// let strace -c count the calls of the copies alone (into a fresh directory D):
//   bench_fileops --dir D --phase make
//   strace -c -f bench_fileops --dir D --phase copy --only qor --what tree --rounds 1
//       --verify no     (one command line)
struct Options {
  u64 sizeMb = 1000;
  int files = 10000;
  int rounds = 3;
  fs::path base;
  std::string phase = "all";  // make, copy, all
  std::string only = "both";  // qor, cp, both
  std::string what = "all";   // large, tree, all
  bool verify = true;         // compare the program's copies with their sources
  bool Makes() const { return phase != "copy"; }
  bool Copies() const { return phase != "make"; }
  bool Ours() const { return only != "cp"; }
  bool Theirs() const { return only != "qor"; }
  bool Large() const { return what != "tree"; }
  bool Tree() const { return what != "large"; }
};

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--size-mb") o.sizeMb = std::strtoull(argv[i + 1], nullptr, 10);
    else if (a == "--files") o.files = std::atoi(argv[i + 1]);
    else if (a == "--dir") o.base = argv[i + 1];
    else if (a == "--rounds") o.rounds = std::atoi(argv[i + 1]);
    else if (a == "--phase") o.phase = argv[i + 1];
    else if (a == "--only") o.only = argv[i + 1];
    else if (a == "--what") o.what = argv[i + 1];
    else if (a == "--verify") o.verify = std::string(argv[i + 1]) != "no";
  }
  const bool madeHere = o.base.empty();
  if (madeHere) {
    char pattern[] = "/tmp/qor-bench-copy-XXXXXX";
    o.base = mkdtemp(pattern);
  }
  fs::create_directories(o.base / "c");
  setenv("QOR_DRIVES", ("C=" + (o.base / "c").string()).c_str(), 1);
  if (ConsoleStart(ConsoleKind::Headless) != 0) return 1;
  InitColours();
  InitInputQueues();
  DrivesInit();
  confirmSwitch = false;  // no overwrite questions in a benchmark

  fs::path c = o.base / "c";
  if (o.Makes()) {
    std::printf("making %llu MB file and %d small files with xattrs in %s\n",
                static_cast<unsigned long long>(o.sizeMb), o.files, o.base.c_str());
    if (o.Large()) MakeLargeFile(c / "large.bin", o.sizeMb);
    if (o.Tree()) MakeTree(c / "tree", o.files);
  }
  if (!o.Copies()) {
    ConsoleStop();
    return 0;
  }
  if (o.Large()) Shell("cat " + Quote(c / "large.bin") + " > /dev/null");

  Figures large, tree;
  for (int round = 0; round < o.rounds; ++round) {
    int rc = 0;
    if (o.Large()) {
      // Each tool's own copy of the round before goes (only its own: a counting run of
      // one tool removes nothing of the other's).
      if (o.Ours()) fs::remove(c / "large.qor");
      if (o.Theirs()) fs::remove(c / "large.cp");
      sync();
      if (o.Theirs())
        large.cp = std::min(large.cp, Seconds([&] {
          Shell("cp --preserve=all " + Quote(c / "large.bin") + " " + Quote(c / "large.cp"));
        }));
      sync();
      if (o.Ours()) {
        large.ours = std::min(large.ours, Seconds([&] {
          CopyProgress(ProgressOpen);
          rc = CopyFile("C:\\large.bin", "C:\\large.qor");
          CopyProgress(ProgressClose);
        }));
        if (rc != 0 ||
            (o.verify && fs::file_size(c / "large.qor") != fs::file_size(c / "large.bin"))) {
          std::fprintf(stderr, "the copy engine failed: %d\n", rc);
          return 1;
        }
      }
    }
    if (o.Tree()) {
      if (o.Theirs()) fs::remove_all(c / "tree.cp");
      if (o.Ours()) fs::remove_all(c / "out");
      sync();
      if (o.Theirs())
        tree.cp = std::min(tree.cp, Seconds([&] {
          Shell("cp -a " + Quote(c / "tree") + " " + Quote(c / "tree.cp"));
        }));
      sync();
      if (o.Ours()) {
        tree.ours = std::min(tree.ours, Seconds([&] {
          CopyProgress(ProgressOpen);
          rc = TreeCopy("C:\\", "tree", "C:\\out");
          CopyProgress(ProgressClose);
        }));
        if (rc != 0 || (o.verify && !SameTree(c / "tree", c / "out" / "tree"))) {
          std::fprintf(stderr, "the tree copy failed: %d\n", rc);
          return 1;
        }
      }
    }
  }
  char what[64];
  if (o.Large()) {
    std::snprintf(what, sizeof what, "one file of %llu MB",
                  static_cast<unsigned long long>(o.sizeMb));
    Print(what, large);
  }
  if (o.Tree()) {
    std::snprintf(what, sizeof what, "tree of %d files with xattrs", o.files);
    Print(what, tree);
  }
  ConsoleStop();
  if (madeHere) fs::remove_all(o.base);
  return 0;
}
