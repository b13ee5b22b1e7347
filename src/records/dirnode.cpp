// The store of a tree's nodes and long names, and releasing a tree without recursion,
// so a deep tree cannot exhaust the stack.
//
// The store hands out chunks in steps of 8 bytes from blocks that grow from 4 KB to
// 64 KB; a chunk given back goes on the list of its size and is the next one handed
// out of that size. Nothing is returned to the heap before the whole tree goes.
#include "records/dirnode.h"
#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

// Under AddressSanitizer a chunk on a list, and the unused rest of a block, are marked
// unusable, so that a node used after it was released is reported as it would be with
// a heap block of its own.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define QOR_HIDE(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define QOR_SHOW(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define QOR_HIDE(p, n) ((void)(p), (void)(n))
#define QOR_SHOW(p, n) ((void)(p), (void)(n))
#endif

namespace {

constexpr std::size_t Step = 8;
constexpr std::size_t FirstBlock = 4096;
constexpr std::size_t LargestBlock = 64 * 1024;
// A long name's chunk: its length in two bytes, the text and a NUL.
constexpr std::size_t NameHeader = 2;
constexpr std::size_t RoundUp(std::size_t n) { return (n + Step - 1) / Step * Step; }
constexpr std::size_t NameChunkSize(std::size_t length) { return RoundUp(NameHeader + length + 1); }
// Chunks up to this size are kept on lists for reuse: every node and every name a
// Linux directory can have (255 bytes). A longer name gets a block of its own, which
// stays until the tree goes.
constexpr std::size_t LargestListed = NameChunkSize(255);

}  // namespace

struct NodeStore {
  DirNode root;  // first: the root's address is the store's
  struct Block {
    Block* next;
  };
  static constexpr std::size_t BlockHeader = 16;  // the chunks after it stay aligned
  Block* blocks = nullptr;
  char* unused = nullptr;  // the rest of the newest block
  char* end = nullptr;
  std::size_t nextBlock = FirstBlock;
  void* given[LargestListed / Step + 1] = {};  // chunks given back, by size / Step

  NodeStore() = default;
  NodeStore(const NodeStore&) = delete;
  NodeStore& operator=(const NodeStore&) = delete;
  ~NodeStore() {
    while (blocks) {
      Block* next = blocks->next;
      ::operator delete(blocks);
      blocks = next;
    }
  }

  // A chunk of size bytes (a multiple of Step), 8-byte aligned; null when out of
  // memory.
  void* Take(std::size_t size) {
    if (size <= LargestListed) {
      if (void* chunk = given[size / Step]) {
        QOR_SHOW(chunk, size);
        std::memcpy(&given[size / Step], chunk, sizeof(void*));
        return chunk;
      }
      if (std::size_t(end - unused) >= size) {
        void* chunk = unused;
        unused += size;
        QOR_SHOW(chunk, size);
        return chunk;
      }
    }
    const std::size_t bytes = size > LargestListed ? size : nextBlock - BlockHeader;
    auto* block = static_cast<Block*>(::operator new(BlockHeader + bytes, std::nothrow));
    if (!block) return nullptr;
    block->next = blocks;
    blocks = block;
    char* start = reinterpret_cast<char*>(block) + BlockHeader;
    if (size > LargestListed) return start;  // a block of its own, never reused
    // What is left of the previous block goes on the list of its size.
    if (std::size_t rest = std::size_t(end - unused); rest >= Step && rest <= LargestListed) {
      QOR_SHOW(unused, rest);
      Give(unused, rest);
    }
    nextBlock = std::min(nextBlock * 2, LargestBlock);
    unused = start + size;
    end = start + bytes;
    QOR_HIDE(unused, std::size_t(end - unused));
    return start;
  }

  void Give(void* chunk, std::size_t size) {
    if (size > LargestListed) return;  // its block stays until the tree goes
    std::memcpy(chunk, &given[size / Step], sizeof(void*));
    given[size / Step] = chunk;
    QOR_HIDE(chunk, size);
  }

