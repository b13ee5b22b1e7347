#include "platform/terminal/terminfo.h"
#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Magic numbers of the compiled formats: 16-bit numbers, and ncurses 6.1's 32-bit ones.
constexpr int LegacyMagic = 0432;
constexpr int ExtendedNumberMagic = 01036;

// Little-endian 16-bit values; -1 past the end.
int Short(std::string_view data, size_t at) {
  if (at + 2 > data.size()) return -1;
  int v = u8(data[at]) | (u8(data[at + 1]) << 8);
  return v >= 0x8000 ? v - 0x10000 : v;
}

// The NUL-terminated text at an offset of a string table; false when it runs off it.
bool TableText(std::string_view table, int offset, std::string& out) {
  if (offset < 0 || size_t(offset) >= table.size()) return false;
  size_t end = table.find('\0', size_t(offset));
  if (end == std::string_view::npos) return false;
  out.assign(table.substr(size_t(offset), end - size_t(offset)));
  return true;
}

// Indexes of the standard string capabilities in the compiled entry.
enum Cap : int {
  kdch1 = 59, kcud1 = 61, kf1 = 66, kf10 = 67, kf2 = 68, khome = 76,
  kich1 = 77, kcub1 = 79, knp = 81, kpp = 82, kcuf1 = 83, kind = 84, kri = 85, kcuu1 = 87,
  rmkx = 88, smkx = 89, ka1 = 139, ka3 = 140, kc1 = 142, kc3 = 143, kcbt = 148, kend = 164, kent = 165,
  kDC = 191, kEND = 194, kHOM = 199, kIC = 200, kLFT = 201, kNXT = 204, kPRV = 206,
  kRIT = 210, kf11 = 216,
};

struct StandardKey {
  int cap;
  NamedKey key;
  u8 mods;
};

// The plain keys first, then the shifted ones, so that a string two capabilities share
// is the plain key.
constexpr StandardKey standardKeys[] = {
    {kcuu1, NamedKey::Up, 0},       {kcud1, NamedKey::Down, 0},
    {kcub1, NamedKey::Left, 0},     {kcuf1, NamedKey::Right, 0},
    {khome, NamedKey::Home, 0},     {kend, NamedKey::End, 0},
    {kpp, NamedKey::PgUp, 0},       {knp, NamedKey::PgDn, 0},
    {kich1, NamedKey::Ins, 0},      {kdch1, NamedKey::Del, 0},
    {kent, NamedKey::Enter, 0},     {ka1, NamedKey::Home, 0},
    {ka3, NamedKey::PgUp, 0},       {kc1, NamedKey::End, 0},
    {kc3, NamedKey::PgDn, 0},       {kcbt, NamedKey::Tab, ModShift},
    {kri, NamedKey::Up, ModShift},  {kind, NamedKey::Down, ModShift},
    {kLFT, NamedKey::Left, ModShift}, {kRIT, NamedKey::Right, ModShift},
    {kHOM, NamedKey::Home, ModShift}, {kEND, NamedKey::End, ModShift},
    {kPRV, NamedKey::PgUp, ModShift}, {kNXT, NamedKey::PgDn, ModShift},
    {kIC, NamedKey::Ins, ModShift},   {kDC, NamedKey::Del, ModShift},
};

// The extended names of the cursor and editing keys; the digit behind the name is the
// terminal's modifier parameter (3 Alt, 4 Shift-Alt, 5 Ctrl, 6 Ctrl-Shift, 7 Ctrl-Alt),
// no digit is Shift.
struct ExtendedKey {
  const char* name;
  NamedKey key;
};
constexpr ExtendedKey extendedKeys[] = {
    {"kUP", NamedKey::Up},     {"kDN", NamedKey::Down}, {"kLFT", NamedKey::Left},
    {"kRIT", NamedKey::Right}, {"kHOM", NamedKey::Home}, {"kEND", NamedKey::End},
    {"kPRV", NamedKey::PgUp},  {"kNXT", NamedKey::PgDn}, {"kIC", NamedKey::Ins},
    {"kDC", NamedKey::Del},
};

int FunctionKeyCap(int n) {
  if (n == 1) return kf1;
  if (n == 10) return kf10;
  if (n >= 2 && n <= 9) return kf2 + n - 2;
  return kf11 + n - 11;
}

