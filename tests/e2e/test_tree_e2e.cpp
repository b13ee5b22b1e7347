// The tree screen in the whole program, on real temporary trees: the scan on entry,
// the compact lines, moving, folding, levels, size modes, find, the directory
// commands, refresh, subtree scan and cancel.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "e2e/harness.h"
#include "records/dirnode.h"
#include "tree/nodes.h"
#include "tree/treefile.h"

namespace {

namespace fs = std::filesystem;
using e2e::RunQor;
using e2e::Sandbox;

// C:\ with A (A1 with a file of 1500 bytes, A2), B (an EA of 20 bytes) and a file.
void Fill(const Sandbox& box) {
  box.Write("c/A/A1/data", std::string(1500, 'x'));
  box.MakeDir("c/A/A2");
  box.MakeDir("c/B");
  box.Write("c/top.txt", "12345");
  std::string v(20, 'v');
  lsetxattr((box.Drive('C') / "B").c_str(), "user.N", v.data(), v.size(), 0);
}

std::string Tree(const e2e::Screen& s, int row) { return s.Text(row, 0, 79); }

// The cells of row from column 0 as long as the expected text.
std::string Start(const e2e::Screen& s, int row, const std::string& expected) {
  return s.Text(row, 0, int(e2e::FromUtf8(expected).size()));
}

TEST(TreeScreen, ScansUnderAnAddressSpaceLimit) {
  // 40,000 directories scanned with an address-space limit (ulimit -v) the program's
  // memory fits well within: the heap arenas of the scan's threads must not take the
  // space on reservation alone. Run without sanitizers, whose reservations no such
  // limit allows.
  Sandbox box;
  for (int a = 0; a < 200; ++a) {
    const std::string top = (box.Drive('C') / ("a" + std::to_string(a))).string();
    ASSERT_EQ(mkdir(top.c_str(), 0755), 0);
    for (int b = 0; b < 199; ++b)
      ASSERT_EQ(mkdir((top + "/b" + std::to_string(b)).c_str(), 0755), 0);
  }
  for (unsigned long megabytes : {150ul, 350ul}) {
    e2e::Options options;
    options.binary = QOR_PLAIN_BINARY;
    options.limits = {{RLIMIT_AS, megabytes << 20}};
    options.timeoutMs = 120000;
    auto run = RunQor(box, std::string("Alt-T\n") + e2e::ShowScreen, options);
    ASSERT_TRUE(run.Ended()) << megabytes << run.Report();
    ASSERT_EQ(run.screens.size(), 1u) << megabytes << run.Report();
    EXPECT_TRUE(run.screens[0].Contains("Count: 40001 ")) << megabytes << run.screens[0].Dump();
  }
}

TEST(TreeScreen, ScansEveryDirectoryUnderALowOpenFilesLimit) {
  // 731 directories, and a chain 40 deep, with few descriptors (ulimit -n): the scan's
  // read-ahead gives way, and every directory is read instead of being reported as
  // unreadable ("Too Many Open Files").
  Sandbox box;
  for (int a = 0; a < 10; ++a)
    for (int b = 0; b < 8; ++b)
      for (int c = 0; c < 8; ++c)
        box.MakeDir("c/d" + std::to_string(a) + "/e" + std::to_string(b) + "/f" + std::to_string(c));
  std::string deep = "c/deep";
  for (int i = 0; i < 40; ++i) deep += "/n" + std::to_string(i);
  box.MakeDir(deep);
  for (unsigned long limit : {30ul, 15ul}) {
    e2e::Options options;
    options.limits = {{RLIMIT_NOFILE, limit}};
    auto run = RunQor(box, std::string("Alt-T\n") + e2e::ShowScreen, options);
    ASSERT_TRUE(run.Ended()) << limit << run.Report();
    ASSERT_EQ(run.screens.size(), 1u) << limit << run.Report();
    EXPECT_TRUE(run.screens[0].Contains("Count: 772 ")) << limit << run.screens[0].Dump();
  }
}

}  // namespace

TEST(TreeScreen, ScanOnEntryDrawsCompactLines) {
  Sandbox box;
  Fill(box);
  auto run = RunQor(box, std::string("Alt-T\n") + e2e::ShowScreen + e2e::ShowAttrs);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 1u);
  const e2e::Screen& s = run.screens[0];
  EXPECT_EQ(Tree(s, 2), "  C:\\─────────┬─A───────────┬─A1" + std::string(47, ' ')) << s.Dump();
  EXPECT_EQ(Tree(s, 3), "              │             └─A2" + std::string(47, ' ')) << s.Dump();
  EXPECT_EQ(Tree(s, 4), "              └•B" + std::string(62, ' ')) << s.Dump();
  EXPECT_TRUE(s.Row(22).find("Count: 5") != std::string::npos) << s.Dump();
  EXPECT_TRUE(s.Row(22).find("Mode: Standard") != std::string::npos) << s.Dump();
  // The cursor on the root, which is also the home directory.
  EXPECT_EQ(run.attrs[0].At(2, 2), 0x4E);
  EXPECT_EQ(run.attrs[0].At(2, 16), 0x71);
}

