// One directory of a drive's scanned tree. Children form a doubly linked list headed
// by the parent's firstChild, in the order the directory search returned them; each
// node and its name belong to the tree, which belongs to the drive's record.
#pragma once
#include <string>
#include "platform/types.h"

struct DirNode {
  std::string name;     // the directory's own name; the root's is "C:\" and the like
  u8 pathLength = 0;    // length of BuildNodePath's path, cached; 0 not yet computed
  DirNode* parent = nullptr;
  DirNode* firstChild = nullptr;
  DirNode* prevSibling = nullptr;
  DirNode* nextSibling = nullptr;
  u64 dirBytes = 0;     // sizes of the files directly in the directory
  u64 eaBytes = 0;      // size of the directory's own EA list; 0 for an empty list
  u64 treeBytes = 0;    // dirBytes plus the treeBytes of every child
  u16 pathOnly = 0;     // 1: a node above the base of a subtree scan (not read)
  u16 collapsed = 0;    // 1: the children are hidden on the tree screen
  u16 level = 0;        // depth below the root while a tree file is written or read
};

// Releases every node below node and clears its firstChild; with releaseNode the node
// itself goes as well (unlinked from its siblings first). A null node does nothing.
void FreeSubtree(DirNode* node, bool releaseNode);
