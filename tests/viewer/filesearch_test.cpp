// FileSearch over real files: the block boundary, overlapping candidates, the end of
// the file, the case rule with the code-page letters, byte patterns, offset 0 and the
// file position.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/errors.h"
#include "platform/base/dos.h"
#include "platform/files/names.h"
#include "platform/files/dirfiles.h"
#include "viewer/filesearch.h"
#include "viewer/viewer_fixture.h"

namespace {

// One search: `from` is the offset it starts at, and `expected` is the match's offset from the
// start of the file, or -1 for none.
struct TextCase {
  const char* what;
  std::string content;
  std::string text;
  bool ignoreCase;
  u64 from;
  i64 expected;
};

// Input and results pass through the global searchState, so text and case rule are set anew for
// each case. Besides the match, every case checks the length, the offset handed back, the file
// size and the file position.
TEST(FileSearch, TextCases) {
  vtest::DriveC drive;
  // Three bytes before a multiple of 64000 cut the word into "NEE" and "DLE", so a search that
  // looks at each block alone would miss it. The next text does the same with two bytes, at 16
  // times that size.
  std::string acrossBoundary(64000 - 3, 'x');
  acrossBoundary += "NEEDLE";
  std::string acrossRead(64000 * 16 - 2, 'y');
  acrossRead += "NEEDLE tail";
  std::string late(64000 * 40 + 17, 'z');
  late += "needle";
  // In "aaab" the candidate at 0 fails on its third letter, and the search has to resume at 1, not
  // behind the letters already compared. Some literals are split, as in "ab\x94" "cd", because the
  // hex escape would otherwise take the following c and d as digits.
  const TextCase cases[] = {
      {"aab in aaab", "aaab", "aab", false, 0, 1},
      {"match at offset 0", "abcdef", "abc", false, 0, 0},
      {"partial match at the end", "xxxxab", "abc", false, 0, -1},
      {"across the block boundary", acrossBoundary, "needle", true, 0, 63997},
      {"across a read of several blocks", acrossRead, "NEEDLE", false, 0, 64000 * 16 - 2},
      {"far into the file", late, "NEEDLE", true, 0, 64000 * 40 + 17},
      {"exact case misses", "Hello", "hello", false, 0, -1},
      {"ignoring case", "say HeLLo", "hello", true, 0, 4},
      {"0x9A finds 0x81", "x\x81y", "X\x9AY", true, 0, 0},
      {"0x99 finds 0x94 written in the middle", "ab\x94" "cd", "B\x99" "C", true, 0, 1},
      {"code-page letters exact", "x\x81y", "x\x9Ay", false, 0, -1},
      {"trailing blanks ignored with case", "word,", "word   ", true, 0, 0},
      {"trailing blanks kept exactly", "word,", "word   ", false, 0, -1},
      {"from an offset", "abc abc abc", "abc", false, 1, 4},
      {"not before the offset", "abc", "abc", false, 1, -1},
      {"empty file", "", "a", true, 0, -1},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.what);
    drive.Write("t.txt", c.content);
    FileHandle file;
    HFILE h = drive.Open("t.txt", file);
    u64 moved = 0;
    // An arbitrary position other than 0, so that the check at the end can tell a restored
    // position from a rewound one. For the shorter files it lies beyond the end, which is allowed.
    ASSERT_EQ(DosChgFilePtr(h, 5, FILE_BEGIN, moved), 0u);
    searchState.searchText = c.text;
    searchState.ignoreCase = c.ignoreCase;
    u64 offset = c.from;
    i64 r = FileSearch(h, "C:\\t.txt", offset, SearchNew | SearchNoProgress);
    EXPECT_EQ(r, c.expected);
    // The expected length follows the blank rule: "word   " shrinks to 4 letters when case is
    // ignored and stays at 7 otherwise.
    std::string trimmed = c.text;
    if (c.ignoreCase) trimmed.erase(trimmed.find_last_not_of(' ') + 1);
    EXPECT_EQ(searchState.searchLength, trimmed.size());
    // The offset is both input and result. After a match it points behind it, ready for the next
    // search: "hello" found at 4 gives 9. After a miss it keeps its old value.
    EXPECT_EQ(offset, r >= 0 ? u64(r) + trimmed.size() : c.from);
    u64 now = 0;
    ASSERT_EQ(DosChgFilePtr(h, 0, FILE_CURRENT, now), 0u);
    EXPECT_EQ(now, 5u) << "file position kept";
    EXPECT_EQ(searchState.searchFileSize, c.content.size());
  }
}

