// The screen on a terminal whose locale is an 8-bit character set: the set's own
// letters, line drawing through the DEC graphics set, plain substitutes for the rest;
// and a terminal type that cannot show a full screen refused before anything is sent.
#include "platform/terminal/termcharset.h"
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>
#include "platform/base/codepage.h"
#include "platform/terminal/term_render.h"
#include "support/term_model.h"

namespace {

namespace fs = std::filesystem;

TEST(TermCharset, UnicodeLocalesAndUnknownSetsKeepUtf8) {
  for (const char* codeset : {"UTF-8", "utf8", "ANSI_X3.4-1968", "EUC-JP", "GB18030", "NO-SUCH-SET", ""})
    EXPECT_EQ(MakeTermCharset(codeset), nullptr) << codeset;
}

struct GlyphCase {
  const char* codeset;
  u8 cell;            // code page 437 byte
  char32_t shows;     // what the terminal shows for it
  bool lineDrawing;   // through the DEC graphics set
};

// What the terminal shows for a glyph of the set: its own byte, or the DEC graphic.
char32_t ShownAs(const TermCharset& set, u8 cell) {
  const TermCharset::Glyph& g = set.Of(cell, 437);
  if (g.graphics) return TermModel::DecGraphic(g.byte);
  return u8(g.byte) < 0x80 ? char32_t(u8(g.byte)) : set.input[u8(g.byte) - 0x80];
}

TEST(TermCharset, EachGlyphShowsAsTheSetsLetterALineOrASubstitute) {
  const GlyphCase cases[] = {
      {"ISO-8859-1", 0x82, U'\u00E9', false},  // é is a letter of the set
      {"ISO-8859-1", 0xF8, U'\u00B0', false},  // ° too
      {"ISO-8859-1", 0xC4, U'\u2500', true},   // ─ only as line drawing
      {"ISO-8859-1", 0xCD, U'\u2500', true},   // ═ as the single line
      {"ISO-8859-1", 0xC9, U'\u250C', true},   // ╔ as the single corner
      {"ISO-8859-1", 0xB0, U'\u2592', true},   // ░ as the one shade there is
      {"ISO-8859-1", 0x18, U'^', false},       // ↑ has no form at all: a substitute
      {"ISO-8859-1", 0xE3, U'\u03C0', true},   // π is in the graphics set
      {"ISO-8859-1", 'A', U'A', false},
      {"KOI8-R", 0xC4, U'\u2500', false},      // KOI8 has its own box pieces
      {"KOI8-R", 0xCD, U'\u2550', false},
      {"ISO-8859-5", 0x82, U'e', false},       // é is not Cyrillic: its base letter
      {"ISO-8859-15", 0x9B, U'\u00A2', false}, // ¢ kept where the set has it
  };
  for (const GlyphCase& c : cases) {
    auto set = MakeTermCharset(c.codeset);
    ASSERT_NE(set, nullptr) << c.codeset;
    SCOPED_TRACE(std::string(c.codeset) + " cell " + std::to_string(c.cell));
    EXPECT_EQ(ShownAs(*set, c.cell), c.shows);
    EXPECT_EQ(set->Of(c.cell, 437).graphics, c.lineDrawing);
  }
}

TEST(TermCharset, TheSetsBytesAreReadAsUnicode) {
  auto set = MakeTermCharset("ISO-8859-1");
  ASSERT_NE(set, nullptr);
  std::string utf8;
  AppendAsUtf8(*set, "caf\xE9 \x1b[A", utf8);
  EXPECT_EQ(utf8, "caf\xC3\xA9 \x1b[A");
  auto koi = MakeTermCharset("KOI8-R");
  ASSERT_NE(koi, nullptr);
  utf8.clear();
  AppendAsUtf8(*koi, "\xF0\xD2\xC9", utf8);  // "При"
  EXPECT_EQ(utf8, "\xD0\x9F\xD1\x80\xD0\xB8");
}

ScreenState Blank() {
  ScreenState s;
  for (int i = 0; i < 2000; ++i) s.cells[2 * i] = ' ', s.cells[2 * i + 1] = 0x07;
  s.cursor.attr = 0xFFFF;
  return s;
}

// Frames of random changes, box pieces next to letters: after every frame the terminal
// shows each cell as the set shows it and is shifted back to its letters.
TEST(TermCharset, EveryFrameShowsTheScreenAndEndsOnTheSetsLetters) {
  for (const char* codeset : {"ISO-8859-1", "KOI8-R"}) {
    SCOPED_TRACE(codeset);
    auto set = MakeTermCharset(codeset);
    ASSERT_NE(set, nullptr);
    std::mt19937 rng(777);
    const u8 chars[] = {' ', 'a', 'q', 0xC4, 0xB3, 0xCD, 0xDA, 0x82, 0x18, 0xB1, 0xE3, 0x01};
    ScreenState s = Blank();
    TermView view;
    view.charset = set.get();
    Shown shown;
    TermModel term;
    term.charset = set.get();
    for (int round = 0; round < 200; ++round) {
      int changes = 1 + int(rng() % 8);
      for (int k = 0; k < changes; ++k) {
        int start = int(rng() % 2000), len = 1 + int(rng() % 12);
        for (int i = start; i < std::min(2000, start + len); ++i)
          s.cells[2 * i] = chars[rng() % std::size(chars)];
      }
      std::string out;
      BuildFrame(s, shown, round == 0, view, out);
      EXPECT_EQ(out.find("\xE2"), std::string::npos) << "UTF-8 sent to an 8-bit terminal";
      term.Play(out);
      ASSERT_FALSE(term.shifted) << "frame " << round << " ends in the graphics set";
      for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(term.cells[size_t(i)].glyph, ShownAs(*set, s.cells[2 * i]))
            << "frame " << round << " cell " << i;
    }
  }
}

// ---- The whole program on a pseudo-terminal -------------------------------------

struct PtyRun {
  std::string output;
  int status = -1;
};

// Runs the program on a pseudo-terminal with the given environment (added to a plain
// one); once the output holds `until`, types `keys`. Ends when the program has ended.
PtyRun RunOnPty(const std::vector<std::string>& env, const std::string& until,
                const std::string& keys, const fs::path& dir) {
  PtyRun run;
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) {
    std::vector<std::string> vars = {"PATH=/usr/bin:/bin", "HOME=" + dir.string(),
                                     "QOR_DRIVES=C=" + (dir / "c").string()};
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
      if (const char* v = std::getenv(keep)) vars.push_back(std::string(keep) + "=" + v);
    vars.insert(vars.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(QOR_BINARY), nullptr};
    execve(QOR_BINARY, argv, envp.data());
    _exit(127);
  }
  bool typed = until.empty();
  if (typed && !keys.empty()) (void)!write(master, keys.data(), keys.size());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 200) < 0) break;
    if (p.revents & POLLIN) {
      char buf[4096];
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;  // the program has ended: its side of the terminal is closed
      run.output.append(buf, size_t(n));
    } else if (p.revents & (POLLHUP | POLLERR)) {
      break;
    }
    if (!typed && run.output.find(until) != std::string::npos) {
      typed = true;
      (void)!write(master, keys.data(), keys.size());
    }
  }
  kill(pid, SIGKILL);  // only if it never ended
  waitpid(pid, &run.status, 0);
  close(master);
  return run;
}

