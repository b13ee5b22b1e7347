// The node operations of the tree on trees built from a text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "fixture.h"
#include "tree/nodes.h"

using namespace treetest;

TEST(ComputeTotals, Table) {
  struct Case {
    const char* tree;
    const char* start;  // path of the start node
    u32 count;
    std::vector<std::pair<const char*, u64>> totals;  // node path -> treeBytes
  } cases[] = {
      {"C:\\=7", "", 1, {{"", 7}}},
      {"C:\\=1(A=10(A1=100,A2=1000),B=5)", "", 5,
       {{"", 1116}, {"A", 1110}, {"A\\A1", 100}, {"A\\A2", 1000}, {"B", 5}}},
      // The base of a subtree scan: only its subtree is counted, the path-only
      // ancestors receive its total.
      {"C:\\*(A*(B=3(C=4,D=5)))", "A\\B", 3, {{"", 12}, {"A", 12}, {"A\\B", 12}}},
      // A deep chain is summed without recursion.
      {"C:\\(A=1(B=1(C=1(D=1(E=1(F=1(G=1(H=1))))))))", "", 9, {{"", 8}, {"A\\B\\C", 6}}},
  };
  for (const Case& c : cases) {
    TreeOwner t(BuildTree(c.tree));
    t.root->treeBytes = 999999;  // stale figures are replaced, not added to
    EXPECT_EQ(ComputeTotals(Node(t.root, c.start)), c.count) << c.tree;
    for (auto& [path, total] : c.totals) EXPECT_EQ(Node(t.root, path)->treeBytes, total) << c.tree << " " << path;
  }
}

TEST(ComputeTotals, SixtyFourBitSums) {
  TreeOwner t(BuildTree("C:\\(A=4294967296(B=4294967296),C=1)"));
  EXPECT_EQ(ComputeTotals(t.root), 4u);
  EXPECT_EQ(t.root->treeBytes, 8589934593ull);
}

TEST(ComputeTotals, MoreThanSixtyFiveThousandNodes) {
  TreeOwner t(BuildTree("C:\\"));
  DirNode* parent = t.root;
  for (int i = 0; i < 70000; ++i) {
    DirNode* n = NewNode(t.root, "D" + std::to_string(i), "test");
    n->dirBytes = 1;
    AppendChild(i % 100 == 0 ? t.root : parent, n);
    if (i % 100 == 0) parent = n;
  }
  EXPECT_EQ(ComputeTotals(t.root), 70001u);
  EXPECT_EQ(t.root->treeBytes, 70000u);
}

TEST(BuildNodePath, Table) {
  TreeOwner t(BuildTree("C:\\(A(B(C)),LONGER NAME)"));
  EXPECT_EQ(BuildNodePath(t.root), "\\");
  EXPECT_EQ(BuildNodePath(Node(t.root, "A")), "\\A");
  EXPECT_EQ(BuildNodePath(Node(t.root, "A\\B")), "\\A\\B");
  EXPECT_EQ(BuildNodePath(Node(t.root, "A\\B\\C")), "\\A\\B\\C");
  EXPECT_EQ(BuildNodePath(Node(t.root, "LONGER NAME")), "\\LONGER NAME");
}

TEST(FindNodeByPath, Table) {
  struct Case {
    const char* path;
    const char* found;  // node path; "" the root
  } cases[] = {
      {"C:\\PROJ\\src", "PROJ\\SRC"}, {"proj\\src", "PROJ\\SRC"}, {"\\PROJ", "PROJ"},
      {"PROJ\\SRC\\", "PROJ\\SRC"},   {"C:\\", ""},               {"", ""},
      {"PROJ\\NONE", ""},             {"NONE", ""},               {"PROJ\\SRC\\DEEPER", ""},
      {"C:\\OTHER\\\x84", "OTHER\\\x8E"},  // ä finds Ä (code page 437)
  };
  for (const Case& c : cases) {
    TreeOwner t(BuildTree("C:\\+(OTHER+(\x8E),PROJ+(DOC,SRC))"));
    DirNode* expected = Node(t.root, c.found);
    DirNode* found = FindNodeByPath(t.root, c.path);
    EXPECT_EQ(found, expected) << c.path;
    if (found != t.root) {
      for (DirNode* a = found->parent; a; a = a->parent) {
        EXPECT_EQ(a->collapsed, 0) << c.path;
      }
    }
  }
}

