// Wildcard editing of a file name (edit level 1), as a copy or rename with a wild
// target needs it: the edit string is laid over the source name part by part, the
// parts being separated by dots.
//
//   - "?" takes the source character at the same position of the same part (nothing
//     when that part is shorter);
//   - "*" takes the rest of the source part from the current position; in the last
//     part of the edit string it also takes the source's remaining parts, so "*" and
//     "*.*" give the source name unchanged;
//   - any other character is copied and stands in for the source character at its
//     position.
//
// Examples: A.TXT with *.BAK gives A.BAK; REPORT.DOC with ???.* gives REP.DOC;
// ARCHIVE.TAR.GZ with *.BAK gives ARCHIVE.BAK; README with *.* gives README (a dot
// left at the end is dropped).
#include <vector>
#include "platform/files/paths.h"

namespace {

std::vector<std::string_view> SplitParts(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

}  // namespace

ApiRet DosEditName(u16 level, std::string_view source, std::string_view edit,
                   std::string& result) {
  result.clear();
  if (level != 1) return ERROR_INVALID_PARAMETER;
  // Only the name part of the source takes part.
  std::size_t cut = source.find_last_of("\\:");
  if (cut != std::string_view::npos) source = source.substr(cut + 1);

  std::vector<std::string_view> src = SplitParts(source);
  std::vector<std::string_view> ed = SplitParts(edit);
  std::string out;
  for (std::size_t i = 0; i < ed.size(); ++i) {
    if (i > 0) out += '.';
    std::string_view part = i < src.size() ? src[i] : std::string_view();
    bool lastEditPart = i + 1 == ed.size();
    std::size_t pos = 0;
    for (char c : ed[i]) {
      if (c == '?') {
        if (pos < part.size()) out += part[pos];
        ++pos;
      } else if (c == '*') {
        if (pos < part.size()) out += part.substr(pos);
        pos = part.size();
        if (lastEditPart)
          for (std::size_t k = i + 1; k < src.size(); ++k) {
            out += '.';
            out += src[k];
          }
        lastEditPart = false;  // the remaining parts are taken once
      } else {
        out += c;
        ++pos;
      }
    }
  }
  while (!out.empty() && out.back() == '.') out.pop_back();
  if (out.empty()) return ERROR_INVALID_NAME;
  result = std::move(out);
  return NO_ERROR;
}