// A text typed with letters the code page lacks holds them as escapes; the files hold
// them in UTF-8, which is what the search looks for, in every case form when case is
// ignored. The code-page bytes of a mixed text are searched as they are.
TEST(FileSearch, EscapedLettersAreFoundInUtf8) {
  vtest::DriveC drive;
  const std::string typed = NameToCodePage("Привет");  // as a field holds it
  // Each of these letters takes two bytes in UTF-8, so the boundary three bytes on falls inside
  // the second letter. In the next text it falls inside the first.
  std::string acrossBoundary(64000 - 3, 'x');
  acrossBoundary += "ПРИВЕТ";
  std::string acrossRead(64000 * 8 - 1, 'y');
  acrossRead += "привет";
  struct Case {
    const char* what;
    std::string content, text;
    bool ignoreCase;
    i64 expected;
    // Counted in the file, not in the typed text: the long s takes two bytes, but the "S" it finds
    // takes one. For a miss the value is not looked at.
    std::size_t matched;  // bytes of the match
  };
  // The case without a match guards against mixing forms byte by byte. The typed letter is D1 90
  // in lower case and D0 80 in upper case; D0 from one and 90 from the other would give D0 90, a
  // different letter.
  const Case cases[] = {
      {"exact case", "x Привет", typed, false, 2, 12},
      {"exact case misses the other case", "x привет", typed, false, -1, 0},
      {"ignoring case", "x пРИВЕТ", typed, true, 2, 12},
      {"across the block boundary", acrossBoundary, typed, true, 64000 - 3, 12},
      {"across a read of several blocks", acrossRead, typed, true, 64000 * 8 - 1, 12},
      // δ is a letter of code page 437: beside the escapes it is found in UTF-8 too.
      {"sigma in its three forms", "ΟΔΟΣ", NameToCodePage("οδοσ"), true, 0, 8},
      {"final sigma", "a οδος", NameToCodePage("ΟΔΟΣ"), true, 2, 8},
      {"sigma exactly", "οδος οδοσ", NameToCodePage("οδοσ"), false, 9, 8},
      {"forms of different lengths (long s, S)", "xS", NameToCodePage("ſ"), true, 1, 1},
      {"a letter whose forms share no byte is no mix of them", "\xD0\x90", NameToCodePage("ѐ"),
       true, -1, 0},
      {"code-page bytes as they are, escapes in UTF-8", "WORD д-2", "word " + NameToCodePage("Д"),
       true, 0, 7},
      {"a code-page letter as its byte", "\x81" "д", "\x81" + NameToCodePage("д"), true, 0, 3},
      {"a code-page letter in UTF-8", "\xC3\x9C" "Д", "\x81" + NameToCodePage("д"), true, 0, 4},
      {"the escape of an ASCII letter stays as written", "A \xFE[41]", "\xFE[41]", true, 2, 5},
      {"trailing blanks ignored with case", "Дом,", NameToCodePage("дом") + "  ", true, 0, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    drive.Write("u.txt", c.content);
    FileHandle file;
    HFILE h = drive.Open("u.txt", file);
    searchState.searchText = c.text;
    searchState.ignoreCase = c.ignoreCase;
    u64 offset = 0;
    EXPECT_EQ(FileSearch(h, "C:\\u.txt", offset, SearchNew | SearchNoProgress), c.expected);
    if (c.expected >= 0) {
      EXPECT_EQ(searchState.searchLength, c.matched);
      EXPECT_EQ(offset, u64(c.expected) + c.matched);
    }
  }
}

// FindText over the lines the viewer shows: every match and its length.
TEST(FileSearch, FindTextGivesEveryMatchWithItsLength) {
  const TextPattern pattern = MakeTextPattern(NameToCodePage("ОТЧЁТ"), true);
  const std::string line = "отчёт, ОТЧЁТ; Отчет";
  std::size_t length = 0;
  std::size_t at = FindText(pattern, line, 0, length);
  EXPECT_EQ(at, 0u);
  EXPECT_EQ(length, 10u);
  // Going on at at + 1 starts inside the first two-byte letter, which must not upset the search.
  // The second word begins at 12, after ten bytes of letters, a comma and a blank.
  at = FindText(pattern, line, at + 1, length);
  EXPECT_EQ(at, 12u);
  EXPECT_EQ(FindText(pattern, line, at + 1, length), std::string::npos) << "ё is not е";
  // A code-page text keeps its byte pattern.
  const TextPattern plain = MakeTextPattern("Ab", true);
  // An empty `chars` marks a pattern without escapes, which is held as its upper and lower case
  // bytes instead.
  EXPECT_TRUE(plain.chars.empty());
  EXPECT_EQ(plain.upper, "AB");
  EXPECT_EQ(plain.lower, "ab");
}

TEST(FileSearch, BytePatterns) {
  vtest::DriveC drive;
  // The two lines take 20 bytes and the zeros 70000, so the last four bytes start at 70020, in the
  // second block of 64000.
  std::string content = "line one\r\nline two\r\n";
  content += std::string(70000, '\0');
  content += "\xDE\xAD\xBE\xEF";
  drive.Write("b.bin", content);
  FileHandle file;
  HFILE h = drive.Open("b.bin", file);
  struct {
    const char* hex;
    i64 expected;
    // Bytes the hex text stands for. The last case gives the length explicitly, because a plain
    // literal would end at its zero byte. It finds nothing, since EF is the final byte of the file
    // and no zero follows it.
    std::string bytes;
  } cases[] = {
      {"0D 0A", 8, "\r\n"},
      {"0d0a", 8, "\r\n"},
      {"DE AD BE EF", i64(content.size() - 4), "\xDE\xAD\xBE\xEF"},
      {"DEADBEEF0", i64(content.size() - 4), "\xDE\xAD\xBE\xEF"},  // a lone digit dropped
      {"EF 00", -1, std::string("\xEF\x00", 2)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.hex);
    searchState.hexSearchText = c.hex;
    searchState.searchText = "whatever";
    searchState.ignoreCase = true;
    u64 offset = 0;
    EXPECT_EQ(FileSearch(h, "b.bin", offset, SearchNew | SearchNoProgress | SearchBytes),
              c.expected);
    // The byte search replaces the text in searchState with the parsed bytes, even when nothing is
    // found.
    EXPECT_EQ(searchState.searchText, c.bytes);
    EXPECT_EQ(searchState.searchLength, c.bytes.size());
  }
}

// The text search opens each file by its name in the directory and hands FileSearch the
// size of that open; the file may change after it: what is read is what counts.
TEST(FileSearch, FilesThatChangeAfterTheirOpen) {
  vtest::DriveC drive;
  const std::string big(64000 * 2 + 5, 'b');
  struct Case {
    const char* what;
    std::string before;
    std::string appended;  // after the open
    u64 cutTo;             // after the open, ~0 to keep
    i64 expected;
  };
  const Case cases[] = {
      {"unchanged", "a needle", "", ~u64(0), 2},
      {"grown: the match lies in what was added", "small ", "the needle", ~u64(0), 10},
      {"grown past a block", big, "needle", ~u64(0), i64(big.size())},
      {"cut short before the match", "0123456789 needle", "", 5, -1},
      {"emptied", "needle", "", 0, -1},
  };
  // The order matters: the size is taken at the open, and only then is the file changed through
  // its path, while the handle stays open.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    drive.Write("g.txt", k.before);
    DirectoryFiles dir;
    ASSERT_EQ(dir.Open("C:\\", 2), NO_ERROR);
    HFILE h = 0;
    u64 size = 0;
    ASSERT_EQ(dir.OpenRead("g.txt", h, size), NO_ERROR);
    FileHandle owner(h);
    EXPECT_EQ(size, k.before.size());
    // The stream is a temporary that closes at the end of the statement, so the added bytes are in
    // the file before the search reads it.
    if (!k.appended.empty()) std::ofstream(drive.C() / "g.txt", std::ios::app) << k.appended;
    if (k.cutTo != ~u64(0)) std::filesystem::resize_file(drive.C() / "g.txt", k.cutTo);
    searchState.searchText = "needle";
    searchState.ignoreCase = true;
    u64 offset = 0;
    // The old size does not limit the search: "small " has 6 bytes, yet the match at 10 is found.
    // Nor does it vouch for bytes that are gone, as in the file cut to 5.
    EXPECT_EQ(FileSearch(h, "g.txt", offset, SearchNew | SearchNoProgress, size), k.expected);
    EXPECT_EQ(searchState.searchFileSize, k.before.size()) << "the size of the open";
    // Starts at 9 so that the 0 below must come from the call.
    u64 now = 9;
    ASSERT_EQ(DosChgFilePtr(h, 0, FILE_CURRENT, now), 0u);
    EXPECT_EQ(now, 0u);
  }
}