// Function key n (1-63) of the entry as an F key of the PC keyboard with modifiers.
// Most entries number the keys in blocks of twelve: kf13-kf24 are F1-F12 with Shift,
// then Ctrl, Ctrl-Shift, Alt, Alt-Shift. Entries after the VT220's keyboard (rxvt, the
// Linux console, PuTTY) number F1-F22 and then the same with Ctrl: their F11-F20 are
// Shift-F1-F10, F21 and F22 Shift-F11 and Shift-F12; F11 and F12 are also the keys
// themselves, which is what they stand for here. Such an entry's kf13 is ESC [ 2 5 ~.
bool FunctionKey(int n, bool vt220, NamedKey& key, u8& mods) {
  if (vt220) {
    if (n > 44) return false;
    int m = (n - 1) % 22 + 1;
    mods = n > 22 ? ModCtrl : 0;
    key = NamedKey(int(NamedKey::F1) + (m <= 12 ? m - 1 : m - 11));
    if (m > 12) mods |= ModShift;
    return true;
  }
  static constexpr u8 blockMods[] = {0, ModShift, ModCtrl, ModCtrl | ModShift, ModAlt,
                                     ModAlt | ModShift};
  int block = (n - 1) / 12;
  if (block >= 6) return false;
  key = NamedKey(int(NamedKey::F1) + (n - 1) % 12);
  mods = blockMods[block];
  return true;
}

void Add(std::vector<KeyString>& out, const std::string& bytes, NamedKey key, u8 mods) {
  // Only sequences that open with ESC: single bytes and 8-bit controls are read by the
  // decoder's own rules, and a lone ESC is the Esc key.
  if (bytes.size() < 2 || bytes[0] != '\x1b') return;
  for (const KeyString& k : out)
    if (k.bytes == bytes) return;
  out.push_back({bytes, key, mods});
}

bool ReadWholeFile(const std::string& path, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out.clear();
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    out.append(buf, size_t(n));
    if (out.size() > (1u << 20)) break;  // no entry is this large
  }
  ::close(fd);
  return true;
}

bool IsFile(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

}  // namespace

bool ParseTerminfo(std::string_view data, TerminfoEntry& out) {
  out = TerminfoEntry{};
  int magic = Short(data, 0);
  if (magic != LegacyMagic && magic != ExtendedNumberMagic) return false;
  const size_t numberSize = magic == ExtendedNumberMagic ? 4 : 2;
  int nameSize = Short(data, 2), boolCount = Short(data, 4), numCount = Short(data, 6),
      strCount = Short(data, 8), tableSize = Short(data, 10);
  if (nameSize < 0 || boolCount < 0 || numCount < 0 || strCount < 0 || tableSize < 0)
    return false;
  size_t at = 12;
  if (at + size_t(nameSize) > data.size()) return false;
  std::string_view names = data.substr(at, size_t(nameSize));
  out.names.assign(names.substr(0, names.find('\0')));
  at += size_t(nameSize) + size_t(boolCount);
  at += at & 1;  // the numbers start on an even byte
  at += size_t(numCount) * numberSize;
  size_t offsets = at;
  at += size_t(strCount) * 2;
  if (at + size_t(tableSize) > data.size()) return false;
  std::string_view table = data.substr(at, size_t(tableSize));
  out.strings.resize(size_t(strCount));
  for (int i = 0; i < strCount; ++i)
    TableText(table, Short(data, offsets + size_t(i) * 2), out.strings[size_t(i)]);
  at += size_t(tableSize);

  // The extended part (ncurses): its own counts, booleans, numbers, string offsets, the
  // offsets of every extended name, then one table of the values followed by the names.
  at += at & 1;
  if (at + 10 > data.size()) return true;
  int extBools = Short(data, at), extNums = Short(data, at + 2), extStrs = Short(data, at + 4),
      extTableSize = Short(data, at + 8);
  if (extBools < 0 || extNums < 0 || extStrs < 0 || extTableSize < 0) return true;
  at += 10 + size_t(extBools);
  at += at & 1;
  at += size_t(extNums) * numberSize;
  size_t valueOffsets = at;
  size_t nameCount = size_t(extBools) + size_t(extNums) + size_t(extStrs);
  size_t nameOffsets = valueOffsets + size_t(extStrs) * 2;
  at = nameOffsets + nameCount * 2;
  if (at + size_t(extTableSize) > data.size()) return true;
  std::string_view extTable = data.substr(at, size_t(extTableSize));
  // The names follow the last value.
  size_t namesStart = 0;
  std::vector<std::string> values(static_cast<size_t>(extStrs));
  std::vector<bool> present(static_cast<size_t>(extStrs));
  for (int i = 0; i < extStrs; ++i) {
    int offset = Short(data, valueOffsets + size_t(i) * 2);
    if (TableText(extTable, offset, values[size_t(i)])) {
      present[size_t(i)] = true;
      namesStart = std::max(namesStart, size_t(offset) + values[size_t(i)].size() + 1);
    }
  }
  if (namesStart > extTable.size()) return true;
  std::string_view nameTable = extTable.substr(namesStart);
  for (int i = 0; i < extStrs; ++i) {
    std::string name;
    size_t index = size_t(extBools) + size_t(extNums) + size_t(i);
    if (!present[size_t(i)] || !TableText(nameTable, Short(data, nameOffsets + index * 2), name))
      continue;
    out.extended.push_back({std::move(name), std::move(values[size_t(i)])});
  }
  return true;
}

