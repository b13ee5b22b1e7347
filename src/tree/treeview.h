// The tree screen's view of a tree (display lines, levels, sizes) and the program-wide
// settings it shares with the allocation screen and the print files.
#pragma once
#include <string>
#include <string_view>
#include "platform/base/types.h"
#include "records/dirnode.h"

struct DriveState;

// ---- Program-wide settings -------------------------------------------------------------
// What the tree shows behind each name: nothing ("Standard"), or the bytes of the
// directory's files, of its whole subtree, or of its EAs. F2 steps through them in
// this order.
enum class TreeSizeMode : u16 { Standard = 0, DirectoryBytes = 1, SubtreeBytes = 2, EaBytes = 3 };
// The mode after mode; after the last comes the first.
constexpr TreeSizeMode NextSizeMode(TreeSizeMode mode) {
  return TreeSizeMode((u16(mode) + 1) % 4);
}
extern TreeSizeMode sizeMode;
extern u64 dirSizeLimit;    // bytes; 0 = none
extern std::string findText;  // shared with the allocation screen
const char* SizeModeName(TreeSizeMode mode);
// Levels side by side and their width on the screen for a size mode.
u16 TreeLevels(TreeSizeMode mode);
u16 TreeSlotWidth(TreeSizeMode mode);
// The size a mode shows for a node: dirBytes, treeBytes or eaBytes (0 for Standard).
u64 ModeSize(const DirNode* node, TreeSizeMode mode);

// "(" + four characters + ")": bytes, then K, M, G, T, P, E units of 1000, rounded; for
// EA sizes values up to 9999 without a unit.
std::string FormatSize(u64 value, TreeSizeMode mode);
// The number with "," between groups of three digits.
std::string GroupedNumber(u64 value);
// A name longer than 12 characters as its first 8, a blank and "...".
std::string ShortNodeName(std::string_view name);

// ---- Display lines ---------------------------------------------------------------------
// Line 0 begins with the root; every other line begins with a visible node that is not
// a first child and continues with the first-child chain while nothing is collapsed.
// The node that begins the line after the one begun by start; null after the last.
DirNode* NextLineStart(DirNode* start);
// The same, keeping depth (start's on entry) up to date.
DirNode* NextLineStart(DirNode* start, u16& depth);
// The node that begins line index (null when there is no such line), and its depth.
DirNode* LineStart(DirNode* root, u32 line, u16* depth = nullptr);
// The line a visible node stands on, and its depth.
u32 NodeLine(const DirNode* node, u16* depth = nullptr);
struct TreeStats {
  u32 lastLine = 0;     // number of lines minus one
  u16 deepest = 0;      // deepest visible depth
};
TreeStats VisibleTreeStats(DirNode* root);
// 0: nothing collapsed; 1: the root's children collapsed; 2: their children collapsed.
void SetTreeLevels(DirNode* root, u16 mode);
// The nearest visible node of the depth before (up) or after (down) the node.
DirNode* SameDepthNeighbour(DirNode* node, u16 depth, bool up);
// The node whose slot holds the column on the line; expanded is set when a collapsed
// node on the way was opened.
DirNode* HitTestNode(DirNode* root, u32 line, u16 column, u16 firstLevel, TreeSizeMode mode,
                     bool& expanded);
// The last node of the fully expanded tree.
DirNode* LastNode(DirNode* root);

// ---- Screens and files of the tree ----------------------------------------------------
// The allocation screen of the drive; the chosen node, or null.
DirNode* AllocationScreen(u16& drive, DirNode* cursor);
// The screen a tree status line is drawn on: the allocation screen's has no size mode.
enum class TreeStatusOf : u16 { TreeScreen = 0, AllocationScreen = 5 };
// The status line of row 22: drive, label, count, free space and (on the tree screen)
// the size mode.
void DrawTreeStatus(u16 drive, TreeStatusOf screen, bool force);
// Saves the drive's tree to a tree file the user names: 0, TreeCancelled, or the code
// of a failed open.
int SaveTreeFile(u16 drive);
// Asks for the print file into printFileName: the result of its InputBox.
int AskPrintFile();
extern std::string printFileName;
void PrintTree(const DriveState& drive, std::string_view name);
// The "Creating Printfile" box over a saved screen while print runs.
void WithPrintNotice(void (*print)(void* context), void* context);
