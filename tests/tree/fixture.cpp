/*
 * Turns short texts into directory trees and back, and stands temporary directories in for drives.
 * Parse consumes its text view from the front as it recurses, so one shared position runs through
 * all levels. The tree helpers need no drives, while Drives works on the global drive records and
 * the QOR_DRIVES variable, so two of its objects must not live at once.
 */
#include "fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/input.h"
#include "platform/files/drives.h"
#include "records/drives.h"
#include "support/headless.h"
#include "tree/nodes.h"

namespace treetest {

namespace {

// Stops at the first character it can't use and leaves it in the text: the "," or ")" after a
// child is taken by the parent's loop. In "R(A,B)" the call for A returns with ",B)" left.
DirNode* Parse(std::string_view& text, DirNode* parent) {
  std::size_t end = text.find_first_of("=(),+*#");
  std::string name(text.substr(0, end));
  text.remove_prefix(end == std::string_view::npos ? text.size() : end);
  DirNode* node = NewNode(parent, name, "test");
  while (!text.empty()) {
    char c = text.front();
    if (c == '=' || c == '#') {
      text.remove_prefix(1);
      std::size_t digits = 0;
      while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
      // At least one digit must follow "=" or "#", since stoull throws on an empty string.
      u64 value = std::stoull(std::string(text.substr(0, digits)));
      (c == '=' ? node->dirBytes : node->eaBytes) = value;
      text.remove_prefix(digits);
    } else if (c == '+') {
      node->collapsed = 1;
      text.remove_prefix(1);
    } else if (c == '*') {
      node->pathOnly = 1;
      text.remove_prefix(1);
    } else if (c == '(') {
      text.remove_prefix(1);
      for (;;) {
        AppendChild(node, Parse(text, node));
        if (text.empty()) break;
        char sep = text.front();
        text.remove_prefix(1);
        if (sep == ')') break;
      }
    } else {
      break;
    }
  }
  return node;
}

// Marks and eaBytes are not written, so "A=5+#9" comes back as "A=5".
void Text(const DirNode* node, std::string& out) {
  out += node->name.view();
  if (node->dirBytes) out += "=" + std::to_string(node->dirBytes);
  if (node->firstChild) {
    out += '(';
    for (const DirNode* c = node->firstChild; c; c = c->nextSibling) {
      if (c != node->firstChild) out += ',';
      Text(c, out);
    }
    out += ')';
  }
}

}  // namespace

DirNode* BuildTree(std::string_view text) { return Parse(text, nullptr); }

std::string TreeText(const DirNode* root) {
  std::string out;
  if (root) Text(root, out);
  return out;
}

// Names must match exactly, case included. An empty path gives root itself, and a trailing
// backslash is ignored.
DirNode* Node(DirNode* root, std::string_view path) {
  DirNode* node = root;
  while (!path.empty() && node) {
    std::size_t end = path.find('\\');
    std::string_view name = path.substr(0, end);
    DirNode* c = node->firstChild;
    while (c && c->name.view() != name) c = c->nextSibling;
    node = c;
    path.remove_prefix(end == std::string_view::npos ? path.size() : end + 1);
  }
  return node;
}

void ReleaseAllTrees() {
  for (u16 d = 1; d <= DriveCount; ++d) {
    DriveState& s = DriveRecord(d);
    FreeSubtree(s.root, true);
    s.root = nullptr;
    s.dirCount = 0;
    s.freeKB = -1;
  }
}

Drives::Drives(bool twoDrives) {
  headless::StartInput();
  ReleaseAllTrees();
  // A writable array, because mkdtemp replaces the X's in place.
  char pattern[] = "/tmp/qor-tree-XXXXXX";
  root_ = mkdtemp(pattern);
  fs::create_directories(root_ / "c");
  std::string map = "C=" + (root_ / "c").string();
  if (twoDrives) {
    fs::create_directories(root_ / "d");
    map += ",D=" + (root_ / "d").string();
  }
  setenv("QOR_DRIVES", map.c_str(), 1);
  DrivesInit();
  // Drives count from 1 for A:, so 3 is C:.
  DosSelectDisk(3);
  DosChDir("C:\\");
  FlushKeys();
  FlushMouse();
}

Drives::~Drives() {
  ReleaseAllTrees();
  // With an error code remove_all reports failure without throwing, which a destructor must not
  // do.
  std::error_code ec;
  fs::remove_all(root_, ec);
}

void Drives::Write(const fs::path& path, std::string_view content) const {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

void Drives::Write(const fs::path& path, std::size_t size) const {
  fs::create_directories(path.parent_path());
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  // Sets the length without writing any data, so huge sizes cost little disk space.
  ASSERT_EQ(ftruncate(fd, off_t(size)), 0);
  close(fd);
}

void Drives::MakeDir(const fs::path& path) const { fs::create_directories(path); }

// A file that can't be opened reads as an empty string.
std::string Drives::Read(const fs::path& path) const {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace treetest
