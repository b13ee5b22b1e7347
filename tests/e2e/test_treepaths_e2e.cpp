// Tree nodes whose paths would leave the drive, in the whole program: a crafted tree
// file is restored with Alt-R and a directory command is typed on its bad node. Drive
// C: is outer/c; the directory outer/sentinel lies beside the drive's root and must
// come through every command unchanged, as must the drive's own files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "records/dirnode.h"
#include "tree/nodes.h"
#include "tree/treefile.h"

namespace {

namespace fs = std::filesystem;

// A tree file of the root C:\ and one chain of directories below it (code-page names).
std::string ChainTreeFile(const std::vector<std::string>& chain) {
  DirNode* root = NewNode(nullptr, "C:\\", "test");
  DirNode* last = root;
  for (const std::string& name : chain) {
    DirNode* n = NewNode(root, name, "test");
    AppendChild(last, n);
    last = n;
  }
  std::vector<u8> bytes = TreeFileBytes(root, "C:  (EXT4) DATA", "01/02/03");
  FreeSubtree(root, true);
  return std::string(bytes.begin(), bytes.end());
}

struct Layout {
  fs::path outer, c, sentinel;
};

// outer/c (the drive, with keep/file and the tree file T.QT) and outer/sentinel/victim
// with a file; link is a symbolic link in the drive's root to the sentinel.
Layout Prepare(const e2e::Sandbox& box, const std::string& treeFile, e2e::Options& options) {
  Layout l;
  l.outer = box.Root() / "outer";
  l.c = l.outer / "c";
  l.sentinel = l.outer / "sentinel";
  box.Write("outer/c/keep/file", "keep");
  box.Write("outer/c/T.QT", treeFile);
  box.Write("outer/sentinel/victim/file", "victim");
  fs::create_directory_symlink("../sentinel", l.c / "link");
  options.drives = "C=" + l.c.string();
  return l;
}

struct Case {
  const char* what;
  std::vector<std::string> chain;  // the tree file's nodes below the root
  std::string keys;                // typed on the tree screen, the cursor on the root
  const char* shown;               // a text the screen shows after the keys (or null)
  std::string after;               // typed next: what would carry the command out
};

// Restores the tree file, types the keys and checks that nothing beside the drive and
// nothing of the drive was touched.
void Check(const Case& k) {
  e2e::Sandbox box;
  e2e::Options options;
  Layout l = Prepare(box, ChainTreeFile(k.chain), options);
  std::string script = std::string("Alt-R\ntext C:\\T.QT\nEnter\nC\n") + k.keys +
                       e2e::ShowScreen + k.after + "Esc\nEsc\n" + e2e::ShowScreen;
  e2e::Run run = e2e::RunQor(box, script, options);
  ASSERT_TRUE(run.Ended()) << k.what << "\n" << run.Report();
  ASSERT_EQ(run.screens.size(), 2u) << k.what << "\n" << run.Report();
  if (k.shown) {
    EXPECT_TRUE(run.screens[0].Contains(k.shown)) << k.what << "\n" << run.screens[0].Dump();
  }
  EXPECT_EQ(box.Read("outer/sentinel/victim/file"), "victim") << k.what;
  EXPECT_EQ(box.Read("outer/c/keep/file"), "keep") << k.what;
  std::vector<std::string> beside, inSentinel;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(l.outer, ec)) beside.push_back(e.path().filename());
  for (const auto& e : fs::directory_iterator(l.sentinel, ec)) inSentinel.push_back(e.path().filename());
  std::sort(beside.begin(), beside.end());
  EXPECT_EQ(beside, (std::vector<std::string>{"c", "sentinel"})) << k.what;
  EXPECT_EQ(inSentinel, std::vector<std::string>{"victim"}) << k.what;
  EXPECT_TRUE(fs::is_symlink(l.c / "link")) << k.what;
}

void CheckAll(const std::vector<Case>& cases) {
  std::vector<std::future<void>> runs;
  for (const Case& k : cases) runs.push_back(std::async(std::launch::async, [&k] { Check(k); }));
  for (auto& r : runs) r.get();
}

}  // namespace

// Escapes of "." and ".." in any spelling name a directory of that very name, which does
// not exist: the command finds no directory and changes nothing, neither beside the
// drive nor in it (F7 is no key that first checks the cursor's directory, so it gets
// the error of the path itself). The text typed after R is harmless as tree-screen
// keys.
TEST(TreeNodePaths, EscapesOfDotNamesNeverReachBesideOrAllOfTheDrive) {
  CheckAll({
      {"D on ■2E■2E", {"\xFE" "2E\xFE" "2E"}, "Right\nD\n", "Directory no longer valid", "Y\n"},
      {"D below ■2e■2E", {"\xFE" "2e\xFE" "2E", "sentinel"}, "Right\nRight\nD\n", "Directory no longer valid", "Y\n"},
      {"D on ■[2E] (the drive itself)", {"\xFE[2E]"}, "Right\nD\n", "Directory no longer valid", "Y\n"},
      {"R below ■[2e]■2E", {"\xFE[2e]\xFE" "2E", "sentinel"}, "Right\nRight\nR\n", "Directory no longer valid",
       "text MUSH\nEnter\n"},
      {"F7 below ■2E.", {"\xFE" "2E.", "sentinel"}, "Right\nRight\nF7\n", "Path Not Found", "Y\n"},
      {"F8 in .■[02E]", {".\xFE[02E]"}, "Right\nF8\n", "Directory no longer valid", "text MUSH\nEnter\n"},
      {"D on the root", {"keep"}, "D\n", nullptr, "Y\n"},
  });
}

// A node whose path runs through a symbolic link out of the drive: every command on it
// is an error box, never an action on what the link points to.
TEST(TreeNodePaths, APathThroughALinkOutOfTheDriveIsAnErrorNeverAnAction) {
  CheckAll({
      {"D", {"link", "victim"}, "Right\nRight\nD\n", "Path Not Found", "Y\n"},
      {"R", {"link", "victim"}, "Right\nRight\nR\n", "Path Not Found", "text MUSH\nEnter\n"},
      {"F7", {"link", "victim"}, "Right\nRight\nF7\n", "Path Not Found", "Y\n"},
      {"F8", {"link"}, "Right\nF8\n", "Path Not Found", "text MUSH\nEnter\n"},
      {"Enter", {"link"}, "Right\nEnter\n", "Path Not Found", ""},
      {"X", {"link", "victim"}, "Right\nRight\nX\n", "Path Not Found", ""},
      {"Ctrl-F5", {"link"}, "Right\nCtrl-F5\n", "Path Not Found", ""},
      // The copy dialog's Alt-T: the tree screen's Enter picks no target through the link.
      {"the copy dialog's pick", {"link"}, "Esc\nf\ntext T.QT\nEnter\nc\nAlt-T\nRight\nEnter\n",
       "Path Not Found", "Enter\nEnter\n"},
  });
}
