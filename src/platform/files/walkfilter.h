// A directory read for searches by name: files whose name a filter turns down are
// passed over without asking for their facts.
#pragma once
#include <string_view>
#include "platform/files/walk.h"

// Decides from an entry's code-page name whether its facts are wanted.
using WalkNameFilter = bool (*)(std::string_view name, const void* context);

// As WalkRead, but a regular file (as the listing itself tells, without a status
// call) whose name the filter turns down is passed over. Directories, links and
// entries of a kind the listing does not tell are always read with their facts.
ApiRet WalkReadFiltered(WalkDir& dir, WalkEntry& entry, u16 facts, WalkNameFilter filter,
                        const void* context);
