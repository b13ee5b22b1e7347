// Set-up of the toolkit screen tests: the shared headless set-up, and a pattern match
// for texts with digits in them.
#pragma once
#include <gtest/gtest.h>

#include <string_view>

#include "core/input.h"
#include "platform/terminal/console.h"
#include "platform/terminal/vio.h"
#include "support/headless.h"
#include "tui/screen.h"

namespace tuitest {

using namespace headless;

// Pattern match: "9" stands for a digit, "_" for a digit or a blank, anything else for
// itself.
inline bool Matches(std::string_view text, std::string_view pattern) {
  if (text.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool digit = text[i] >= '0' && text[i] <= '9';
    if (pattern[i] == '9' ? !digit : pattern[i] == '_' ? !(digit || text[i] == ' ')
                                                       : text[i] != pattern[i])
      return false;
  }
  return true;
}

}  // namespace tuitest
