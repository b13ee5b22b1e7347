// Nodes of the directory tree: allocation, paths, totals, searches and unlinking. The
// walks here use no recursion, so trees of any depth and size work in a small stack.
#include "tree/nodes.h"

#include <algorithm>
#include <new>
#include "core/errors.h"
#include "fileops/transfer.h"
#include "platform/files/drives.h"
#include "platform/files/paths.h"
#include "tui/buttons.h"
#include "tui/screen.h"

// Builds and walks the directory tree through the parent, firstChild and sibling links of its
// nodes. The node without a parent is the root; its name is left out of built paths. NewNode with
// a tree sets just the parent link, and AppendChild puts a node among the children so that the
// walks can reach it. The searches unfold the ancestors of what they find, and NodeStillValid uses
// UnlinkNode to take out directories that no longer exist on disk.
DirNode* NewNode(DirNode* tree, std::string_view name, std::string_view tag) {
  if (!tree) return CheckAlloc(NewTreeRoot(name), tag);
  DirNode* node = CheckAlloc(NewTreeNode(StoreOf(tree), name), tag);
  node->parent = tree;
  return node;
}

DirNode* NewNode(NodeStore& store, std::string_view name, std::string_view tag) {
  return CheckAlloc(NewTreeNode(store, name), tag);
}

void SetNodeName(DirNode* node, std::string_view name, std::string_view tag) {
  if (!RenameNode(node, name)) OutOfMemory(tag);
}

void AppendChild(DirNode* parent, DirNode* child) {
  // The child's old sibling links are overwritten, not repaired, so it must already be out of any
  // other list. The last child is found by walking, which takes longer the more children there
  // are.
  child->parent = parent;
  child->nextSibling = nullptr;
  if (!parent->firstChild) {
    parent->firstChild = child;
    child->prevSibling = nullptr;
    return;
  }
  DirNode* last = parent->firstChild;
  while (last->nextSibling) last = last->nextSibling;
  last->nextSibling = child;
  child->prevSibling = last;
}

u16 NodeDepth(const DirNode* node) {
  // Counts the parents: 0 for the root or null, 2 for \A\B.
  u16 depth = 0;
  for (; node && node->parent; node = node->parent) ++depth;
  return depth;
}

DirNode* TreeRoot(DirNode* node) {
  while (node && node->parent) node = node->parent;
  return node;
}

std::string UpperName(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) c = UpperChar(c);
  return upper;
}

std::string BuildNodePath(const DirNode* node) {
  if (!node || !node->parent) return "\\";
  std::size_t length = 0;
  // The length is summed first so the path can be filled from its end while climbing. For \AB\C it
  // is 5: C goes to position 4, AB to 1, and the backslashes at 3 and 0 are already there.
  for (const DirNode* n = node; n->parent; n = n->parent) length += 1 + n->name.view().size();
  std::string path(length, '\\');
  std::size_t end = length;
  for (const DirNode* n = node; n->parent; n = n->parent) {
    std::string_view name = n->name.view();
    end -= name.size();
    path.replace(end, name.size(), name);
    --end;
  }
  return path;
}

namespace {

DirNode* DeepestFirst(DirNode* node) {
  while (node->firstChild) node = node->firstChild;
  return node;
}

}  // namespace

u32 ComputeTotals(DirNode* start) {
  if (!start) return 0;
  // Pass 1: start and everything after it in pre-order; the ancestors met on the way up
  // are visited as well.
  u32 count = 1;
  // Every total restarts from the directory's own bytes, since pass 2 only adds; without this a
  // second call would count the children twice.
  start->treeBytes = start->dirBytes;
  for (DirNode* n = start;;) {
    if (n->firstChild) {
      n = n->firstChild;
      ++count;
    } else {
      while (n && !n->nextSibling) {
        n = n->parent;
        if (n) n->treeBytes = n->dirBytes;
      }
      if (!n) break;
      n = n->nextSibling;
      ++count;
    }
    n->treeBytes = n->dirBytes;
  }
  // Pass 2: post-order, each node added into its parent once its children are in.
  for (DirNode* n = DeepestFirst(start);;) {
    DirNode* parent = n->parent;
    if (!parent) break;
    // For a root with 10 bytes and children of 20 and 5, the root ends at 35. A parent is reached
    // only after its last child, so its own total is complete before it is passed up.
    parent->treeBytes += n->treeBytes;
    n = n->nextSibling ? DeepestFirst(n->nextSibling) : parent;
  }
  return count;
}

