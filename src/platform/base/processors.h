// The processors this process may run on, for work that spreads over several threads.
#pragma once
#include "platform/base/types.h"

// The number of processors the process's affinity allows (at least 1).
u32 UsableProcessors();
