// FileSearch: reads the file forwards in 64000-byte blocks (several of them per read
// call) and finds the next occurrence of the pattern, also across block boundaries.
#include "viewer/filesearch.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#if defined(__x86_64__) || defined(__SSE2__)
#include <immintrin.h>
#endif
#include "core/errors.h"
#include "core/input.h"
#include "platform/base/codepage.h"
#include "platform/files/names.h"
#include "tui/buttons.h"
#include "tui/menu.h"
#include "tui/progress.h"
#include "tui/screen.h"
#include "tui/window.h"

SearchState searchState;

namespace {

// Blocks taken in by one read call: the bytes reach memory in large pieces while the
// 64000-byte block stays the unit of progress and cancel.
constexpr u32 BlocksPerRead = 8;
constexpr std::size_t MaxPattern = 40;
// The most bytes a match of 40 characters takes in UTF-8.
constexpr std::size_t MaxPatternBytes = 4 * MaxPattern;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

// How common a byte is in ordinary text and data (higher: more common), for picking
// the pattern's rarest bytes as the ones the scan looks for first.
struct ByteRanks {
  u8 rank[256] = {};
  ByteRanks() {
    for (int b = 0; b < 256; ++b) rank[b] = b < 0x20 || b >= 0x7F ? 5 : 40;
    rank[' '] = 255, rank['\n'] = 200, rank['\r'] = 120, rank['\t'] = 100, rank[0] = 90;
    const char* letters = "etaoinshrdlcumwfgypbvkjxqz";
    for (int i = 0; letters[i]; ++i) {
      rank[u8(letters[i])] = u8(250 - 9 * i);
      rank[u8(letters[i] - 32)] = u8(130 - 4 * i);
    }
    for (int d = '0'; d <= '9'; ++d) rank[d] = 110;
    for (char c : std::string_view(".,;:=()-_/\"'")) rank[u8(c)] = 100;
    // The lead bytes of UTF-8 letters beyond ASCII stand before nearly every letter of
    // a text in another script: a search for such letters looks for their other bytes.
    for (int b = 0xC2; b <= 0xF4; ++b) rank[b] = 60;
  }
};
const ByteRanks byteRanks;

// The two positions of the pattern whose bytes (in either form) are the rarest.
void RarestPair(std::string_view upper, std::string_view lower, std::size_t& first,
                std::size_t& second) {
  auto rank = [&](std::size_t k) {
    return int(byteRanks.rank[u8(upper[k])]) + (upper[k] != lower[k] ? byteRanks.rank[u8(lower[k])] : 0);
  };
  first = 0;
  for (std::size_t k = 1; k < upper.size(); ++k)
    if (rank(k) < rank(first)) first = k;
  second = first == 0 && upper.size() > 1 ? 1 : 0;
  for (std::size_t k = 0; k < upper.size(); ++k)
    if (k != first && rank(k) < rank(second)) second = k;
}

bool MatchesAt(const u8* p, std::string_view upper, std::string_view lower) {
  for (std::size_t k = 0; k < upper.size(); ++k)
    if (p[k] != u8(upper[k]) && p[k] != u8(lower[k])) return false;
  return true;
}

// The candidate scan: start positions whose bytes at first and at second both equal
// the pattern's bytes there (in either form), 32 or 16 positions at a time; each
// candidate is then compared in full. Returns the first match at or after p up to
// last, or null; done is set to the first start it did not look at.
#if defined(__x86_64__)
__attribute__((target("avx2"))) const u8* ScanAvx2(const u8* p, const u8* last, const u8* end,
                                                   std::string_view upper, std::string_view lower,
                                                   std::size_t first, std::size_t second,
                                                   const u8*& done) {
  const __m256i u1 = _mm256_set1_epi8(upper[first]), l1 = _mm256_set1_epi8(lower[first]);
  const __m256i u2 = _mm256_set1_epi8(upper[second]), l2 = _mm256_set1_epi8(lower[second]);
  const std::size_t reach = std::max(first, second) + 32;
  while (p <= last && std::size_t(end - p) >= reach) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + first));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + second));
    __m256i m = _mm256_and_si256(_mm256_or_si256(_mm256_cmpeq_epi8(a, u1), _mm256_cmpeq_epi8(a, l1)),
                                 _mm256_or_si256(_mm256_cmpeq_epi8(b, u2), _mm256_cmpeq_epi8(b, l2)));
    u32 bits = u32(_mm256_movemask_epi8(m));
    while (bits) {
      const u8* candidate = p + __builtin_ctz(bits);
      if (candidate > last) break;
      if (MatchesAt(candidate, upper, lower)) return candidate;
      bits &= bits - 1;
    }
    p += 32;
  }
  done = p;
  return nullptr;
}
#endif

