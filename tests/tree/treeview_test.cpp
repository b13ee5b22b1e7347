// The tree screen's view: size texts, names, lines, levels, neighbours and hit tests.
#include <gtest/gtest.h>

#include "fixture.h"
#include "tree/nodes.h"
#include "tree/treeview.h"

using namespace treetest;

TEST(FormatSize, Table) {
  using enum TreeSizeMode;
  struct Case {
    u64 value;
    TreeSizeMode mode;
    const char* text;
  } cases[] = {
      {0, DirectoryBytes, "(  0B)"},
      {512, DirectoryBytes, "(512B)"},
      {999, SubtreeBytes, "(999B)"},
      {1000, DirectoryBytes, "(  1K)"},
      {1499, DirectoryBytes, "(  1K)"},
      {1500, DirectoryBytes, "(  2K)"},
      {999499, DirectoryBytes, "(999K)"},
      {999500, DirectoryBytes, "(  1M)"},
      {2500000, SubtreeBytes, "(  3M)"},
      {999499999, SubtreeBytes, "(999M)"},
      // 1000 MB and more: G, then T, in the same six characters.
      {999500000, SubtreeBytes, "(  1G)"},
      {5ull << 30, DirectoryBytes, "(  5G)"},
      {999499999999ull, SubtreeBytes, "(999G)"},
      {999500000000ull, SubtreeBytes, "(  1T)"},
      {123456789012345ull, SubtreeBytes, "(123T)"},
      {~0ull, SubtreeBytes, "( 18E)"},
      {300, EaBytes, "( 300)"},
      {9999, EaBytes, "(9999)"},
      {10000, EaBytes, "( 10K)"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatSize(c.value, c.mode), c.text) << c.value;
}

TEST(ShortNodeName, Table) {
  EXPECT_EQ(ShortNodeName("ABCDEFGHIJKL"), "ABCDEFGHIJKL");
  EXPECT_EQ(ShortNodeName("ABCDEFGHIJKLM"), "ABCDEFGH ...");
  EXPECT_EQ(ShortNodeName(""), "");
}

TEST(TreeLines, LinesDepthsAndStats) {
  TreeOwner t(BuildTree("R(A(A1(X),A2),B+(B1),C)"));
  // Lines: R A A1 X / A2 / B / C (B folded).
  EXPECT_EQ(NodeLine(Node(t.root, "A\\A1\\X")), 0u);
  EXPECT_EQ(NodeLine(Node(t.root, "A\\A2")), 1u);
  EXPECT_EQ(NodeLine(Node(t.root, "C")), 3u);
  u16 depth = 0;
  EXPECT_EQ(LineStart(t.root, 1, &depth), Node(t.root, "A\\A2"));
  EXPECT_EQ(depth, 2);
  EXPECT_EQ(LineStart(t.root, 4), nullptr);
  TreeStats stats = VisibleTreeStats(t.root);
  EXPECT_EQ(stats.lastLine, 3u);
  EXPECT_EQ(stats.deepest, 3);
  SetTreeLevels(t.root, 1);
  EXPECT_EQ(VisibleTreeStats(t.root).lastLine, 2u);
  EXPECT_EQ(Node(t.root, "B")->collapsed, 1);
  SetTreeLevels(t.root, 2);
  EXPECT_EQ(Node(t.root, "A")->collapsed, 0);
  EXPECT_EQ(Node(t.root, "A\\A1")->collapsed, 1);
  EXPECT_EQ(VisibleTreeStats(t.root).deepest, 2);
  SetTreeLevels(t.root, 0);
  EXPECT_EQ(VisibleTreeStats(t.root).lastLine, 3u);
  EXPECT_EQ(LastNode(t.root), Node(t.root, "C"));
}

TEST(SameDepthNeighbour, Table) {
  struct Case {
    const char* from;
    u16 depth;
    bool up;
    const char* result;  // nullptr: none
  } cases[] = {
      {"B\\B1", 2, true, "A\\A2"},      // the last node of that depth before it
      {"A\\A2", 2, false, "B\\B1"},     // the first after it
      {"C", 1, true, "D"},               // folded, but itself visible
      {"A\\A1", 2, true, nullptr},      // nothing before it
      {"C\\C1", 2, false, nullptr},     // nothing after it
      {"C\\C1", 2, true, "B\\B1"},      // D's subtree is folded away
      {"A\\A2", 3, true, "A\\A1\\X"},
  };
  for (const Case& c : cases) {
    TreeOwner t(BuildTree("R(A(A1(X),A2),B(B1),D+(D1),C(C1))"));
    DirNode* found = SameDepthNeighbour(Node(t.root, c.from), c.depth, c.up);
    EXPECT_EQ(found, c.result ? Node(t.root, c.result) : nullptr) << c.from << " " << c.up;
  }
}

TEST(HitTestNode, Table) {
  struct Case {
    u32 line;
    u16 column;
    u16 firstLevel;
    const char* result;  // nullptr: none; "" the root
    bool expanded;
  } cases[] = {
      {0, 3, 0, "", false},             // the root's slot
      {0, 16, 0, "A", false},           // A's name
      {0, 14, 0, "", false},            // A's connector column: its parent
      {0, 30, 0, "A\\A1", false},
      {1, 30, 0, "A\\A2", false},
      {1, 5, 0, "", false},             // left of A2's slot: its parent's parent? no: A2's parent
      {2, 16, 0, "B", false},
      {2, 30, 0, "B\\B1", true},        // B was folded: opened on the way
      {3, 16, 0, nullptr, false},       // no such line
      {0, 2, 1, "A", false},            // scrolled by one level
  };
  for (const Case& c : cases) {
    TreeOwner t(BuildTree("R(A(A1,A2),B+(B1))"));
    bool expanded = false;
    DirNode* hit = HitTestNode(t.root, c.line, c.column, c.firstLevel, TreeSizeMode::Standard, expanded);
    DirNode* expected = c.result ? Node(t.root, c.result) : nullptr;
    if (c.line == 1 && c.column == 5) expected = Node(t.root, "A");
    EXPECT_EQ(hit, expected) << c.line << "," << c.column;
    EXPECT_EQ(expanded, c.expanded) << c.line << "," << c.column;
  }
}
