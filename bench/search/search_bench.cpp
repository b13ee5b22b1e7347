// Search benchmarks, each against the tool a user would pick instead, as ratios in one
// run on the same data with a warm cache:
//
//   bench_search filesearch [--size-mb N]   FileSearch over one large text file
//                                           against grep -F -c and rg -F -c
//   bench_search textsearch [--files N]     the text search over the marked files of
//                                           a directory against grep -rlF
//   bench_search find [--files N] [--dirs N]  file find by name and by size over a
//                                           tree against find with the same conditions
//
// Common options: --dir PATH (where the data are made; kept when given, so a second
// run reuses them), --rounds N (default 3; the fastest round of each counts).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/input.h"
#include "filelist/filescreen.h"
#include "filelist/marks.h"
#include "platform/terminal/console.h"
#include "platform/files/drives.h"
#include "platform/files/handles.h"
#include "platform/files/names.h"
#include "records/fileentry.h"
#include "search/filefind.h"
#include "search/search.h"
#include "tui/screen.h"
#include "viewer/filesearch.h"
#include "timing.h"
#include "viewer/viewer.h"

namespace fs = std::filesystem;

namespace {

// With files at 0 each benchmark takes its own default, 10,000 for textsearch and 200,000 for
// find. The keep flag is set together with dir and stops main from deleting the data at the end.
struct Options {
  std::string what;
  u64 sizeMb = 1024;
  int files = 0;
  int dirs = 20000;
  int rounds = 3;
  fs::path dir;
  bool keep = false;
};

using bench::Seconds;

// Single quotes make the shell take spaces and wildcard characters in the path as they are.
std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

// Reads the command's standard output until it closes. The result is empty both when the pipe
// can't be opened and when the command prints nothing; the exit status is dropped.
std::string Capture(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// The minimum is used because other load on the machine can only lengthen a round. With rounds at
// 0 or below the work never runs and 1e9 comes back.
double Best(int rounds, const std::function<void()>& work) {
  double best = 1e9;
  for (int i = 0; i < rounds; ++i) best = std::min(best, Seconds(work));
  return best;
}

// A ratio below 1 means the program was faster than the tool: 0.5 s against 1.0 s prints 0.50. The
// tool's time includes starting a shell and the process.
void Report(const char* what, double ours, const char* tool, double theirs) {
  std::printf("%-34s %8.3f s   %-22s %8.3f s   ratio %.2f\n", what, ours, tool, theirs,
              ours / theirs);
}

const std::vector<std::string> latinWords = {
    "alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel", "india",
    "juliet", "kilo", "lima", "mike", "november", "oscar", "papa", "romeo", "sierra",
    "tango", "uniform", "victor", "whiskey", "xray", "yankee", "zulu", "The", "quick",
    "brown", "fox", "jumps", "over", "lazy", "dog", "1234", "5678", "(x)", "[y]", "{z};",
    "a=b+c;"};
// Russian text in UTF-8, for a search text typed in Cyrillic.
const std::vector<std::string> cyrillicWords = {
    "съешь", "же", "ещё", "этих", "мягких", "французских", "булок", "да", "выпей", "чаю",
    "Москва", "Игорь", "город", "ночь", "улица", "фонарь", "аптека", "1234", "(x)", "—"};

// Text lines of words; the needle is not among them.
void MakeText(const fs::path& path, u64 bytes, const std::string& tail,
              const std::vector<std::string>& words = latinWords) {
  std::ofstream out(path, std::ios::binary);
  std::string chunk;
  // The fixed seed gives the same text on each run, so timings of different runs compare.
  u64 seed = 88172645463325252ull, written = 0;
  while (written < bytes) {
    chunk.clear();
    while (chunk.size() < (1 << 20)) {
      // Four to twelve words a line, from the seed the previous line left behind. The first seed
      // leaves 1 when divided by 9, so the first line has 5 words.
      int n = 4 + int(seed % 9);
      for (int w = 0; w < n; ++w) {
        seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
        chunk += words[seed % words.size()];
        chunk += ' ';
      }
      chunk.back() = '\n';
    }
    // The last chunk is cut to the exact byte count, even inside a word, and the tail follows it.
    // For 1 MB and the 27 bytes of the Latin tail the file has 1,048,603 bytes, so it passes the
    // callers' check for a minimum size.
    u64 take = std::min<u64>(chunk.size(), bytes - written);
    out.write(chunk.data(), std::streamsize(take));
    written += take;
  }
  out << tail;
}

// The folder becomes drive C, so the file big.txt in it is opened as C:\big.txt. The variable has
// to be set before DrivesInit.
void StartProgram(const fs::path& driveC) {
  setenv("QOR_DRIVES", ("C=" + driveC.string()).c_str(), 1);
  if (ConsoleStart(ConsoleKind::Headless) != 0) std::exit(1);
  InitColours();
  InitInputQueues();
  StartInputThreads();
  DrivesInit();
  ChangeToPath("C:\\");
}

// The needle stands only in the last line, so the program and the tools must read the whole file
// before they meet it, even one that stops at its first match.
int BenchFileSearch(const Options& o) {
  fs::path c = o.dir / "c";
  fs::create_directories(c);
  fs::path file = c / "big.txt";
  // A longer file from an earlier run is kept, so a smaller --size-mb then still searches the
  // longer one; the size printed below is the real one.
  if (!fs::exists(file) || fs::file_size(file) < o.sizeMb << 20) {
    std::printf("making %llu MB of text ...\n", (unsigned long long)o.sizeMb);
    MakeText(file, o.sizeMb << 20, "the QorNeedle17 at the end\n");
  }
  StartProgram(c);
  std::printf("FileSearch over %s (%llu bytes)\n", file.c_str(), (unsigned long long)fs::file_size(file));
  FileHandle h;
  if (!OpenExisting("C:\\big.txt", h, OpenForReading, false)) return 1;
  i64 found = -1;
  auto run = [&](bool ignore) {
    searchState.searchText = "QorNeedle17";
    searchState.ignoreCase = ignore;
    // A fresh offset in each call makes every round start at the beginning of the file; the handle
    // stays open over all rounds.
    u64 offset = 0;
    found = FileSearch(h.get(), "C:\\big.txt", offset, SearchNew | SearchNoProgress);
  };
  run(false);  // warm the cache
  double exact = Best(o.rounds, [&] { run(false); });
  // Saved now, because the rounds that ignore case overwrite found.
  i64 exactAt = found;
  double nocase = Best(o.rounds, [&] { run(true); });
  std::string g = "grep -F -c QorNeedle17 " + Quote(file) + " >/dev/null";
  std::string gi = "grep -F -i -c QorNeedle17 " + Quote(file) + " >/dev/null";
  std::string r = "rg -F -c QorNeedle17 " + Quote(file) + " >/dev/null";
  std::string ri = "rg -F -i -c QorNeedle17 " + Quote(file) + " >/dev/null";
  double grep = Best(o.rounds, [&] { std::system(g.c_str()); });
  double grepi = Best(o.rounds, [&] { std::system(gi.c_str()); });
  std::printf("match at %lld, then %lld\n", (long long)exactAt, (long long)found);
  Report("FileSearch exact", exact, "grep -F -c", grep);
  Report("FileSearch ignoring case", nocase, "grep -F -i -c", grepi);
  // The shell returns a nonzero status when rg is not installed, and its two rows are then left
  // out.
  if (std::system("rg --version >/dev/null 2>&1") == 0) {
    double rg = Best(o.rounds, [&] { std::system(r.c_str()); });
    double rgi = Best(o.rounds, [&] { std::system(ri.c_str()); });
    Report("FileSearch exact", exact, "rg -F -c", rg);
    Report("FileSearch ignoring case", nocase, "rg -F -i -c", rgi);
  }

  // A text typed in Cyrillic (held as escapes) over Russian text in UTF-8.
  fs::path ru = c / "ru.txt";
  if (!fs::exists(ru) || fs::file_size(ru) < o.sizeMb << 20) {
    std::printf("making %llu MB of Russian text ...\n", (unsigned long long)o.sizeMb);
    MakeText(ru, o.sizeMb << 20, "и ИголкаСемнадцать в конце\n", cyrillicWords);
  }
  FileHandle hr;
  if (!OpenExisting("C:\\ru.txt", hr, OpenForReading, false)) return 1;
  auto runRu = [&](bool ignore) {
    // The text is in small letters while the file's last line has two capitals. The exact search
    // therefore reads everything and finds nothing, and only the one ignoring case has a match.
    searchState.searchText = NameToCodePage("иголкасемнадцать");
    searchState.ignoreCase = ignore;
    u64 offset = 0;
    found = FileSearch(hr.get(), "C:\\ru.txt", offset, SearchNew | SearchNoProgress);
  };
  runRu(true);
  double ruExact = Best(o.rounds, [&] { runRu(false); });
  double ruNocase = Best(o.rounds, [&] { runRu(true); });
  // The last rounds ignored case, so this is their position.
  std::printf("match at %lld\n", (long long)found);
  std::string gr = "grep -F -c иголкасемнадцать " + Quote(ru) + " >/dev/null";
  // grep folds Cyrillic letters only in a locale that knows them, so a UTF-8 one is set here
  // whatever the user's own is.
  std::string gri = "LC_ALL=C.UTF-8 grep -F -i -c иголкасемнадцать " + Quote(ru) + " >/dev/null";
  Report("Cyrillic text exact", ruExact, "grep -F -c", Best(o.rounds, [&] { std::system(gr.c_str()); }));
  Report("Cyrillic text ignoring case", ruNocase, "grep -F -i -c (UTF-8)",
         Best(o.rounds, [&] { std::system(gri.c_str()); }));
  ConsoleStop();
  return 0;
}

int BenchTextSearch(const Options& o) {
  int files = o.files ? o.files : 10000;
  fs::path c = o.dir / "c";
  fs::path d = c / "many";
  // The files are made in rising order, so the last one, f9999.txt by default, shows that the set
  // is complete.
  if (!fs::exists(d / ("f" + std::to_string(files - 1) + ".txt"))) {
    std::printf("making %d files ...\n", files);
    fs::create_directories(d);
    for (int i = 0; i < files; ++i) {
      std::ofstream out(d / ("f" + std::to_string(i) + ".txt"), std::ios::binary);
      // Between 5 and 44 lines: file 39 gets 44, file 40 starts again at 5.
      for (int l = 0; l < 5 + i % 40; ++l) out << "line " << l << " of file " << i << " with some words\n";
    }
  }
  StartProgram(c);
  // The names put into the list below carry no directory, so the current one must be the folder
  // that holds them.
  ChangeToPath("C:\\many");
  // A read list holds at most 2180 entries: the 10,000 marked files are put into the
  // list here, as the text search takes them.
  FileList list;
  int n = files;
  // Entries count from 1: slot 0 is unused and one spare follows the last. 10,000 files take
  // 10,002 slots, and entry 1 names f0.txt.
  list.entries.resize(std::size_t(n) + 2);
  for (int i = 1; i <= n; ++i) {
    list.entries[i].name = "f" + std::to_string(i - 1) + ".txt";
    list.entries[i].mark = 1;
  }
  // The count is held in 16 bits, which has room for 65,535 files.
  list.count = u16(n);
  std::printf("text search over %d marked files of %s\n", n, d.c_str());
  auto run = [&] {
    // The search text and Enter are typed ahead, so the command finds its input waiting. Each
    // round uses them up and has to type them again.
    for (char ch : std::string("QorNeedle17")) PushKey(u8(ch), 0);
    PushKey(0x0D, 0x1C);
    TextSearchCommand(list, u16(n));
  };
  // An untimed round to warm the cache. No file holds the needle, so both sides read every file to
  // its end.
  run();
  double ours = Best(o.rounds, run);
  std::string g = "grep -rlF QorNeedle17 " + Quote(d) + " >/dev/null";
  double grep = Best(o.rounds, [&] { std::system(g.c_str()); });
  Report("text search (Ctrl-F)", ours, "grep -rlF", grep);
  ConsoleStop();
  return 0;
}

// files files in dirs directories (two levels), names f<i>.txt, .dat and .log; every
// 97th file is 9000 bytes, the others up to 2000 (sparse).
void MakeTree(const fs::path& root, int files, int dirs) {
  // The square root keeps both levels about equally wide: 20,000 directories give 141 at the top
  // with about 142 in each.
  int top = std::max(1, int(std::sqrt(double(dirs))));
  // 200,000 files in 20,000 directories make 10 each. With fewer files than directories each takes
  // one until the files run out, and the rest stay empty.
  int perDir = std::max(1, files / dirs);
  const char* ext[] = {".txt", ".dat", ".log", ".c", ".h"};
  int made = 0;
  for (int i = 0; i < dirs; ++i) {
    fs::path dir = root / ("t" + std::to_string(i % top)) / ("d" + std::to_string(i));
    fs::create_directories(dir);
    for (int k = 0; k < perDir && made < files; ++k, ++made) {
      fs::path f = dir / ("f" + std::to_string(made) + ext[made % 5]);
      int fd = open(f.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
      if (fd < 0) continue;
      // Extending the file sets its size without writing data, which keeps a large tree quick to
      // make. The empty branch only uses up the result.
      if (ftruncate(fd, made % 97 == 0 ? 9000 : made % 2000) != 0) {}
      close(fd);
    }
  }
}

// Turns the list's names into the form find prints. They must start at the drive's root with a
// backslash, since nothing is put between them and the folder: \tree\t0\d0\f0.txt becomes the
// folder's path followed by /tree/t0/d0/f0.txt.
std::set<std::string> FoundByUs(const FileList& list, const fs::path& c) {
  std::set<std::string> names;
  for (u16 i = 1; i <= list.count; ++i) {
    std::string p = list.entries[i].name;
    std::replace(p.begin(), p.end(), '\\', '/');
    names.insert((c.string() + p));
  }
  return names;
}

// A set, because find prints in directory order and only the content is to be compared.
std::set<std::string> Lines(const std::string& text) {
  std::set<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) lines.insert(line);
  return lines;
}

int BenchFind(const Options& o) {
  int files = o.files ? o.files : 200000;
  fs::path c = o.dir / "c";
  fs::path tree = c / "tree";
  if (!fs::exists(tree / "done")) {
    std::printf("making %d files in %d directories ...\n", files, o.dirs);
    MakeTree(tree, files, o.dirs);
    // Written last, so a tree whose making was interrupted is made again. It is empty and its name
    // fits neither case, so it changes no result.
    std::ofstream(tree / "done") << "";
  }
  StartProgram(c);
  fileScreen.sortKey = SortByName;
  std::printf("file find over %s\n", tree.c_str());
  struct Case {
    const char* what;
    FindCondition condition;
    std::string find;
  };
  FindCondition byName;
  // In the default tree this fits 22 files: 12340, 12345 and every fifth from 123400 to 123495,
  // since .txt goes to numbers divisible by 5.
  byName.mask = "F1234*.TXT";
  byName.attributes = "SHRA";
  FindCondition bySize;
  bySize.mask = "*";
  // At least 5000 bytes is the same as find's more than 4999. Only the 9000-byte files qualify,
  // 2062 of the default 200,000.
  bySize.minSize = 5000;
  bySize.attributes = "SHRA";
  const Case cases[] = {
      {"file find by name", byName, "find " + Quote(tree) + " -type f -iname 'f1234*.txt'"},
      {"file find by size", bySize, "find " + Quote(tree) + " -type f -size +4999c"},
  };
  ChangeToPath("C:\\tree");
  for (const Case& k : cases) {
    FileList list;
    // A copy, as the cases are constant; the base path limits the search to the tree that find is
    // given.
    FindCondition cond = k.condition;
    cond.useBasePath = "Y";
    cond.basePath = "\\tree";
    // This untimed call supplies the set to compare and warms the cache for the rounds below. A
    // difference is only printed and does not change the exit code.
    FileFind(list, cond);
    std::set<std::string> ours = FoundByUs(list, c);
    std::set<std::string> theirs = Lines(Capture(k.find));
    std::printf("%s: %zu found, find %zu, %s\n", k.what, ours.size(), theirs.size(),
                ours == theirs ? "the same set" : "DIFFERENT SETS");
    double t = Best(o.rounds, [&] { FileFind(list, cond); });
    std::string quiet = k.find + " >/dev/null";
    double f = Best(o.rounds, [&] { std::system(quiet.c_str()); });
    Report(k.what, t, "find", f);
  }
  ConsoleStop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Line buffering shows each line at once even when the output goes to a pipe or a file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Options o;
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_search filesearch|textsearch|find [options]\n");
    return 2;
  }
  o.what = argv[1];
  // Options are read in pairs of name and value. An unknown name is skipped with its value, and a
  // last name without a value is ignored.
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string k = argv[i];
    if (k == "--size-mb") o.sizeMb = std::strtoull(argv[i + 1], nullptr, 10);
    else if (k == "--files") o.files = std::atoi(argv[i + 1]);
    else if (k == "--dirs") o.dirs = std::atoi(argv[i + 1]);
    else if (k == "--rounds") o.rounds = std::atoi(argv[i + 1]);
    else if (k == "--dir") o.dir = argv[i + 1], o.keep = true;
  }
  if (o.dir.empty()) {
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/qor-bench-search-XXXXXX";
    o.dir = mkdtemp(pattern);
  }
  int rc = o.what == "filesearch" ? BenchFileSearch(o)
           : o.what == "textsearch" ? BenchTextSearch(o)
           : o.what == "find" ? BenchFind(o)
                              : 2;
  if (!o.keep) {
    // With an error code the removal does not throw on failure, and the benchmark's own result is
    // still returned.
    std::error_code ec;
    fs::remove_all(o.dir, ec);
  }
  return rc;
}
