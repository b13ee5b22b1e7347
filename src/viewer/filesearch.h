// The one routine that searches the contents of a file, for a text (with or without
// regard to case) or for a byte sequence given in hex digits, and the program-wide
// search texts that the viewer, the text search and the file find share.
#pragma once
#include <string>
#include <string_view>
#include <vector>
#include "platform/files/files.h"
#include "platform/base/types.h"

// The search texts and switches kept for the whole run.
struct SearchState {
  std::string searchText;     // the text (40 characters edited); a byte search leaves
                              // its pattern bytes here
  std::string hexSearchText;  // hex digits of a byte search (80 characters edited)
  u16 searchLength = 0;       // bytes of the pattern of the last FileSearch
  bool ignoreCase = true;     // letters match in either case
  u64 searchFileSize = 0;     // size of the file of the last new search
};
extern SearchState searchState;

constexpr u16 SearchNew = 0x01;         // take the file size anew
constexpr u16 SearchNoProgress = 0x02;  // the caller shows progress
constexpr u16 SearchBytes = 0x04;       // the pattern is hexSearchText's bytes

// The unit in which the search reports progress and looks for a cancel.
constexpr u32 SeekBlockSize = 64000;

// Searches the open file from offset for the pattern. The result is the offset of the
// first byte of the match, -1 when there is none, CancelCode when the user cancelled.
// On a match offset is set just behind it. The file position is left as it was.
i64 FileSearch(HFILE file, std::string_view name, u64& offset, u16 mode);
// The same for a file the caller has just opened, with the size its open gave: a new
// search takes that size instead of asking the file for it again.
i64 FileSearch(HFILE file, std::string_view name, u64& offset, u16 mode, u64 openedSize);


// A search text as the bytes it stands for in a file. A text of code-page bytes only
// is searched byte for byte as ever: upper and lower hold each byte in its two forms
// (the same byte where case counts). A text that holds escaped characters (letters the
// code page lacks, 0xFE "[" hex "]") is searched for those characters in UTF-8, the
// encoding of the files' own texts; its code-page bytes match as they are, and those
// beyond ASCII also as their characters in UTF-8. chars holds for each character the
// byte strings it matches, every case form of a letter (Unicode simple case folding,
// as the masks fold) when case is ignored.
struct TextPattern {
  std::string upper, lower;
  std::vector<std::vector<std::string>> chars;  // empty for a code-page text
  std::size_t longest = 0;                      // bytes of the longest match
  bool Empty() const { return longest == 0; }
};
// The pattern of a search text (its first maxChars characters, an escape one).
TextPattern MakeTextPattern(std::string_view text, bool ignoreCase, std::size_t maxChars = 40);
// The first match at or after from that lies wholly in the text; npos when none.
// length receives the match's bytes.
std::size_t FindText(const TextPattern& pattern, std::string_view text, std::size_t from,
                     std::size_t& length);

// The bytes of a hex text: blanks skipped, digits taken in pairs, a single digit left
// at the end dropped. Digits other than 0-9 and A-F (either case) count as 0.
std::string ParseHexText(std::string_view text);

// The first position at or after from where every byte of the text equals the byte of
// upper or of lower at the same place (both as long as the pattern); npos when none
// lies wholly in the text. Candidates are the positions where the pattern's two rarest
// bytes (in either form) stand, found many at a time; each is then compared in full.
std::size_t FindPattern(std::string_view text, std::size_t from, std::string_view upper,
                        std::string_view lower);
