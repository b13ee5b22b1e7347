// The tree scan against du -sx and ncdu -0 -x -o /dev/null of the same tree, and against
// a floor of the bare system calls, as ratios in one run: first on every processor,
// then bound to processor 0 (as under taskset -c 0). Also the memory per node, the time
// to open the tree screen on the scanned tree, and a tree-file save and restore of it.
//
//   bench_tree [--dir PATH] [--dirs N] [--files N] [--rounds N] [--keep]
//
// The tree (default 20,000 directories up to depth 8 and 200,000 files, a user xattr on
// one entry in eight) is made under --dir (default /tmp/qor-bench-tree) unless a tree
// made with the same figures is there already; --keep leaves it for the next run. Every
// tool runs --rounds times (default 5) on a warm cache, alternating; the median counts.
#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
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
#include "filelist/filescreen.h"
#include "platform/terminal/console.h"
#include "platform/files/drives.h"
#include "platform/files/treescan.h"
#include "records/drives.h"
#include "scan_floor.h"
#include "timing.h"
#include "tree/nodes.h"
#include "tree/tree.h"
#include "tree/treefile.h"
#include "tui/screen.h"

namespace fs = std::filesystem;

namespace {

using bench::Median;
using bench::Seconds;

// Seconds of a tool's run, its output thrown away.
double Tool(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(stdout);  // the child must not write out this process's buffered text
  return bench::TimeTool(argv.data()) / 1000;
}

// A deterministic tree: each directory's parent is drawn among the directories made
// before it that are less than 8 deep; files go to directories in turn.
void MakeTree(const fs::path& root, int dirs, int files) {
  fs::remove_all(root);
  fs::create_directories(root);
  std::vector<fs::path> paths{root};
  std::vector<int> depth{0};
  std::vector<int> open{0};  // directories that may still get children
  unsigned seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8); };
  int entry = 0;
  auto maybeXattr = [&entry](const fs::path& p) {
    if (++entry % 8 == 0) lsetxattr(p.c_str(), "user.comment", "benchmark", 9, 0);
  };
  for (int i = 1; i < dirs; ++i) {
    int parent = open[next() % open.size()];
    fs::path p = paths[std::size_t(parent)] / ("dir" + std::to_string(i));
    fs::create_directory(p);
    maybeXattr(p);
    paths.push_back(p);
    depth.push_back(depth[std::size_t(parent)] + 1);
    if (depth.back() < 8) open.push_back(i);
  }
  for (int i = 0; i < files; ++i) {
    fs::path p = paths[std::size_t(i) % paths.size()] / ("file" + std::to_string(i) + ".dat");
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      if (ftruncate(fd, off_t(next() % 65536)) != 0) std::perror("ftruncate");
      close(fd);
    }
    maybeXattr(p);
  }
  std::ofstream(root / ".made") << dirs << " " << files << "\n";
}

struct Figures {
  double du = 0, ncdu = 0, floor1 = 0, floorN = 0, scan = 0;
  u32 nodes = 0;
  int workers = 0;
};

Figures Measure(const fs::path& tree, int rounds, bool haveNcdu, int processors) {
  Figures f;
  std::vector<double> du, nc, f1, fn, scan;
  const std::string t = tree.string();
  Tool({"du", "-sx", t});  // warm the cache
  for (int r = 0; r < rounds; ++r) {
    du.push_back(Tool({"du", "-sx", t}));
    if (haveNcdu) nc.push_back(Tool({"ncdu", "-0", "-x", "-o", "/dev/null", t}));
    f1.push_back(Seconds([&] { ScanFloor(tree.string(), 1); }));
    fn.push_back(Seconds([&] { ScanFloor(tree.string(), processors); }));
    DriveState& c = DriveRecord(3);
    FreeSubtree(c.root, true);
    c.root = nullptr;
    scan.push_back(Seconds([&] { ScanTree(3, "\\"); }));
    f.nodes = c.dirCount;
  }
  f.du = Median(du);
  f.ncdu = haveNcdu ? Median(nc) : 0;
  f.floor1 = Median(f1);
  f.floorN = Median(fn);
  f.scan = Median(scan);
  f.workers = TreeScan().Workers();
  return f;
}

int Processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

