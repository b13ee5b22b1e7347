// The terminal's own key strings: the compiled terminfo entries read as the curses
// library reads them, and every key string of today's terminal families decoded to its
// key once the entry's strings are given to the decoder.
#include "platform/terminal/terminfo.h"
#include <gtest/gtest.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include "platform/terminal/keydecode.h"
#include "platform_console/describe.h"

// The few functions of the curses library's terminfo part the comparison uses (its
// headers define macros that clash with ordinary names).
extern "C" {
struct term;
int setupterm(const char* name, int fd, int* error);
char* tigetstr(const char* cap);
int del_curterm(struct term* t);
extern struct term* cur_term;
extern const char* const strnames[];
}

namespace {

namespace fs = std::filesystem;
using TERMINAL = struct term;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every installed entry name, once (the first directory that has it, as the search goes).
std::vector<std::string> InstalledEntries() {
  std::set<std::string> names;
  for (const char* dir : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) {
    std::error_code ec;
    for (const auto& sub : fs::directory_iterator(dir, ec))
      for (const auto& file : fs::directory_iterator(sub.path(), ec))
        names.insert(file.path().filename().string());
  }
  return {names.begin(), names.end()};
}

// The curses library's own reading of an entry, for comparison.
struct CursesEntry {
  TERMINAL* term = nullptr;
  explicit CursesEntry(const std::string& name) {
    int error = 0;
    if (setupterm(name.c_str(), 1, &error) == 0) term = cur_term;
  }
  ~CursesEntry() {
    if (term) del_curterm(term);
  }
  // The capability's value; empty when absent or cancelled.
  static std::string Get(const char* cap) {
    char* v = tigetstr(cap);
    return v == nullptr || v == reinterpret_cast<char*>(-1) ? std::string() : std::string(v);
  }
};

TEST(Terminfo, ReadsEveryInstalledEntryAsTheCursesLibraryDoes) {
  const std::vector<std::string> entries = InstalledEntries();
  ASSERT_GT(entries.size(), 10u) << "no terminfo entries installed";
  size_t extendedNumbers = 0, withExtended = 0, compared = 0;
  for (const std::string& name : entries) {
    SCOPED_TRACE(name);
    const std::string path = FindTerminfoFile(name);
    ASSERT_FALSE(path.empty());
    const std::string file = ReadFile(path);
    TerminfoEntry entry;
    ASSERT_TRUE(ParseTerminfo(file, entry));
    if (file.size() > 1 && file[0] == '\x1e' && file[1] == '\x02') ++extendedNumbers;
    CursesEntry curses(name);
    // The library refuses hardcopy and generic entries; those are not compared.
    if (curses.term == nullptr) continue;
    ++compared;
    EXPECT_FALSE(entry.names.empty());
    for (size_t i = 0; strnames[i] != nullptr; ++i) {
      const std::string have = i < entry.strings.size() ? entry.strings[i] : std::string();
      ASSERT_EQ(have, CursesEntry::Get(strnames[i])) << strnames[i];
    }
    if (!entry.extended.empty()) ++withExtended;
    for (const TerminfoEntry::Extended& e : entry.extended)
      ASSERT_EQ(e.value, CursesEntry::Get(e.name.c_str())) << e.name;
  }
  // Nearly all were compared; both formats and the extended capabilities among them.
  EXPECT_GT(compared, entries.size() * 9 / 10);
  EXPECT_GT(extendedNumbers, 0u);
  EXPECT_GT(withExtended, 0u);
}

TEST(Terminfo, BrokenOrCutOffFilesAreNoEntries) {
  const std::string xterm = ReadFile(FindTerminfoFile("xterm"));
  ASSERT_GT(xterm.size(), 100u);
  TerminfoEntry entry;
  EXPECT_FALSE(ParseTerminfo("", entry));
  EXPECT_FALSE(ParseTerminfo("hello world, no entry", entry));
  // Cut anywhere within its standard part, it is refused; cut within the extended part,
  // the standard capabilities stay.
  for (size_t cut = 0; cut < xterm.size(); cut += 7) {
    bool ok = ParseTerminfo(std::string_view(xterm).substr(0, cut), entry);
    if (ok) {
      ASSERT_GT(entry.strings.size(), 87u) << cut;
      EXPECT_EQ(entry.strings[87], "\x1bOA") << cut;  // kcuu1
    }
  }
  EXPECT_TRUE(FindTerminfoFile("no-such-terminal-here").empty());
  EXPECT_TRUE(FindTerminfoFile("../x/xterm").empty());
  EXPECT_TRUE(FindTerminfoFile("").empty());
}

// The families of terminals in use today, by the first letters of their entries' names.
bool InFamilies(const std::string& name) {
  static const char* const prefixes[] = {
      "xterm", "rxvt", "screen", "tmux", "linux", "vte", "gnome", "konsole", "putty",
      "kitty", "foot", "alacritty", "mintty", "st-", "stterm", "Eterm", "terminator",
      "terminology", "iterm", "wezterm", "ms-terminal", "contour", "mlterm", "kterm",
      "teraterm", "mrxvt", "xfce", "nsterm", "Apple_Terminal", "cygwin", "hurd"};
  for (const char* p : prefixes)
    if (name.rfind(p, 0) == 0) return true;
  return name == "st";
}

// What each key capability stands for, as key names of the scripts.
std::map<std::string, std::string> ExpectedKeys(bool vt220Numbering) {
  std::map<std::string, std::string> keys = {
      {"kcuu1", "Up"},        {"kcud1", "Down"},       {"kcub1", "Left"},
      {"kcuf1", "Right"},     {"khome", "Home"},       {"kend", "End"},
      {"kpp", "PgUp"},        {"knp", "PgDn"},         {"kich1", "Ins"},
      {"kdch1", "Del"},       {"kent", "Enter"},       {"kcbt", "Shift-Tab"},
      {"kri", "Shift-Up"},    {"kind", "Shift-Down"},  {"kLFT", "Shift-Left"},
      {"kRIT", "Shift-Right"}, {"kHOM", "Shift-Home"}, {"kEND", "Shift-End"},
      {"kPRV", "Shift-PgUp"}, {"kNXT", "Shift-PgDn"},  {"kIC", "Shift-Ins"},
      {"kDC", "Shift-Del"},   {"ka1", "Home"},         {"ka3", "PgUp"},
      {"kc1", "End"},         {"kc3", "PgDn"},         {"kUP", "Shift-Up"},
      {"kDN", "Shift-Down"},
  };
  const std::pair<const char*, const char*> moves[] = {
      {"UP", "Up"}, {"DN", "Down"}, {"LFT", "Left"}, {"RIT", "Right"}, {"HOM", "Home"},
      {"END", "End"}, {"PRV", "PgUp"}, {"NXT", "PgDn"}, {"IC", "Ins"}, {"DC", "Del"}};
  const char* const modifiers[] = {"Alt-", "Shift-Alt-", "Ctrl-", "Ctrl-Shift-", "Ctrl-Alt-"};
  for (const auto& [cap, key] : moves)
    for (int m = 3; m <= 7; ++m)
      keys[std::string("k") + cap + char('0' + m)] = modifiers[m - 3] + std::string(key);
  const char* const blocks[] = {"", "Shift-", "Ctrl-", "Ctrl-Shift-", "Alt-", "Alt-Shift-"};
  for (int n = 1; n <= 63; ++n) {
    std::string name;
    if (!vt220Numbering) {
      name = blocks[(n - 1) / 12] + ("F" + std::to_string((n - 1) % 12 + 1));
    } else if (n <= 44) {
      // F1-F22 of a VT220 keyboard, F11-F22 being Shift-F1-F12 on a PC keyboard (and
      // F11, F12 the keys of their own), then the same with Ctrl.
      static const char* const vt220[] = {
          "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
          "Shift-F3", "Shift-F4", "Shift-F5", "Shift-F6", "Shift-F7", "Shift-F8",
          "Shift-F9", "Shift-F10", "Shift-F11", "Shift-F12"};
      name = (n > 22 ? "Ctrl-" : "") + std::string(vt220[(n - 1) % 22]);
    } else {
      continue;
    }
    keys["kf" + std::to_string(n)] = name;
  }
  return keys;
}

std::string DecodeKeys(std::string_view bytes, const std::vector<KeyString>* table, bool bytewise) {
  KeyDecoder d(table);
  std::vector<DecodedInput> out;
  if (bytewise) {
    for (char c : bytes) d.Feed(std::string_view(&c, 1), out);
  } else {
    d.Feed(bytes, out);
  }
  d.Timeout(out);
  std::string s;
  for (const DecodedInput& e : out) {
    if (e.kind == DecodedInput::Kind::Key) s += (s.empty() ? "" : " ") + DescribeKey(e.key);
    else s += " other";
  }
  return s;
}

TEST(TerminalKeyStrings, EveryKeyOfTheTerminalFamiliesDecodesToItsKey) {
  size_t entries = 0, strings = 0, builtinRight = 0, notEscape = 0;
  std::map<std::string, size_t> builtinMisses;  // entry -> strings the decoder alone misreads
  for (const std::string& name : InstalledEntries()) {
    if (!InFamilies(name)) continue;
    SCOPED_TRACE(name);
    CursesEntry curses(name);
    ASSERT_NE(curses.term, nullptr);
    TerminfoEntry entry;
    ASSERT_TRUE(ParseTerminfo(ReadFile(FindTerminfoFile(name)), entry));
    const std::vector<KeyString> table = TerminfoKeyStrings(entry);
    ++entries;
    const bool vt220 = CursesEntry::Get("kf13") == "\x1b[25~";
    // The keys each string stands for (several capabilities may share one string).
    std::map<std::string, std::set<std::string>> meanings;
    for (const auto& [cap, keyName] : ExpectedKeys(vt220)) {
      const std::string value = CursesEntry::Get(cap.c_str());
      if (value.empty()) continue;
      PcKey key;
      ASSERT_TRUE(ParseKeyName(keyName, key)) << keyName;
      meanings[value].insert(DescribeKey(key));
    }
    for (const auto& [bytes, keys] : meanings) {
      ++strings;
      if (bytes.size() < 2 || bytes[0] != '\x1b') {
        // A single byte or an 8-bit control: read by the decoder's own rules alone.
        ++notEscape;
        continue;
      }
      const std::string shown = ::testing::PrintToString(bytes);
      for (bool bytewise : {false, true}) {
        const std::string got = DecodeKeys(bytes, &table, bytewise);
        EXPECT_TRUE(keys.count(got)) << shown << " gives " << got << ", not "
                                     << *keys.begin() << (bytewise ? " (bytewise)" : "");
      }
      if (keys.count(DecodeKeys(bytes, nullptr, false))) ++builtinRight;
      else ++builtinMisses[name];
    }
  }
  std::printf("%zu entries of the terminal families, %zu key strings: %zu decoded right without "
              "the entry's strings (%zu entries with misses), all with them; %zu are no escape "
              "sequence and left to the decoder's own rules\n",
              entries, strings, builtinRight, builtinMisses.size(), notEscape);
  EXPECT_GT(entries, 100u) << "the terminal families' entries are not installed (ncurses-term)";
}

// Reading the entry is part of every start; its cost is printed for the record.
TEST(TerminalKeyStrings, AreReadFromTheEntryNamed) {
  auto start = std::chrono::steady_clock::now();
  std::vector<KeyString> keys;
  for (int i = 0; i < 100; ++i) keys = LoadTerminalKeyStrings("xterm-256color");
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::steady_clock::now() - start).count() / 100;
  std::printf("reading the key strings of xterm-256color: %lld us, %zu strings\n",
              static_cast<long long>(us), keys.size());
  RecordProperty("TerminfoLoadMicroseconds", std::to_string(us));
  EXPECT_GT(keys.size(), 100u);
  EXPECT_TRUE(LoadTerminalKeyStrings("no-such-terminal-here").empty());
}

}  // namespace

