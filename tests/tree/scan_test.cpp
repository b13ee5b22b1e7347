// The tree scan on real temporary directories: sizes, order, EA sizes, links, mounts,
// unreadable directories, cancel and the subtree refresh.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/xattr.h>

#include "core/input.h"
#include "core/keys.h"
#include "support/steps.h"
#include "fixture.h"
#include "platform/files/names.h"
#include "records/drives.h"
#include "support/headless.h"
#include "support/seam.h"
#include "tree/nodes.h"
#include "tree/tree.h"

using namespace treetest;

namespace {

DriveState& C() { return DriveRecord(3); }

int Scan(std::string_view base) { return ScanTree(3, base); }

// The tree with sizes, and the EA sizes of the nodes that have one.
std::string Shape(const DirNode* root) { return TreeText(root); }

}  // namespace

TEST(ScanTree, RootWithFilesOnly) {
  Drives d;
  d.Write(d.C() / "a.txt", "12345");
  d.Write(d.C() / ".hidden", "123");
  ASSERT_EQ(Scan("\\"), 0);
  ASSERT_NE(C().root, nullptr);
  EXPECT_EQ(C().root->name.view(), "C:\\");
  EXPECT_EQ(C().root->dirBytes, 8u);
  EXPECT_EQ(C().root->treeBytes, 8u);
  EXPECT_EQ(C().dirCount, 1u);
  EXPECT_EQ(C().root->pathOnly, 0);
  // A drive that has a tree is not scanned again.
  d.MakeDir(d.C() / "NEW");
  EXPECT_EQ(Scan("\\"), 0);
  EXPECT_EQ(C().root->firstChild, nullptr);
}

TEST(ScanTree, WholeDriveInSearchOrderWithSizesLinksAndEas) {
  Drives d;
  d.Write(d.C() / "zeta" / "f", "1234567890");
  d.Write(d.C() / "Alpha" / "one" / "x", "12");
  d.Write(d.C() / "Alpha" / "two", "123");
  d.MakeDir(d.C() / "beta");
  d.Write(d.C() / "top", "1");
  fs::create_directory_symlink(d.C() / "zeta", d.C() / "alpha-link");  // not a node
  ASSERT_EQ(lsetxattr((d.C() / "beta").c_str(), "user.X", std::string(100, 'v').data(), 100, 0), 0);
  ASSERT_EQ(Scan("\\"), 0);
  // Subdirectories in the order of the directory search (by name, ignoring case); the
  // link counts as the small file it is.
  u64 link = fs::read_symlink(d.C() / "alpha-link").string().size();
  EXPECT_EQ(Shape(C().root), "C:\\=" + std::to_string(1 + link) + "(Alpha=3(one=2),beta,zeta=10)");
  EXPECT_EQ(C().dirCount, 5u);
  EXPECT_EQ(C().root->treeBytes, 16u + link);
  EXPECT_EQ(Node(C().root, "Alpha")->treeBytes, 5u);
  EXPECT_EQ(Node(C().root, "beta")->eaBytes, 4u + 5 + 1 + 100);
  EXPECT_EQ(Node(C().root, "zeta")->eaBytes, 0u);  // an empty list is 0
  EXPECT_EQ(C().root->eaBytes, 0u);
}

// A directory's EA list longer than the first buffer it is read into counts whole.
TEST(ScanTree, LongEaListCountsEveryEa) {
  Drives d;
  d.MakeDir(d.C() / "many");
  u64 expected = 4;
  for (int i = 0; i < 24; ++i) {
    const std::string ea = "ea-with-a-long-name-" + std::string(40, char('a' + i));
    ASSERT_EQ(lsetxattr((d.C() / "many").c_str(), ("user." + ea).c_str(), "vv", 2, 0), 0);
    expected += 5 + ea.size() + 2;
  }
  ASSERT_EQ(Scan("\\"), 0);
  EXPECT_EQ(Node(C().root, "many")->eaBytes, expected);
}