void Report(const char* title, const Figures& f, int processors, bool haveNcdu) {
  std::printf("\n%s (%d processor%s)\n", title, processors, processors == 1 ? "" : "s");
  std::printf("  du -sx            %8.1f ms\n", f.du * 1e3);
  if (haveNcdu) std::printf("  ncdu -0 -x        %8.1f ms\n", f.ncdu * 1e3);
  std::printf("  floor, 1 thread   %8.1f ms\n", f.floor1 * 1e3);
  std::printf("  floor, %2d threads %8.1f ms\n", processors, f.floorN * 1e3);
  std::printf("  ScanTree          %8.1f ms  (%u nodes)\n", f.scan * 1e3, f.nodes);
  std::printf("  scan / du -sx     %8.2f\n", f.scan / f.du);
  if (haveNcdu) std::printf("  scan / ncdu       %8.2f\n", f.scan / f.ncdu);
  double floor = std::min(f.floor1, f.floorN);
  std::printf("  scan / floor      %8.2f  (the faster floor)\n", f.scan / floor);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path dir = "/tmp/qor-bench-tree";
  int dirs = 20000, files = 200000, rounds = 5;
  bool keep = false;
  // The file list reaches the top layer's ChangeToPath, which this program must link.
  if (argc < 0) ChangeToPath("");
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--dir" && i + 1 < argc) dir = argv[++i];
    else if (a == "--dirs" && i + 1 < argc) dirs = std::atoi(argv[++i]);
    else if (a == "--files" && i + 1 < argc) files = std::atoi(argv[++i]);
    else if (a == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    else if (a == "--keep") keep = true;
  }
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  fs::path tree = dir / "c";
  {
    std::ifstream made(tree / ".made");
    int d = 0, n = 0;
    made >> d >> n;
    if (d != dirs || n != files) {
      std::printf("making the tree: %d directories, %d files under %s\n", dirs, files,
                  tree.c_str());
      MakeTree(tree, dirs, files);
    }
  }
  setenv("QOR_DRIVES", ("C=" + tree.string()).c_str(), 1);
  if (ConsoleStart(ConsoleKind::Headless) != 0) return 1;
  InitColours();
  InitInputQueues();
  DrivesInit();
  DosSelectDisk(3);
  DosChDir("C:\\");
  const bool haveNcdu = std::system("command -v ncdu >/dev/null 2>&1") == 0;

  const int all = Processors();
  Figures many = Measure(tree, rounds, haveNcdu, all);
  Report("All processors", many, all, haveNcdu);
  std::printf("  scan read-ahead workers: %d\n", many.workers);

  // Memory per node: the heap the tree holds, over its nodes.
  DriveState& c = DriveRecord(3);
  FreeSubtree(c.root, true);
  c.root = nullptr;
  struct mallinfo2 before = mallinfo2();
  ScanTree(3, "\\");
  struct mallinfo2 after = mallinfo2();
  double perNode = double(after.uordblks - before.uordblks) / c.dirCount;
  std::printf("\nMemory: %.1f bytes per node on the heap (sizeof(DirNode) %zu, names included)\n",
              perNode, sizeof(DirNode));

  // The tree screen opened on the scanned tree and left at once.
  std::vector<double> open;
  for (int r = 0; r < rounds; ++r) {
    PushKey(0x1B, 0x01);
    open.push_back(Seconds([] { TreeScreen(3); }));
  }
  std::printf("Tree screen opened on %u nodes: %.2f ms\n", c.dirCount, Median(open) * 1e3);

  // A tree file written and read back.
  fs::path file = dir / "tree.qt";
  std::vector<double> save, restore;
  for (int r = 0; r < rounds; ++r) {
    save.push_back(Seconds([&] {
      std::vector<u8> bytes = TreeFileBytes(c.root, "C:  (EXT4) BENCH", "20/12/26");
      std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                  std::streamsize(bytes.size()));
    }));
    restore.push_back(Seconds([&] {
      std::ifstream in(file, std::ios::binary);
      std::vector<u8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      TreeFileHeader header;
      u32 count = 0;
      if (ParseTreeFileHeader(bytes, header)) FreeSubtree(ParseTreeFileRecords(bytes, header, count), true);
    }));
  }
  std::printf("Tree file of %ju bytes: save %.2f ms, restore %.2f ms (scan %.1f ms)\n",
              std::uintmax_t(fs::file_size(file)), Median(save) * 1e3, Median(restore) * 1e3,
              many.scan * 1e3);

  // Bound to processor 0, as under taskset -c 0; the tools started inherit it.
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(0, &one);
  sched_setaffinity(0, sizeof one, &one);
  Figures single = Measure(tree, rounds, haveNcdu, 1);
  Report("Processor 0 only", single, 1, haveNcdu);

  FreeSubtree(c.root, true);
  c.root = nullptr;
  ConsoleStop();
  if (!keep) fs::remove_all(dir);
  return 0;
}
