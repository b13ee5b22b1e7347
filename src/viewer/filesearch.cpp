// FileSearch: reads the file forwards in 64000-byte blocks (several of them per read
// call) and finds the next occurrence of the pattern, also across block boundaries.
#include "viewer/filesearch.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include "core/errors.h"
#include "core/input.h"
#include "tui/buttons.h"
#include "tui/menu.h"
#include "tui/progress.h"
#include "tui/screen.h"
#include "tui/window.h"

SearchState searchState;

namespace {

// Blocks taken in by one read call: the bytes reach memory in large pieces while the
// 64000-byte block stays the unit of progress and cancel.
constexpr u32 BlocksPerRead = 16;
constexpr std::size_t MaxPattern = 40;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

// The first position at or after from that holds byte a or byte b; end when none.
const u8* FindEitherByte(const u8* p, const u8* end, u8 a, u8 b) {
  if (a == b) {
    const void* hit = std::memchr(p, a, std::size_t(end - p));
    return hit ? static_cast<const u8*>(hit) : end;
  }
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(char(a)), vb = _mm_set1_epi8(char(b));
  while (end - p >= 64) {
    __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    __m128i x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
    __m128i m0 = _mm_or_si128(_mm_cmpeq_epi8(x0, va), _mm_cmpeq_epi8(x0, vb));
    __m128i m1 = _mm_or_si128(_mm_cmpeq_epi8(x1, va), _mm_cmpeq_epi8(x1, vb));
    __m128i m2 = _mm_or_si128(_mm_cmpeq_epi8(x2, va), _mm_cmpeq_epi8(x2, vb));
    __m128i m3 = _mm_or_si128(_mm_cmpeq_epi8(x3, va), _mm_cmpeq_epi8(x3, vb));
    __m128i any = _mm_or_si128(_mm_or_si128(m0, m1), _mm_or_si128(m2, m3));
    if (_mm_movemask_epi8(any) != 0) {
      u64 bits = u64(u32(_mm_movemask_epi8(m0))) | u64(u32(_mm_movemask_epi8(m1))) << 16 |
                 u64(u32(_mm_movemask_epi8(m2))) << 32 | u64(u32(_mm_movemask_epi8(m3))) << 48;
      return p + __builtin_ctzll(bits);
    }
    p += 64;
  }
#endif
  for (; p < end; ++p)
    if (*p == a || *p == b) return p;
  return end;
}

bool MatchesAt(const u8* p, std::string_view upper, std::string_view lower) {
  for (std::size_t k = 1; k < upper.size(); ++k)
    if (p[k] != u8(upper[k]) && p[k] != u8(lower[k])) return false;
  return true;
}

bool SearchCancelled() { return EscPending() || MouseCancelClick(ProgressButtons); }

// The "Text Search" window's lines for one used-up block.
void ShowSearchProgress(bool& opened, const std::string& shortName, u64 done) {
  Window* before = TopWindow();
  Window* window = SearchProgress(ProgressOpen);
  if (window != before) opened = true;
  u8 attr = window->attr;
  WinClearRect(window, 2, 1, 2, u16(window->width - 2), attr);
  WinTextCentred(window, shortName, 2, attr);
  u64 size = searchState.searchFileSize ? searchState.searchFileSize : 1;
  WinText(window, "Processed: ", u16(window->height - 2), 5, attr);
  WinText(window, FormatNumber(i64(done * 100 / size), 3, 0) + " %", u16(window->height - 2),
          16, attr);
}

}  // namespace

std::string ParseHexText(std::string_view text) {
  std::string bytes;
  int pending = -1;
  for (char c : text) {
    if (c == ' ') continue;
    if (pending < 0) {
      pending = HexDigit(c);
    } else {
      bytes += char(pending * 16 + HexDigit(c));
      pending = -1;
    }
  }
  return bytes;
}