TEST(TreeScreen, MoveAndEnterChangesTheDirectory) {
  Sandbox box;
  Fill(box);
  // Right to A, Right to A1, Down to A2, Enter: the file screen lists C:\A\A2.
  auto run = RunQor(box, std::string("Alt-T\nRight\nRight\nDown\n") + e2e::ShowAttrs +
                             "Enter\n" + e2e::ShowScreen);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.attrs.size(), 1u);
  EXPECT_EQ(run.attrs[0].At(3, 30), 0x4E);  // A2 is the cursor
  ASSERT_EQ(run.screens.size(), 1u);
  EXPECT_TRUE(run.screens[0].Contains("C:\\A\\A2")) << run.screens[0].Dump();
}

TEST(TreeScreen, FoldingLevelsAndSizeModes) {
  Sandbox box;
  Fill(box);
  std::string script = std::string("Alt-T\nRight\n-\n") + e2e::ShowScreen +  // A folded
                       "+\n1\n" + e2e::ShowScreen +                         // one level
                       "0\nF2\n" + e2e::ShowScreen +                        // bytes in dir
                       "F2\n" + e2e::ShowScreen +                           // subtrees
                       "F2\n" + e2e::ShowScreen + "F2\n" + e2e::ShowScreen;
  auto run = RunQor(box, script);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 6u);
  EXPECT_EQ(Start(run.screens[0], 2, "  C:\\─────────┬─A───────────►"), "  C:\\─────────┬─A───────────►") << run.screens[0].Dump();
  EXPECT_EQ(Start(run.screens[0], 3, "              └•B   "), "              └•B   ");
  EXPECT_EQ(Start(run.screens[1], 2, "  C:\\─────────┬─A───────────►"), "  C:\\─────────┬─A───────────►") << run.screens[1].Dump();
  EXPECT_TRUE(run.screens[2].Row(22).find("Mode: Bytes in Directory") != std::string::npos);
  EXPECT_EQ(Start(run.screens[2], 2, "  C:\\(  5B)─────────┬─A─────────"), "  C:\\(  5B)─────────┬─A─────────") << run.screens[2].Dump();
  EXPECT_EQ(run.screens[2].Text(2, 40, 14), "┬─A1(  2K)    ") << run.screens[2].Dump();
  EXPECT_EQ(Start(run.screens[3], 2, "  C:\\(  2K)─"), "  C:\\(  2K)─") << run.screens[3].Dump();
  EXPECT_EQ(Start(run.screens[4], 4, "                    └•B(  30)"), "                    └•B(  30)") << run.screens[4].Dump();
  EXPECT_TRUE(run.screens[5].Row(22).find("Mode: Standard") != std::string::npos);
}

TEST(TreeScreen, FindAndNext) {
  Sandbox box;
  Fill(box);
  auto run = RunQor(box, std::string("Alt-T\nF\ntext a\nEnter\n") + e2e::ShowAttrs + "N\n" +
                             e2e::ShowAttrs + "N\nN\n" + e2e::ShowScreen);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.attrs.size(), 2u);
  EXPECT_EQ(run.attrs[0].At(2, 30), 0x4E);  // A1 first (post-order)
  EXPECT_EQ(run.attrs[1].At(3, 30), 0x4E);  // then A2
  ASSERT_EQ(run.screens.size(), 1u);
  EXPECT_TRUE(run.screens[0].Contains("No match")) << run.screens[0].Dump();
}

TEST(TreeScreen, MakeRenameAndDeleteDirectories) {
  Sandbox box;
  Fill(box);
  std::string script = std::string("Alt-T\nRight\nDown\n") +  // B
                       "F8\ntext NEW\nEnter\n" + e2e::ShowScreen +
                       "Right\nR\ntext X\nEnter\n" + e2e::ShowScreen +  // NEW -> X
                       "D\nY\n" + e2e::ShowScreen;
  auto run = RunQor(box, script);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 3u);
  EXPECT_EQ(Start(run.screens[0], 4, "              └•B─────────────NEW"), "              └•B─────────────NEW") << run.screens[0].Dump();
  EXPECT_TRUE(run.screens[0].Row(22).find("Count: 6") != std::string::npos);
  EXPECT_EQ(Start(run.screens[1], 4, "              └•B─────────────X"), "              └•B─────────────X") << run.screens[1].Dump();
  EXPECT_EQ(Start(run.screens[2], 4, "              └•B   "), "              └•B   ") << run.screens[2].Dump();
  EXPECT_FALSE(fs::exists(box.Drive('C') / "B" / "NEW"));
  EXPECT_FALSE(fs::exists(box.Drive('C') / "B" / "X"));
  EXPECT_TRUE(fs::exists(box.Drive('C') / "B"));
}

