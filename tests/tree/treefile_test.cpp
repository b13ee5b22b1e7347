// Tree files: the layout byte for byte, round trips, the original layout without the
// mark for the high halves, truncated and damaged files.
#include <gtest/gtest.h>

#include <cstring>

#include "fixture.h"
#include "platform/files/names.h"
#include "tree/nodes.h"
#include "tree/treefile.h"

using namespace treetest;

namespace {

// The origin is 15 characters and the date 8, each stored with its NUL. The fixed offsets in the
// layout test (17, 33, 35, 44) follow from these two lengths, so changing either string moves
// them.
std::vector<u8> Bytes(const DirNode* root) { return TreeFileBytes(root, "C:  (EXT4) DATA", "03/11/93"); }

// Low byte first. Each byte is widened to u32 before the shift, so a top byte of 0x80 or more does
// not shift into the sign of an int. The caller must have four bytes left at this offset.
u32 At32(const std::vector<u8>& b, std::size_t at) {
  return u32(b[at]) | u32(b[at + 1]) << 8 | u32(b[at + 2]) << 16 | u32(b[at + 3]) << 24;
}

// A refused header gives nullptr and leaves count as the caller set it, so the tests start it at
// 0. The tree belongs to the caller, who hands it to a TreeOwner.
DirNode* Read(const std::vector<u8>& bytes, u32& count) {
  TreeFileHeader header;
  if (!ParseTreeFileHeader(bytes, header)) return nullptr;
  return ParseTreeFileRecords(bytes, header, count);
}

// Sizes and flags of every node, in pre-order.
std::string Facts(const DirNode* root) {
  std::string out;
  // Walks without recursion: down to the first child, else up until a node has a next sibling. In
  // C:\(A(B),C), B has none, so the walk climbs to A and goes on with C.
  for (const DirNode* n = root; n;) {
    out += std::string(n->name.view()) + ":" + std::to_string(n->dirBytes) + "/" +
           std::to_string(n->eaBytes) + "/" + std::to_string(n->treeBytes) +
           (n->pathOnly ? "p" : "") + (n->collapsed ? "c" : "") + " ";
    if (n->firstChild) {
      n = n->firstChild;
      continue;
    }
    while (n != root && !n->nextSibling) n = n->parent;
    // The climb stops at the root, so a sibling of the root is not followed and a walk of a
    // subtree stays inside it.
    n = n == root ? nullptr : n->nextSibling;
  }
  return out;
}

}  // namespace

TEST(TreeFile, SingleRootLayoutByteForByte) {
  TreeOwner t(BuildTree("C:\\=7"));
  // Set by hand, because ComputeTotals is not run here and the writer's treeBytes is checked
  // below.
  t.root->treeBytes = 7;
  std::vector<u8> b = Bytes(t.root);
  ASSERT_EQ(b.size(), 1070u);  // 1024 + 40 + 2 + 4
  EXPECT_EQ(At32(b, 0), HighHalvesMark);
  EXPECT_EQ(std::memcmp(b.data() + 4, "QOR/2  2.0\0", 11), 0);
  EXPECT_EQ(b[15] | b[16] << 8, 16);  // origin and its NUL
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data() + 17)), "C:  (EXT4) DATA");
  EXPECT_EQ(b[33] | b[34] << 8, 9);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data() + 35)), "03/11/93");
  for (std::size_t i = 44; i < 1024; ++i) ASSERT_EQ(b[i], 0) << i;
  EXPECT_EQ(At32(b, 1024 + 22), 7u);  // dirBytes
  EXPECT_EQ(At32(b, 1024 + 30), 7u);  // treeBytes
  EXPECT_EQ(b[1024 + 38] | b[1024 + 39] << 8, 0);  // level
  EXPECT_EQ(b[1024 + 40] | b[1024 + 41] << 8, 4);  // name length with NUL
  EXPECT_EQ(std::memcmp(b.data() + 1024 + 42, "C:\\\0", 4), 0);
}