// The keys the decoder misread before it had the terminal's strings, and the keypad
// keys of st and urxvt in keypad transmit mode, which the program asks for.
TEST(TerminalKeyStrings, TheTerminalsOwnStringsComeFirst) {
  struct Case {
    const char* term;
    const char* bytes;
    const char* expected;
  };
  const Case cases[] = {
      {"linux", "\x1b\t", "00/0F+s"},           // Shift-Tab, not Alt-Tab
      {"linux", "\x1b[[A", "00/3B"},
      {"linux", "\x1b\x1b\t", "00/A5+s+a"},     // with an ESC before it: Alt with it
      {"putty-vt100", "\x1bOX", "00/43"},       // F9, not the keypad's =
      {"putty-vt100", "\x1bO[", "00/86"},       // F12
      {"putty-sco", "\x1b[M", "00/3B"},         // SCO F1
      {"putty-sco", "\x1b[P", "00/3E"},         // SCO F4, not F1
      {"putty-sco", "\x1b[Y", "00/54+s"},       // SCO Shift-F1
      {"putty-sco", "\x1b[k", "00/5E+c"},       // SCO Ctrl-F1
      {"putty-sco", "\x1b[<0;10;5M", "M04@4,9"},  // the mouse still works
      {"st-256color", "\x1b[3~", "00/53"},      // Del in keypad transmit mode
      {"st-256color", "\x1b[2~", "00/52"},      // Ins
      {"st-256color", "\x1b[1;5A", "00/8D+c"},
      {"rxvt-unicode-256color", "\x1bOw", "00/47"},  // the keypad's Home
      {"rxvt-unicode-256color", "\x1b[7^", "00/77+c"},
      {"xterm-256color", "\x1b[1;5P", "00/5E+c"},
      {"xterm-256color", "\x1bx", "00/2D+a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.term) + " " + ::testing::PrintToString(std::string(c.bytes)));
    const std::vector<KeyString> keys = LoadTerminalKeyStrings(c.term);
    ASSERT_FALSE(keys.empty());
    for (bool bytewise : {false, true}) {
      KeyDecoder d(&keys);
      std::vector<DecodedInput> out;
      std::string_view bytes = c.bytes;
      if (bytewise) {
        for (char ch : bytes) d.Feed(std::string_view(&ch, 1), out);
      } else {
        d.Feed(bytes, out);
      }
      d.Timeout(out);
      ASSERT_EQ(out.size(), 1u);
      EXPECT_EQ(out[0].kind == DecodedInput::Kind::Key
                    ? DescribeKey(out[0].key)
                    : DescribeMouse(out[0].buttons, out[0].row, out[0].column, out[0].shiftState),
                c.expected);
    }
  }
}

// Keypad transmit mode as each terminal's entry turns it on and off: the Linux console
// has none (its keypad would send even the digits and operators as SS3 forms).
TEST(TerminalKeyStrings, KeypadTransmitModeAsTheEntrySays) {
  struct Case {
    const char* term;
    const char* on;
    const char* off;
  };
  const Case cases[] = {
      {"st-256color", "\x1b[?1h\x1b=", "\x1b[?1l\x1b>"},
      {"xterm-256color", "\x1b[?1h\x1b=", "\x1b[?1l\x1b>"},
      {"rxvt-unicode-256color", "\x1b=", "\x1b>"},
      {"kitty", "\x1b[?1h", "\x1b[?1l"},
      {"linux", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    TerminfoEntry entry;
    ASSERT_TRUE(LoadTerminfo(c.term, entry));
    std::string on = "x", off = "x";
    KeypadTransmitStrings(entry, on, off);
    EXPECT_EQ(on, c.on);
    EXPECT_EQ(off, c.off);
  }
}