// A node renamed to a name longer than a node keeps inside itself, then to a shorter
// and a longer one again: the directory and the saved tree file carry the last name,
// and the tree read back from that file shows it.
TEST(TreeScreen, RenameToLongerNamesAndSaveTheTree) {
  Sandbox box;
  Fill(box);
  const std::string first(40, 'F'), last = "LAST" + std::string(70, 'n');
  std::string script = std::string("Alt-T\nRight\nDown\n") +  // B
                       "F8\ntext NEW\nEnter\nRight\n" +    // NEW
                       "R\ntext " + first + "\nEnter\n" + e2e::ShowScreen +
                       "R\ntext S\nEnter\n" + "R\ntext " + last + "\nEnter\n" +
                       "Alt-W\ntext C:\\T.QT\nEnter\nEsc\n" +
                       "Alt-R\ntext C:\\T.QT\nEnter\nO\n" + e2e::ShowScreen;
  auto run = RunQor(box, script);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 2u);
  EXPECT_EQ(Start(run.screens[0], 4, "              └•B─────────────FFFFFFFF ..."),
            "              └•B─────────────FFFFFFFF ...") << run.screens[0].Dump();
  EXPECT_EQ(Start(run.screens[1], 4, "              └•B─────────────LASTnnnn ..."),
            "              └•B─────────────LASTnnnn ...") << run.screens[1].Dump();
  EXPECT_TRUE(fs::is_directory(box.Drive('C') / "B" / last));
  EXPECT_FALSE(fs::exists(box.Drive('C') / "B" / first));
  EXPECT_FALSE(fs::exists(box.Drive('C') / "B" / "S"));
  const std::string file = box.Read("c/T.QT");
  EXPECT_NE(file.find(last + '\0'), std::string::npos);
  EXPECT_EQ(file.find(first), std::string::npos);
}

TEST(TreeScreen, RefreshSubtreeAndReadSubtree) {
  Sandbox box;
  Fill(box);
  fs::path c = box.Drive('C');
  // A directory made by someone else after the tree was read appears after Ctrl-F5: the
  // tree is saved, the directory made, and the saved tree restored (no waiting for a
  // moment in between, whatever the machine's load).
  auto save = RunQor(box, "Alt-T\nAlt-W\ntext C:\\T.QT\nEnter\nEsc\n");
  ASSERT_TRUE(save.Ended()) << save.Report();
  ASSERT_TRUE(fs::exists(c / "T.QT"));
  fs::create_directories(c / "A" / "LATE");
  std::string script = std::string("Alt-R\ntext C:\\T.QT\nEnter\nO\n") + e2e::ShowScreen +
                       "Right\nCtrl-F5\n" + e2e::ShowScreen + "F9\n" + e2e::ShowScreen;
  auto run = RunQor(box, script);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 3u);
  EXPECT_FALSE(run.screens[0].Contains("LATE")) << run.screens[0].Dump();
  EXPECT_EQ(Start(run.screens[1], 4, "              │             └─LATE"), "              │             └─LATE") << run.screens[1].Dump();
  EXPECT_TRUE(run.screens[1].Row(22).find("Count: 6") != std::string::npos);
  // F9 on A: the root and A's subtree only; B is gone from the tree.
  EXPECT_FALSE(run.screens[2].Contains("B ")) << run.screens[2].Dump();
  EXPECT_TRUE(run.screens[2].Row(22).find("Count: 4") != std::string::npos) << run.screens[2].Dump();
}

TEST(TreeScreen, EscCancelsTheScan) {
  Sandbox box;
  for (int i = 0; i < 40; ++i) box.MakeDir("c/D" + std::to_string(i) + "/sub");
  // Esc typed with Alt-T: the scan stops, the file screen stays; a second Alt-T scans
  // the whole tree.
  auto run = RunQor(box, std::string("Alt-T Esc\n") + e2e::ShowScreen + "Alt-T\n" + e2e::ShowScreen);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 2u);
  EXPECT_FALSE(run.screens[0].Contains("Count:")) << run.screens[0].Dump();
  EXPECT_TRUE(run.screens[1].Row(22).find("Count: 81") != std::string::npos) << run.screens[1].Dump();
}

