// Random whole-program runs: long scripts of keys and mouse actions, made from a seed,
// played on the headless screen over a fresh drive of awkward entries (links and link
// loops, a FIFO, a socket, unreadable and read-only directories, names in UTF-8 and
// in no valid encoding, names with "\", ":", "*", "?", leading dots, very long names
// and deep paths, extended attributes). A run fails on any sanitizer report, a crash,
// a program that does not come to wait for input, a run that does not end, or any
// change outside the drives. The seed and the script of a failing run are printed:
//
//   QOR_RANDOM_SEED=N build-test/test_random     replays seed N alone and prints its
//                                                script and the screens it printed
//   QOR_RANDOM_RUNS=N (400), QOR_RANDOM_SECONDS=S (60; 20 under ThreadSanitizer): how
//   many seeds, and the time after which no further seed is started;
//   QOR_RANDOM_ACTIONS=N (80): actions per script (about three lines each);
//   QOR_RANDOM_SCREENS=1: a screen printed after every action (a replay then shows each
//   step; the waits for the program stay the same).
//
// The program runs as the user nobody where it can (the test runs as root), so that the
// unreadable directories are unreadable to it; as root they are read like any other.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"

namespace {

namespace fs = std::filesystem;

// ---- The drive ---------------------------------------------------------------------

void WriteFile(const fs::path& path, std::string_view content) {
  std::ofstream(path, std::ios::binary) << content;
}

// Names that the conversion to the code page must carry: UTF-8 the code page has or
// lacks, bytes that are no UTF-8, the characters that mean something in a path or a
// mask, control characters, dots and blanks where names rarely have them, letter-case
// twins, the square that starts an escape, and the longest names Linux allows.
std::vector<std::string> OddNames() {
  return {"M\xC3\xBCller.txt",              // in the code page
          "\xE6\x97\xA5\xE6\x9C\xAC.txt",   // not in it
          "\xE2\x82\xAC" "uro",
          "caf\xE9.txt",                    // Latin-1, no UTF-8
          "\xFF\xFE",
          "back\\slash",
          "co:lon",
          "st*ar",
          "que?ry",
          ".hidden",
          "..dots",
          "...",
          " lead",
          "trail ",
          "new\nline",
          "tab\there",
          "\xE2\x96\xA0square",
          "UPPER.TXT",
          "upper.txt",
          "0x41",
          std::string(251, 'a') + ".txt",
          [] {
            std::string s;
            for (int i = 0; i < 85; ++i) s += "\xE6\x97\xA5";  // 255 bytes
            return s;
          }()};
}

// Builds the drive's entries under c (and a few on d). All links point inside the
// drives, so nothing the program does through them reaches anything else.
void BuildDrive(const fs::path& c, const fs::path& d) {
  fs::create_directories(c / "dirA" / "sub");
  fs::create_directories(c / "dirB");
  fs::create_directories(d / "target");
  WriteFile(c / "empty", "");
  WriteFile(c / "one", "1");
  WriteFile(c / "block", std::string(64000, 'b'));
  WriteFile(c / "block+1", std::string(64001, 'c'));
  WriteFile(c / "dirA" / "a.txt", "alpha\n");
  WriteFile(c / "dirA" / "b.BAK", "beta\n");
  WriteFile(c / "dirA" / "sub" / "deep.txt", "deep\n");
  WriteFile(c / "dirB" / "a.txt", "other alpha\n");
  WriteFile(d / "target" / "a.txt", "on d\n");
  {
    int fd = open((c / "sparse").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      if (ftruncate(fd, 8 << 20) != 0 || pwrite(fd, "end", 3, (8 << 20) - 3) != 3) {}
      close(fd);
    }
  }
  for (const std::string& name : OddNames()) WriteFile(c / name, name);
  fs::create_directories(c / ("dir " + OddNames()[1]));
  WriteFile(c / ("dir " + OddNames()[1]) / OddNames()[3], "inside");

  // A path far longer than the program's 260-character path texts.
  fs::path deep = c / "deep";
  for (int i = 0; i < 12; ++i) deep /= std::string(30, char('a' + i));
  fs::create_directories(deep);
  WriteFile(deep / "bottom.txt", "bottom");

  // Links: to a file, to a directory, dangling, two that point at each other, one at
  // itself, one back up the tree, an absolute one, one with an odd name.
  fs::create_symlink("one", c / "link-file");
  fs::create_symlink("dirA", c / "link-dir");
  fs::create_symlink("nowhere", c / "dangling");
  fs::create_symlink("loopB", c / "loopA");
  fs::create_symlink("loopA", c / "loopB");
  fs::create_symlink("self", c / "self");
  fs::create_symlink("..", c / "dirA" / "up");
  fs::create_symlink(c / "dirB", c / "abs-link");
  fs::create_symlink("co:lon", c / "lnk\\odd");

  // Entries that are no regular files.
  mkfifo((c / "fifo").c_str(), 0644);
  {
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = (c / "socket").string();
    if (s >= 0 && path.size() < sizeof addr.sun_path) {
      std::copy(path.begin(), path.end(), addr.sun_path);
      if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {}
    }
    if (s >= 0) close(s);
  }

  // Extended attributes: small, large, long-named, the program's own attribute word.
  auto setx = [](const fs::path& p, const char* name, const std::string& value) {
    if (setxattr(p.c_str(), name, value.data(), value.size(), 0) != 0) {}
  };
  setx(c / "one", "user.comment", "hello");
  setx(c / "one", "user.big", std::string(3000, 'x'));
  setx(c / "dirA", ("user." + std::string(200, 'n')).c_str(), "long name");
  setx(c / "block", "user.DOSATTRIB", "0x26");
  setx(c / OddNames()[0], "user.\xC3\xBC", "umlaut");

  // Directories that cannot be read or entered, and read-only ones.
  fs::create_directories(c / "locked" / "inner");
  WriteFile(c / "locked" / "secret", "secret");
  fs::create_directories(c / "noenter");
  WriteFile(c / "noenter" / "x", "x");
  fs::create_directories(c / "readonly");
  WriteFile(c / "readonly" / "keep", "keep");
  WriteFile(c / "rofile", "read only");
  chmod((c / "rofile").c_str(), 0444);
  chmod((c / "readonly").c_str(), 0555);
  chmod((c / "noenter").c_str(), 0644);
  chmod((c / "locked").c_str(), 0000);
}

void ChownTree(const fs::path& root, uid_t uid, gid_t gid) {
  if (lchown(root.c_str(), uid, gid) != 0) {}
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (lchown(it->path().c_str(), uid, gid) != 0) {}
}

// Everything under a directory as "path:size:content" lines (links as their target).
std::string Inventory(const fs::path& root) {
  std::vector<std::string> lines;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::string line = it->path().string();
    if (it->is_symlink(ec)) {
      line += " -> " + fs::read_symlink(it->path(), ec).string();
    } else if (it->is_regular_file(ec)) {
      std::ifstream in(it->path(), std::ios::binary);
      line += ":" + std::string(std::istreambuf_iterator<char>(in), {});
    }
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// ---- The scripts ---------------------------------------------------------------------

// Targets for copy, move and get: the drive's directories, files, links and odd entries,
// missing paths (the program offers to create them), wildcards, another drive and one
// without a directory, Linux paths. @C@, @D@ and @OUTSIDE@ stand for the Linux paths of
// the drives and of a directory beside them that no drive holds.
const char* const Targets[] = {
    "C:\\",          "C:\\dirA",           "\\dirB",          "..",
    "C:\\nope\\new", "C:\\dirA\\*.BAK",    "*.*",             "C:\\one",
    "C:\\link-dir",  "C:\\loopA",          "C:\\fifo",        "C:\\readonly",
    "C:\\locked",    "C:\\noenter\\x",     "D:\\target",      "D:\\",
    "E:\\x",         "C:\\dirA\\..\\dirB", "C:\\dirA\\sub\\", "C:\\dangling",
    "dirA\\sub",     "C:\\self",           "\xE2\x96\xA0" "5C", "C:\\*.TXT",
    "C:\\deep",      "D:\\new\\deeper",    "C:\\socket",      "C:",
    "C:\\nope\\q:",   "q:",                 "C:\\dirA\\q:\\",  "C:\\one\\x",
    // Linux paths: on the drives, and elsewhere (the program refuses those).
    "@C@/dirB",       "@C@/dirA/sub/",      "@D@/target",      "/",
    "@OUTSIDE@",      "@OUTSIDE@/new",      "/etc",            "/dirA",
};

// Names for rename and make directory.
const char* const NewNames[] = {
    "renamed",    "UPPER.TXT", "upper.txt", "dirA",  "new dir", "\xE2\x96\xA0" "5C",
    "a.b.c",      "...",       ".dot",      "x*y",   "q?",      "M\xC3\xBC" "ller",
    "\\abs\\path", "..\\up",   "nope\\x",   "",      "   ",     "\xE2\x96\xA0" "[65E5]",
};

const char* const Masks[] = {"*", "*.*", "*.TXT", "?", "A*", "*.BAK", "*X*", "", "[", "\xE2\x96\xA0*"};

const char* const NavigationKeys[] = {"Up",        "Down",     "PgUp",     "PgDn", "Home",
                                      "End",       "Ctrl-Home", "Ctrl-End", "Left", "Right",
                                      "Ctrl-PgUp", "Ctrl-PgDn"};

// Keys that dialogs, lists and menus take.
const char* const DialogKeys[] = {"Enter", "Esc", "Tab", "Shift-Tab", "Up", "Down", "Left",
                                  "Right", "Space", "Home", "End", "Del", "Backspace", "Ins",
                                  "Y", "N", "A", "R", "H", "S", "C", "1", "2"};

// File-screen commands that stay inside the drives. Left out: the shell, the editor,
// starting programs, printing and network drives, which reach outside the program.
const char* const Commands[] = {
    "Space", "T", "U", "Ctrl-T", "Ctrl-U", "F2", "Ctrl-X", "Ctrl-F2", "Alt-C", "F5",
    "Alt-Z", "F7", "Shift-F7", "Ctrl-F7", "V", "X", "Ctrl-V", "F1", "Alt-A", "Tab",
    "Ctrl-Up", "Ctrl-Down", "Ctrl-Enter", "F9", "Alt-T", "Alt-L", "Ctrl-S", "Ctrl-F",
    "S", "?", "F12", "F3", "L", "Alt-+", "Alt--", "Backspace", "Ins", "Del"};

// The keys of the tree screen that need no text (the others come with their fields
// below). Left out: the shell (O), as on the file screen.
const char* const TreeKeys[] = {
    "Up",    "Down",     "Left",   "Right", "Ctrl-Left", "Ctrl-Right", "Home",     "\\",
    "End",   "PgUp",     "PgDn",   "+",     "-",         "0",          "1",        "2",
    "F1",    "F2",       "F5",     "Ctrl-F5", "F7",      "Shift-F7",   "F9",       "D",
    "N",     "X",        "Z",      "Alt-A", "Alt-L",     "Alt-N",      "Q",        "Enter",
    "Esc",   "F3",       "Shift-Tab", "Y",  "F12"};
// The allocation screen's keys that need no text, its list keys among them.
const char* const AllocationKeys[] = {
    "Up",   "Down", "PgUp",      "PgDn",       "Home",   "End",   "Left",  "Right",
    "Ctrl-Left", "Ctrl-Right", "Ctrl-Home", "Ctrl-End", "F5", "F1", "S",     "N",
    "Z",    "Alt-A", "Alt-L",    "Q",          "Enter",  "Tab",   "Esc"};
// Tree files and print files: on the drives (relative names too), a directory, a
// missing path, a printer.
const char* const OutputNames[] = {"tree.qt", "C:\\tree.qt", "D:\\t.qt", "C:\\dirA", "nope\\x.qt",
                                   "C:\\fifo", "LPT1", "", "C:\\readonly\\t.qt"};

class Generator {
 public:
  // unreadable: the program cannot read the drive's locked directories, so the first
  // scan of the drive reports one and asks whether to go on.
  Generator(unsigned seed, bool unreadable)
      : rng_(seed), everyScreen_(std::getenv("QOR_RANDOM_SCREENS")), unreadable_(unreadable) {}

  std::string Script(int actions) {
    out_.clear();
    for (int i = 0; i < actions; ++i) Action();
    return out_;
  }

 private:
  template <typename T, size_t N>
  const T& Pick(const T (&items)[N]) { return items[Below(N)]; }
  size_t Below(size_t n) { return size_t(rng_() % n); }
  bool Chance(int percent) { return int(Below(100)) < percent; }
  void Line(const std::string& line) {
    out_ += line + "\n";
    // An Esc on the file screen asks whether to quit: mostly declined, so that most runs
    // go on to their end (a run that quits early still tests the way out).
    if (line == "Esc" && Chance(80)) out_ += "N\n";
  }
  void Text(const std::string& text) { Line("text " + text); }

  // A few keys of whatever dialog or list is open, then usually Enter or Esc.
  void Answer() {
    for (size_t k = Below(4); k > 0; --k) Line(Pick(DialogKeys));
    if (Chance(80)) Line(Chance(60) ? "Enter" : Chance(50) ? "Y" : "Esc");
  }

  // Types into the field as it is, or after clearing it (a first character typed
  // replaces the text), or after moving and deleting in it; then confirms.
  void Field(const std::string& text) {
    switch (Below(4)) {
      case 0: Line("Home Ctrl-Y"); break;
      case 1: Line("End Backspace Backspace"); break;
      case 2: Line(Chance(50) ? "Ctrl-T" : "Left Del"); break;
      default: break;
    }
    if (!text.empty()) Text(text);
    Line(Chance(85) ? "Enter" : "Esc");
    Answer();
    if (Chance(40)) Answer();
  }

  std::string RandomText() {
    static const char alphabet[] = "abcXYZ019 .*?\\:-_~";
    std::string s;
    for (size_t k = 1 + Below(12); k > 0; --k) s += alphabet[Below(sizeof alphabet - 1)];
    return s;
  }

  void Mouse() {
    u16 row, column;
    if (Chance(50)) {  // in the list
      row = u16(3 + Below(19));
      column = u16(Below(58));
    } else {
      row = u16(Below(25));
      column = u16(Below(80));
    }
    std::string at = " " + std::to_string(row) + " " + std::to_string(column);
    static const char* const mods[] = {"", "", "", "shift-", "ctrl-", "alt-"};
    switch (Below(7)) {
      case 0: case 1: Line(Pick(mods) + std::string("click") + at); break;
      case 2: Line("dclick" + at); break;
      case 3: Line("rclick" + at); Answer(); break;
      case 4: {
        Line("press" + at);
        for (size_t k = 1 + Below(3); k > 0; --k)
          Line("drag " + std::to_string(Below(25)) + " " + std::to_string(Below(80)));
        Line("release " + std::to_string(Below(25)) + " " + std::to_string(Below(80)));
        break;
      }
      case 5: Line("mclick" + at); break;
      default: Line("click 24 " + std::to_string(Below(80))); Answer(); break;  // key hints
    }
  }

  // A click, a double click or a held button on the tree screen: the arrow cells of its
  // bars (rows 1 and 20, row 21 at columns 0 and 79), its tree rows, anywhere.
  void TreeMouse() {
    static const u16 cells[][2] = {{1, 79}, {20, 79}, {21, 0}, {21, 79}, {1, 10}, {20, 3}};
    u16 row, column;
    if (Chance(50)) {
      const u16* cell = cells[Below(std::size(cells))];
      row = cell[0];
      column = cell[1];
    } else {
      row = u16(Chance(80) ? 2 + Below(18) : Below(25));
      column = u16(Below(80));
    }
    std::string at = " " + std::to_string(row) + " " + std::to_string(column);
    switch (Below(5)) {
      case 0: case 1: Line("click" + at); break;
      case 2: Line("dclick" + at); break;
      case 3: Line((Chance(50) ? "ctrl-click" : "shift-click") + at); break;
      default:
        Line("press" + at);
        if (Chance(50)) Line("drag " + std::to_string(Below(25)) + " " + std::to_string(Below(80)));
        Line("release" + at);
        break;
    }
  }

  // A few steps in the allocation screen (opened with Tab from the tree screen).
  void AllocationSteps() {
    for (size_t k = 1 + Below(5); k > 0; --k) {
      switch (Below(6)) {
        case 0: Line("Ctrl-F"); Field(Chance(50) ? "\\DIRA" : std::to_string(Below(3))); break;
        case 1: Line("F"); Text(RandomText().substr(0, 3)); Line("Enter"); break;
        case 2: Line("L"); Line(Chance(40) ? "D" : Chance(50) ? "C" : "Esc"); break;
        case 3: Line("P"); Field(Pick(OutputNames)); break;
        case 4: Line(Chance(50) ? "S" : "F10"); Answer(); break;
        default: Line(Pick(AllocationKeys)); if (Chance(20)) Answer(); break;
      }
    }
  }

  // A visit to the tree screen: every one of its keys, its commands with their fields
  // and questions, the allocation screen, the mouse on its bars and rows.
  void TreeVisit() {
    // A dialog left open by the action before closes with Esc; on the file screen the
    // quit question that Esc asks is declined.
    out_ += "Esc\nN\n";
    if (everyScreen_) Line("wait-idle\nscreen");
    if (Chance(85)) {  // the whole drive's tree
      Line("Alt-T");
      // The first scan: the error box of a locked directory, yes to go on, and the
      // notice of the others, mostly; a few runs cancel it.
      if (unreadable_ && !scanned_ && Chance(90)) Line("Enter\nY\nEnter");
      scanned_ = true;
      if (everyScreen_) Line("wait-idle\nscreen");
    } else {
      Line("F9");  // the subtree of the current directory
    }
    for (size_t k = 2 + Below(6); k > 0; --k) {
      switch (Below(12)) {
        case 0: case 1: case 2: case 3: {
          const std::string key = Pick(TreeKeys);
          Line(key);
          // A rescan or refresh that meets the locked directories asks again.
          if (unreadable_ && (key == "F5" || key == "Ctrl-F5" || key == "F9") && Chance(60))
            Line("Enter\nY\nEnter");
          else if (Chance(30))
            Answer();
          break;
        }
        case 4: Line(Chance(50) ? "F8" : "R"); Field(Chance(80) ? Pick(NewNames) : RandomText()); break;
        case 5: {  // save or restore a tree file, print the tree
          static const char* const keys[] = {"Alt-W", "Alt-R", "P"};
          Line(Pick(keys));
          Field(Pick(OutputNames));
          break;
        }
        case 6: Line("Tab"); AllocationSteps(); break;
        case 7: case 8: TreeMouse(); break;
        case 9: Line("Ctrl-F"); Field(Chance(50) ? std::to_string(Below(5)) : RandomText()); break;
        case 10: Line("F"); Text(RandomText().substr(0, 3)); Line("Enter"); break;
        default: Line("L"); Line(Chance(40) ? "D" : Chance(50) ? "C" : "Esc"); break;
      }
      if (everyScreen_) Line("wait-idle\nscreen");
    }
    if (Chance(70)) Line(Chance(50) ? "Esc" : "F3");  // back to the file screen
  }

  void Action() {
    switch (Below(21)) {
      case 0: case 1: case 2: case 3:
        for (size_t k = 1 + Below(6); k > 0; --k) Line(Pick(NavigationKeys));
        break;
      case 4: Line("Enter"); break;  // into a directory (or the parameter box of a file)
      case 5: Line(Chance(70) ? "." : "\\"); break;
      case 6: {
        const std::string command = Pick(Commands);
        Line(command);
        if (command == "Alt-T" || command == "F9") scanned_ = true;  // a tree (mostly) after it
        if (Chance(50)) Answer();
        break;
      }
      case 7: case 8: {  // copy, move, get
        static const char* const keys[] = {"C", "Ctrl-C", "M", "Ctrl-M", "G"};
        if (Chance(40)) Line("Space");
        Line(Pick(keys));
        Field(Chance(85) ? Pick(Targets) : RandomText());
        break;
      }
      case 9: {  // delete
        if (Chance(40)) Line("Space");
        Line(Chance(50) ? "D" : "Ctrl-D");
        Answer();
        if (Chance(50)) Answer();
        break;
      }
      case 10: {  // attributes
        if (Chance(40)) Line("Space");
        Line(Chance(50) ? "A" : "Ctrl-A");
        Answer();
        break;
      }
      case 11: Line("R"); Field(Chance(80) ? Pick(NewNames) : RandomText()); break;
      case 12: Line("F8"); Field(Chance(80) ? Pick(NewNames) : RandomText()); break;
      case 13: Line(Chance(50) ? "+" : "-"); Field(Pick(Masks)); break;
      case 14: Line("F"); Text(RandomText().substr(0, 3)); Line("Enter"); break;
      case 15: Line(Chance(70) ? "Ctrl-Enter" : "Tab"); break;  // the split screen
      case 16: case 17: Mouse(); break;
      case 18: Line("F10"); Answer(); Answer(); break;
      case 20: TreeVisit(); break;
      default: Line(Chance(50) ? "Esc" : Pick(DialogKeys)); break;
    }
    if (Chance(10) || everyScreen_) Line("wait-idle\nscreen");
  }

  std::mt19937 rng_;
  bool everyScreen_;  // a screen after every action, to follow a replay
  bool unreadable_;
  bool scanned_ = false;  // the drive's tree was (most likely) scanned before
  std::string out_;
};

// ---- The runs ------------------------------------------------------------------------

int EnvNumber(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

// The user the program runs as: nobody where it can start the program, else none
// (an empty name).
struct User {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
};

User RunAs() {
  if (geteuid() != 0) return {};
  passwd* pw = getpwnam("nobody");  // before any worker thread starts
  if (!pw) return {};
  User user{"nobody", pw->pw_uid, pw->pw_gid};
  pid_t pid = fork();
  if (pid == 0) {
    if (setgid(user.gid) != 0 || setuid(user.uid) != 0) _exit(1);
    _exit(access(QOR_BINARY, X_OK) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? user : User{};
}

struct Outcome {
  unsigned seed = 0;
  std::string problem;  // empty: the run was sound
  std::string script;
  std::string report;
};

bool Has(const std::string& text, std::string_view what) {
  return text.find(what) != std::string::npos;
}

Outcome RunSeed(unsigned seed, int actions, const User& user) {
  Outcome o;
  o.seed = seed;
  e2e::Sandbox box;
  fs::path c = box.Drive('C'), d = box.Drive('D'), outside = box.Root() / "outside";
  o.script = Generator(seed, !user.name.empty()).Script(actions);
  const std::pair<std::string, fs::path> marks[] = {{"@C@", c}, {"@D@", d}, {"@OUTSIDE@", outside}};
  for (const auto& [mark, path] : marks)
    for (size_t at; (at = o.script.find(mark)) != std::string::npos;)
      o.script.replace(at, mark.size(), path.string());
  fs::create_directories(outside);
  WriteFile(outside / "untouched", "must stay");
  BuildDrive(c, d);
  // Programs the menus could start: harmless stand-ins first on the path.
  fs::path bin = box.Root() / "bin";
  fs::create_directories(bin);
  for (const char* tool : {"lp", "lpr", "nano", "vi", "vim"}) {
    WriteFile(bin / tool, "#!/bin/sh\nexit 0\n");
    chmod((bin / tool).c_str(), 0755);
  }
  if (!user.name.empty()) {
    chmod(box.Root().c_str(), 0755);
    ChownTree(c, user.uid, user.gid);
    ChownTree(d, user.uid, user.gid);
  }
  std::string before = Inventory(outside);

  e2e::Options options;
  options.drives = "C=" + c.string() + ",D=" + d.string();
  options.workDir = c;
  options.args = {"C:\\"};
  options.timeoutMs = 120000;
  options.user = user.name;
  options.env = {{"SHELL", "/bin/true"}, {"VISUAL", "/bin/true"}, {"EDITOR", "/bin/true"},
                 {"RADIVAZ", "/bin/true"}, {"PATH", bin.string() + ":/usr/bin:/bin"},
                 {"TMUX", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"HOME", c.string()},
                 {"QOR_SCRIPT_TIMEOUT", "30"},  // a stall ends the run at once
                 {"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1"},
                 {"UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1"}};
  e2e::Run run = e2e::RunQor(box, o.script, options);
  if (std::getenv("QOR_RANDOM_SEED"))
    std::printf("--- script of seed %u ---\n%s--- screens ---\n%s", seed, o.script.c_str(),
                run.output.c_str());

  if (run.timedOut) o.problem = "the run did not end";
  else if (Has(run.errors, "Sanitizer") || Has(run.errors, "runtime error"))
    o.problem = "sanitizer report";
  else if (run.signal) o.problem = "killed by signal " + std::to_string(run.signal);
  else if (Has(run.errors, "did not come to wait")) o.problem = "the program stopped taking input";
  else if (run.exitCode != 0) o.problem = "exit code " + std::to_string(run.exitCode);
  else if (Inventory(outside) != before) o.problem = "files outside the drives changed";
  if (!o.problem.empty()) {
    std::string errors = run.errors.size() > 6000 ? run.errors.substr(0, 6000) + "\n..." : run.errors;
    o.report = "exit code " + std::to_string(run.exitCode) + ", signal " +
               std::to_string(run.signal) + "\n--- stderr ---\n" + errors;
    if (!run.screens.empty()) o.report += "--- last screen printed ---\n" + run.screens.back().Dump();
  }
  return o;
}

TEST(Random, LongScriptsOverAwkwardEntries) {
  const User user = RunAs();
  if (user.name.empty())
    std::printf("note: the program runs as this user, so unreadable directories are readable\n");
  std::vector<unsigned> seeds;
  if (int one = EnvNumber("QOR_RANDOM_SEED", -1); one >= 0) {
    seeds.push_back(unsigned(one));
  } else {
    for (int s = 1; s <= EnvNumber("QOR_RANDOM_RUNS", 400); ++s) seeds.push_back(unsigned(s));
  }
  const int actions = std::max(1, EnvNumber("QOR_RANDOM_ACTIONS", 80));
  // A run waits for the program now and then: two runs to a core. Under
  // ThreadSanitizer the program needs several times the processor time, and the tests
  // running beside it need their share: a few runs there.
#if defined(__SANITIZE_THREAD__)
  const unsigned workers = 2;
  const int seconds = 20;
#else
  const unsigned workers = std::clamp(2 * std::thread::hardware_concurrency(), 4u, 24u);
  const int seconds = 60;
#endif
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::seconds(EnvNumber("QOR_RANDOM_SECONDS", seconds));

  std::atomic<size_t> next{0};
  std::atomic<size_t> done{0};
  std::mutex lock;
  std::vector<Outcome> failures;
  std::vector<std::thread> pool;
  for (unsigned w = 0; w < workers; ++w) {
    pool.emplace_back([&] {
      for (;;) {
        size_t i = next++;
        if (i >= seeds.size() || (i > 0 && std::chrono::steady_clock::now() > deadline)) return;
        Outcome o = RunSeed(seeds[i], actions, user);
        ++done;
        if (!o.problem.empty()) {
          std::lock_guard guard(lock);
          failures.push_back(std::move(o));
        }
      }
    });
  }
  for (auto& t : pool) t.join();
  std::printf("random runs: %zu seeds of %zu, %zu failed, as %s\n", done.load(), seeds.size(),
              failures.size(), user.name.empty() ? "this user" : user.name.c_str());
  RecordProperty("RandomRuns", std::to_string(done.load()));
  std::sort(failures.begin(), failures.end(),
            [](const Outcome& a, const Outcome& b) { return a.seed < b.seed; });
  for (const Outcome& f : failures)
    ADD_FAILURE() << "seed " << f.seed << ": " << f.problem << " (replay: QOR_RANDOM_SEED="
                  << f.seed << " test_random)\n"
                  << f.report << "--- script ---\n"
                  << f.script;
}

}  // namespace