// Letters the code page lacks sort as letters ignoring case, as the code page's own do:
// the escapes of a small and a capital letter are one letter, and the order is that
// of the letters, not of the escapes' spelling.
TEST(ScanTree, LettersOutsideTheCodePageSortIgnoringCase) {
  Drives d;
  for (const char* name : {"Жук", "абв", "Где",
                           "бык", "АБВx", "Zed"})
    d.MakeDir(d.C() / name);
  ASSERT_EQ(Scan("\\"), 0);
  std::vector<std::string> order;
  for (const DirNode* n = C().root->firstChild; n; n = n->nextSibling)
    order.push_back(NameFromCodePage(n->name.view()));
  EXPECT_EQ(order, (std::vector<std::string>{"Zed", "абв", "АБВx",
                                             "бык", "Где",
                                             "Жук"}));
}

TEST(ScanTree, SizesAboveFourGigabytes) {
  Drives d;
  d.Write(d.C() / "big" / "a", std::size_t(5) << 30);
  d.Write(d.C() / "big" / "b", std::size_t(3) << 30);
  ASSERT_EQ(Scan("\\"), 0);
  EXPECT_EQ(Node(C().root, "big")->dirBytes, u64(8) << 30);
  EXPECT_EQ(C().root->treeBytes, u64(8) << 30);
}

TEST(ScanTree, SubtreeWithPathOnlyChain) {
  Drives d;
  d.Write(d.C() / "A" / "B" / "C" / "f", "1234");
  d.Write(d.C() / "A" / "B" / "g", "12");
  d.Write(d.C() / "A" / "other" / "h", "123456789");
  ASSERT_EQ(Scan("\\A\\B"), 0);
  DirNode* root = C().root;
  EXPECT_EQ(Shape(root), "C:\\(A(B=2(C=4)))");
  EXPECT_EQ(root->pathOnly, 1);
  EXPECT_EQ(Node(root, "A")->pathOnly, 1);
  EXPECT_EQ(Node(root, "A\\B")->pathOnly, 0);
  EXPECT_EQ(root->treeBytes, 6u);
  EXPECT_EQ(Node(root, "A")->treeBytes, 6u);
  EXPECT_EQ(C().dirCount, 2u);  // the scanned subtree
}

TEST(ScanTree, MountPointsAndBindMountsStayOut) {
  Drives d;
  d.Write(d.C() / "outside" / "big", "123456789");
  d.MakeDir(d.C() / "in" / "bound");
  d.Write(d.C() / "in" / "f", "1");
  if (mount((d.C() / "outside").c_str(), (d.C() / "in" / "bound").c_str(), nullptr, MS_BIND,
            nullptr) != 0)
    GTEST_SKIP() << "no right to mount";
  ASSERT_EQ(Scan("\\in"), 0);
  EXPECT_EQ(Shape(C().root), "C:\\(in=1)");
  umount((d.C() / "in" / "bound").c_str());
}

TEST(ScanTree, UnreadableDirectoriesAreReportedAndSkipped) {
  Drives d;
  d.Write(d.C() / "A" / "f", "1");
  d.Write(d.C() / "B" / "sub" / "g", "12");
  d.Write(d.C() / "C" / "h", "123");
  d.Write(d.C() / "D" / "i", "1234");
  TestSeam seam{.unreadable = {(d.C() / "B").string(), (d.C() / "C").string()}};
  SeamInstalled installed(seam);
  headless::Background<int> scan([] { return Scan("\\"); });
  EXPECT_TRUE(steps::ScreenContains("C:\\B")) << steps::ScreenDump();
  scan.Key(KeyEnter);  // the error box
  EXPECT_TRUE(steps::ScreenContains("Continue ?"));
  scan.Key('Y');
  // The second unreadable directory is not asked about; it is counted.
  EXPECT_TRUE(steps::ScreenContains("1 more directories could not be read")) << steps::ScreenDump();
  scan.Key(KeyEnter);
  EXPECT_EQ(scan.Finish(), 0);
  EXPECT_EQ(Shape(C().root), "C:\\(A=1,B,C,D=4)");
}

TEST(ScanTree, NoToContinueCancelsTheScan) {
  Drives d;
  d.Write(d.C() / "A" / "f", "1");
  TestSeam seam{.unreadable = {(d.C() / "A").string()}};
  SeamInstalled installed(seam);
  headless::Background<int> scan([] { return Scan("\\"); });
  scan.Key(KeyEnter);
  scan.Key('N');
  EXPECT_EQ(scan.Finish(), 27);
  EXPECT_EQ(C().root, nullptr);
}