TEST(TreeScreen, SaveAndRestoreOntoTheCurrentAndTheOriginalDrive) {
  Sandbox box;
  Fill(box);
  box.MakeDir("d/ONLY-D");
  e2e::Options two;
  two.drives = "C=" + box.Drive('C').string() + ",D=" + (box.Root() / "d").string();
  // Saved from C: with A folded.
  auto save = RunQor(box, "Alt-T\nRight\n-\nAlt-W\ntext C:\\TREE.QT\nEnter\nEsc\n", two);
  ASSERT_TRUE(save.Ended()) << save.Report();
  fs::path file = box.Drive('C') / "TREE.QT";
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(fs::file_size(file), 1024u + 5 * 42 + 4 + 2 + 3 + 3 + 2);
  // Onto the current drive D: the tree names D:\ and keeps A folded; the directories
  // of D: itself are not read.
  two.args = {(box.Root() / "d").string()};
  auto current = RunQor(box, std::string("Alt-R\ntext C:\\TREE.QT\nEnter\n") + e2e::ShowScreen +
                                 "C\n" + e2e::ShowScreen, two);
  ASSERT_TRUE(current.Ended()) << current.Report();
  ASSERT_EQ(current.screens.size(), 2u);
  EXPECT_TRUE(current.screens[0].Contains("Origin of tree data:")) << current.screens[0].Dump();
  EXPECT_TRUE(current.screens[0].Contains("C:  (")) << current.screens[0].Dump();
  EXPECT_TRUE(current.screens[0].Contains("Assign tree to:"));
  const e2e::Screen& d = current.screens[1];
  EXPECT_EQ(d.Text(2, 0, 29), "  D:\\─────────┬─A───────────►") << d.Dump();
  EXPECT_FALSE(d.Contains("ONLY-D"));
  EXPECT_TRUE(d.Row(22).find("D: Vol:") == 0) << d.Dump();
  EXPECT_TRUE(d.Row(22).find("Count: 5") != std::string::npos) << d.Dump();
  // Onto the original drive C: from D:; the file screen then lists C:.
  auto original = RunQor(box, std::string("Alt-R\ntext C:\\TREE.QT\nEnter\nO\n") + e2e::ShowScreen +
                                  "Esc\n" + e2e::ShowScreen, two);
  ASSERT_TRUE(original.Ended()) << original.Report();
  ASSERT_EQ(original.screens.size(), 2u);
  EXPECT_EQ(original.screens[0].Text(2, 0, 5), "  C:\\") << original.screens[0].Dump();
  EXPECT_TRUE(original.screens[1].Contains("C:\\")) << original.screens[1].Dump();
  // A file that is no tree file.
  box.Write("c/NOT.QT", std::string(2000, 'x'));
  auto bad = RunQor(box, std::string("Alt-R\ntext C:\\NOT.QT\nEnter\n") + e2e::ShowScreen, two);
  ASSERT_TRUE(bad.Ended()) << bad.Report();
  ASSERT_EQ(bad.screens.size(), 1u);
  EXPECT_TRUE(bad.screens[0].Contains("incorrect data format")) << bad.screens[0].Dump();
}

TEST(PrintFiles, FileListAllMarkedAndWriteErrors) {
  Sandbox box;
  box.Write("c/A.TXT", "1");
  box.Write("c/B.TXT", "22");
  box.MakeDir("c/SUB");
  auto run = RunQor(box, "P\ntext C:\\ALL.PRN\nEnter\n");
  ASSERT_TRUE(run.Ended()) << run.Report();
  std::ifstream in(box.Drive('C') / "ALL.PRN", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(all.find("A.TXT\r\n"), std::string::npos) << all;
  EXPECT_NE(all.find("B.TXT\r\n"), std::string::npos) << all;
  EXPECT_NE(all.find( " d.....  \\SUB\r\n"), std::string::npos) << all;
  // A write that fails: the error box, then "Continue ?"; No stops the print.
  e2e::Options full;
  full.binary = QOR_SEAMED_BINARY;
  full.env["QOR_FAULT_ENOSPC_AFTER"] = "60";
  auto failed = RunQor(box, std::string("P\ntext C:\\FULL.PRN\nEnter\n") + e2e::ShowScreen +
                                "Enter\n" + e2e::ShowScreen + "N\n" + e2e::ShowScreen, full);
  ASSERT_TRUE(failed.Ended()) << failed.Report();
  ASSERT_EQ(failed.screens.size(), 3u);
  EXPECT_TRUE(failed.screens[0].Contains("DosWrite()")) << failed.screens[0].Dump();
  EXPECT_TRUE(failed.screens[1].Contains("Continue ?")) << failed.screens[1].Dump();
  EXPECT_FALSE(failed.screens[2].Contains("Continue ?"));
}

// Every file the tree screens and the file list write whole -- a saved tree, the tree
// and allocation print files, the file list's print file -- takes its name only once it
// is complete: a write that fails halfway leaves the old file of that name exactly as
// it was and nothing beside it; a complete one replaces it.
TEST(PrintFiles, AFailedWriteKeepsTheOldFile) {
  struct Case {
    const char* what;
    const char* name;    // on C:
    std::string keys;    // up to the error box, which stays open for the screen
    std::string after;   // closes the box and leaves
    const char* shown;   // the box's context
  };
  const std::vector<Case> cases = {
      {"tree file", "OUT.QT", "Alt-T\nAlt-W\ntext C:\\OUT.QT\nEnter\n", "Enter\nEsc\n",
       "C:\\OUT.QT"},
      {"tree print", "OUT.PRN", "Alt-T\nP\ntext C:\\OUT.PRN\nEnter\n", "Enter\nEsc\n",
       "DosWrite()"},
      {"allocation print", "OUT.PRN", "F9\nP\ntext C:\\OUT.PRN\nEnter\n", "Enter\nEsc\nEsc\n",
       "DosWrite()"},
      {"file list print", "OUT.PRN", "P\ntext C:\\OUT.PRN\nEnter\n", "Enter\nN\n", "DosWrite()"},
  };
  const std::string old = "the old file of that name\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    Fill(box);
    for (int i = 0; i < 40; ++i) box.Write("c/F" + std::to_string(i) + ".TXT", "x");
    box.Write(std::string("c/") + c.name, old);
    e2e::Options full;
    full.binary = QOR_SEAMED_BINARY;
    full.env["QOR_FAULT_ENOSPC_AFTER"] = "60";
    auto failed = RunQor(box, c.keys + e2e::ShowScreen + c.after, full);
    ASSERT_TRUE(failed.Ended()) << failed.Report();
    ASSERT_EQ(failed.screens.size(), 1u);
    EXPECT_TRUE(failed.screens[0].Contains(c.shown)) << failed.screens[0].Dump();
    EXPECT_TRUE(failed.screens[0].Contains("Disk Full")) << failed.screens[0].Dump();
    EXPECT_EQ(box.Read(std::string("c/") + c.name), old);
    std::size_t entries = 0;
    for (const auto& e : fs::directory_iterator(box.Drive('C'))) {
      (void)e;
      ++entries;
    }
    EXPECT_EQ(entries, 44u) << "something was left beside the old file";
    // Without the fault the new file replaces the old one.
    auto done = RunQor(box, c.keys + "Esc\nEsc\nEsc\n");
    ASSERT_TRUE(done.Ended()) << done.Report();
    EXPECT_NE(box.Read(std::string("c/") + c.name), old);
    EXPECT_GT(box.Read(std::string("c/") + c.name).size(), 60u);
  }
}