TEST(FindNodeByName, PostOrderWithoutWrapAround) {
  TreeOwner t(BuildTree("C:\\(A(A1),B(XA),C+(D+(DA)))"));
  // From the root: the deepest first descendant comes first.
  DirNode* n = FindNodeByName(t.root, "A");
  EXPECT_EQ(n, Node(t.root, "A\\A1"));
  n = FindNodeByName(n, "A");
  EXPECT_EQ(n, Node(t.root, "A"));
  n = FindNodeByName(n, "A");
  EXPECT_EQ(n, Node(t.root, "B\\XA"));
  n = FindNodeByName(n, "A");
  EXPECT_EQ(n, Node(t.root, "C\\D\\DA"));
  EXPECT_EQ(Node(t.root, "C")->collapsed, 0);  // revealed
  EXPECT_EQ(Node(t.root, "C\\D")->collapsed, 0);
  EXPECT_EQ(FindNodeByName(n, "A"), nullptr);  // no wrap-around
  // From a node in the middle its own descendants are not searched.
  EXPECT_EQ(FindNodeByName(Node(t.root, "B"), "XA"), nullptr);
  EXPECT_EQ(FindNodeByName(t.root, "ZZ"), nullptr);
  // Names are compared in upper case.
  TreeOwner lower(BuildTree("C:\\(abc)"));
  EXPECT_EQ(FindNodeByName(lower.root, "BC"), Node(lower.root, "abc"));
}

TEST(UnlinkNode, Table) {
  struct Case {
    const char* tree;
    const char* node;
    const char* result;  // the node to select instead ("" the root)
    const char* after;
  } cases[] = {
      {"R(A,B,C)", "B", "C", "R(A,C)"},
      {"R(A,B,C)", "A", "B", "R(B,C)"},
      {"R(A,B,C)", "C", "B", "R(A,B)"},
      {"R(A(X))", "A\\X", "A", "R(A)"},
      {"R(A(X(Y)))", "A", "", "R"},
  };
  for (const Case& c : cases) {
    TreeOwner t(BuildTree(c.tree));
    DirNode* node = Node(t.root, c.node);
    DirNode* result = UnlinkNode(node);
    EXPECT_EQ(result, Node(t.root, c.result)) << c.tree << " " << c.node;
    EXPECT_EQ(TreeText(t.root), c.after);
    if (c.after == std::string("R(A,C)")) {
      EXPECT_EQ(Node(t.root, "C")->prevSibling, Node(t.root, "A"));
    }
    if (c.after == std::string("R(B,C)")) {
      EXPECT_EQ(Node(t.root, "B")->prevSibling, nullptr);
    }
    FreeSubtree(node, true);
  }
  // A node without parent stays, without children (which go with its tree).
  TreeOwner lone(BuildTree("R(A)"));
  EXPECT_EQ(UnlinkNode(lone.root), lone.root);
  EXPECT_EQ(lone.root->firstChild, nullptr);
}

TEST(FreeSubtree, KeepsTheNodeAndItsSiblings) {
  TreeOwner t(BuildTree("R(A(B(C,D),E),F)"));
  DirNode* a = Node(t.root, "A");
  FreeSubtree(a, false);
  EXPECT_EQ(TreeText(t.root), "R(A,F)");
  FreeSubtree(a, true);
  EXPECT_EQ(TreeText(t.root), "R(F)");
}

TEST(NodeName, ExactCopy) {
  EXPECT_LE(sizeof(DirNode), 80u);
  const NodeName empty;
  EXPECT_EQ(empty.view(), "");
  EXPECT_STREQ(empty.c_str(), "");
}

namespace {

// A name of the length, told apart by its first letters.
std::string NameOf(std::size_t length, int tag) {
  std::string name = std::to_string(tag) + "_";
  while (name.size() < length) name += char('a' + name.size() % 26);
  name.resize(length);
  return name;
}

}  // namespace

// Names on both sides of the length kept inside the node, each renamed into every
// other: the renamed node has exactly its new name and its neighbours keep theirs,
// whichever of them lives in the tree's store.
TEST(RenameNode, AnyLengthIntoAnyOther) {
  const std::size_t lengths[] = {1, 8, NodeName::InlineLength - 1, NodeName::InlineLength,
                                 NodeName::InlineLength + 1, 40, 255, 2};
  TreeOwner t(BuildTree("C:\\(L,M,R)"));
  DirNode* m = Node(t.root, "M");
  int tag = 0;
  for (std::size_t from : lengths) {
    for (std::size_t to : lengths) {
      const std::string left = NameOf(from, ++tag), middle = NameOf(to, ++tag);
      const std::string right = NameOf(to, ++tag);
      SetNodeName(t.root->firstChild, left, "test");
      SetNodeName(m, NameOf(from, ++tag), "test");
      SetNodeName(m, middle, "test");
      SetNodeName(m->nextSibling, right, "test");
      ASSERT_EQ(t.root->firstChild->name.view(), left) << from << " " << to;
      ASSERT_EQ(m->name.view(), middle) << from << " " << to;
      ASSERT_EQ(std::strlen(m->name.c_str()), to);
      ASSERT_EQ(m->nextSibling->name.view(), right) << from << " " << to;
      ASSERT_EQ(BuildNodePath(m), "\\" + middle);
    }
  }
  SetNodeName(t.root, "D:\\", "test");
  EXPECT_EQ(t.root->name.view(), "D:\\");
}

