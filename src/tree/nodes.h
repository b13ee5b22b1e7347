// The tree's own operations on its nodes: building them, paths, totals, searches,
// unlinking, and the scan that fills them. Used by the tree's screens and files.
#pragma once
#include <string>
#include <string_view>
#include "platform/base/types.h"
#include "records/dirnode.h"

// A new node with all fields zero and the name: with tree null the root of a new tree,
// else a node of tree's tree with tree as its parent, so that it finds its store until
// AppendChild links it (tree is any node of the tree; linked to no siblings). The store
// of a tree being built can be given instead (the node then has no parent yet). Out of
// memory ends the program with the tag.
DirNode* NewNode(DirNode* tree, std::string_view name, std::string_view tag);
DirNode* NewNode(NodeStore& store, std::string_view name, std::string_view tag);
// Gives the node a new name; out of memory ends the program with the tag.
void SetNodeName(DirNode* node, std::string_view name, std::string_view tag);
// Appends child at the end of parent's children.
void AppendChild(DirNode* parent, DirNode* child);
// Number of parent steps up to the root.
u16 NodeDepth(const DirNode* node);
// The root of the node's tree.
DirNode* TreeRoot(DirNode* node);
// The name in upper case as every name comparison of the tree takes it: a-z and the
// umlauts 0x81, 0x84, 0x94 of code pages 437 and 850.
std::string UpperName(std::string_view name);

// "\" for the root, else "\" before every name from the top-level ancestor down.
std::string BuildNodePath(const DirNode* node);
// Sets treeBytes of start, of every node after it in the tree's order (its subtree,
// its later siblings' subtrees and so on up) and adds them into their ancestors;
// returns the number of nodes visited. No recursion.
u32 ComputeTotals(DirNode* start);
// Takes the node out of its parent's children (its own children stay with it);
// returns the node to select instead.
DirNode* UnlinkNode(DirNode* node);
// The node of a directory path (with or without drive and colon); the root when the
// path is not in the tree. Clears collapsed on the ancestors of the result.
DirNode* FindNodeByPath(DirNode* root, std::string_view path);
// The next node after start in post-order whose upper-case name contains upperText;
// null when none. Clears collapsed on the ancestors of the result.
DirNode* FindNodeByName(DirNode* start, std::string_view upperText);
// True when the node's directory lies beneath the root of the current drive by the
// node's own names, no symbolic link on the way (ResolveBeneathRoot); otherwise the
// error box with the node's path, and false. Every command on a node's directory asks
// this first: a tree restored from a file, or a disk changed since the scan, may name
// a path that leads elsewhere.
bool NodeLiesOnDrive(const DirNode* node);
// Makes the node's directory the current directory of the current drive; a failure
// (NodeLiesOnDrive included) is reported with the path.
ApiRet ChangeToNode(const DirNode* node);
// When the node's directory no longer exists: "Directory no longer valid", the node is
// unlinked and released, node names its replacement, and the result is true (the node
// was gone). False while the directory exists.
bool NodeStillValid(DirNode*& node);
// Clears collapsed on every ancestor of the node.
void RevealNode(DirNode* node);

// ---- The scan ---------------------------------------------------------------------
// The root and, for a subtree base path, the path-only chain; the root goes into the
// drive's record; returns the base node.
DirNode* CreateRootChain(u16 drive, std::string_view basePath);
// Re-reads everything below node; TreeCancelled when cancelled (the node is then as
// before).
int RefreshSubtree(DirNode* node);