// Every whole output -- a saved tree, the tree, allocation and file list prints -- goes
// into a FIFO or a character device of its name as it stands and never replaces it: a
// FIFO that nobody reads is "Not Ready" at once, a directory takes no output.
TEST(PrintFiles, DevicesAndFifosAreWrittenIntoNeverReplaced) {
  struct Output {
    const char* what;
    std::string keys;   // up to the name's prompt
    std::string leave;  // after the output (and any error box)
  };
  const std::vector<Output> outputs = {
      {"tree file", "Alt-T\nAlt-W\n", "Esc\n"},
      {"tree print", "Alt-T\nP\n", "Esc\n"},
      {"allocation print", "F9\nP\n", "Esc\nEsc\n"},
      {"file list print", "P\n", ""},
  };
  struct Target {
    const char* name;
    const char* error;  // the error box's text, or null
    mode_t kind;        // what the name still holds afterwards
  };
  const Target targets[] = {
      {"PIPE", "Not Ready", S_IFIFO},
      {"NULL", nullptr, S_IFCHR},
      {"DIR", "Access Denied", S_IFDIR},
  };
  bool nodes = true;
  for (const Output& o : outputs) {
    for (const Target& t : targets) {
      SCOPED_TRACE(std::string(o.what) + " onto " + t.name);
      Sandbox box;
      Fill(box);
      const fs::path c = box.Drive('C');
      ASSERT_EQ(mkfifo((c / "PIPE").c_str(), 0644), 0);
      box.MakeDir("c/DIR");
      if (mknod((c / "NULL").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        nodes = false;
        if (t.kind == S_IFCHR) continue;
      }
      auto run = RunQor(box, o.keys + "text C:\\" + t.name + "\nEnter\n" + e2e::ShowScreen +
                                 (t.error ? "Enter\n" : "") + o.leave);
      ASSERT_TRUE(run.Ended()) << run.Report();
      ASSERT_EQ(run.screens.size(), 1u) << run.Report();
      if (t.error) {
        EXPECT_TRUE(run.screens[0].Contains(t.error)) << run.screens[0].Dump();
      } else {
        for (const char* error : {"Not Ready", "Access Denied", "Open Failed"})
          EXPECT_FALSE(run.screens[0].Contains(error)) << run.screens[0].Dump();
      }
      struct stat st;
      ASSERT_EQ(lstat((c / t.name).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & S_IFMT, t.kind);
      if (t.kind == S_IFCHR) {
        EXPECT_EQ(st.st_rdev, makedev(1, 3));
      }
    }
  }
  if (!nodes) GTEST_SKIP() << "device nodes cannot be made here";
}

// A FIFO that another program reads gets the whole tree file.
TEST(PrintFiles, ATreeFileGoesThroughAFifoToItsReader) {
  Sandbox box;
  Fill(box);
  const fs::path pipe = box.Drive('C') / "PIPE";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::atomic<bool> stop{false};
  std::string got;
  std::thread reading([&] {
    pollfd p{reader, POLLIN, 0};
    for (;;) {
      // Given up only once the program has ended and nothing more is there to read.
      if (poll(&p, 1, 200) <= 0) {
        if (stop) break;
        continue;
      }
      char block[4096];
      ssize_t n = read(reader, block, sizeof block);
      if (n > 0) got.append(block, std::size_t(n));
      else if (n == 0) break;  // the writer has closed it
    }
  });
  auto run = RunQor(box, "Alt-T\nAlt-W\ntext C:\\PIPE\nEnter\n" + std::string(e2e::ShowScreen) +
                             "Esc\n");
  stop = true;
  reading.join();
  close(reader);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_GE(got.size(), 1024u + 5 * 42);
  EXPECT_EQ(got.substr(4, 11), std::string("QOR/2  2.0\0", 11));
  EXPECT_TRUE(fs::is_fifo(pipe));
}

TEST(PrintFiles, TreePrintFromTheTreeScreen) {
  Sandbox box;
  Fill(box);
  auto run = RunQor(box, "Alt-T\nP\ntext C:\\TREE.PRN\nEnter\nEsc\n");
  ASSERT_TRUE(run.Ended()) << run.Report();
  std::ifstream in(box.Drive('C') / "TREE.PRN", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find("Volume: "), 0u) << text;
  EXPECT_NE(text.find("Directories: 5"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\n\r\n  C:\\"), std::string::npos) << text;
  EXPECT_NE(text.find("\xC0\xC4" "B\r\n"), std::string::npos) << text;
}

TEST(AllocationScreen, FiltersSortsAndTabBackToTheTree) {
  Sandbox box;
  Fill(box);
  box.Write("c/B/big", std::string(3000, 'y'));
  std::string script = std::string("Alt-T\nTab\n") + e2e::ShowScreen +  // by dirBytes
                       "S\nN\n" + e2e::ShowScreen +                       // by name
                       // Bytes in Dir >= 2 (KB): only B (3000 bytes).
                       "Ctrl-F\nDown\nDown\ntext 2\nEnter\n" + e2e::ShowScreen +
                       "Ctrl-F\nDown\nDown\ntext 0\nEnter\n" +  // every directory again
                       "F\ntext A2\nEnter\n" + e2e::ShowScreen + "Tab\n" + e2e::ShowAttrs;
  auto run = RunQor(box, script);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 4u);
  const e2e::Screen& bySize = run.screens[0];
  EXPECT_EQ(bySize.Text(2, 0, 45), "Bytes in Tree     Directory      EAs     Path") << bySize.Dump();
  EXPECT_EQ(bySize.Text(3, 0, 43), "        3,000         3,000       30     \\B") << bySize.Dump();
  EXPECT_EQ(bySize.Text(4, 41, 3), "\\A\\") << bySize.Dump();
  const e2e::Screen& byName = run.screens[1];
  EXPECT_EQ(byName.Text(3, 41, 2), "\\ ") << byName.Dump();
  EXPECT_EQ(byName.Text(4, 41, 3), "\\A ") << byName.Dump();
  EXPECT_EQ(byName.Text(7, 41, 3), "\\B ") << byName.Dump();
  const e2e::Screen& filtered = run.screens[2];
  EXPECT_EQ(filtered.Text(3, 41, 3), "\\B ") << filtered.Dump();
  EXPECT_EQ(filtered.Text(4, 0, 40), std::string(40, ' ')) << filtered.Dump();
  EXPECT_TRUE(run.screens[3].Row(22).find("Count: 5") != std::string::npos);
  // Tab returns A2, the cursor of the tree screen.
  ASSERT_EQ(run.attrs.size(), 1u);
  EXPECT_EQ(run.attrs[0].At(3, 30), 0x4E);
}

TEST(AllocationScreen, SortDialogTicksTheOrderInUse) {
  Sandbox box;
  Fill(box);
  // Each choice sorts the list; the dialog opened next ticks that choice.
  const std::pair<char, const char*> cases[] = {
      {'T', "Treesize"}, {'E', "EAs"}, {'N', "Name"}, {'S', "Size"}};
  std::string script = "Alt-T\nTab\n";
  for (auto [key, label] : cases)
    script += std::string("S\n") + key + "\nS\n" + e2e::ShowScreen + "Esc\n";
  auto run = RunQor(box, script);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_TRUE(run.screens[i].Contains(std::string("\u221A  ") + cases[i].second))
        << cases[i].second << "\n" << run.screens[i].Dump();
}

TEST(TreeScreen, MouseSelectsFoldsAndEnters) {
  Sandbox box;
  Fill(box);
  // A click on A1's name: the cursor. A click on the ┬ before A1: A (its parent) is
  // the cursor and folded. A double click on B: its directory becomes current.
  std::string script = std::string("Alt-T\nclick 2 31\n") + e2e::ShowAttrs + "click 2 28\n" +
                       e2e::ShowScreen + "dclick 3 16\n" + e2e::ShowScreen;
  auto run = RunQor(box, script);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.attrs.size(), 1u);
  EXPECT_EQ(run.attrs[0].At(2, 30), 0x4E);
  ASSERT_EQ(run.screens.size(), 2u);
  EXPECT_EQ(run.screens[0].Text(2, 0, 29), "  C:\\─────────┬─A───────────►") << run.screens[0].Dump();
  EXPECT_TRUE(run.screens[1].Contains("C:\\B")) << run.screens[1].Dump();
}

TEST(TreeScreen, FromTheFileScreenSubtreeScanAndTheCopyDialogPick) {
  Sandbox box;
  Fill(box);
  box.Write("c/one.txt", "one");
  // F9 in C:\A: the tree holds the root, A and A's subtree only.
  auto sub = RunQor(box, std::string("f\ntext A\nEnter\nEnter\nF9\n") + e2e::ShowScreen);
  ASSERT_TRUE(sub.Ended()) << sub.Report();
  ASSERT_EQ(sub.screens.size(), 1u);
  const e2e::Screen& s = sub.screens[0];
  EXPECT_EQ(s.Text(2, 0, 32), "  C:\\───────────A───────────┬─A1") << s.Dump();
  EXPECT_TRUE(s.Row(22).find("Count: 3") != std::string::npos) << s.Dump();
  EXPECT_FALSE(s.Contains("└•B"));
  // The copy dialog's Alt-T: the tree screen, Enter on A2, the field gets C:\A\A2 and
  // the copy goes there.
  auto copy = RunQor(box, std::string("f\ntext ONE\nEnter\nc\nAlt-T\nRight\nRight\nDown\nEnter\n") +
                              e2e::ShowScreen + "Enter\n");
  ASSERT_TRUE(copy.Ended()) << copy.Report();
  ASSERT_EQ(copy.screens.size(), 1u);
  EXPECT_TRUE(copy.screens[0].Contains("C:\\A\\A2")) << copy.screens[0].Dump();
  std::ifstream in(box.Drive('C') / "A" / "A2" / "one.txt");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "one");
}

TEST(TreeScreen, DeepCursorScrollsByLevelsAndTheSizeLimit) {
  Sandbox box;
  box.MakeDir("c/L1/L2/L3/L4/L5/L6/L7");
  box.Write("c/L1/under", std::string(99999, 'u'));
  box.Write("c/L1/L2/at", std::string(100000, 'a'));
  // The cursor at depth 7 (End): the view starts at level 3, whose node stands at
  // column 0 of the root's line with ◄─. Ctrl-Left brings level 2 back.
  std::string script = std::string("Alt-T\nEnd\n") + e2e::ShowScreen + "Ctrl-Left\n" +
                       e2e::ShowScreen + "Home\nF2\nCtrl-F\ntext 100\nEnter\n" + e2e::ShowScreen +
                       e2e::ShowAttrs;
  auto run = RunQor(box, script);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 3u);
  EXPECT_EQ(run.screens[0].Text(2, 0, 18), "◄─L3────────────L4") << run.screens[0].Dump();
  EXPECT_EQ(run.screens[0].Text(2, 56, 4), "──L7") << run.screens[0].Dump();
  EXPECT_EQ(run.screens[1].Text(2, 0, 4), "◄─L2") << run.screens[1].Dump();
  // Bytes in directory with a limit of 100 KB: L1's 99,999 bytes show nothing, L2's
  // 100,000 bytes show (100K) in the highlight colour.
  const e2e::Screen& limit = run.screens[2];
  EXPECT_EQ(limit.Text(2, 20, 18), "──L1──────────────") << limit.Dump();
  EXPECT_EQ(limit.Text(2, 40, 10), "──L2(100K)") << limit.Dump();
  EXPECT_EQ(run.attrs[0].At(2, 44), 0x4E);
}

