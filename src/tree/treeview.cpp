// The tree screen's view of a tree: size texts, names, display lines, levels, the
// neighbours of a node and the hit test of a click. No recursion anywhere, so trees of
// any depth work in a small stack.
#include "tree/treeview.h"

#include <cstdio>
#include "tree/nodes.h"
#include "tui/screen.h"

// Maps a tree linked by parent, child and sibling pointers onto display lines, and turns the byte
// counts stored in its nodes into fixed-width texts. The walks for lines, statistics and
// neighbours go down through first children, then climb until a sibling turns up, and they treat a
// collapsed node as a leaf. SetTreeLevels and HitTestNode change the collapsed flags those walks
// read, so line numbers obtained before such a change may no longer fit. The mode is passed in as
// an argument; no function here reads the three globals.
TreeSizeMode sizeMode = TreeSizeMode::Standard;
u64 dirSizeLimit = 0;
std::string findText;

const char* SizeModeName(TreeSizeMode mode) {
  static const char* const names[] = {"Standard", "Bytes in Directory", "Bytes in Subtrees",
                                      "EAs related to Dir."};
  // The mask keeps the index inside the four names for any value of mode.
  return names[u16(mode) & 3];
}

u16 TreeLevels(TreeSizeMode mode) { return mode == TreeSizeMode::Standard ? 5 : 3; }
u16 TreeSlotWidth(TreeSizeMode mode) { return mode == TreeSizeMode::Standard ? 14 : 20; }

u64 ModeSize(const DirNode* node, TreeSizeMode mode) {
  switch (mode) {
    case TreeSizeMode::DirectoryBytes: return node->dirBytes;
    case TreeSizeMode::SubtreeBytes: return node->treeBytes;
    case TreeSizeMode::EaBytes: return node->eaBytes;
    case TreeSizeMode::Standard: break;
  }
  return 0;
}

std::string FormatSize(u64 value, TreeSizeMode mode) {
  char text[16];
  if (mode == TreeSizeMode::EaBytes && value <= 9999) {
    std::snprintf(text, sizeof text, "(%4u)", unsigned(value));
    return text;
  }
  if (value < 1000) {
    std::snprintf(text, sizeof text, "(%3uB)", unsigned(value));
    return text;
  }
  // Rounded to the unit in which three digits hold it.
  static const char units[] = "KMGTPE";
  u64 unit = 1000;
  for (int i = 0;; ++i, unit *= 1000) {
    // Each pass rounds the original value again, so errors don't add up. 999600 gives 1000 in K,
    // which is too wide, and then 1 in M: "(  1M)".
    u64 rounded = value / unit + (value % unit >= unit / 2 ? 1 : 0);
    // The stop at E also keeps unit from overflowing: 10^18 fits in 64 bits, 10^21 does not.
    if (rounded <= 999 || i == 5) {
      std::snprintf(text, sizeof text, "(%3u%c)", unsigned(rounded), units[i]);
      return text;
    }
  }
}

std::string GroupedNumber(u64 value) {
  std::string digits = std::to_string(value);
  return FormatNumber(i64(value), u16(digits.size()), NumberFormat::Grouped);
}

std::string ShortNodeName(std::string_view name) {
  if (name.size() <= 12) return std::string(name);
  return std::string(name.substr(0, 8)) + " ...";
}

DirNode* NextLineStart(DirNode* start) {
  DirNode* n = start;
  while (n->firstChild && !n->collapsed) n = n->firstChild;
  while (!n->nextSibling && n->parent) n = n->parent;
  return n->nextSibling;
}

DirNode* NextLineStart(DirNode* start, u16& depth) {
  DirNode* n = start;
  while (n->firstChild && !n->collapsed) {
    n = n->firstChild;
    ++depth;
  }
  while (!n->nextSibling && n->parent) {
    n = n->parent;
    // A sibling has the depth of the node climbed to, so the final step sideways leaves depth
    // alone.
    --depth;
  }
  return n->nextSibling;
}

DirNode* LineStart(DirNode* root, u32 line, u16* depth) {
  DirNode* n = root;
  u16 d = 0;
  for (u32 k = 0; n && k < line; ++k) n = NextLineStart(n, d);
  if (depth) *depth = d;
  return n;
}

u32 NodeLine(const DirNode* node, u16* depth) {
  if (depth) *depth = NodeDepth(node);
  // The node that begins the node's line: up through first children.
  const DirNode* start = node;
  while (start->parent && start->parent->firstChild == start) start = start->parent;
  DirNode* root = TreeRoot(const_cast<DirNode*>(node));
  u32 line = 0;
  // A node hidden below a collapsed one is never met here; the count then runs to the number of
  // lines, one past the last index.
  for (DirNode* n = root; n && n != start; n = NextLineStart(n)) ++line;
  return line;
}

