// The viewer over a large file: the time to open it, to page down and up and to scroll
// at its start, and the same at its end after End, as a ratio (end / start). Without
// a line index the end costs what the start costs.
//
//   bench_viewer [--size-mb N] [--dir PATH] [--keys N]
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "core/input.h"
#include "core/keys.h"
#include "filelist/filescreen.h"
#include "platform/terminal/console.h"
#include "platform/files/drives.h"
#include "platform/files/handles.h"
#include "tui/screen.h"
#include "viewer/viewer.h"
#include "timing.h"

namespace fs = std::filesystem;

namespace {

using bench::Seconds;

// A key as the keyboard reports it; returns once the viewer waits for the next one.
void Press(u16 key) {
  if (key == KeyEsc)
    HeadlessKey(27, 0x01, 0);
  else if (key >= 0x100)
    HeadlessKey(0, u8(key - 0x100), 0);
  else
    HeadlessKey(u8(key), 0, 0);
  HeadlessWaitIdle(10000);
}

}  // namespace

int main(int argc, char** argv) {
  u64 sizeMb = 1024;
  int keys = 200;
  fs::path dir;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i];
    if (k == "--size-mb") sizeMb = std::strtoull(argv[i + 1], nullptr, 10);
    else if (k == "--keys") keys = std::atoi(argv[i + 1]);
    else if (k == "--dir") dir = argv[i + 1];
  }
  bool keep = !dir.empty();
  if (dir.empty()) {
    char pattern[] = "/tmp/qor-bench-viewer-XXXXXX";
    dir = mkdtemp(pattern);
  }
  fs::path c = dir / "c";
  fs::create_directories(c);
  fs::path file = c / "big.txt";
  if (!fs::exists(file) || fs::file_size(file) < sizeMb << 20) {
    std::printf("making %llu MB of lines ...\n", (unsigned long long)sizeMb);
    std::ofstream out(file, std::ios::binary);
    std::string chunk;
    for (u64 line = 0; chunk.size() < (1 << 20); ++line)
      chunk += "line " + std::to_string(line) + " of the benchmark text, with some words\n";
    for (u64 m = 0; m < sizeMb; ++m) out.write(chunk.data(), std::streamsize(chunk.size()));
  }
  setenv("QOR_DRIVES", ("C=" + c.string()).c_str(), 1);
  if (ConsoleStart(ConsoleKind::Headless) != 0) return 1;
  InitColours();
  InitInputQueues();
  StartInputThreads();
  DrivesInit();
  ChangeToPath("C:\\");

  FileHandle h;
  if (!OpenExisting("C:\\big.txt", h, OpenForReading, false)) return 1;
  std::thread viewer;
  double open = Seconds([&] {
    viewer = std::thread([&] { ViewFile(h.get(), "C:\\big.txt", 0, 0); });
    HeadlessWaitIdle(10000);
  });
  auto round = [&] {
    return Seconds([&] {
      for (int i = 0; i < keys; ++i) Press(KeyPgDn);
      for (int i = 0; i < keys; ++i) Press(KeyDown);
      for (int i = 0; i < keys; ++i) Press(KeyUp);
      for (int i = 0; i < keys; ++i) Press(KeyPgUp);
    });
  };
  // The keys arrive at the pace of the keyboard thread; what the viewer itself spends on
  // them is the processor time of its thread.
  clockid_t clock = 0;
  pthread_getcpuclockid(viewer.native_handle(), &clock);
  auto cpu = [&] {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
  };
  double c0 = cpu();
  double start = round();
  double cpuStart = cpu() - c0;
  double end = Seconds([&] { Press(KeyEnd); });
  for (int i = 0; i < 2 * keys; ++i) Press(KeyPgUp);  // room to page and scroll down before the end
  double c1 = cpu();
  double atEnd = round();
  double cpuEnd = cpu() - c1;
  double home = Seconds([&] { Press(KeyHome); });
  Press(KeyEsc);
  viewer.join();
  std::printf("file of %llu bytes; %d keys each of PgDn, Down, Up, PgUp\n",
              (unsigned long long)fs::file_size(file), keys);
  std::printf("open %.4f s, End %.4f s, Home %.4f s\n", open, end, home);
  std::printf("paging at the start %.3f s, at the end %.3f s (wall clock, keys paced by the "
              "keyboard thread)\n", start, atEnd);
  std::printf("viewer's processor time: start %.4f s, end %.4f s, ratio end/start %.2f\n",
              cpuStart, cpuEnd, cpuEnd / cpuStart);
  ConsoleStop();
  if (!keep) {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  return 0;
}