TEST(TreeScreen, RestoreOntoAnOriginalDriveThatDoesNotExist) {
  Sandbox box;
  DirNode* root = NewNode(nullptr, "Q:\\", "test");
  std::vector<u8> bytes = TreeFileBytes(root, "Q:  (EXT4) GONE", "01/02/03");
  FreeSubtree(root, true);
  box.Write("c/Q.QT", std::string(bytes.begin(), bytes.end()));
  auto run = RunQor(box, std::string("Alt-R\ntext C:\\Q.QT\nEnter\nO\n") + e2e::ShowScreen +
                             "Enter\n" + e2e::ShowScreen);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 2u);
  EXPECT_TRUE(run.screens[0].Contains("Restore tree drive Q:")) << run.screens[0].Dump();
  // Back on the file screen of C:, no tree screen opened.
  EXPECT_TRUE(run.screens[1].Contains("C:\\")) << run.screens[1].Dump();
  EXPECT_FALSE(run.screens[1].Contains("Count:")) << run.screens[1].Dump();
}

TEST(TreeScreen, AltXDuringTheScanEndsTheProgram) {
  Sandbox box;
  for (int i = 0; i < 300; ++i) box.MakeDir("c/D" + std::to_string(i) + "/sub/deeper");
  auto run = RunQor(box, std::string("Alt-T Alt-X\n") + e2e::ShowScreen);
  ASSERT_TRUE(run.Ended()) << run.Report();
  EXPECT_TRUE(run.screens.empty());
}