#if defined(__SSE2__)
const u8* ScanSse2(const u8* p, const u8* last, const u8* end, std::string_view upper,
                   std::string_view lower, std::size_t first, std::size_t second,
                   const u8*& done) {
  const __m128i u1 = _mm_set1_epi8(upper[first]), l1 = _mm_set1_epi8(lower[first]);
  const __m128i u2 = _mm_set1_epi8(upper[second]), l2 = _mm_set1_epi8(lower[second]);
  const std::size_t reach = std::max(first, second) + 16;
  while (p <= last && std::size_t(end - p) >= reach) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + first));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + second));
    __m128i m = _mm_and_si128(_mm_or_si128(_mm_cmpeq_epi8(a, u1), _mm_cmpeq_epi8(a, l1)),
                              _mm_or_si128(_mm_cmpeq_epi8(b, u2), _mm_cmpeq_epi8(b, l2)));
    u32 bits = u32(_mm_movemask_epi8(m));
    while (bits) {
      const u8* candidate = p + __builtin_ctz(bits);
      if (candidate > last) break;
      if (MatchesAt(candidate, upper, lower)) return candidate;
      bits &= bits - 1;
    }
    p += 16;
  }
  done = p;
  return nullptr;
}
#endif

bool HasAvx2() {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
#else
  return false;
#endif
}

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
  WinText(window, FormatNumber(i64(done * 100 / size), 3) + " %", u16(window->height - 2),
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
  const u8* end = base + text.size();
  const u8* last = base + (text.size() - n);  // the last start that fits
  const u8* p = base + from;
  std::size_t first = 0, second = 0;
  RarestPair(upper, lower, first, second);
  const u8* hit = nullptr;
#if defined(__x86_64__)
  if (HasAvx2()) hit = ScanAvx2(p, last, end, upper, lower, first, second, p);
#endif
#if defined(__SSE2__)
  if (!hit) hit = ScanSse2(p, last, end, upper, lower, first, second, p);
#endif
  // The last few starts, where a vector would reach past the end.
  for (; !hit && p <= last; ++p)
    if (MatchesAt(p, upper, lower)) hit = p;
  return hit ? std::size_t(hit - base) : std::string_view::npos;
}

namespace {

// The bytes of the one form of each character of the pattern that stands at p, up to
// end; 0 when some character has none there. The forms of a character are whole UTF-8
// sequences or single bytes, none the start of another, so at most one can match.
std::size_t MatchCharsAt(const u8* p, const u8* end, const TextPattern& pattern) {
  const u8* q = p;
  for (const std::vector<std::string>& forms : pattern.chars) {
    bool matched = false;
    for (const std::string& f : forms)
      if (std::size_t(end - q) >= f.size() && std::memcmp(q, f.data(), f.size()) == 0) {
        q += f.size();
        matched = true;
        break;
      }
    if (!matched) return 0;
  }
  return std::size_t(q - p);
}

}  // namespace

