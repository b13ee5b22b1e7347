// One directory of a drive's scanned tree. Children form a doubly linked list headed
// by the parent's firstChild, in the order the directory search returned them; each
// node and its name belong to the tree, which belongs to the drive's record.
//
// A tree's nodes live in the blocks of its own store, which its root heads: a node
// costs its 80 bytes and nothing more when its name has up to NodeName::InlineLength
// characters (almost every directory name does), else one more chunk of the store for
// the name. The whole tree goes with its root at once; a node released alone (a
// deleted or refreshed subtree, a longer name given to a node) leaves its memory to
// the store, which hands it out again for the tree's next node or name.
#pragma once
#include <cstddef>
#include <string_view>
#include "platform/base/types.h"

struct NodeStore;  // the blocks of one tree; its root heads it

// A node's name: up to InlineLength characters inside the node, a longer one in a
// chunk of the tree's store. Always followed by a NUL. Set through NewTreeNode,
// NewTreeRoot and RenameNode, which know the store.
class NodeName {
 public:
  static constexpr std::size_t InlineLength = 17;
  NodeName() {
    bytes_[0] = 0;
    bytes_[InlineLength] = InlineLength;
  }
  NodeName(const NodeName&) = delete;
  NodeName& operator=(const NodeName&) = delete;
  std::string_view view() const;
  operator std::string_view() const { return view(); }
  const char* c_str() const { return view().data(); }

 private:
  friend struct NodeStore;
  // Inline: the text and its NUL, and in the last byte InlineLength minus the length
  // (so a name of InlineLength characters ends with that byte as its NUL). Outside:
  // the chunk's address in the first bytes and OutsideMark in the last.
  static constexpr u8 OutsideMark = 0xFF;
  bool Outside() const { return u8(bytes_[InlineLength]) == OutsideMark; }
  char bytes_[InlineLength + 1];
};

// Sizes are 64-bit; the flags and figures that a tree file keeps in 16 bits are kept
// narrower here where that is enough, so a node stays small (80 bytes on 64-bit
// systems, its name included) for trees of millions of directories.
struct DirNode {
  DirNode* parent = nullptr;
  DirNode* firstChild = nullptr;
  DirNode* prevSibling = nullptr;
  DirNode* nextSibling = nullptr;
  u64 dirBytes = 0;     // sizes of the files directly in the directory
  u64 eaBytes = 0;      // size of the directory's own EA list; 0 for an empty list
  u64 treeBytes = 0;    // dirBytes plus the treeBytes of every child
  NodeName name;        // the directory's own name; the root's is "C:\" and the like
  u16 pathLength = 0;   // length of BuildNodePath's path, cached; 0 not yet computed
  u16 level = 0;        // depth below the root while a tree file is written or read
  u8 pathOnly = 0;      // 1: a node above the base of a subtree scan (not read)
  u8 collapsed = 0;     // 1: the children are hidden on the tree screen
};

// A new tree: its root with the name and all other fields zero, and the store of its
// nodes. Null when out of memory. FreeSubtree(root, true) releases it all.
DirNode* NewTreeRoot(std::string_view name);
// The store of the node's tree, found at its root (a node unlinked from the tree keeps
// its parent and so its store).
NodeStore& StoreOf(DirNode* node);
// A new node of the store's tree with the name and all other fields zero, linked to
// nothing. Null when out of memory.
DirNode* NewTreeNode(NodeStore& store, std::string_view name);
// Gives the node of a tree a new name of any length. False when out of memory; the
// node then keeps its name.
bool RenameNode(DirNode* node, std::string_view name);

// Releases every node below node and clears its firstChild; with releaseNode the node
// itself goes as well (unlinked from its siblings first), and with the root of a tree
// the whole tree with its store. A null node does nothing.
void FreeSubtree(DirNode* node, bool releaseNode);