TEST(ScanTree, EscCancelsAndLeavesNoTree) {
  Drives d;
  for (int i = 0; i < 50; ++i) d.Write(d.C() / ("D" + std::to_string(i)) / "f", "1");
  PushKey(0x1B, 0x01);
  EXPECT_EQ(Scan("\\"), 27);
  EXPECT_EQ(C().root, nullptr);
  // A new scan starts from nothing.
  ASSERT_EQ(Scan("\\"), 0);
  EXPECT_EQ(C().dirCount, 51u);
}

TEST(ScanTree, WindowShowsTheDriveAndTheCount) {
  Drives d;
  d.MakeDir(d.C() / "A");
  d.MakeDir(d.C() / "B");
  d.Write(d.C() / "B" / "x", "1");
  // The window stays on the screen after the scan until it is redrawn.
  ASSERT_EQ(Scan("\\"), 0);
  EXPECT_TRUE(steps::ScreenContains("Scan Tree")) << steps::ScreenDump();
  EXPECT_TRUE(steps::ScreenContains("   3 Directories read on Disk C:")) << steps::ScreenDump();
}

TEST(RefreshSubtree, ReadsAgainAndRestoresOnCancel) {
  Drives d;
  d.Write(d.C() / "A" / "old" / "f", "12");
  d.Write(d.C() / "A" / "g", "1");
  ASSERT_EQ(Scan("\\"), 0);
  DirNode* a = Node(C().root, "A");
  a->collapsed = 1;
  a->eaBytes = 77;
  ComputeTotals(C().root);
  fs::remove_all(d.C() / "A" / "old");
  d.Write(d.C() / "A" / "new" / "h", "12345");
  // Cancelled: the old children and sizes come back.
  PushKey(0x1B, 0x01);
  EXPECT_EQ(RefreshSubtree(a), 27);
  EXPECT_EQ(Shape(C().root), "C:\\(A=1(old=2))");
  EXPECT_EQ(a->treeBytes, 3u);
  // Read again: the new subtree; flags and EA size are kept.
  EXPECT_EQ(RefreshSubtree(a), 0);
  EXPECT_EQ(Shape(C().root), "C:\\(A=1(new=5))");
  EXPECT_EQ(a->collapsed, 1);
  EXPECT_EQ(a->eaBytes, 77u);
  EXPECT_EQ(ComputeTotals(C().root), 3u);
  EXPECT_EQ(C().root->treeBytes, 6u);
}

// A subtree deleted from the tree as the tree screen deletes one, then the drive's
// directories changed and read again: the tree is the disk's, long names included,
// over several refreshes that each give the nodes of the last one back.
TEST(RefreshSubtree, AfterADeletedSubtreeWithLongNames) {
  Drives d;
  const std::string longName(60, 'L');
  d.Write(d.C() / "A" / "gone" / "deep" / "f", "1");
  d.Write(d.C() / "A" / (longName + "1") / "x", "12");
  d.MakeDir(d.C() / "A" / "short");
  ASSERT_EQ(Scan("\\"), 0);
  DirNode* gone = Node(C().root, "A\\gone");
  ASSERT_NE(gone, nullptr);
  UnlinkNode(gone);
  FreeSubtree(gone, true);
  EXPECT_EQ(Shape(C().root), "C:\\(A(" + longName + "1=2,short))");
  fs::remove_all(d.C() / "A" / "gone");
  for (int round = 2; round < 6; ++round) {
    fs::rename(d.C() / "A" / (longName + std::to_string(round - 1)),
               d.C() / "A" / (longName + std::to_string(round)));
    d.MakeDir(d.C() / "A" / "short" / ("sub" + std::string(size_t(round * 7), 's')));
    ASSERT_EQ(RefreshSubtree(Node(C().root, "A")), 0);
    std::string subs;
    for (int r = 2; r <= round; ++r) subs += (r > 2 ? "," : "") + ("sub" + std::string(size_t(r * 7), 's'));
    EXPECT_EQ(Shape(C().root), "C:\\(A(" + longName + std::to_string(round) + "=2,short(" + subs + ")))");
  }
  EXPECT_EQ(ComputeTotals(C().root), 8u);
}
