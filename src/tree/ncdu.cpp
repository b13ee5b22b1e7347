#include "tree/ncdu.h"
#include <memory>
#include <new>
#include <vector>
#include "core/version.h"
#include "platform/base/codepage.h"
#include "platform/files/names.h"
#include "tree/treefile.h"

namespace {

constexpr u32 BlockSize = 256 * 1024;
constexpr u64 MajorVersion = 1;
constexpr std::size_t LinuxNameMax = 255;

bool Blank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A name an entry of a directory can have on Linux: nothing that climbs, nothing that
// separates, nothing that ends a C string, nothing too long.
bool UsableName(std::string_view raw) {
  return raw.size() <= LinuxNameMax && IsSingleLinuxName(raw);
}

// A new node of the tree being read, after last among parent's children (last null:
// the first child).
DirNode* NewChild(NodeStore& store, DirNode* parent, DirNode* last, std::string_view raw) {
  DirNode* n = NewTreeNode(store, NameToCodePage(raw));
  if (!n) OutOfTreeMemory();
  n->parent = parent;
  n->level = u16(parent->level + 1);
  if (last) {
    last->nextSibling = n;
    n->prevSibling = last;
  } else {
    parent->firstChild = n;
  }
  return n;
}

void AppendJsonString(std::string& out, std::string_view raw) {
  out += '"';
  for (char c : raw) {
    const u8 b = u8(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20 || b == 0x7F) {
      static const char hex[] = "0123456789abcdef";
      out += "\\u00";
      out += hex[b >> 4];
      out += hex[b & 15];
    } else {
      out += c;  // other bytes as they are, UTF-8 or not, as the exports keep names
    }
  }
  out += '"';
}

void AppendEntry(std::string& out, std::string_view raw, u64 bytes) {
  out += "{\"name\":";
  AppendJsonString(out, raw);
  out += ",\"asize\":" + std::to_string(bytes) + ",\"dsize\":" + std::to_string(bytes) + "}";
}

}  // namespace

bool LooksLikeNcduExport(std::string_view firstBytes) {
  for (char c : firstBytes) {
    if (Blank(u8(c))) continue;
    return c == '[';
  }
  return false;
}

// The next block, read once everything before it was taken (every caller takes the
// bytes of the block first).
bool NcduReader::Fill() {
  if (ended_) return false;
  if (!block_) block_ = std::make_unique_for_overwrite<char[]>(BlockSize);
  at_ = end_ = 0;
  const i64 got = source_(context_, block_.get(), BlockSize);
  if (got < 0) readFailed_ = true;
  if (got <= 0) {
    ended_ = true;
    return false;
  }
  end_ = std::size_t(got);
  return true;
}

int NcduReader::Peek() {
  for (;;) {
    while (at_ < end_ && Blank(u8(block_[at_]))) ++at_;
    if (at_ < end_) return u8(block_[at_]);
    if (!Fill()) return -1;
  }
}

bool NcduReader::Take(char c) {
  if (Peek() != u8(c)) return false;
  ++at_;
  return true;
}

bool NcduReader::ReadString(std::string& out) {
  out.clear();
  if (!Take('"')) return false;
  auto next = [&](int& c) {
    if (at_ >= end_ && !Fill()) return false;
    c = u8(block_[at_++]);
    return true;
  };
  auto hex4 = [&](u32& v) {
    v = 0;
    for (int k = 0; k < 4; ++k) {
      int c;
      if (!next(c)) return false;
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return false;
      v = v * 16 + u32(d);
    }
    return true;
  };
  for (;;) {
    int c;
    if (!next(c)) return false;
    if (c == '"') return true;
    if (c != '\\') {
      if (c < 0x20) return false;  // a control character must be escaped
      out += char(c);
      if (out.size() > 4 * 1024) return false;  // no name or text of an export is longer
      continue;
    }
    if (!next(c)) return false;
    switch (c) {
      case '"': case '\\': case '/': out += char(c); break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        u32 v;
        if (!hex4(v)) return false;
        if (v >= 0xD800 && v < 0xDC00) {
          u32 low;
          int a, b;
          if (!next(a) || !next(b) || a != '\\' || b != 'u' || !hex4(low) || low < 0xDC00 ||
              low >= 0xE000)
            return false;
          v = 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00);
        } else if (v >= 0xDC00 && v < 0xE000) {
          return false;
        }
        AppendUtf8(out, char32_t(v));
        break;
      }
      default: return false;
    }
  }
}

bool NcduReader::ReadNumber(u64& value, bool& negative) {
  value = 0;
  negative = Take('-');
  bool any = false;
  for (;;) {
    if (at_ >= end_ && !Fill()) break;
    const char c = block_[at_];
    if (c < '0' || c > '9') break;
    const u64 digit = u64(c - '0');
    if (value > (~u64(0) - digit) / 10) return false;
    value = value * 10 + digit;
    any = true;
    ++at_;
  }
  if (!any) return false;
  // A fraction or an exponent: the whole part is what counts.
  for (;;) {
    if (at_ >= end_ && !Fill()) break;
    const char c = block_[at_];
    if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'))
      break;
    ++at_;
  }
  return true;
}