TextPattern MakeTextPattern(std::string_view text, bool ignoreCase, std::size_t maxChars) {
  TextPattern p;
  bool escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (char32_t ch = 0; CharEscapeAt(text, i, ch) && ch >= 0x80) escaped = true;
  if (!escaped) {
    p.upper = text.substr(0, maxChars);
    p.lower = p.upper;
    if (ignoreCase) {
      ToUpperText(p.upper);
      ToLowerText(p.lower);
    }
    p.longest = p.upper.size();
    return p;
  }
  // Character by character; the candidate scan's two forms per byte stand while every
  // form of a character has the same length and each of its bytes at most two values.
  bool fixed = true;
  for (std::size_t i = 0; i < text.size() && p.chars.size() < maxChars;) {
    std::vector<std::string> forms;
    char32_t ch = 0;
    if (std::size_t n = CharEscapeAt(text, i, ch); n && ch >= 0x80) {
      for (char32_t c : ignoreCase ? CaseForms(ch) : std::u32string(1, ch)) {
        std::string utf8;
        AppendUtf8(utf8, c);
        forms.push_back(std::move(utf8));
      }
      i += n;
    } else {
      std::string one(1, text[i]), other = one;
      if (ignoreCase) {
        ToUpperText(one);
        ToLowerText(other);
      }
      forms.push_back(one);
      if (other != one) forms.push_back(other);
      // Beside the escapes a letter beyond ASCII is found in the file's UTF-8 too (δ in
      // a Greek word that code page 437 has), and as its byte as ever.
      if (const u8 b = u8(text[i]); b >= 0x80) {
        const char32_t glyph = CodePageGlyph(b, SessionCodePage());
        for (char32_t c : ignoreCase ? CaseForms(glyph) : std::u32string(1, glyph)) {
          std::string utf8;
          AppendUtf8(utf8, c);
          if (std::find(forms.begin(), forms.end(), utf8) == forms.end())
            forms.push_back(std::move(utf8));
        }
      }
      ++i;
    }
    std::size_t longest = 0;
    for (const std::string& f : forms) longest = std::max(longest, f.size());
    for (std::size_t k = 0; k < longest && fixed; ++k) {
      std::string values;
      for (const std::string& f : forms) {
        if (f.size() != longest) fixed = false;
        else if (values.find(f[k]) == std::string::npos) values += f[k];
      }
      if (values.size() > 2) fixed = false;
      if (fixed) {
        p.upper += values[0];
        p.lower += values.back();
      }
    }
    p.longest += longest;
    p.chars.push_back(std::move(forms));
  }
  if (!fixed) p.upper.clear(), p.lower.clear();
  return p;
}

std::size_t FindText(const TextPattern& pattern, std::string_view text, std::size_t from,
                     std::size_t& length) {
  constexpr std::size_t npos = std::string_view::npos;
  if (pattern.chars.empty()) {
    length = pattern.upper.size();
    return FindPattern(text, from, pattern.upper, pattern.lower);
  }
  const u8* base = reinterpret_cast<const u8*>(text.data());
  const u8* end = base + text.size();
  if (!pattern.upper.empty()) {
    // The byte scan finds every place where each byte is one of its forms' bytes; a
    // place whose characters are not each one whole form is passed over.
    for (std::size_t at = from;; ++at) {
      at = FindPattern(text, at, pattern.upper, pattern.lower);
      if (at == npos) return npos;
      if ((length = MatchCharsAt(base + at, end, pattern)) != 0) return at;
    }
  }
  // Forms of different lengths: each place whose byte can start the first character.
  bool starts[256] = {};
  for (const std::string& f : pattern.chars.front()) starts[u8(f[0])] = true;
  for (const u8* p = base + std::min(from, text.size()); p < end; ++p)
    if (starts[*p] && (length = MatchCharsAt(p, end, pattern)) != 0)
      return std::size_t(p - base);
  return npos;
}