DirNode* UnlinkNode(DirNode* node) {
  // Returns where a cursor should go: the next sibling, else the previous one, else the parent.
  // Nothing is freed, and the totals of the ancestors are not adjusted.
  DirNode* prev = node->prevSibling;
  DirNode* next = node->nextSibling;
  DirNode* parent = node->parent;
  DirNode* result;
  if (prev && next) {
    prev->nextSibling = next;
    next->prevSibling = prev;
    result = next;
  } else if (next) {
    if (parent) parent->firstChild = next;
    next->prevSibling = nullptr;
    result = next;
  } else if (prev) {
    prev->nextSibling = nullptr;
    result = prev;
  } else if (parent) {
    parent->firstChild = nullptr;
    result = parent;
  } else {
    node->firstChild = nullptr;
    return node;
  }
  // The node keeps its parent link and its children, but no longer leads to its former siblings.
  node->prevSibling = node->nextSibling = nullptr;
  return result;
}

void RevealNode(DirNode* node) {
  // The node's own folding is left as it is; only what hides it is opened.
  for (DirNode* n = node ? node->parent : nullptr; n; n = n->parent) n->collapsed = 0;
}

DirNode* FindNodeByPath(DirNode* root, std::string_view path) {
  // Returns the root both for an empty path and when a component is missing, so callers cannot
  // tell these apart from the result alone. Case is ignored.
  if (!root) return nullptr;
  if (path.size() >= 2 && path[1] == ':') path.remove_prefix(std::min<std::size_t>(3, path.size()));
  std::string text = UpperName(path);
  // The added backslash ends the last component too, so the find below always succeeds.
  text += '\\';
  if (text == "\\" || !root->firstChild) return root;
  std::size_t at = 0;
  while (at < text.size() && text[at] == '\\') ++at;
  DirNode* node = root->firstChild;
  DirNode* found = root;
  while (at < text.size()) {
    std::size_t end = text.find('\\', at);
    std::string_view component(text.data() + at, end - at);
    while (node && UpperName(node->name.view()) != component) node = node->nextSibling;
    if (!node) return root;
    found = node;
    at = end + 1;
    while (at < text.size() && text[at] == '\\') ++at;
    if (at < text.size()) {
      if (!node->firstChild) return root;
      node = node->firstChild;
    }
  }
  RevealNode(found);
  return found;
}

DirNode* FindNodeByName(DirNode* start, std::string_view upperText) {
  if (!start) return nullptr;
  // Goes on in post-order from start, which is itself not tested. The descendants of start come
  // before it in that order and are therefore not searched, unless start is the root: then the
  // whole tree below it is. upperText must already be upper-case.
  DirNode* n = start->parent ? start : DeepestFirst(start);
  while (n->parent) {
    if (n != start && UpperName(n->name.view()).find(upperText) != std::string::npos) {
      RevealNode(n);
      return n;
    }
    n = n->nextSibling ? DeepestFirst(n->nextSibling) : n->parent;
  }
  return nullptr;
}

bool NodeLiesOnDrive(const DirNode* node) {
  const std::string path = BuildNodePath(node);
  const ApiRet rc = ResolveBeneathRoot(path);
  if (rc == NO_ERROR) return true;
  const DirNode* root = node;
  while (root->parent) root = root->parent;
  ErrorBox(rc, std::string(root->name.view().substr(0, 2)) + path);
  return false;
}

ApiRet ChangeToNode(const DirNode* node) {
  // NodeLiesOnDrive has already shown its error, so none is shown here.
  if (!NodeLiesOnDrive(node)) return ERROR_PATH_NOT_FOUND;
  std::string path = BuildNodePath(node);
  // Goes to the root first; if the second step fails, the root stays the current directory.
  ApiRet rc = DosChDir("\\");
  if (rc == NO_ERROR) rc = DosChDir(path);
  if (rc != NO_ERROR) {
    std::string shown = node->parent ? path.substr(1) : std::string(node->name.view());
    ErrorBox(rc, shown);
  }
  return rc;
}

bool NodeStillValid(DirNode*& node) {
  // Despite the name, true means the directory was gone and its node removed. The root and null
  // give false and are left alone.
  if (!node || !node->parent) return false;
  if (IsDirectory(BuildNodePath(node))) return false;
  NoticeBox("Directory no longer valid", palette.ErrorAttr);
  DirNode* gone = node;
  // Unlinking must come before freeing, as it reads the node's links. The caller's pointer moves
  // to the neighbour or parent; other pointers into the removed subtree must not be used
  // afterwards.
  node = UnlinkNode(gone);
  FreeSubtree(gone, true);
  return true;
}
