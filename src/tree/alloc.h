// The allocation list: the filter, the order and the lines of the allocation screen.
#pragma once
#include <string>
#include <string_view>
#include <vector>
#include "filelist/marks.h"
#include "platform/base/types.h"
#include "records/dirnode.h"

// Kept between visits; by dirBytes at start.
extern AllocSort allocSortMode;
struct AllocFilter {
  i64 treeKB = 0;   // minimum treeBytes in units of 1000 bytes; 0 none
  i64 dirKB = 0;    // minimum dirBytes in units of 1000 bytes; 0 none
  i64 eaBytes = 0;  // minimum eaBytes; 0 none
  u16 levels = 0;   // most backslashes in the path; 0 none
};
extern AllocFilter allocFilter;

// base: a path prefix ("" none), compared exactly.
bool PassesAllocFilter(const DirNode* node, const AllocFilter& filter, std::string_view base);
// Every node of the tree in pre-order (folding ignored) that passes; slot 0 unused.
void FillAllocList(DirNode* root, const AllocFilter& filter, std::string_view base,
                   std::vector<DirNode*>& list);
// Sizes larger first, then paths with A-Z folded to a-z.
int CompareAllocEntries(DirNode* a, DirNode* b, AllocSort order);
void SortAllocList(std::vector<DirNode*>& list, AllocSort order);
// A line and the header at horizontal offset h (0 to 20), 79 columns.
std::string AllocLineText(const DirNode* node, u16 h);
std::string AllocHeaderText(u16 h);