// A disk-usage export of another tool restored with Alt-R: its root lies below C:, so
// the tree is C:\ with the path down to it; the allocation screen shows where the space
// went. A tree written to a name ending in .json is such an export, and the other tool
// reads it back with the same sizes where it is installed.
TEST(TreeScreen, DiskUsageExportsAreRestoredAndWritten) {
  Sandbox box;
  box.MakeDir("c/srv");
  const std::string root = (box.Drive('C') / "srv" / "data").string();
  box.Write("c/EXPORT.JSON",
            "[1,2,{\"progname\":\"ncdu\",\"progver\":\"1.18\",\"timestamp\":1798863066},\n"
            "[{\"name\":\"" + root + "\",\"asize\":4096,\"dsize\":4096},\n"
            "[{\"name\":\"small\",\"asize\":4096},{\"name\":\"f\",\"asize\":1000}],\n"
            "[{\"name\":\"big\",\"asize\":4096},{\"name\":\"g\",\"asize\":3000000},\n"
            "[{\"name\":\"inner\",\"asize\":4096},{\"name\":\"h\",\"asize\":50000}]]]]\n");
  auto run = RunQor(box, std::string("Alt-R\ntext C:\\EXPORT.JSON\nEnter\n") + e2e::ShowScreen +
                             "O\n" + e2e::ShowScreen + "Tab\n" + e2e::ShowScreen +
                             "Esc\nAlt-W\ntext C:\\OUT.JSON\nEnter\n" + e2e::ShowScreen);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 4u) << run.Report();
  const e2e::Screen& question = run.screens[0];
  EXPECT_TRUE(question.Contains("ncdu export of")) << question.Dump();
  EXPECT_TRUE(question.Contains("(Date: 02/01/27)")) << question.Dump();
  const e2e::Screen& tree = run.screens[1];
  EXPECT_TRUE(tree.Contains("srv")) << tree.Dump();
  EXPECT_TRUE(tree.Contains("data")) << tree.Dump();
  EXPECT_TRUE(tree.Contains("inner")) << tree.Dump();
  EXPECT_TRUE(tree.Row(22).find("Count: 6") != std::string::npos) << tree.Dump();
  // Largest first: big with its inner directory, then inner, small, data itself.
  const e2e::Screen& alloc = run.screens[2];
  const std::string dump = alloc.Dump();
  const auto big = dump.find("\\srv\\data\\big "), inner = dump.find("\\srv\\data\\big\\inner"),
             small = dump.find("\\srv\\data\\small");
  ASSERT_NE(big, std::string::npos) << dump;
  ASSERT_NE(inner, std::string::npos) << dump;
  ASSERT_NE(small, std::string::npos) << dump;
  EXPECT_LT(big, inner);
  EXPECT_LT(inner, small);
  EXPECT_NE(dump.find("3,058,192"), std::string::npos) << dump;  // big's subtree

  // The tree written back as an export: the same directories and sizes.
  const fs::path out = box.Drive('C') / "OUT.JSON";
  ASSERT_TRUE(fs::exists(out)) << run.screens[3].Dump();
  std::ifstream in(out);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written.rfind("[1,2,{\"progname\":\"qor\"", 0), 0u) << written;
  EXPECT_NE(written.find("{\"name\":\"big\",\"asize\":3004096,\"dsize\":3004096}"), std::string::npos)
      << written;
  if (std::system("command -v ncdu >/dev/null 2>&1") != 0) return;
  const fs::path back = box.Root() / "back.json";
  ASSERT_EQ(std::system(("ncdu -f " + out.string() + " -o " + back.string() + " </dev/null >/dev/null 2>&1").c_str()), 0);
  std::ifstream again(back);
  const std::string reread((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
  // Every directory with the bytes it was given, in the other tool's own writing.
  for (const char* entry : {"\"name\":\"big\",\"asize\":3004096", "\"name\":\"inner\",\"asize\":54096",
                            "\"name\":\"small\",\"asize\":5096", "\"name\":\"data\",\"asize\":4096"})
    EXPECT_NE(reread.find(entry), std::string::npos) << entry << "\n" << reread;
}
