// Climbing out in the middle of a path, and in angle brackets.
#pragma once
  #  include "viewer/../tui/screen.h"
#include <../platform/files.h>