std::size_t FindPattern(std::string_view text, std::size_t from, std::string_view upper,
                        std::string_view lower) {
  std::size_t n = upper.size();
  if (n == 0 || text.size() < n || from > text.size() - n) return std::string_view::npos;
  const u8* base = reinterpret_cast<const u8*>(text.data());
  const u8* last = base + (text.size() - n);  // the last start that fits
  const u8* p = base + from;
  if (upper == lower) {
    // Exact bytes: the library's substring search (vectorised first-byte scan).
    const void* hit = memmem(p, std::size_t(last - p) + n, upper.data(), n);
    return hit ? std::size_t(static_cast<const u8*>(hit) - base) : std::string_view::npos;
  }
  const u8 a = u8(upper[0]), b = u8(lower[0]);
  while (p <= last) {
    p = FindEitherByte(p, last + 1, a, b);
    if (p > last) break;
    if (MatchesAt(p, upper, lower)) return std::size_t(p - base);
    ++p;
  }
  return std::string_view::npos;
}

i64 FileSearch(HFILE file, std::string_view name, u64& offset, u16 mode) {
  SearchState& s = searchState;
  ClearHintLine();
  MenuBarPlain();
  std::string shortName = ShortenText(name, 60);
  u8 previousAttr = SetAttr(palette.DialogAttr);

  u64 position = 0;
  DosChgFilePtr(file, 0, FILE_CURRENT, position);
  if (mode & SearchNew) {
    u64 end = 0;
    if (DosChgFilePtr(file, 0, FILE_END, end) == NO_ERROR) s.searchFileSize = end;
  }

  // The pattern in its two forms.
  std::string upper, lower;
  if (mode & SearchBytes) {
    upper = ParseHexText(s.hexSearchText);
    if (upper.size() > MaxPattern) upper.resize(MaxPattern);
    s.searchText = upper;
    lower = upper;
  } else {
    upper = s.searchText;
    if (s.ignoreCase) TrimRight(upper);
    if (upper.size() > MaxPattern) upper.resize(MaxPattern);
    lower = upper;
    if (s.ignoreCase) {
      ToUpperText(upper);
      ToLowerText(lower);
    }
  }
  s.searchLength = u16(upper.size());
  const std::size_t n = upper.size();

  constexpr std::size_t ReadSize = std::size_t(SeekBlockSize) * BlocksPerRead;
  std::unique_ptr<u8[]> buffer(new (std::nothrow) u8[ReadSize + MaxPattern]);
  if (!buffer) OutOfMemory("SeekBuffer");

  i64 result = -1;
  bool opened = false;
  const u64 start = offset;
  u64 bufferOffset = start;  // file offset of buffer[0]
  std::size_t have = 0;      // bytes in the buffer
  std::size_t scanFrom = 0;  // next candidate start in the buffer
  u64 blocksDone = 0;        // bytes of the blocks used up so far
  u64 dummy = 0;
  bool searching = n > 0 && DosChgFilePtr(file, i64(start), FILE_BEGIN, dummy) == NO_ERROR;
  while (searching) {
    u32 got = 0;
    if (DosRead(file, buffer.get() + have, u32(ReadSize), got) != NO_ERROR) got = 0;
    const bool endOfFile = got < ReadSize;
    std::size_t done = 0;
    // Each 64000-byte block in turn: its candidates, then progress and cancel.
    while (done < got && searching) {
      std::size_t block = std::min<std::size_t>(SeekBlockSize, got - done);
      done += block;
      std::string_view text(reinterpret_cast<const char*>(buffer.get()), have + done);
      std::size_t hit = FindPattern(text, scanFrom, upper, lower);
      if (hit != std::string_view::npos) {
        result = i64(bufferOffset + hit);
        offset = bufferOffset + hit + n;
        searching = false;
        break;
      }
      if (text.size() >= n) scanFrom = text.size() - n + 1;
      blocksDone += block;
      if (block == SeekBlockSize) {
        if (!(mode & SearchNoProgress)) ShowSearchProgress(opened, shortName, start + blocksDone);
        if (SearchCancelled()) {
          result = CancelCode;
          searching = false;
        }
      }
    }
    if (!searching || endOfFile) break;
    // Keep the bytes a match that runs into the next read could start on.
    std::size_t total = have + got;
    std::memmove(buffer.get(), buffer.get() + scanFrom, total - scanFrom);
    bufferOffset += scanFrom;
    have = total - scanFrom;
    scanFrom = 0;
  }

  DosChgFilePtr(file, i64(position), FILE_BEGIN, dummy);
  if (opened) SearchProgress(ProgressClose);
  SetAttr(previousAttr);
  return result;
}
