// The extended-attribute viewer of a file or directory.
#pragma once
#include <string_view>

// Shows the EA list of the object named name; CancelCode when nothing was shown.
int EaViewer(std::string_view name);
