// Fuzz target: the tree-file reader. Any bytes, read as a tree file, give either no tree
// or a well-formed one (every child's parent heads its list, the root alone at the
// top, levels one below their parents), never a crash, a hang or a read past the
// data; every node's Linux path lies beneath the root, one directory per level; a tree
// that was read writes back and reads again to the same tree.
//
// Built from the format code and the node record with nothing else of the program but
// the platform library (for the name conversion): `scripts/fuzz 20 treefile`, replay a
// finding with build-fuzz/fuzz/fuzz_treefile FILE.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/dirnode.cpp"
#include "tree/treeformat.cpp"

[[noreturn]] void OutOfMemory(std::string_view) { std::abort(); }
void OutOfTreeMemory() { std::abort(); }

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// The shape of the tree as text, and its well-formedness.
std::string Shape(const DirNode* root) {
  std::string out;
  for (const DirNode* n = root; n;) {
    out += std::string(n->name.view()) + "/" + std::to_string(n->dirBytes) + "/" +
           std::to_string(n->treeBytes) + "/" + std::to_string(n->eaBytes) + ";";
    if (n->firstChild) {
      Check(n->firstChild->parent == n && n->firstChild->prevSibling == nullptr);
      Check(n->firstChild->level == n->level + 1);
      out += '(';
      n = n->firstChild;
      continue;
    }
    while (n != root && !n->nextSibling) {
      n = n->parent;
      out += ')';
    }
    if (n == root) break;
    Check(n->nextSibling->prevSibling == n && n->nextSibling->parent == n->parent);
    n = n->nextSibling;
  }
  return out;
}

// The Linux path of every node below the root, its names converted and joined with
// "/", resolved as the kernel reads a path (a NUL ends it, empty components and "."
// stay where they are, ".." climbs): it must come out as exactly the node's own names,
// one per level, so that a command on the node acts on nothing outside the drive.
void CheckBeneathRoot(const DirNode* root) {
  for (const DirNode* n = root->firstChild; n;) {
    std::vector<std::string> names;
    for (const DirNode* p = n; p->parent; p = p->parent)
      names.insert(names.begin(), NameFromCodePage(p->name.view()));
    std::string joined;
    for (const std::string& name : names) joined += "/" + name;
    std::string_view path(joined.c_str());
    std::vector<std::string_view> resolved;
    while (!path.empty()) {
      const std::size_t end = std::min(path.find('/'), path.size());
      const std::string_view part = path.substr(0, end);
      if (part == "..") {
        Check(!resolved.empty());  // above the root
        resolved.pop_back();
      } else if (!part.empty() && part != ".") {
        resolved.push_back(part);
      }
      path.remove_prefix(std::min(end + 1, path.size()));
    }
    Check(resolved.size() == names.size());
    for (std::size_t i = 0; i < names.size(); ++i) Check(resolved[i] == names[i]);
    if (n->firstChild) {
      n = n->firstChild;
      continue;
    }
    while (n != root && !n->nextSibling) n = n->parent;
    n = n == root ? nullptr : n->nextSibling;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const u8> file(data, size);
  TreeFileHeader header;
  if (!ParseTreeFileHeader(file, header)) return 0;
  u32 count = 0;
  DirNode* root = ParseTreeFileRecords(file, header, count);
  if (!root) return 0;
  Check(root->parent == nullptr && root->nextSibling == nullptr && count >= 1);
  std::string shape = Shape(root);
  CheckBeneathRoot(root);
  std::vector<u8> again = TreeFileBytes(root, header.origin, header.date);
  TreeFileHeader header2;
  Check(ParseTreeFileHeader(again, header2));
  u32 count2 = 0;
  DirNode* root2 = ParseTreeFileRecords(again, header2, count2);
  Check(root2 && count2 == count && Shape(root2) == shape);
  FreeSubtree(root, true);
  FreeSubtree(root2, true);
  return 0;
}