TEST(TreeFile, RoundTripKeepsSizesAboveFourGigabytesFlagsAndShape) {
  // Both large sizes need more than 32 bits: 4294967297 is 2^32 + 1 and would come back as 1 if
  // its high half were lost. The folded D still has to bring its child E along.
  TreeOwner t(BuildTree("C:\\*(A*=5(B=6000000000#123(C,D+(E))),F=1#4294967297)"));
  ComputeTotals(t.root);
  std::vector<u8> b = Bytes(t.root);
  u32 count = 0;
  TreeOwner back(Read(b, count));
  ASSERT_NE(back.root, nullptr);
  EXPECT_EQ(count, 7u);
  EXPECT_EQ(TreeText(back.root), TreeText(t.root));
  EXPECT_EQ(Facts(back.root), Facts(t.root));
  EXPECT_EQ(Node(back.root, "A\\B")->treeBytes, 6000000000u);
  EXPECT_EQ(Node(back.root, "F")->eaBytes, 4294967297u);
  // Writing the restored tree again gives the same bytes.
  EXPECT_EQ(Bytes(back.root), b);
}

TEST(TreeFile, OriginalLayoutWithoutTheMarkReadsTheLowHalvesOnly) {
  TreeOwner t(BuildTree("C:\\=5(A=6000000000)"));
  ComputeTotals(t.root);
  std::vector<u8> b = Bytes(t.root);
  // The original layout: reserved word 0, link fields with whatever pointers they held.
  std::memset(b.data(), 0, 4);
  for (std::size_t rec = 1024; rec + 42 <= b.size();) {
    // Non-zero garbage in the first 22 bytes of each record shows up as a wrong size or link if
    // the reader uses them without the mark.
    for (std::size_t i = 0; i < 22; ++i) b[rec + i] = u8(0xA5 + i);
    // A record is 42 bytes plus its name with NUL: the root takes 46 and ends at 1070, A takes 44
    // and ends at 1114, the end of the file.
    rec += 42 + (b[rec + 40] | b[rec + 41] << 8);
  }
  u32 count = 0;
  TreeOwner back(Read(b, count));
  ASSERT_NE(back.root, nullptr);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(Node(back.root, "A")->dirBytes, 6000000000u & 0xFFFFFFFFu);
  EXPECT_EQ(back.root->dirBytes, 5u);
  EXPECT_EQ(back.root->pathLength, 0);
}

TEST(TreeFile, RejectsAnotherFormatMark) {
  TreeOwner t(BuildTree("C:\\"));
  // Bytes 4 to 14 hold the format mark with its NUL. A fresh copy each time leaves exactly one
  // byte wrong.
  for (std::size_t i = 4; i < 15; ++i) {
    std::vector<u8> b = Bytes(t.root);
    b[i] ^= 1;
    TreeFileHeader header;
    EXPECT_FALSE(ParseTreeFileHeader(b, header)) << i;
  }
}

TEST(TreeFile, TruncatedFilesGiveTheRecordsBeforeTheCut) {
  TreeOwner t(BuildTree("C:\\(A(B),C)"));
  std::vector<u8> b = Bytes(t.root);
  const std::size_t rootEnd = 1024 + 42 + 4, aEnd = rootEnd + 42 + 2;
  for (std::size_t size = 0; size <= b.size(); ++size) {
    std::vector<u8> cut(b.begin(), b.begin() + std::ptrdiff_t(size));
    u32 count = 0;
    TreeOwner back(Read(cut, count));
    if (size < rootEnd) {
      EXPECT_EQ(back.root, nullptr) << size;
      continue;
    }
    ASSERT_NE(back.root, nullptr) << size;
    // A record counts once its last name byte is there. A ends at 1114, B at 1158 and C at 1202,
    // so a cut at 1157 gives two nodes and one at 1158 gives three.
    u32 expected = size >= b.size() ? 4 : size >= aEnd + 44 ? 3 : size >= aEnd ? 2 : 1;
    EXPECT_EQ(count, expected) << size;
  }
}

