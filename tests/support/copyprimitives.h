// A file copied with the platform's copy primitives in the order the copy engine uses
// them: the source opened with its status, the target made beside its name until the
// commit, the EAs first, room reserved where the drive can give it, the data in blocks,
// the dates and bits, the commit. For the tests of the file services on attached
// drives, which check what each step leaves behind.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>
#include "platform/base/types.h"


namespace copytest {

struct CopyOptions {
  u32 blockBytes = 64000;
  std::function<void()> afterFirstBlock;   // runs once the first block is written
  std::vector<std::string>* notKept = nullptr;  // the EAs the target refused
};

ApiRet CopyWithPrimitives(std::string_view from, std::string_view to,
                          const CopyOptions& options = {});

}  // namespace copytest
