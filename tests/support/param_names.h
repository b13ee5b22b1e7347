// Names of the cases of a table test that a reader and `ctest -R` can use: the case's
// number and "_", then its text with letters and digits kept, ESC as "Esc", blanks and
// punctuation that separate words as "_", any other byte in hex ("x5B"). The number
// keeps the names apart; the text says which case it is. Cut to 48 characters.
#pragma once
#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>

namespace testnames {

inline std::string Readable(std::size_t index, std::string_view text) {
  char number[8];
  std::snprintf(number, sizeof number, "%02zu", index);
  std::string name = std::string(number) + "_";
  for (char c : text) {
    if (name.size() >= 48) break;
    const unsigned char b = static_cast<unsigned char>(c);
    const auto separate = [&] {
      if (name.back() != '_') name += '_';
    };
    if (std::isalnum(b)) {
      name += c;
    } else if (b == 0x1b) {
      separate();
      name += "Esc";
      separate();
    } else if (c == ' ' || c == '-' || c == '/' || c == '.' || c == ';' || c == ',' || c == ':') {
      separate();
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "x%02X", b);
      separate();
      name += hex;
    }
  }
  while (name.back() == '_') name.pop_back();
  return name;
}

// A generator for INSTANTIATE_TEST_SUITE_P from the case's field that describes it.
template <auto Field>
struct ByField {
  template <typename Info>
  std::string operator()(const Info& info) const {
    return Readable(info.index, std::string_view(info.param.*Field));
  }
};

}  // namespace testnames
