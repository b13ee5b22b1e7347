// The directory tree of a drive: the scan, the tree screen with the allocation screen,
// tree files, and the print files of lists and trees.
#pragma once
#include <string_view>
#include "platform/base/types.h"
#include "records/fileentry.h"

// The result of a tree command that the user cancelled (the code of Esc).
constexpr int TreeCancelled = 27;

// Scans the current drive below basePath ("\" for the whole drive) into its tree;
// 0, or TreeCancelled. Nothing happens when the drive has a tree.
int ScanTree(u16 drive, std::string_view basePath);
// The tree screen of the drive (scanning it first when it has no tree); true when it
// changed the current directory or drive.
bool TreeScreen(u16 drive);
// Restores a tree from a tree file the user names, onto the current drive or the
// drive it came from: 0 when a tree was installed (drive is then the tree's drive,
// which is the current drive), TreeCancelled, another value when the
// file could not be used.
int RestoreTreeFile(u16& drive);
// The entries of a list that go into its print file.
enum class PrintEntries : u16 { All = 0, Marked = 1 };
// Prints the first count entries of the list (all, or only the marked ones) to a print
// file the user names.
int PrintFileList(FileList& list, u16 count, PrintEntries entries);
