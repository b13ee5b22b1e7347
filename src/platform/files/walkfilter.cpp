/*
 * Takes names from the listing one at a time until an entry's facts are read or an error, the end
 * of the listing included, ends the loop.
 */
#include "platform/files/walkfilter.h"

#include <dirent.h>
#include <cstddef>
#include "platform/files/files_internal.h"
#include "platform/files/names.h"

ApiRet WalkReadFiltered(WalkDir& dir, WalkEntry& entry, u16 facts, WalkNameFilter filter,
                        const void* context) {
  for (;;) {
    const char* name = nullptr;
    if (ApiRet rc = fsimpl::WalkReadName(dir, name)) return rc;
    // The name lies in its listing record, which tells the entry's kind.
    const auto* record =
        reinterpret_cast<const struct dirent64*>(name - offsetof(struct dirent64, d_name));
    // DT_UNKNOWN skips the filter too, so a regular file returned may bear a name it never saw.
    if (record->d_type == DT_REG && !filter(NameToCodePage(name), context)) continue;
    ApiRet rc = fsimpl::WalkStatLinux(dir, name, facts, entry);
    if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND) continue;  // gone meanwhile
    return rc;
  }
}
