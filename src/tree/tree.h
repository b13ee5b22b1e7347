// The directory tree of a drive: the scan, the tree screen with the allocation screen,
// tree files, and the print files of lists and trees.
#pragma once
#include <string_view>
#include "platform/base/types.h"
#include "records/fileentry.h"

// Scans the current drive below basePath ("\" for the whole drive) into its tree;
// 0, or 27 when the user cancelled. Nothing happens when the drive has a tree.
int ScanTree(u16 drive, std::string_view basePath);
// The tree screen of the drive (scanning it first when it has no tree); 1 when it
// changed the current directory or drive, else 0.
int TreeScreen(u16 drive);
// Restores a tree from a tree file the user names, onto the current drive or the
// drive it came from: 0 when a tree was installed (drive is then the tree's drive,
// which is the current drive), 27 when the user cancelled, another value when the
// file could not be used.
int RestoreTreeFile(u16& drive);
// Prints the first count entries of the list (only the marked ones when marked is 1)
// to a print file the user names.
int PrintFileList(FileList& list, u16 count, u16 marked);
