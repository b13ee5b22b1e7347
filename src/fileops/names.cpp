// Attribute texts, the case rule and the name input box.
#include <string>

#include "fileops/copy.h"
#include "fileops/copyengine.h"
#include "fileops/entryops.h"
#include "tui/field.h"
#include "tui/screen.h"

u16 ApplyAttributeText(u16 attributes, std::string_view text) {
  struct Letter {
    char letter;
    u16 bit;
  };
  static constexpr Letter letters[] = {{'H', 0x02}, {'R', 0x01}, {'A', 0x20}, {'S', 0x04}};
  for (const Letter& l : letters) {
    const char reset[] = {'-', l.letter, '\0'};
    // "-X" has to be looked for first, because a text with "-R" in it also contains "R". With
    // attributes 0x21 and the text "-RH", H sets 0x02 (0x23), R clears 0x01 (0x22), and A and S
    // stay. Lower-case letters match nothing.
    if (text.find(reset) != std::string_view::npos)
      attributes = u16(attributes & ~l.bit);
    else if (text.find(l.letter) != std::string_view::npos)
      attributes = u16(attributes | l.bit);
  }
  return attributes;
}

std::string CaseOfName(std::string_view name, NameCase nameCase) {
  // For "C:\Dir\a.txt" the cut is at 6 and the change starts at 7, which gives "C:\Dir\A.TXT" for
  // Upper.
  std::size_t cut = name.find_last_of("\\:");
  std::size_t start = cut == std::string_view::npos ? 0 : cut + 1;
  std::string result(name);
  for (std::size_t i = start; i < result.size(); ++i)
    result[i] = nameCase == NameCase::Upper ? UpperChar(result[i]) : LowerChar(result[i]);
  return result;
}

EntryResult AskName(std::string& text, std::string_view prompt, NameKind kind) {
  // The old name is saved before the padding, since the title shows it while text is being edited.
  std::string old = text;
  TrimRight(old);
  PadRight(text, 254);
  // Make Directory takes a path, Rename a name only.
  const bool path = kind == NameKind::DirectoryPath;
  std::string pictureTemplate = path ? "@P" : "";
  pictureTemplate += "@S55@9@X$(){}-_!@$&'#%~. ";
  if (path) pictureTemplate += "\\:";
  std::string title;
  if (kind == NameKind::NewName) title = ShortenText("Old Name: " + old, 60);
  int r = InputBox(text, 55, pictureTemplate, prompt, title);
  // The trimming also happens after Esc, so the caller's text never keeps the padding.
  TrimRight(text);
  TrimLeft(text);
  return r == InputEntered && !text.empty() ? EntryResult::Done : EntryResult::NotDone;
}