// Blanks are skipped and digits are taken in pairs, so " 4 1 " gives one byte. A digit left
// without a partner is dropped: "414" gives "A" and "4" nothing.
TEST(FileSearch, HexTextParser) {
  struct {
    const char* text;
    std::string bytes;
  } cases[] = {
      {"", ""},        {"4", ""},          {"41", "A"},
      {" 4 1 ", "A"},  {"414", "A"},       {"0D 0A 41", "\r\nA"},
      {"ff", "\xFF"},  {"00", std::string(1, '\0')},
  };
  for (auto& c : cases) EXPECT_EQ(ParseHexText(c.text), c.bytes) << c.text;
}

TEST(FileSearch, EscCancelsAtABlockEnd) {
  vtest::DriveC drive;
  drive.Write("big.txt", std::string(64000 * 3, 'q') + "found");
  FileHandle file;
  HFILE h = drive.Open("big.txt", file);
  searchState.searchText = "found";
  searchState.ignoreCase = true;
  headless::Type(0x1B);
  // Waits up to about a second for the key to arrive. Without this the search could run through
  // first and return the match at 192000.
  for (int i = 0; i < 100 && !KeyPending(); ++i) DosSleep(10);
  u64 offset = 0;
  EXPECT_EQ(FileSearch(h, "big.txt", offset, SearchNew), CancelCode);
  // A cancelled search leaves the offset where it was, as a miss does.
  EXPECT_EQ(offset, 0u);
}

}  // namespace
