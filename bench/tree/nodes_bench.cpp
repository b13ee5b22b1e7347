// The heap a scanned tree holds per directory node, names included, for names of
// several lengths: a tree of --dirs directories (default 20,000, up to depth 8, no
// files) is made for each name length, scanned with ScanTree, written to a tree file
// and read back; the heap's growth over each tree (mallinfo2: the arena in use plus
// the mapped blocks) is divided by its nodes.
//
//   bench_nodes [--dir PATH] [--dirs N] [--keep]
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/input.h"
#include "filelist/filescreen.h"
#include "platform/terminal/console.h"
#include "platform/files/drives.h"
#include "records/drives.h"
#include "tree/nodes.h"
#include "tree/tree.h"
#include "tree/treefile.h"
#include "tui/screen.h"

namespace fs = std::filesystem;

namespace {

std::size_t HeapInUse() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// Directory i's name: "d", its number, then letters up to length characters.
std::string DirName(int i, std::size_t length) {
  std::string name = "d" + std::to_string(i);
  while (name.size() < length) name += char('a' + name.size() % 26);
  return name;
}

// A deterministic tree: each directory's parent is drawn among the directories made
// before it that are less than 8 deep.
void MakeTree(const fs::path& root, int dirs, std::size_t length) {
  // The drive's root stays: only what is in it goes.
  for (const fs::directory_entry& e : fs::directory_iterator(root)) fs::remove_all(e.path());
  std::vector<fs::path> paths{root};
  std::vector<int> depth{0};
  std::vector<int> open{0};
  unsigned seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8); };
  for (int i = 1; i < dirs; ++i) {
    int parent = open[next() % open.size()];
    fs::path p = paths[std::size_t(parent)] / DirName(i, length);
    fs::create_directory(p);
    paths.push_back(p);
    depth.push_back(depth[std::size_t(parent)] + 1);
    if (depth.back() < 8) open.push_back(i);
  }
  std::ofstream(root / ".made") << dirs << " " << length << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  fs::path dir = "/tmp/qor-bench-nodes";
  int dirs = 20000;
  bool keep = false;
  // The file list reaches the top layer's ChangeToPath, which this program must link.
  if (argc < 0) ChangeToPath("");
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--dir" && i + 1 < argc) dir = argv[++i];
    else if (a == "--dirs" && i + 1 < argc) dirs = std::max(2, std::atoi(argv[++i]));
    else if (a == "--keep") keep = true;
  }
  const fs::path tree = dir / "c";
  fs::create_directories(tree);
  setenv("QOR_DRIVES", ("C=" + tree.string()).c_str(), 1);
  if (ConsoleStart(ConsoleKind::Headless) != 0) return 1;
  InitColours();
  InitInputQueues();
  DrivesInit();
  std::printf("sizeof(DirNode) %zu; %d directories per tree\n", sizeof(DirNode), dirs);
  std::printf("%-12s %16s %18s\n", "name length", "scan bytes/node", "restore bytes/node");
  for (std::size_t length : {8, 12, 16, 20, 24, 40}) {
    {
      std::ifstream made(tree / ".made");
      int d = 0;
      std::size_t l = 0;
      made >> d >> l;
      if (d != dirs || l != length) {
        made.close();
        MakeTree(tree, dirs, length);
      }
    }
    DosSelectDisk(3);
    DosChDir("C:\\");
    DriveState& c = DriveRecord(3);
    // A first scan, so that what the first scan of a drive keeps for good (its label,
    // the walk's first buffers) does not count.
    ScanTree(3, "\\");
    FreeSubtree(c.root, true);
    c.root = nullptr;
    const std::size_t before = HeapInUse();
    ScanTree(3, "\\");
    const std::size_t scanned = HeapInUse();
    const double scanPerNode = (double(scanned) - double(before)) / c.dirCount;
    std::vector<u8> bytes = TreeFileBytes(c.root, "C:  (EXT4) BENCH", "02/01/27");
    const u32 nodes = c.dirCount;
    FreeSubtree(c.root, true);
    c.root = nullptr;
    TreeFileHeader header;
    u32 count = 0;
    double restorePerNode = 0;
    if (ParseTreeFileHeader(bytes, header)) {
      const std::size_t start = HeapInUse();
      DirNode* back = ParseTreeFileRecords(bytes, header, count);
      restorePerNode = (double(HeapInUse()) - double(start)) / std::max<u32>(count, 1);
      FreeSubtree(back, true);
    }
    std::printf("%-12zu %16.1f %18.1f   (%u nodes)\n", length, scanPerNode, restorePerNode,
                nodes);
    std::fflush(stdout);
  }
  if (!keep) fs::remove_all(dir);
  return 0;
}
