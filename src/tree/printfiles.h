// The lines of the print files, built apart from the writing so they can be checked
// on their own.
#pragma once
#include <string>
#include <string_view>
#include <vector>
#include "platform/base/types.h"
#include "records/dirnode.h"
#include "records/fileentry.h"
#include "tree/treeview.h"

struct DriveState;

// "Volume: " and the label in 35 columns, "Directories: " and the count up to column
// 60, "Date: " and the date, CR LF and an empty line.
std::string PrintHeaderLine(std::string_view label, u32 dirCount, std::string_view date);
// One entry of a file list print, with CR LF.
std::string FileListLine(const FileEntry& entry);
// One directory of an allocation print, with CR LF.
std::string AllocListLine(const DirNode* node);
// The tree line that start (of the depth) begins as the tree print writes it, with CR
// LF; firstLine for the root's line.
std::string TreePrintLine(DirNode* start, u16 depth, bool firstLine, TreeSizeMode mode,
                          u64 limit);
// The allocation list (slots 1 on) with the drive's stored label and count.
void PrintAllocList(const DriveState& drive, const std::vector<DirNode*>& list,
                    std::string_view name);
