// Tree delete against "rm -rf": two identical trees of small files in nested
// directories are made for each round; the program's DeleteTree (with its progress
// window on the headless screen, as the delete command runs it) removes one and
// "rm -rf" the other. The medians and their ratio are printed.
//
//   bench_delete [--files N] [--per-dir N] [--rounds N] [--dir PATH]
//
// The trees are made under --dir (default: a new directory in /tmp) and removed at
// the end; sync runs before each timed delete, so both start from the same state.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/input.h"
#include "fileops/copy.h"
#include "fileops/entryops.h"
#include "platform/terminal/console.h"
#include "platform/files/drives.h"
#include "tui/progress.h"
#include "tui/screen.h"
#include "timing.h"

namespace fs = std::filesystem;

namespace {

using bench::Clock;
using bench::Median;
using bench::Since;

// files small files, perDir to a directory, ten directories to a group directory:
// tree/gK/dI/fN.txt, with an empty directory and a link in every directory.
void MakeTree(const fs::path& root, int files, int perDir) {
  // Names put together by appending (the operator+ of a literal and a string draws a
  // false overlap warning from some compilers).
  auto named = [](const char* prefix, int number, const char* suffix = "") {
    std::string name = prefix;
    name += std::to_string(number);
    name += suffix;
    return name;
  };
  for (int i = 0; i < files; ++i) {
    int d = i / perDir;
    fs::path dir = root / named("g", d / 10) / named("d", d);
    if (i % perDir == 0) {
      fs::create_directories(dir / "empty");
      fs::create_symlink("../..", dir / "up.lnk");
    }
    std::ofstream(dir / named("f", i, ".txt"), std::ios::binary)
        << std::string(std::size_t(50 + i % 400), 'x');
  }
}

double TimeRm(const fs::path& tree) {
  const char* argv[] = {"rm", "-rf", tree.c_str(), nullptr};
  return bench::TimeTool(const_cast<char* const*>(argv));
}

}  // namespace

int main(int argc, char** argv) {
  int files = 20000, perDir = 100, rounds = 5;
  fs::path base;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--files") files = std::atoi(argv[i + 1]);
    else if (a == "--per-dir") perDir = std::max(1, std::atoi(argv[i + 1]));
    else if (a == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
    else if (a == "--dir") base = argv[i + 1];
  }
  if (base.empty()) {
    char pattern[] = "/tmp/qor-bench-delete-XXXXXX";
    base = mkdtemp(pattern);
  }
  fs::path c = base / "c";
  fs::create_directories(c);
  setenv("QOR_DRIVES", ("C=" + c.string()).c_str(), 1);
  if (ConsoleStart(ConsoleKind::Headless) != 0) return 1;
  InitColours();
  InitInputQueues();
  DrivesInit();
  confirmSwitch = false;

  std::vector<double> ours, rm;
  for (int round = 0; round < rounds; ++round) {
    MakeTree(c / "tree.qor", files, perDir);
    MakeTree(c / "tree.rm", files, perDir);
    sync();
    rm.push_back(TimeRm(c / "tree.rm"));
    sync();
    auto start = Clock::now();
    DeleteProgress(ProgressOpen);
    int rc = DeleteTree("C:\\tree.qor");
    DeleteProgress(ProgressClose);
    ours.push_back(Since(start));
    if (rc != 0 || fs::exists(c / "tree.qor") || fs::exists(c / "tree.rm")) {
      std::fprintf(stderr, "a delete failed: DeleteTree gave %d\n", rc);
      return 1;
    }
  }
  double q = Median(ours), r = Median(rm);
  int dirs = (files + perDir - 1) / perDir;
  std::printf("tree: %d files in %d directories (+%d empty ones, %d links)\n", files, dirs,
              dirs, dirs);
  std::printf("DeleteTree: median %8.2f ms over %d rounds\n", q, rounds);
  std::printf("rm -rf:     median %8.2f ms over %d rounds\n", r, rounds);
  std::printf("ratio DeleteTree / rm -rf: %.2f\n", r > 0 ? q / r : 0.0);
  ConsoleStop();
  std::error_code ec;
  fs::remove_all(base, ec);
  return 0;
}
