// The conversion of names between Linux (bytes, normally UTF-8) and the session code
// page, fed arbitrary bytes in both code pages. Every Linux name comes back exactly;
// a converted name holds no NUL and none of the characters that change what a path or
// a mask means; the hex digits of an escape count in either case; whatever a user
// types converts to a name that again comes back exactly, and to "." or ".." only
// when typed so; and the mask matcher and
// the case folding hold their plain laws on any text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include "platform/base/codepage.h"
#include "platform/files/names.h"
#include "platform/files/files_internal.h"

namespace {

[[noreturn]] void Fail(const char* what, std::string_view a, std::string_view b) {
  std::fprintf(stderr, "%s\n", what);
  for (std::string_view s : {a, b}) {
    for (char c : s) std::fprintf(stderr, "%02X ", u8(c));
    std::fprintf(stderr, "\n");
  }
  std::abort();
}

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The converted name with the hex digits of its escapes in lower case. Every 0xFE
// byte of a converted name starts an escape.
std::string LowerEscapes(std::string name) {
  for (size_t i = 0; i < name.size(); ++i) {
    if (u8(name[i]) != 0xFE) continue;
    // 0xFE H H, or 0xFE [ H... ]
    size_t k = i + 1;
    bool bracket = k < name.size() && name[k] == '[';
    size_t end = bracket ? name.find(']', k) : k + 2;
    for (k += bracket; k < std::min(end, name.size()) && IsHex(name[k]); ++k)
      if (name[k] >= 'A' && name[k] <= 'F') name[k] = char(name[k] - 'A' + 'a');
  }
  return name;
}

void RoundTrip(const std::string& linuxName) {
  std::string shown = NameToCodePage(linuxName);
  if (shown.find('\0') != std::string::npos) Fail("NUL in a converted name", linuxName, shown);
  if (shown.find_first_of("\\:*?") != std::string::npos)
    Fail("path or mask character in a converted name", linuxName, shown);
  std::string back = NameFromCodePage(shown);
  if (back != linuxName) Fail("name does not come back", linuxName, back);
  if (NameFromCodePage(LowerEscapes(shown)) != linuxName)
    Fail("escape digits in lower case change the name", linuxName, shown);
  std::string masked = fsimpl::NameToCodePageKeepWildcards(linuxName);
  if (NameFromCodePage(masked) != linuxName) Fail("mask does not come back", linuxName, masked);
  // The folded name equals the name ignoring case, and folding twice changes nothing.
  std::string folded = fsimpl::FoldName(shown);
  if (!fsimpl::EqualNoCase(shown, folded) || fsimpl::FoldName(folded) != folded)
    Fail("case folding", shown, folded);
}

}  // namespace

// Input: one byte choosing the code page, then the text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  SetSessionCodePage(data[0] & 1 ? 850 : 437);
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  // As a Linux name (which never holds NUL).
  std::string linuxName;
  for (char c : text)
    if (c != '\0') linuxName += c;
  RoundTrip(linuxName);

  // As code-page text typed by the user: it names some Linux name, which holds no NUL
  // and comes back exactly in its turn.
  std::string typed = NameFromCodePage(text);
  if (typed.find('\0') != std::string::npos) Fail("NUL from typed text", text, typed);
  // Only "." and ".." typed as such are the directory itself and its parent.
  if ((typed == "." || typed == "..") && linuxName != typed)
    Fail("escapes make the directory or its parent", text, typed);
  RoundTrip(typed);

  // Any text matches itself taken as a mask, and "*" matches everything.
  if (!fsimpl::MaskMatches(text, text)) Fail("text does not match itself", text, text);
  if (!fsimpl::MaskMatches("*", text)) Fail("* does not match", text, text);
  if (size > 2) {
    // A split of the input as mask and name, for the matcher's own corners.
    size_t half = u8(data[0]) % (text.size() + 1);
    (void)fsimpl::MaskMatches(std::string_view(text).substr(0, half),
                              std::string_view(text).substr(half));
  }
  return 0;
}
