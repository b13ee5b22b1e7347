// Releasing a tree without recursion, so a deep tree cannot exhaust the stack.
#include "records/dirnode.h"
#include <cstring>
#include <new>
#include "core/errors.h"

void NodeName::Assign(std::string_view text) {
  char* block = CheckAlloc(new (std::nothrow) char[text.size() + 1], "DirName");
  std::memcpy(block, text.data(), text.size());
  block[text.size()] = 0;
  text_.reset(block);
}

void FreeSubtree(DirNode* node, bool releaseNode) {
  if (!node) return;
  // Walk the subtree depth first, releasing each node once its children are gone.
  DirNode* current = node->firstChild;
  while (current) {
    if (current->firstChild) {
      current = current->firstChild;
      continue;
    }
    DirNode* parent = current->parent;
    DirNode* next = current->nextSibling;
    delete current;
    if (next) {
      next->prevSibling = nullptr;
      if (parent) parent->firstChild = next;
      current = next;
    } else {
      if (parent) parent->firstChild = nullptr;
      current = parent == node ? nullptr : parent;
    }
  }
  node->firstChild = nullptr;
  if (!releaseNode) return;
  if (node->prevSibling) node->prevSibling->nextSibling = node->nextSibling;
  else if (node->parent && node->parent->firstChild == node) node->parent->firstChild = node->nextSibling;
  if (node->nextSibling) node->nextSibling->prevSibling = node->prevSibling;
  delete node;
}
