// F5 on a directory of 2,000 entries, half of them with extended attributes, against
// "ls -l" of the same directory. The file screen's side is the work from the key to
// the redrawn list: the command, the re-read that keeps marks (one directory search
// with the EA size of every entry), the sort, and the painting of page and status
// area on the headless screen. Both sides run several times; the medians and their
// ratio are printed.
//
//   bench_refresh [entries] [runs] [cyrillic]
//
// With "cyrillic" the names are in Cyrillic letters (escapes in the program, sorted by
// their letters ignoring case) instead of Latin ones.
#include <sys/wait.h>
#include <sys/xattr.h>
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
#include "core/keys.h"
#include "filelist/filescreen.h"
#include "platform/terminal/console.h"
#include "platform/files/drives.h"
#include "tui/screen.h"
#include "timing.h"

namespace {

using bench::Clock;
using bench::Median;
using bench::Since;

// Runs "ls -l dir" with its output thrown away; the wall time in milliseconds.
double TimeLs(const std::string& dir) {
  const char* argv[] = {"ls", "-l", dir.c_str(), nullptr};
  return bench::TimeTool(const_cast<char* const*>(argv));
}

}  // namespace

int main(int argc, char** argv) {
  int entries = argc > 1 ? std::atoi(argv[1]) : 2000;
  int runs = argc > 2 ? std::atoi(argv[2]) : 15;
  const bool cyrillic = argc > 3 && std::string(argv[3]) == "cyrillic";
  char pattern[] = "/tmp/qor-bench-XXXXXX";
  std::filesystem::path root = mkdtemp(pattern);
  std::filesystem::path dir = root / "data";
  std::filesystem::create_directories(dir);
  bool eaOk = true;
  for (int i = 0; i < entries; ++i) {
    // Mixed case, so that the sort folds it.
    const std::string stem = cyrillic ? (i % 2 ? "Отчёт" : "отчёт") : (i % 2 ? "File" : "file");
    std::filesystem::path file =
        dir / (stem + std::to_string(i) + (cyrillic ? ".док" : ".dat"));
    std::ofstream(file) << std::string(std::size_t(i % 977), 'x');
    if (i % 2 == 0) {
      std::string value = "comment of entry " + std::to_string(i);
      if (setxattr(file.c_str(), "user.COMMENT", value.data(), value.size(), 0) != 0)
        eaOk = false;
    }
  }

  setenv("QOR_DRIVES", ("C=" + root.string()).c_str(), 1);
  if (ConsoleStart(ConsoleKind::Headless) != 0) return 1;
  InitColours();
  InitInputQueues();
  DrivesInit();
  InitFileScreen("*");
  DosChDir("C:\\data");
  // The list holds ".." and the entries; when that reaches its capacity, every read
  // ends with the notice "Array for filedata exhausted", which waits for a key: one
  // is typed ahead for each read.
  const bool notice = entries + 1 >= int(FileListCapacity);
  if (notice) PushKey(13, 0x1C);
  PrepareList();
  PaintFileScreen();

  std::vector<double> qor, ls;
  for (int run = 0; run < runs; ++run) {
    if (notice) PushKey(13, 0x1C);
    auto start = Clock::now();
    FileScreenCommands(KeyF(5));
    AfterFileScreenCommand();
    PrepareList();
    PaintFileScreen();
    qor.push_back(Since(start));
    ls.push_back(TimeLs(dir.string()));
  }
  double q = Median(qor), l = Median(ls);
  std::printf("directory: %d entries, %s on every second one\n", entries,
              eaOk ? "extended attributes" : "NO extended attributes (file system refused)");
  std::printf("entries listed: %u\n", unsigned(CurrentList().count));
  std::printf("F5 to redrawn list: median %.2f ms over %d runs\n", q, runs);
  std::printf("ls -l:              median %.2f ms over %d runs\n", l, runs);
  std::printf("ratio F5 / ls -l:   %.2f\n", l > 0 ? q / l : 0.0);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  std::fflush(stdout);
  _exit(0);
}
