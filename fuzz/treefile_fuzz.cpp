// Fuzz target: the tree-file reader. Any bytes, read as a tree file, give either no tree
// or a well-formed one (every child's parent heads its list, the root alone at the
// top, levels one below their parents), never a crash, a hang or a read past the
// data; a tree that was read writes back and reads again to the same tree.
//
// Built on its own from the format code and the node record (nothing else of the
// program is needed):
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc \
//     fuzz/treefile_fuzz.cpp -o build-fuzz/fuzz_treefile
//   mkdir -p build-fuzz/corpus/treefile
//   build-fuzz/fuzz_treefile -max_total_time=20 build-fuzz/corpus/treefile fuzz/corpus/treefile
// (new inputs go to the first directory; the repository's corpus is only read).
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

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
