// Set-up of the tree tests: trees built from a short text, and temporary directories
// as drives on the headless screen with the real input threads.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "records/dirnode.h"

namespace treetest {

namespace fs = std::filesystem;

// A tree from a text such as "C:\(A=10(A1,A2=5),B)": a name, "=" and its dirBytes,
// its children in parentheses separated by commas. "+" after a name marks it
// collapsed, "*" path-only, "#n" gives eaBytes n.
DirNode* BuildTree(std::string_view text);
// The tree back as such a text (names and dirBytes where not 0).
std::string TreeText(const DirNode* root);
// Frees a whole tree when it goes.
struct TreeOwner {
  DirNode* root = nullptr;
  explicit TreeOwner(DirNode* r) : root(r) {}
  ~TreeOwner() { FreeSubtree(root, true); }
};
// The node of a path of names ("A\A1") below root; null when there is none.
DirNode* Node(DirNode* root, std::string_view path);

// A temporary directory that is drive C: (D: with twoDrives), the current drive with
// its root current; every drive record's tree is released at the start and the end.
class Drives {
 public:
  explicit Drives(bool twoDrives = false);
  ~Drives();
  Drives(const Drives&) = delete;
  Drives& operator=(const Drives&) = delete;
  fs::path Root() const { return root_; }
  fs::path C() const { return root_ / "c"; }
  fs::path D() const { return root_ / "d"; }
  void Write(const fs::path& path, std::string_view content) const;
  void Write(const fs::path& path, std::size_t size) const;  // a sparse file
  void MakeDir(const fs::path& path) const;
  std::string Read(const fs::path& path) const;

 private:
  fs::path root_;
};

void ReleaseAllTrees();

}  // namespace treetest