// Any value, nested ones by a count of open brackets (no recursion).
bool NcduReader::SkipValue() {
  int depth = 0;
  std::string text;
  do {
    const int c = Peek();
    if (c < 0) return false;
    if (c == '"') {
      if (!ReadString(text)) return false;
    } else if (c == '[' || c == '{') {
      ++at_;
      ++depth;
      continue;
    } else if (c == ']' || c == '}') {
      if (depth == 0) return false;
      ++at_;
      --depth;
    } else if (c == ',' || c == ':') {
      if (depth == 0) return false;
      ++at_;
      continue;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      u64 v;
      bool negative;
      if (!ReadNumber(v, negative)) return false;
    } else {
      // true, false, null
      std::string word;
      while (at_ < end_ || Fill()) {
        const char w = block_[at_];
        if (w < 'a' || w > 'z') break;
        word += w;
        ++at_;
        if (word.size() > 5) return false;
      }
      if (word != "true" && word != "false" && word != "null") return false;
    }
  } while (depth > 0);
  return true;
}

bool NcduReader::ReadEntry(std::string& name, u64& asize, bool& hasName) {
  name.clear();
  asize = 0;
  hasName = false;
  if (!Take('{')) return false;
  if (Take('}')) return true;
  std::string key;
  do {
    if (!ReadString(key) || !Take(':')) return false;
    if (key == "name") {
      if (!ReadString(name)) return false;
      hasName = true;
    } else if (key == "asize") {
      bool negative;
      if (!ReadNumber(asize, negative) || negative) return false;
    } else if (!SkipValue()) {
      return false;
    }
  } while (Take(','));
  return Take('}');
}

bool NcduReader::ReadHeader() {
  u64 major, minor;
  bool negative;
  if (!Take('[') || !ReadNumber(major, negative) || negative || major != MajorVersion ||
      !Take(',') || !ReadNumber(minor, negative) || negative || !Take(','))
    return false;
  // The metadata: the program and the time of the export, the rest skipped.
  if (!Take('{')) return false;
  if (!Take('}')) {
    std::string key;
    do {
      if (!ReadString(key) || !Take(':')) return false;
      if (key == "progname" && Peek() == '"') {
        if (!ReadString(program_)) return false;
      } else if (key == "timestamp" && Peek() != '"') {
        u64 t;
        if (!ReadNumber(t, negative)) return false;
        timestamp_ = negative || t > u64(1) << 40 ? -1 : i64(t);
      } else if (!SkipValue()) {
        return false;
      }
    } while (Take(','));
    if (!Take('}')) return false;
  }
  bool hasName;
  return Take(',') && Take('[') && ReadEntry(rootPath_, rootBytes_, hasName) && hasName &&
         !rootPath_.empty();
}

void NcduReader::ReadTree(DirNode* root, u32& count) {
  count = 1;
  root->dirBytes = rootBytes_;
  // The directories open on the way down, each with its last child so far.
  struct Open {
    DirNode* node;
    DirNode* last;
  };
  std::vector<Open> open{{root, nullptr}};
  NodeStore& store = StoreOf(root);
  std::string name;
  u64 asize;
  bool hasName;
  while (!open.empty()) {
    Open& here = open.back();
    if (Take(']')) {
      open.pop_back();
      continue;
    }
    if (!Take(',')) break;
    if (Peek() == '{') {
      // A file: its bytes count for the directory. A name is no part of the tree.
      if (!ReadEntry(name, asize, hasName)) break;
      here.node->dirBytes += asize;
      continue;
    }
    if (!Take('[') || !ReadEntry(name, asize, hasName) || !hasName || !UsableName(name)) break;
    DirNode* child = NewChild(store, here.node, here.last, name);
    here.last = child;
    child->dirBytes = asize;
    ++count;
    open.push_back({child, nullptr});
  }
  damaged_ = !open.empty() || !Take(']');
}

bool WriteNcduExport(const DirNode* root, std::string_view rootPath, i64 timestamp,
                     NcduSink sink, void* context) {
  std::string out = std::string("[1,2,{\"progname\":\"qor\",\"progver\":\"") + ProgramVersion +
                    "\",\"timestamp\":" +
                    std::to_string(timestamp < 0 ? 0 : timestamp) + "},\n";
  auto flush = [&](bool always) {
    if (!always && out.size() < BlockSize) return true;
    bool ok = sink(context, out);
    out.clear();
    return ok;
  };
  // Depth first, each directory's array opened with its information object and closed
  // after its last child.
  const DirNode* n = root;
  for (;;) {
    out += '[';
    AppendEntry(out, n == root ? rootPath : std::string_view(NameFromCodePage(n->name.view())),
                n->dirBytes);
    if (n->firstChild) {
      out += ",\n";
      n = n->firstChild;
      if (!flush(false)) return false;
      continue;
    }
    out += ']';
    while (n != root && !n->nextSibling) {
      n = n->parent;
      out += ']';
    }
    if (n == root) break;
    out += ",\n";
    n = n->nextSibling;
    if (!flush(false)) return false;
  }
  out += "]\n";
  return flush(true);
}