namespace {

// The search itself; knownSize: the file's size as the caller just took it from its
// open, which a new search then takes instead of asking the file.
i64 Search(HFILE file, std::string_view name, u64& offset, u16 mode, const u64* knownSize) {
  SearchState& s = searchState;
  ClearHintLine();
  MenuBarPlain();
  std::string shortName;  // for the progress line, made when it is first shown
  u8 previousAttr = SetAttr(palette.DialogAttr);

  // The file is read at the offsets wanted (DosReadAt), so its pointer never moves and
  // stays where the caller had it.
  if (mode & SearchNew) {
    u64 size = 0;
    if (knownSize) s.searchFileSize = *knownSize;
    else if (DosQFileSize(file, size) == NO_ERROR) s.searchFileSize = size;
  }

  // The pattern: the bytes of a byte search, or the text's bytes and characters.
  TextPattern pattern;
  if (mode & SearchBytes) {
    pattern.upper = ParseHexText(s.hexSearchText);
    if (pattern.upper.size() > MaxPattern) pattern.upper.resize(MaxPattern);
    s.searchText = pattern.upper;
    pattern.lower = pattern.upper;
    pattern.longest = pattern.upper.size();
  } else {
    std::string_view text = s.searchText;
    if (s.ignoreCase) text = text.substr(0, text.find_last_not_of(' ') + 1);
    pattern = MakeTextPattern(text, s.ignoreCase, MaxPattern);
  }
  s.searchLength = u16(pattern.longest);
  const std::size_t n = pattern.longest;

  // Large reads for a large file; a small one needs no more than one block.
  std::size_t ReadSize = std::size_t(SeekBlockSize) * BlocksPerRead;
  if (s.searchFileSize > offset && s.searchFileSize - offset < ReadSize)
    ReadSize = std::max<std::size_t>(SeekBlockSize, std::size_t(s.searchFileSize - offset) + 1);
  std::unique_ptr<u8[]> buffer(new (std::nothrow) u8[ReadSize + MaxPatternBytes]);
  if (!buffer) OutOfMemory("SeekBuffer");

  i64 result = -1;
  bool opened = false;
  const u64 start = offset;
  u64 bufferOffset = start;  // file offset of buffer[0]
  std::size_t have = 0;      // bytes in the buffer
  std::size_t scanFrom = 0;  // next candidate start in the buffer
  u64 blocksDone = 0;        // bytes of the blocks used up so far
  bool searching = n > 0;
  while (searching) {
    u32 got = 0;
    if (DosReadAt(file, bufferOffset + have, buffer.get() + have, u32(ReadSize), got) != NO_ERROR)
      got = 0;
    const bool endOfFile = got < ReadSize;
    std::size_t done = 0;
    // Each 64000-byte block in turn: its candidates, then progress and cancel.
    while (done < got && searching) {
      std::size_t block = std::min<std::size_t>(SeekBlockSize, got - done);
      done += block;
      std::string_view text(reinterpret_cast<const char*>(buffer.get()), have + done);
      std::size_t length = 0;
      std::size_t hit = FindText(pattern, text, scanFrom, length);
      if (hit != std::string_view::npos) {
        result = i64(bufferOffset + hit);
        offset = bufferOffset + hit + length;
        s.searchLength = u16(length);
        searching = false;
        break;
      }
      if (text.size() >= n) scanFrom = text.size() - n + 1;
      blocksDone += block;
      if (block == SeekBlockSize) {
        if (!(mode & SearchNoProgress)) {
          if (shortName.empty()) shortName = ShortenText(name, 60);
          ShowSearchProgress(opened, shortName, start + blocksDone);
        }
        if (CancelRequested()) {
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

  if (opened) SearchProgress(ProgressClose);
  SetAttr(previousAttr);
  return result;
}

}  // namespace

i64 FileSearch(HFILE file, std::string_view name, u64& offset, u16 mode) {
  return Search(file, name, offset, mode, nullptr);
}

i64 FileSearch(HFILE file, std::string_view name, u64& offset, u16 mode, u64 openedSize) {
  return Search(file, name, offset, mode, &openedSize);
}
