// The wildcard match of the name masks, the comparison of two entries under a sort
// order, and the sort of a list.
#include <algorithm>
#include "filelist/filescreen.h"
#include "filelist/marks.h"
#include "platform/files/names.h"
#include "tui/screen.h"

namespace {

u8 UpperByte(u8 byte) { return u8(UpperChar(char(byte))); }

}  // namespace

bool WildMatch(std::string_view name, std::string_view mask) {
  if (mask == "*" || mask == "*.*") return true;
  const bool escapes = mask.find('\xFE') != std::string_view::npos ||
                       name.find('\xFE') != std::string_view::npos;
  return escapes ? WildcardsMatch<true, UpperByte>(mask, name, "")
                 : WildcardsMatch<false, UpperByte>(mask, name, "");
}

namespace {

char FoldAZ(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
u8 FoldAZByte(u8 b) { return u8(FoldAZ(char(b))); }

// One character of a name as names sort: a byte with A to Z folded, and a character
// escape of a letter the code page lacks as the masks fold it (its simple upper case:
// at its capital's byte where the code page has that, else after every byte).
FoldedChar SortCharAt(std::string_view t, std::size_t i) {
  char32_t ch = 0;
  if (u8(t[i]) == 0xFE && CharEscapeAt(t, i, ch) && ch >= 0x80)
    return FoldedCharAt(t, i, FoldAZByte);
  return FoldedChar{FoldAZByte(u8(t[i])), 1};
}

// The same character by character, for names with escapes.
int CompareFoldedChars(std::string_view a, std::string_view b) {
  std::size_t i = 0, k = 0;
  while (i < a.size() && k < b.size()) {
    // A character spelt alike in both (a byte, or a whole escape) needs no folding.
    if (a[i] == b[k]) {
      char32_t ch = 0;
      std::size_t n = u8(a[i]) == 0xFE ? std::max<std::size_t>(CharEscapeAt(a, i, ch), 1) : 1;
      if (a.compare(i, n, b, k, n) == 0) {
        i += n, k += n;
        continue;
      }
    }
    const FoldedChar x = SortCharAt(a, i), y = SortCharAt(b, k);
    if (x.value != y.value) return x.value < y.value ? -1 : 1;
    i += x.bytes, k += y.bytes;
  }
  if (i == a.size() && k == b.size()) return 0;
  return i == a.size() ? -1 : 1;
}

// Case-insensitive comparison, only A to Z folded among the code page's bytes; a
// shorter name that is a prefix of the other comes first. Names that hold an escape
// (0xFE) compare character by character.
int CompareFolded(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    u8 x = u8(FoldAZ(a[i])), y = u8(FoldAZ(b[i]));
    if (x == 0xFE || y == 0xFE) return CompareFoldedChars(a, b);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

std::string_view SortName(const FileEntry& e, bool hidePath) {
  if (!hidePath) return e.name;
  auto pos = e.name.rfind('\\');
  return pos == std::string::npos ? std::string_view(e.name) : std::string_view(e.name).substr(pos);
}

u32 Stamp(const FileEntry& e, DateMode dateMode) {
  switch (dateMode) {
    case DateMode::LastAccess: return (u32(e.accessDate) << 16) | e.accessTime;
    case DateMode::Creation: return (u32(e.creationDate) << 16) | e.creationTime;
    case DateMode::LastWrite: break;
  }
  return (u32(e.writeDate) << 16) | e.writeTime;
}

// The extension: the text from the last "." of the name itself (a dot in a directory
// of a full path is not the file's extension); empty when there is none.
std::string_view Extension(const FileEntry& e) {
  std::string_view name = NameOnly(e.name);
  auto pos = name.rfind('.');
  return pos == std::string_view::npos ? std::string_view() : name.substr(pos);
}

template <typename T>
int Ordered(T a, T b, i16 direction) {
  if (a == b) return 0;
  int ascending = a < b ? -1 : 1;
  return direction == 1 ? ascending : -ascending;
}

}  // namespace

int CompareEntriesBy(const FileEntry& a, const FileEntry& b, const SortOrder& order) {
  switch (order.key) {
    case SortBySize: {
      if (int r = Ordered(a.size, b.size, order.direction)) return r;
      return CompareFolded(a.name, b.name);
    }
    case SortByDate:
      return Ordered(Stamp(a, order.dateMode), Stamp(b, order.dateMode), order.direction);
    case SortByExtension: {
      std::string_view x = Extension(a), y = Extension(b);
      if (x.empty() != y.empty()) return x.empty() ? -1 : 1;
      if (x.empty()) return 0;
      if (int r = CompareFolded(x, y)) return r;
      return CompareFolded(a.name, b.name);
    }
    case SortByAttribute: {
      u32 ka = a.attributes + (a.eaSize ? 1u : 0u), kb = b.attributes + (b.eaSize ? 1u : 0u);
      return Ordered(ka, kb, order.direction);
    }
    default: {
      bool da = a.attributes & AttrDirectory, db = b.attributes & AttrDirectory;
      if (da != db) return da ? -1 : 1;
      return CompareFolded(SortName(a, order.hidePath), SortName(b, order.hidePath));
    }
  }
}

SortOrder CurrentSortOrder() {
  SortOrder order;
  order.key = fileScreen.sortKey ? fileScreen.sortKey : SortByName;
  order.direction = fileScreen.sortDirection;
  order.dateMode = fileScreen.dateMode;
  order.hidePath = fileScreen.hidePath;
  return order;
}

int CompareEntries(const FileEntry& a, const FileEntry& b) {
  return CompareEntriesBy(a, b, CurrentSortOrder());
}

void SortEntries(std::span<FileEntry> entries, const SortOrder& order) {
  // Entries that compare equal are put in name order and then in byte order, so that
  // a list looks the same after every read.
  std::sort(entries.begin(), entries.end(), [&order](const FileEntry& a, const FileEntry& b) {
    if (int r = CompareEntriesBy(a, b, order)) return r < 0;
    if (int r = CompareFolded(a.name, b.name)) return r < 0;
    return a.name < b.name;
  });
}

void SortListBy(FileList& list, u16 count, const SortOrder& order) {
  if (!list.Exists() || count == 0) return;
  count = std::min<u16>(count, u16(list.entries.size() - 1));
  u16 first = IsDotEntry(list.entries[1].name) ? 2 : 1;
  if (first > count) return;
  SortEntries(std::span<FileEntry>(list.entries).subspan(first, count - first + 1), order);
}

void SortList(FileList& list, u16 count) { SortListBy(list, count, CurrentSortOrder()); }

int SetMark(FileList& list, u16 index, u16 count, MarkMode mode) {
  if (count == 0 || !list.Exists()) return 1;
  if (index < 1 || index > count) return 0;
  FileEntry& entry = list.entries[index];
  if (IsDotEntry(entry.name)) return 0;
  if (mode == MarkMode::Toggle)
    entry.mark = entry.mark ? 0 : 1;
  else
    entry.mark = mode == MarkMode::Mark ? 1 : 0;
  return 0;
}

bool HasMarks(const FileList& list, u16 count) {
  if (!list.Exists()) return false;
  for (u16 i = 1; i <= count && i < list.entries.size(); ++i)
    if (list.entries[i].mark) return true;
  return false;
}
