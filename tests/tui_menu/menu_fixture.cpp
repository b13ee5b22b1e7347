/*
 * Finds nodes by exact text, titles along the chain from set.first and entries among all the set's
 * nodes; a miss records a failure and returns nullptr.
 */
#include "menu_fixture.h"

namespace menutest {

MenuNode* Title(MenuSet& set, std::string_view text) {
  for (MenuNode* node = set.first; node; node = node->next)
    if ((node->flags & MenuTitle) && node->text == text) return node;
  ADD_FAILURE() << "no title " << text;
  return nullptr;
}

MenuNode* Entry(MenuSet& set, std::string_view text) {
  for (auto& node : set.nodes)
    if ((node->flags & MenuEntry) && node->text == text) return node.get();
  ADD_FAILURE() << "no entry " << text;
  return nullptr;
}

}  // namespace menutest