TreeStats VisibleTreeStats(DirNode* root) {
  TreeStats stats;
  if (!root) return stats;
  DirNode* n = root;
  u16 d = 0;
  for (;;) {
    if (d > stats.deepest) stats.deepest = d;
    if (n->firstChild && !n->collapsed) {
      n = n->firstChild;
      ++d;
      continue;
    }
    while (!n->nextSibling && n->parent) {
      n = n->parent;
      --d;
    }
    if (!n->nextSibling) break;
    n = n->nextSibling;
    // Only a step to a sibling begins a new line; a step to a first child stays on the current
    // one.
    ++stats.lastLine;
  }
  return stats;
}

namespace {

// The next node in pre-order below top (every node, collapsed or not); null at the end.
DirNode* NextInTree(DirNode* n, const DirNode* top) {
  if (n->firstChild) return n->firstChild;
  while (n != top && !n->nextSibling) n = n->parent;
  return n == top ? nullptr : n->nextSibling;
}

// The next visible node in display order; null at the end.
DirNode* NextVisible(DirNode* n) {
  if (n->firstChild && !n->collapsed) return n->firstChild;
  while (!n->nextSibling && n->parent) n = n->parent;
  return n->nextSibling;
}

}  // namespace

void SetTreeLevels(DirNode* root, u16 mode) {
  // Clearing every flag first keeps marks of an earlier mode from surviving at other levels.
  for (DirNode* n = root; n; n = NextInTree(n, root)) n->collapsed = 0;
  if (mode == 0 || !root) return;
  for (DirNode* c = root->firstChild; c; c = c->nextSibling) {
    if (mode == 1) c->collapsed = 1;
    else
      for (DirNode* g = c->firstChild; g; g = g->nextSibling) g->collapsed = 1;
  }
}

DirNode* SameDepthNeighbour(DirNode* node, u16 depth, bool up) {
  if (!up) {
    for (DirNode* n = NextVisible(node); n; n = NextVisible(n))
      if (NodeDepth(n) == depth) return n;
    return nullptr;
  }
  DirNode* n = node;
  for (;;) {
    while (!n->prevSibling && n->parent) n = n->parent;
    if (!n->prevSibling) return nullptr;
    // The subtree of this sibling lies wholly before the node. If it holds nothing of the wanted
    // depth, the outer loop goes on from here, further left or up.
    n = n->prevSibling;
    // The last node of the wanted depth in n's visible subtree.
    u16 base = NodeDepth(n);
    DirNode* found = nullptr;
    if (base == depth) {
      found = n;
    } else if (base < depth) {
      for (DirNode* m = n; m;) {
        u16 d = NodeDepth(m);
        // Later matches overwrite earlier ones, so the lowest on the screen, the one nearest the
        // node, remains.
        if (d == depth) found = m;
        if (m->firstChild && !m->collapsed && d < depth) {
          m = m->firstChild;
          continue;
        }
        while (m != n && !m->nextSibling) m = m->parent;
        m = m == n ? nullptr : m->nextSibling;
      }
    }
    if (found) {
      while (found->nextSibling && found != n) found = found->nextSibling;
      return found;
    }
  }
}

DirNode* HitTestNode(DirNode* root, u32 line, u16 column, u16 firstLevel, TreeSizeMode mode,
                     bool& expanded) {
  expanded = false;
  u16 depth = 0;
  DirNode* n = LineStart(root, line, &depth);
  if (!n) return nullptr;
  const int width = TreeSlotWidth(mode), levels = TreeLevels(mode);
  if (int(depth) - int(firstLevel) >= levels) return nullptr;
  for (;;) {
    // Signed, because a line may begin at a level left of firstLevel.
    int slot = (int(depth) - int(firstLevel)) * width;
    // A slot covers the columns after its first one up to the first of the next. With width 14 and
    // firstLevel 0, column 28 still belongs to the node at depth 1, column 29 to its child.
    if (slot >= int(column)) return n->parent;
    if (int(column) < slot + width) return n;
    if (!n->firstChild) return nullptr;
    if (n->collapsed) {
      // The node stays open even if the walk then ends in null, so expanded matters whatever the
      // result.
      n->collapsed = 0;
      expanded = true;
    }
    n = n->firstChild;
    ++depth;
  }
}

DirNode* LastNode(DirNode* root) {
  DirNode* n = root;
  while (n && n->firstChild) {
    n = n->firstChild;
    while (n->nextSibling) n = n->nextSibling;
  }
  return n;
}
