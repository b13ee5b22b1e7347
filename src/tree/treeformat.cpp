// The tree file layout: the writer, and a reader that checks every length against the
// file before it uses it. It uses nothing but the node record and the platform's name
// conversion, so the fuzz target builds it on its own.
#include <cstring>
#include <new>
#include "platform/files/names.h"
#include "tree/treefile.h"

namespace {

constexpr char FormatMark[11] = {'Q', 'O', 'R', '/', '2', ' ', ' ', '2', '.', '0', 0};

void Put16(std::vector<u8>& out, std::size_t at, u16 v) {
  out[at] = u8(v);
  out[at + 1] = u8(v >> 8);
}
void Put32(std::vector<u8>& out, std::size_t at, u32 v) {
  for (int i = 0; i < 4; ++i) out[at + std::size_t(i)] = u8(v >> (8 * i));
}
u16 Get16(std::span<const u8> in, std::size_t at) { return u16(in[at] | (in[at + 1] << 8)); }
u32 Get32(std::span<const u8> in, std::size_t at) {
  return u32(in[at]) | u32(in[at + 1]) << 8 | u32(in[at + 2]) << 16 | u32(in[at + 3]) << 24;
}

void AppendText(std::vector<u8>& out, std::size_t& at, std::string_view text) {
  Put16(out, at, u16(text.size() + 1));
  at += 2;
  std::memcpy(out.data() + at, text.data(), text.size());
  at += text.size() + 1;
}

void AppendRecord(std::vector<u8>& out, const DirNode* n, u16 level) {
  std::size_t at = out.size();
  std::string_view name = n->name.view();
  out.resize(at + TreeRecordSize + 2 + name.size() + 1, 0);
  out[at + 4] = n->pathLength <= 255 ? u8(n->pathLength) : 0;
  Put32(out, at + 6, u32(n->dirBytes >> 32));
  Put32(out, at + 10, u32(n->eaBytes >> 32));
  Put32(out, at + 14, u32(n->treeBytes >> 32));
  Put32(out, at + 22, u32(n->dirBytes));
  Put32(out, at + 26, u32(n->eaBytes));
  Put32(out, at + 30, u32(n->treeBytes));
  Put16(out, at + 34, n->pathOnly);
  Put16(out, at + 36, n->collapsed);
  Put16(out, at + 38, level);
  Put16(out, at + 40, u16(name.size() + 1));
  std::memcpy(out.data() + at + 42, name.data(), name.size());
}

// A name a directory of the tree can have: not empty, not "." or "..", no separator,
// and one name of its parent directory once converted to Linux, so that no path built
// from the tree climbs out of the drive.
bool DirectoryName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("\\/:") == std::string_view::npos &&
         IsSingleLinuxName(NameFromCodePage(name));
}

bool RootName(std::string_view name) {
  const char letter = char(name.empty() ? 0 : name[0] & ~0x20);
  return name.size() == 3 && letter >= 'A' && letter <= 'Z' && name[1] == ':' &&
         name[2] == '\\';
}

// A new node of the tree being read (its root when there is no store yet).
DirNode* NewChild(std::string_view name, NodeStore* store) {
  DirNode* n = store ? NewTreeNode(*store, name) : NewTreeRoot(name);
  if (!n) OutOfTreeMemory();
  return n;
}

}  // namespace

std::vector<u8> TreeFileBytes(const DirNode* root, std::string_view origin,
                              std::string_view date) {
  std::vector<u8> out(TreeFileHeaderSize, 0);
  Put32(out, 0, HighHalvesMark);
  std::memcpy(out.data() + 4, FormatMark, sizeof FormatMark);
  std::size_t at = 15;
  // The texts are cut where they would not leave the header room.
  AppendText(out, at, origin.substr(0, 900));
  AppendText(out, at, date.substr(0, 60));
  u16 level = 0;
  for (const DirNode* n = root; n;) {
    AppendRecord(out, n, level);
    if (n->firstChild) {
      n = n->firstChild;
      ++level;
      continue;
    }
    while (n != root && !n->nextSibling) {
      n = n->parent;
      --level;
    }
    n = n == root ? nullptr : n->nextSibling;
  }
  return out;
}

bool ParseTreeFileHeader(std::span<const u8> file, TreeFileHeader& header) {
  header = TreeFileHeader();
  if (file.size() < 17 || std::memcmp(file.data() + 4, FormatMark, sizeof FormatMark) != 0)
    return false;
  header.highHalves = Get32(file, 0) == HighHalvesMark;
  std::size_t at = 15;
  for (std::string* text : {&header.origin, &header.date}) {
    if (at + 2 > file.size()) return false;
    std::size_t length = Get16(file, at);
    at += 2;
    if (at + length > TreeFileHeaderSize || at + length > file.size()) return false;
    std::string_view bytes(reinterpret_cast<const char*>(file.data() + at), length);
    *text = std::string(bytes.substr(0, bytes.find('\0')));
    at += length;
  }
  return true;
}

DirNode* ParseTreeFileRecords(std::span<const u8> file, const TreeFileHeader& header,
                              u32& count) {
  count = 0;
  DirNode* root = nullptr;
  DirNode* current = nullptr;
  for (std::size_t at = TreeFileHeaderSize;;) {
    if (at + TreeRecordSize + 2 > file.size()) break;
    const std::size_t nameLength = Get16(file, at + TreeRecordSize);
    const std::size_t end = at + TreeRecordSize + 2 + nameLength;
    if (nameLength == 0 || end > file.size()) break;
    std::string_view bytes(reinterpret_cast<const char*>(file.data() + at + 42), nameLength);
    std::string_view name = bytes.substr(0, bytes.find('\0'));
    const u16 level = Get16(file, at + 38);
    if (root ? !DirectoryName(name) || level == 0 : !RootName(name)) break;
    DirNode* n = NewChild(name, root ? &StoreOf(root) : nullptr);
    auto size = [&](std::size_t low, std::size_t high) {
      u64 v = Get32(file, at + low);
      if (header.highHalves) v |= u64(Get32(file, at + high)) << 32;
      return v;
    };
    n->dirBytes = size(22, 6);
    n->eaBytes = size(26, 10);
    n->treeBytes = size(30, 14);
    n->pathOnly = Get16(file, at + 34) != 0;
    n->collapsed = Get16(file, at + 36) != 0;
    if (!root) {
      root = n;
      n->level = 0;
    } else if (level > current->level) {
      // Deeper: the first child of the node before it (one level down, however far
      // the record's level jumps).
      n->level = u16(current->level + 1);
      n->parent = current;
      current->firstChild = n;
    } else {
      while (current->level > level) current = current->parent;
      n->level = current->level;
      n->parent = current->parent;
      n->prevSibling = current;
      current->nextSibling = n;
    }
    current = n;
    ++count;
    at = end;
  }
  return root;
}

