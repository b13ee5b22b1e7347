// Linux errors as the platform's codes.
#pragma once
#include "platform/base/types.h"

// ---- Errors -------------------------------------------------------------------------
// The one table from errno to the platform's codes. pathNotFound: ENOENT means a
// missing directory on the way (3) rather than a missing file (2).
ApiRet ErrnoToApiRet(int err, bool pathNotFound = false);