struct ProgramDir {
  fs::path dir;
  explicit ProgramDir(const std::string& what = "run")
      : dir(fs::temp_directory_path() / ("qor-charset-" + std::to_string(getpid()) + "-" + what)) {
    fs::create_directories(dir / "c");
  }
  ~ProgramDir() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

TEST(TermCharset, TheProgramDrawsInTheLocalesSet) {
  if (std::system("command -v localedef >/dev/null 2>&1") != 0 ||
      !fs::exists("/usr/share/i18n/locales/en_US"))
    GTEST_SKIP() << "localedef or the locale sources are not installed";
  ProgramDir p;
  const fs::path locales = p.dir / "locales";
  fs::create_directories(locales);
  ASSERT_EQ(std::system(("localedef -i en_US -f ISO-8859-1 " + (locales / "en_US.ISO-8859-1").string() +
                         " >/dev/null 2>&1").c_str()),
            0);
  std::ofstream(p.dir / "c" / "caf\xC3\xA9.txt") << "x";
  // The name in the set's letters is the sign the list is drawn; then Alt-X.
  PtyRun run = RunOnPty({"TERM=xterm", "LC_ALL=en_US.ISO-8859-1", "LOCPATH=" + locales.string()},
                        "caf\xE9", "\x1bx", p.dir);
  ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  EXPECT_NE(run.output.find("\x1b)0"), std::string::npos);
  EXPECT_NE(run.output.find("\x0eq"), std::string::npos) << "no line drawn";
  EXPECT_EQ(run.output.find("\xE2\x94\x80"), std::string::npos) << "UTF-8 line drawn";
  EXPECT_EQ(run.output.find("\xC3\xA9"), std::string::npos) << "UTF-8 name drawn";
}

TEST(TermCharset, ATerminalThatCannotPlaceTheCursorIsRefused) {
  struct Case {
    const char* term;
    const char* says;
  };
  // An entry of our own without cursor addressing.
  ProgramDir entries("entries");
  const bool compiled =
      std::system(("printf 'qor-nocup|a terminal without cursor addressing,\\n\\tcols#80, lines#25, bel=^G,\\n'"
                   " > " + (entries.dir / "nocup.src").string() + " && tic -o " +
                   (entries.dir / "terminfo").string() + " " + (entries.dir / "nocup.src").string() +
                   " >/dev/null 2>&1").c_str()) == 0;
  const std::string nocup = "TERMINFO=" + (entries.dir / "terminfo").string();
  for (const Case c : {Case{"TERM=dumb", "cannot place the cursor"}, Case{"", "TERM is not set"},
                       Case{"TERM=qor-nocup", "has no cup"}}) {
    SCOPED_TRACE(c.term);
    if (std::string_view(c.term) == "TERM=qor-nocup" && !compiled) continue;
    ProgramDir p;
    std::vector<std::string> env;
    if (*c.term) env.push_back(c.term);
    env.push_back(nocup);
    PtyRun run = RunOnPty(env, "", "", p.dir);
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    EXPECT_NE(WEXITSTATUS(run.status), 0);
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("\x1b[?1049h"), std::string::npos) << "the screen was taken";
  }
}

}  // namespace
