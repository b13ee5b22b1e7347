// The allocation list: filter, order and lines.
#include <gtest/gtest.h>

#include "fixture.h"
#include "tree/alloc.h"
#include "tree/nodes.h"

using namespace treetest;

namespace {

std::string Paths(const std::vector<DirNode*>& list) {
  std::string out;
  for (std::size_t i = 1; i < list.size(); ++i) out += BuildNodePath(list[i]) + " ";
  return out;
}

}  // namespace

TEST(AllocFilter, Table) {
  struct Case {
    AllocFilter filter;
    const char* base;
    const char* listed;
  } cases[] = {
      {{}, "", "\\ \\PROJ \\PROJ\\SRC \\PROJECTS \\PROJECTS\\X \\small "},
      // 1000 KB in the tree: a subtree of at least 1,000,000 bytes.
      {{1000, 0, 0, 0}, "", "\\ \\PROJ \\PROJECTS "},
      {{0, 500, 0, 0}, "", "\\PROJ \\PROJECTS "},
      {{0, 0, 100, 0}, "", "\\PROJ\\SRC "},
      {{0, 0, 0, 1}, "", "\\ \\PROJ \\PROJECTS \\small "},
      {{0, 0, 0, 2}, "", "\\ \\PROJ \\PROJ\\SRC \\PROJECTS \\PROJECTS\\X \\small "},
      // A prefix: \PROJ also lists \PROJECTS.
      {{}, "\\PROJ", "\\PROJ \\PROJ\\SRC \\PROJECTS \\PROJECTS\\X "},
      {{}, "\\PROJ\\", "\\PROJ\\SRC "},
      {{}, "\\proj", ""},  // exact, case-sensitive
  };
  for (const Case& c : cases) {
    TreeOwner t(BuildTree("C:\\(PROJ=999999(SRC=1#100),PROJECTS=1000000(X),small=5)"));
    ComputeTotals(t.root);
    std::vector<DirNode*> list;
    FillAllocList(t.root, c.filter, c.base, list);
    EXPECT_EQ(Paths(list), c.listed) << c.base;
  }
}

TEST(AllocSort, ModesAndPathOrder) {
  TreeOwner t(BuildTree("C:\\(b=5(x=1),A=5,c=7#9,D#9)"));
  ComputeTotals(t.root);
  std::vector<DirNode*> list;
  FillAllocList(t.root, {}, "", list);
  SortAllocList(list, AllocSort::TreeBytes);  // tree size: the root first, equal sizes by path
  EXPECT_EQ(Paths(list), "\\ \\c \\b \\A \\b\\x \\D ");
  SortAllocList(list, AllocSort::DirBytes);
  EXPECT_EQ(Paths(list), "\\c \\A \\b \\b\\x \\ \\D ");
  SortAllocList(list, AllocSort::EaBytes);
  EXPECT_EQ(Paths(list), "\\c \\D \\ \\A \\b \\b\\x ");
  SortAllocList(list, AllocSort::Path);  // by path, A-Z folded
  EXPECT_EQ(Paths(list), "\\ \\A \\b \\b\\x \\c \\D ");
  EXPECT_LT(CompareAllocEntries(Node(t.root, "A"), Node(t.root, "b"), AllocSort::Path), 0);
  EXPECT_GT(CompareAllocEntries(Node(t.root, "A"), Node(t.root, "c"), AllocSort::TreeBytes), 0);
  EXPECT_EQ(CompareAllocEntries(Node(t.root, "A"), Node(t.root, "A"), AllocSort::DirBytes), 0);
  EXPECT_EQ(Node(t.root, "b\\x")->pathLength, 4);  // cached
}

TEST(AllocLines, ColumnsAndHorizontalOffset) {
  TreeOwner t(BuildTree("C:\\(VERY LONG DIRECTORY NAME=1234#5(SUB=99999999999))"));
  ComputeTotals(t.root);
  // A figure too wide for its columns is scaled, never cut.
  EXPECT_EQ(AllocLineText(Node(t.root, "VERY LONG DIRECTORY NAME\\SUB"), 0).substr(0, 13),
            " 100,000,000K");
  std::string h0 = AllocLineText(Node(t.root, "VERY LONG DIRECTORY NAME"), 0);
  EXPECT_EQ(h0.substr(0, 41), " 100,000,001K" " " "        1,234" "   " "     5" "     ");
  EXPECT_EQ(h0.substr(41, 25), "\\VERY LONG DIRECTORY NAME");
  std::string h1 = AllocLineText(Node(t.root, "VERY LONG DIRECTORY NAME"), 1);
  // From h = 1 on: no EA column, "..." at 28, the path from its character 10 h on.
  EXPECT_EQ(h1.substr(26, 20), "4 ... DIRECTORY NAME");
  EXPECT_EQ(AllocLineText(Node(t.root, "VERY LONG DIRECTORY NAME"), 3).substr(28, 6), "...   ");
  EXPECT_EQ(AllocHeaderText(0).substr(0, 45), "Bytes in Tree     Directory      EAs     Path");
  EXPECT_EQ(AllocHeaderText(1).substr(0, 35), "Bytes in Tree     Directory    Path");
}
