// One directory of a drive's scanned tree. Children form a doubly linked list headed
// by the parent's firstChild, in the order the directory search returned them; each
// node and its name belong to the tree, which belongs to the drive's record.
#pragma once
#include <memory>
#include <string_view>
#include "platform/base/types.h"

// A node's name: one block of exactly its length and a NUL, owned by the node.
class NodeName {
 public:
  NodeName() = default;
  explicit NodeName(std::string_view text) { Assign(text); }
  void Assign(std::string_view text);
  std::string_view view() const { return text_ ? std::string_view(text_.get()) : std::string_view(); }
  operator std::string_view() const { return view(); }
  const char* c_str() const { return text_ ? text_.get() : ""; }

 private:
  std::unique_ptr<char[]> text_;
};

// Sizes are 64-bit; the flags and figures that a tree file keeps in 16 bits are kept
// narrower here where that is enough, so a node stays small (72 bytes on 64-bit
// systems) for trees of millions of directories.
struct DirNode {
  NodeName name;        // the directory's own name; the root's is "C:\" and the like
  DirNode* parent = nullptr;
  DirNode* firstChild = nullptr;
  DirNode* prevSibling = nullptr;
  DirNode* nextSibling = nullptr;
  u64 dirBytes = 0;     // sizes of the files directly in the directory
  u64 eaBytes = 0;      // size of the directory's own EA list; 0 for an empty list
  u64 treeBytes = 0;    // dirBytes plus the treeBytes of every child
  u16 pathLength = 0;   // length of BuildNodePath's path, cached; 0 not yet computed
  u16 level = 0;        // depth below the root while a tree file is written or read
  u8 pathOnly = 0;      // 1: a node above the base of a subtree scan (not read)
  u8 collapsed = 0;     // 1: the children are hidden on the tree screen
};

// Releases every node below node and clears its firstChild; with releaseNode the node
// itself goes as well (unlinked from its siblings first). A null node does nothing.
void FreeSubtree(DirNode* node, bool releaseNode);