TEST(TreeFile, DamagedFilesNeverGiveABrokenTree) {
  TreeOwner t(BuildTree("C:\\(A(B),C)"));
  // The root's record starts at 1024, A's at 1070 and B's at 1114; the cases damage fields at
  // these offsets.
  const std::vector<u8> good = Bytes(t.root);
  struct Case {
    const char* what;
    void (*damage)(std::vector<u8>&);
    const char* tree;  // nullptr: refused
  } cases[] = {
      {"origin length past the header", [](std::vector<u8>& b) { b[15] = 0xFF; b[16] = 0x03; }, nullptr},
      {"date length past the file", [](std::vector<u8>& b) { b.resize(40); b[33] = 0xFF; }, nullptr},
      {"root not a drive", [](std::vector<u8>& b) { b[1024 + 42] = '.'; }, nullptr},
      {"name length past the end", [](std::vector<u8>& b) { b[1070 + 40] = 0xFF; b[1070 + 41] = 0xFF; }, "C:\\"},
      {"name length 0", [](std::vector<u8>& b) { b[1070 + 40] = 0; }, "C:\\"},
      {"a name \"..\"", [](std::vector<u8>& b) { b[1070 + 42] = '.'; b[1070 + 43] = '.'; b[1070 + 40] = 3; b.resize(1070 + 45); }, "C:\\"},
      {"a second root level", [](std::vector<u8>& b) { b[1070 + 38] = 0; }, "C:\\"},
      // A level that jumps deeper is one level below the node before it.
      {"a level jump", [](std::vector<u8>& b) { b[1070 + 44 + 38] = 9; }, "C:\\(A(B),C)"},
  };
  for (const Case& c : cases) {
    std::vector<u8> b = good;
    c.damage(b);
    u32 count = 0;
    TreeOwner back(Read(b, count));
    if (!c.tree) {
      EXPECT_EQ(back.root, nullptr) << c.what;
    } else {
      ASSERT_NE(back.root, nullptr) << c.what;
      EXPECT_EQ(TreeText(back.root), c.tree) << c.what;
      // A damaged level 0 must not hang a second tree beside the root.
      EXPECT_EQ(back.root->nextSibling, nullptr) << c.what;
    }
  }
}

// Names that escapes of "." and ".." spell: the tree keeps them only as names of their
// own, so that no node's Linux path climbs out of its parent.
TEST(TreeFile, NoNodeNameLeavesItsParentDirectory) {
  const std::string names[] = {"\xFE" "2E\xFE" "2E", "\xFE" "2e", "\xFE[2E]\xFE[2e]",
                               "\xFE" "2E.", ".\xFE[002E]", "plain"};
  for (const std::string& name : names) {
    DirNode* root = NewNode(nullptr, "C:\\", "test");
    DirNode* bad = NewNode(root, name, "test");
    AppendChild(root, bad);
    AppendChild(bad, NewNode(root, "below", "test"));
    TreeOwner t(root);
    u32 count = 0;
    TreeOwner back(Read(Bytes(t.root), count));
    ASSERT_NE(back.root, nullptr) << name;
    for (const DirNode* n = back.root->firstChild; n; n = n->firstChild)
      EXPECT_TRUE(IsSingleLinuxName(NameFromCodePage(n->name.view()))) << name;
  }
}

// Names of every length a directory can have, on both sides of the length a node keeps
// inside itself, come back from a tree file as they went in.
TEST(TreeFile, RoundTripOfLongNames) {
  std::string text = "C:\\(";
  const std::size_t lengths[] = {1, NodeName::InlineLength, NodeName::InlineLength + 1, 100, 255};
  for (std::size_t length : lengths) {
    std::string name(length, char('A' + length % 26));
    text += name + "=" + std::to_string(length) + "(" + name + "x" + "),";
  }
  text.back() = ')';
  // The longest name's child would be 256 long: no directory name, so a shorter one.
  const std::string tooLong(255, char('A' + 255 % 26));
  text.replace(text.find(tooLong + "x"), 256, "end");
  TreeOwner t(BuildTree(text));
  ComputeTotals(t.root);
  u32 count = 0;
  TreeOwner back(Read(Bytes(t.root), count));
  ASSERT_NE(back.root, nullptr);
  EXPECT_EQ(count, 11u);
  EXPECT_EQ(TreeText(back.root), TreeText(t.root));
  EXPECT_EQ(Facts(back.root), Facts(t.root));
}
