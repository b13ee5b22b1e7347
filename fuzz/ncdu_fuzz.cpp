// Fuzz target: the reader of disk-usage exports. Any bytes, fed in pieces of any size,
// give either no tree or a well-formed one (every child's parent heads its list, levels
// one below their parents, every name one directory entry), never a crash, a hang or a
// read past the data; a tree read without damage writes back as an export that reads
// again to the same tree.
//
// Built from the format code and the node record with nothing else of the program but
// the platform library (for the name conversion): `scripts/fuzz 20 ncdu`, replay a
// finding with build-fuzz/fuzz/fuzz_ncdu FILE.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "records/dirnode.cpp"
#include "tree/ncdu.cpp"

[[noreturn]] void OutOfMemory(std::string_view) { std::abort(); }
void OutOfTreeMemory() { std::abort(); }

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

struct Source {
  std::string_view data;
  std::size_t piece;
  static i64 Read(void* context, char* buffer, u32 size) {
    auto& s = *static_cast<Source*>(context);
    std::size_t n = std::min({std::size_t(size), s.piece, s.data.size()});
    std::copy_n(s.data.data(), n, buffer);
    s.data.remove_prefix(n);
    return i64(n);
  }
};

std::string Shape(const DirNode* root) {
  std::string out;
  for (const DirNode* n = root; n;) {
    if (n != root) Check(IsSingleLinuxName(NameFromCodePage(n->name.view())));
    out += std::string(n->name.view()) + "/" + std::to_string(n->dirBytes) + ";";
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

bool Append(void* context, std::string_view bytes) {
  static_cast<std::string*>(context)->append(bytes);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the size of the pieces the reader gets, so block edges fall
  // everywhere.
  Source source{std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1),
                std::size_t(1 + data[0] % 17)};
  NcduReader reader(Source::Read, &source);
  if (!reader.ReadHeader()) return 0;
  DirNode* root = NewTreeRoot("C:\\");
  u32 count = 0;
  reader.ReadTree(root, count);
  Check(count >= 1);
  const std::string shape = Shape(root);
  if (!reader.damaged()) {
    std::string written;
    Check(WriteNcduExport(root, reader.RootPath(), reader.Timestamp(), Append, &written));
    Source again{written, 4096};
    NcduReader second(Source::Read, &again);
    Check(second.ReadHeader() && second.RootPath() == reader.RootPath());
    DirNode* root2 = NewTreeRoot("C:\\");
    u32 count2 = 0;
    second.ReadTree(root2, count2);
    Check(!second.damaged() && count2 == count && Shape(root2) == shape);
    FreeSubtree(root2, true);
  }
  FreeSubtree(root, true);
  return 0;
}
