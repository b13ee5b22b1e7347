// Set-up of the menu tests: the shared headless set-up (screen, palette, input threads,
// a routine run in a thread of its own while the test types and clicks) and look-ups
// of the nodes of a menu set.
#pragma once
#include <gtest/gtest.h>

#include <string_view>

#include "core/input.h"
#include "platform/base/types.h"
#include "support/headless.h"
#include "tui/menu.h"
#include "tui/screen.h"

namespace menutest {

using namespace headless;

// The bar title of a set with the text given.
MenuNode* Title(MenuSet& set, std::string_view text);
// The entry of a set with the text given.
MenuNode* Entry(MenuSet& set, std::string_view text);

}  // namespace menutest