  // Writes the name into the node; a long one into a new chunk, whose address the
  // name keeps. False when out of memory (the name is then as before).
  bool SetName(NodeName& name, std::string_view text) {
    char* chunk = nullptr;
    if (text.size() > NodeName::InlineLength) {
      chunk = static_cast<char*>(Take(NameChunkSize(text.size())));
      if (!chunk) return false;
      const u16 length = u16(std::min<std::size_t>(text.size(), 0xFFFF));
      std::memcpy(chunk, &length, NameHeader);
      std::memcpy(chunk + NameHeader, text.data(), text.size());
      chunk[NameHeader + text.size()] = 0;
    }
    ReleaseName(name);
    if (chunk) {
      std::memcpy(name.bytes_, &chunk, sizeof chunk);
      name.bytes_[NodeName::InlineLength] = char(NodeName::OutsideMark);
    } else {
      std::memcpy(name.bytes_, text.data(), text.size());
      name.bytes_[text.size()] = 0;
      name.bytes_[NodeName::InlineLength] = char(NodeName::InlineLength - text.size());
    }
    return true;
  }

  void ReleaseName(NodeName& name) {
    if (!name.Outside()) return;
    char* chunk = nullptr;
    std::memcpy(&chunk, name.bytes_, sizeof chunk);
    Give(chunk, NameChunkSize(name.view().size()));
    name.bytes_[0] = 0;
    name.bytes_[NodeName::InlineLength] = NodeName::InlineLength;
  }

  void Release(DirNode* node) {
    ReleaseName(node->name);
    node->~DirNode();
    Give(node, sizeof(DirNode));
  }
};

static_assert(sizeof(NodeStore::Block) <= NodeStore::BlockHeader);
static_assert(std::is_standard_layout_v<NodeStore>, "the root's address is the store's");
static_assert(sizeof(DirNode) % Step == 0 && sizeof(DirNode) <= LargestListed);
static_assert(std::is_trivially_destructible_v<DirNode>);
static_assert(NodeName::InlineLength + 1 >= sizeof(char*) && NodeName::InlineLength < 0xFF);

std::string_view NodeName::view() const {
  if (!Outside()) return {bytes_, std::size_t(InlineLength - u8(bytes_[InlineLength]))};
  const char* chunk = nullptr;
  std::memcpy(&chunk, bytes_, sizeof chunk);
  u16 length = 0;
  std::memcpy(&length, chunk, NameHeader);
  return {chunk + NameHeader, length};
}

DirNode* NewTreeRoot(std::string_view name) {
  auto* store = new (std::nothrow) NodeStore;
  if (!store) return nullptr;
  if (!store->SetName(store->root.name, name)) {
    delete store;
    return nullptr;
  }
  return &store->root;
}

NodeStore& StoreOf(DirNode* node) {
  while (node->parent) node = node->parent;
  return *reinterpret_cast<NodeStore*>(node);
}

DirNode* NewTreeNode(NodeStore& store, std::string_view name) {
  void* chunk = store.Take(sizeof(DirNode));
  if (!chunk) return nullptr;
  DirNode* node = new (chunk) DirNode;
  if (!store.SetName(node->name, name)) {
    store.Release(node);
    return nullptr;
  }
  return node;
}

bool RenameNode(DirNode* node, std::string_view name) {
  return StoreOf(node).SetName(node->name, name);
}

void FreeSubtree(DirNode* node, bool releaseNode) {
  if (!node) return;
  if (!node->parent && releaseNode) {
    delete reinterpret_cast<NodeStore*>(node);  // the root: the whole tree at once
    return;
  }
  NodeStore& store = StoreOf(node);
  // Walk the subtree depth first, releasing each node once its children are gone.
  DirNode* current = node->firstChild;
  while (current) {
    if (current->firstChild) {
      current = current->firstChild;
      continue;
    }
    DirNode* parent = current->parent;
    DirNode* next = current->nextSibling;
    store.Release(current);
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
  store.Release(node);
}
