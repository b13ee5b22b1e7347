// The one UTF-8 encoder of the program, at the edges of each sequence length.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/base/codepage.h"

namespace {

using namespace std::string_view_literals;

TEST(AppendUtf8, EncodesEverySequenceLength) {
  const struct {
    char32_t ch;
    std::string_view bytes;
  } cases[] = {
      {0x00, "\0"sv},
      {0x41, "A"sv},
      {0x7F, "\x7F"sv},
      {0x80, "\xC2\x80"sv},
      {0x7FF, "\xDF\xBF"sv},
      {0x800, "\xE0\xA0\x80"sv},
      {0x2500, "\xE2\x94\x80"sv},  // the glyph of the box line 0xC4
      {0xFFFF, "\xEF\xBF\xBF"sv},
      {0x10000, "\xF0\x90\x80\x80"sv},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"sv},
  };
  for (const auto& c : cases) {
    std::string out = "x";  // appended to, not replaced
    AppendUtf8(out, c.ch);
    EXPECT_EQ(out, "x" + std::string(c.bytes)) << std::hex << unsigned(c.ch);
  }
}

}  // namespace