// A subtree released (a delete, a refresh) leaves its memory to the tree: the same
// number of new nodes with names of the same lengths takes no memory beyond it.
TEST(FreeSubtree, ReleasedMemoryIsHandedOutAgain) {
  TreeOwner t(BuildTree("C:\\(A,B)"));
  DirNode* a = Node(t.root, "A");
  auto fill = [&](std::vector<const void*>& taken) {
    DirNode* parent = a;
    for (int i = 0; i < 3000; ++i) {
      DirNode* n = NewNode(t.root, NameOf(std::size_t(i % 60 + 1), i), "test");
      taken.push_back(n);
      if (n->name.view().size() > NodeName::InlineLength) taken.push_back(n->name.c_str());
      AppendChild(i % 7 == 0 ? a : parent, n);
      if (i % 7 == 0) parent = n;
    }
  };
  std::vector<const void*> first, second;
  fill(first);
  FreeSubtree(a, false);
  EXPECT_EQ(TreeText(t.root), "C:\\(A,B)");
  fill(second);
  std::sort(first.begin(), first.end());
  for (const void* p : second) EXPECT_TRUE(std::binary_search(first.begin(), first.end(), p));
  EXPECT_EQ(ComputeTotals(t.root), 3003u);
}

// Many nodes over many blocks, names short and long: every name and link stays as it
// was made, through a release of every other subtree and a second filling.
TEST(FreeSubtree, ManyNodesAcrossBlocks) {
  TreeOwner t(BuildTree("C:\\"));
  constexpr int Tops = 64, PerTop = 2500;
  auto fill = [&](DirNode* top, int t0) {
    DirNode* chain = top;
    for (int i = 0; i < PerTop; ++i) {
      const int id = t0 * PerTop + i;
      DirNode* n = NewNode(top, NameOf(std::size_t(id % 45 + 1), id), "test");
      n->dirBytes = u64(id);
      AppendChild(i % 50 == 0 ? top : chain, n);
      chain = i % 50 == 0 ? n : chain;
    }
  };
  auto check = [&] {
    u32 nodes = 0;
    for (DirNode* n = t.root->firstChild; n;) {
      ++nodes;
      if (n->parent != t.root) {
        const int id = int(n->dirBytes);
        ASSERT_EQ(n->name.view(), NameOf(std::size_t(id % 45 + 1), id));
      }
      if (n->firstChild) {
        n = n->firstChild;
        continue;
      }
      while (n != t.root && !n->nextSibling) n = n->parent;
      n = n == t.root ? nullptr : n->nextSibling;
    }
    EXPECT_EQ(nodes, u32(Tops * (PerTop + 1)));
  };
  for (int i = 0; i < Tops; ++i) {
    DirNode* top = NewNode(t.root, "T" + std::to_string(i), "test");
    top->dirBytes = 0;
    AppendChild(t.root, top);
    fill(top, i);
  }
  check();
  int i = 0;
  for (DirNode* top = t.root->firstChild; top; top = top->nextSibling, ++i)
    if (i % 2) FreeSubtree(top, false);
  i = 0;
  for (DirNode* top = t.root->firstChild; top; top = top->nextSibling, ++i)
    if (i % 2) fill(top, i);
  check();
}

#if defined(__SANITIZE_ADDRESS__)
// A node released alone stays unusable until the store hands it out again, so a
// command that kept a pointer to a deleted node is reported as a use after free would
// be.
TEST(FreeSubtree, AReleasedNodeCannotBeReadAgain) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TreeOwner t(BuildTree("C:\\(A(B),LONGER THAN A NODE HOLDS)"));
  DirNode* a = Node(t.root, "A");
  DirNode* b = Node(t.root, "A\\B");
  DirNode* longer = Node(t.root, "LONGER THAN A NODE HOLDS");
  const char* longName = longer->name.c_str();
  FreeSubtree(a, false);
  EXPECT_DEATH(std::printf("%d\n", int(b->dirBytes)), "use-after-poison");
  FreeSubtree(longer, true);
  EXPECT_DEATH(std::printf("%c\n", longName[3]), "use-after-poison");
  EXPECT_EQ(TreeText(t.root), "C:\\(A)");
}
#endif