std::string FindTerminfoFile(std::string_view term) {
  if (term.empty() || term.find('/') != std::string_view::npos || term == "." || term == "..")
    return {};
  std::vector<std::string> dirs;
  if (const char* t = std::getenv("TERMINFO"); t && *t) dirs.push_back(t);
  if (const char* home = std::getenv("HOME"); home && *home)
    dirs.push_back(std::string(home) + "/.terminfo");
  const char* system[] = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
  if (const char* list = std::getenv("TERMINFO_DIRS"); list && *list) {
    std::string_view rest = list;
    for (;;) {
      size_t colon = rest.find(':');
      std::string_view dir = rest.substr(0, colon);
      if (dir.empty()) dirs.insert(dirs.end(), std::begin(system), std::end(system));
      else dirs.emplace_back(dir);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  dirs.insert(dirs.end(), std::begin(system), std::end(system));
  static constexpr char hex[] = "0123456789abcdef";
  const u8 first = u8(term[0]);
  for (const std::string& dir : dirs) {
    std::string letter = dir + "/" + char(first) + "/" + std::string(term);
    if (IsFile(letter)) return letter;
    std::string hexed = dir + "/" + hex[first >> 4] + hex[first & 15] + "/" + std::string(term);
    if (IsFile(hexed)) return hexed;
  }
  return {};
}

std::vector<KeyString> TerminfoKeyStrings(const TerminfoEntry& entry) {
  std::vector<KeyString> out;
  auto cap = [&](int i) -> const std::string& {
    static const std::string none;
    return size_t(i) < entry.strings.size() ? entry.strings[size_t(i)] : none;
  };
  for (const StandardKey& k : standardKeys) Add(out, cap(k.cap), k.key, k.mods);
  for (const TerminfoEntry::Extended& e : entry.extended)
    for (const ExtendedKey& k : extendedKeys) {
      size_t len = std::strlen(k.name);
      if (e.name.compare(0, len, k.name) != 0) continue;
      std::string_view digit = std::string_view(e.name).substr(len);
      if (digit.empty()) Add(out, e.value, k.key, ModShift);
      else if (digit.size() == 1 && digit[0] >= '3' && digit[0] <= '7')
        Add(out, e.value, k.key, u8((digit[0] - '1') & 7));
    }
  const bool vt220 = cap(kf11 + 2) == "\x1b[25~";
  for (int n = 1; n <= 63; ++n) {
    NamedKey key;
    u8 mods = 0;
    if (FunctionKey(n, vt220, key, mods)) Add(out, cap(FunctionKeyCap(n)), key, mods);
  }
  return out;
}

bool LoadTerminfo(std::string_view term, TerminfoEntry& out) {
  std::string path = FindTerminfoFile(term), data;
  return !path.empty() && ReadWholeFile(path, data) && ParseTerminfo(data, out);
}

std::vector<KeyString> LoadTerminalKeyStrings(std::string_view term) {
  TerminfoEntry entry;
  return LoadTerminfo(term, entry) ? TerminfoKeyStrings(entry) : std::vector<KeyString>{};
}

void KeypadTransmitStrings(const TerminfoEntry& entry, std::string& on, std::string& off) {
  auto plain = [](const std::string& s) {
    return !s.empty() && s.size() <= 32 && s[0] == '\x1b' && s.find('$') == std::string::npos &&
           s.find('%') == std::string::npos;
  };
  on = size_t(smkx) < entry.strings.size() ? entry.strings[smkx] : std::string();
  off = size_t(rmkx) < entry.strings.size() ? entry.strings[rmkx] : std::string();
  if (!plain(on) || !plain(off)) on.clear(), off.clear();
}
