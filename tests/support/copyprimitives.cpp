/*
 * Chains the copy steps on one return code: the first step that fails skips the later ones, and
 * its code becomes the result.
 */
#include "support/copyprimitives.h"
#include "platform/files/copies.h"
#include "platform/files/files.h"

namespace copytest {

ApiRet CopyWithPrimitives(std::string_view from, std::string_view to,
                          const CopyOptions& options) {
  HFILE in = 0, out = 0;
  FILESTATUS status;
  bool replaces = false;
  if (ApiRet rc = DosOpenSource(from, in, status)) return rc;
  if (ApiRet rc = DosCreateCopy(to, status.permissions, out, replaces)) {
    DosClose(in);
    return rc;
  }
  std::vector<std::string> notKept;
  bool keepsNone = false;
  ApiRet rc = DosCopyEas(in, out, notKept, keepsNone);
  if (options.notKept) *options.notKept = notKept;
  if (rc == NO_ERROR) DosReserveSpace(out, status.cbFile);
  std::vector<u8> buffer(options.blockBytes);
  for (bool first = true; rc == NO_ERROR; first = false) {
    CopiedBlock block;
    rc = DosCopyBlock(in, out, buffer, u32(buffer.size()), block);
    // A successful read of zero bytes ends the loop, so an empty source never runs
    // afterFirstBlock.
    if (rc != NO_ERROR || block.bytesRead == 0) break;
    if (first && options.afterFirstBlock) options.afterFirstBlock();
  }
  if (rc == NO_ERROR) rc = DosSetFileInfo(out, status);
  DosClose(in);
  // Only a copy whose steps all succeeded reaches the commit; after a failure out is closed
  // uncommitted.
  if (rc == NO_ERROR) return DosCommitCopy(out);
  DosClose(out);
  return rc;
}

}  // namespace copytest
