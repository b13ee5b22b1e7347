// The file operations in the whole program: copy, move, get, delete, attributes,
// rename, case and make directory from the file screen, each checked on the files
// it left on disk.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <sstream>
#include <string>

#include "e2e/harness.h"

namespace {

namespace fs = std::filesystem;
using e2e::RunQor;
using e2e::Sandbox;

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Xattr(const fs::path& p, const char* name) {
  char buf[1024];
  ssize_t n = lgetxattr(p.c_str(), name, buf, sizeof buf);
  return n < 0 ? "<none>" : std::string(buf, std::size_t(n));
}

bool ReadOnly(const fs::path& p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
}

// Puts the cursor on the entry whose name contains text (the file screen's F).
std::string At(const std::string& text) { return "f\ntext " + text + "\nEnter\n"; }

// Runs each case at the same time in a thread of its own (each case has its own
// sandbox and its own program).
template <typename Range, typename Check>
void EachAtOnce(const Range& cases, Check check) {
  std::vector<std::future<void>> runs;
  for (const auto& c : cases)
    runs.push_back(std::async(std::launch::async, [&check, &c] { check(c); }));
  for (auto& r : runs) r.get();
}

// A sandbox with drive C: and a second drive D: in the directory d.
struct TwoDrives {
  Sandbox box;
  e2e::Options options;
  TwoDrives() {
    fs::create_directories(box.Root() / "d");
    options.drives = "C=" + box.Drive('C').string() + ",D=" + (box.Root() / "d").string();
  }
  fs::path C() const { return box.Drive('C'); }
  fs::path D() const { return box.Root() / "d"; }
  e2e::Run Run(const std::string& script) const { return RunQor(box, script, options); }
};

TEST(FileOpsE2E, CopyOneFileToExistingAndMissingTargets) {
  struct Case {
    const char* name;
    const char* target;
    const char* answers;    // after the dialog's Enter
    const char* expected;   // relative to C:
  };
  const Case cases[] = {
      {"existing directory", "C:\\dir", "", "dir/one.txt"},
      {"new name in an existing directory", "C:\\dir\\copy.txt", "", "dir/copy.txt"},
      {"missing path", "C:\\new\\deep\\", "Enter\n", "new/deep/one.txt"},  // Create ? Yes
      {"wild target", "C:\\dir\\*.BAK", "", "dir/one.BAK"},
      {"pattern alone", "*.OLD", "", "one.OLD"},
  };
  EachAtOnce(cases, [](const Case& c) {
    Sandbox box;
    box.Write("c/one.txt", "one");
    box.MakeDir("c/dir");
    e2e::Run run = RunQor(box, At("ONE.TXT") + "c\ntext " + c.target + "\nEnter\n" + c.answers +
                                   e2e::ShowScreen);
    ASSERT_TRUE(run.Ended()) << c.name << run.Report();
    EXPECT_EQ(Read(box.Drive('C') / c.expected), "one") << c.name << "\n"
                                                        << run.screens.back().Dump();
    EXPECT_EQ(Read(box.Drive('C') / "one.txt"), "one") << c.name;
  });
}

TEST(FileOpsE2E, RecentPathsAndAddSourceInTheCopyDialog) {
  TwoDrives t;
  t.box.Write("c/one.txt", "one");
  t.box.MakeDir("d/kept");
  // The first copy makes D:\KEPT a recent path; F4 picks it for the second one, and
  // Ctrl-Ins appends the entry's name to the target.
  e2e::Run run = t.Run(At("ONE.TXT") + "c\ntext D:\\kept\nEnter\n" +
                       "c\nF4\n" + e2e::ShowScreen + "Enter\n" + e2e::ShowScreen +
                       "End\ntext \\\nCtrl-Ins\n" + e2e::ShowScreen + "Esc\n");
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 3u) << run.Report();
  EXPECT_TRUE(run.screens[0].Contains("Recent valid paths")) << run.screens[0].Dump();
  EXPECT_TRUE(run.screens[0].Contains("D:\\kept")) << run.screens[0].Dump();
  EXPECT_TRUE(run.screens[1].Contains("To: D:\\kept")) << run.screens[1].Dump();
  EXPECT_TRUE(run.screens[2].Contains("To: D:\\kept\\one.txt")) << run.screens[2].Dump();
  EXPECT_EQ(Read(t.D() / "kept" / "one.txt"), "one");
}

TEST(FileOpsE2E, CopyMarkedFilesIntoANewDirectoryAfterTheQuestion) {
  Sandbox box;
  box.Write("c/a.txt", "a");
  box.Write("c/b.txt", "b");
  e2e::Run run = RunQor(box, At("A.TXT") + "t\nt\nCtrl-C\ntext C:\\multi\nEnter\n" +
                                 e2e::ShowScreen + "Enter\n" + e2e::ShowScreen);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_GE(run.screens.size(), 1u);
  EXPECT_TRUE(run.screens[0].Contains("Multiple Files Selected And Target Is No Directory"))
      << run.screens[0].Dump();
  EXPECT_EQ(Read(box.Drive('C') / "multi" / "a.txt"), "a");
  EXPECT_EQ(Read(box.Drive('C') / "multi" / "b.txt"), "b");

  // No creates nothing.
  Sandbox other;
  other.Write("c/a.txt", "a");
  other.Write("c/b.txt", "b");
  run = RunQor(other, At("A.TXT") + "t\nt\nCtrl-C\ntext C:\\multi\nEnter\nn\n");
  ASSERT_TRUE(run.Ended()) << run.Report();
  EXPECT_FALSE(fs::exists(other.Drive('C') / "multi"));
}

TEST(FileOpsE2E, OverwriteAnswersYesNoRestCancel) {
  struct Case {
    const char* name;
    const char* answers;
    const char* expected;  // content of D:\1..3 afterwards, one character each
  };
  const Case cases[] = {
      {"yes, no, yes", "y\nn\ny\n", "NON"},
      {"rest without confirm", "r\n", "NNN"},
      {"no, then rest", "n\nr\n", "ONN"},
      {"cancel", "Esc\n", "OOO"},
  };
  EachAtOnce(cases, [](const Case& c) {
    TwoDrives t;
    for (const char* n : {"1", "2", "3"}) {
      t.box.Write(std::string("c/") + n, "N");
      t.box.Write(std::string("d/") + n, "O");
    }
    e2e::Run run = t.Run("Ctrl-T\nCtrl-C\ntext D:\\\nEnter\n" + std::string(c.answers));
    ASSERT_TRUE(run.Ended()) << c.name << run.Report();
    std::string got = Read(t.D() / "1") + Read(t.D() / "2") + Read(t.D() / "3");
    EXPECT_EQ(got, c.expected) << c.name;
  });
}

TEST(FileOpsE2E, RestWithoutConfirmLastsOneCommand) {
  TwoDrives t;
  for (const char* n : {"1", "2"}) {
    t.box.Write(std::string("c/") + n, "N");
    t.box.Write(std::string("d/") + n, "O");
  }
  e2e::Run run = t.Run("Ctrl-T\nCtrl-C\ntext D:\\\nEnter\nr\n" + At("1") +
                       "c\ntext D:\\\nEnter\n" + e2e::ShowScreen + "n\n");
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 1u);
  EXPECT_TRUE(run.screens[0].Contains("Overwrite ?")) << run.screens[0].Dump();
}

TEST(FileOpsE2E, TreeCopyWithEasAndItsRefusal) {
  TwoDrives t;
  t.box.Write("c/src/top.txt", "top");
  t.box.Write("c/src/sub/leaf.txt", "leaf");
  ASSERT_EQ(setxattr((t.C() / "src").c_str(), "user.DIRNOTE", "dir", 3, 0), 0);
  ASSERT_EQ(setxattr((t.C() / "src" / "sub" / "leaf.txt").c_str(), "user.NOTE", "leaf", 4, 0), 0);
  e2e::Run run = t.Run(At("SRC") + "c\ntext D:\\\nEnter\n" + e2e::ShowScreen + "Enter\n");
  ASSERT_TRUE(run.Ended()) << run.Report();
  EXPECT_TRUE(run.screens[0].Contains("At Least One Directory For Copy Selected !"))
      << run.screens[0].Dump();
  EXPECT_EQ(Read(t.D() / "src" / "top.txt"), "top");
  EXPECT_EQ(Read(t.D() / "src" / "sub" / "leaf.txt"), "leaf");
  EXPECT_EQ(Xattr(t.D() / "src", "user.DIRNOTE"), "dir");
  EXPECT_EQ(Xattr(t.D() / "src" / "sub" / "leaf.txt", "user.NOTE"), "leaf");

  run = t.Run(At("SRC") + "c\ntext C:\\src\\inner\nEnter\nEnter\n" + e2e::ShowScreen + "Enter\n");
  ASSERT_TRUE(run.Ended()) << run.Report();
  EXPECT_TRUE(run.screens[0].Contains("Target Directory Belonging To The Source Directory"))
      << run.screens[0].Dump();
  EXPECT_FALSE(fs::exists(t.C() / "src" / "inner"));
}

TEST(FileOpsE2E, MoveWithinADriveAndAcrossFileSystems) {
  TwoDrives t;
  t.box.Write("c/a.txt", "a");
  t.box.Write("c/b.txt", "b");
  t.box.MakeDir("c/dir");
  e2e::Run run = t.Run(At("A.TXT") + "m\ntext C:\\dir\nEnter\n" + e2e::ShowScreen);
  ASSERT_TRUE(run.Ended()) << run.Report();
  EXPECT_EQ(Read(t.C() / "dir" / "a.txt"), "a");
  EXPECT_FALSE(fs::exists(t.C() / "a.txt"));
  EXPECT_FALSE(run.screens[0].Contains("a.txt")) << run.screens[0].Dump();

  // D: is another file system as far as the move knows: the file stays.
  run = t.Run(At("B.TXT") + "m\ntext D:\\\nEnter\n" + e2e::ShowScreen + "Enter\n");
  ASSERT_TRUE(run.Ended()) << run.Report();
  EXPECT_TRUE(run.screens[0].Contains("Not Same Device")) << run.screens[0].Dump();
  EXPECT_EQ(Read(t.C() / "b.txt"), "b");
  EXPECT_FALSE(fs::exists(t.D() / "b.txt"));

  // A target that is no directory moves nothing.
  run = t.Run(At("B.TXT") + "m\ntext C:\\nowhere\nEnter\n" + e2e::ShowScreen + "Enter\n");
  ASSERT_TRUE(run.Ended()) << run.Report();
  EXPECT_TRUE(run.screens[0].Contains("Target is no directory !")) << run.screens[0].Dump();
  EXPECT_EQ(Read(t.C() / "b.txt"), "b");
}

TEST(FileOpsE2E, GetFetchesMatchingFiles) {
  TwoDrives t;
  t.box.Write("d/x.txt", "x");
  t.box.Write("d/y.txt", "y");
  t.box.Write("d/z.dat", "z");
  e2e::Run run = t.Run(std::string("g\ntext D:\\*.TXT\nEnter\n") + e2e::ShowScreen);
  ASSERT_TRUE(run.Ended()) << run.Report();
  EXPECT_EQ(Read(t.C() / "x.txt"), "x");
  EXPECT_EQ(Read(t.C() / "y.txt"), "y");
  EXPECT_FALSE(fs::exists(t.C() / "z.dat"));
  EXPECT_TRUE(run.screens[0].Contains("x.txt")) << run.screens[0].Dump();
}

TEST(FileOpsE2E, DeleteFilesReadOnlyFilesAndSubtrees) {
  struct Case {
    const char* name;
    const char* script;
    bool fileGone, readOnlyGone, treeGone;
  };
  const Case cases[] = {
      {"file, yes", "FILE.TXT\nd\ny\n", true, false, false},
      {"file, no", "FILE.TXT\nd\nn\n", false, false, false},
      {"read-only, yes then no", "RO.TXT\nd\ny\nn\n", false, false, false},
      {"read-only, yes twice", "RO.TXT\nd\ny\ny\n", false, true, false},
      {"confirm off: no questions for files", "RO.TXT\nAlt-C\nd\n", false, true, false},
      {"subtree, always asked", "TREE\nAlt-C\nd\ny\n", false, false, true},
      {"subtree declined", "TREE\nd\nn\n", false, false, false},
  };
  EachAtOnce(cases, [](const Case& c) {
    Sandbox box;
    box.Write("c/file.txt", "f");
    box.Write("c/ro.txt", "r");
    chmod((box.Drive('C') / "ro.txt").c_str(), 0444);
    box.Write("c/tree/a/b.txt", "b");
    box.Write("c/tree/ro2.txt", "r");
    chmod((box.Drive('C') / "tree" / "ro2.txt").c_str(), 0444);
    std::string script = "f\ntext " + std::string(c.script);
    // The locate box needs its Enter after the name.
    script.insert(script.find('\n', 7) + 1, "Enter\n");
    e2e::Run run = RunQor(box, script);
    ASSERT_TRUE(run.Ended()) << c.name << run.Report();
    EXPECT_EQ(!fs::exists(box.Drive('C') / "file.txt"), c.fileGone) << c.name;
    EXPECT_EQ(!fs::exists(box.Drive('C') / "ro.txt"), c.readOnlyGone) << c.name;
    EXPECT_EQ(!fs::exists(box.Drive('C') / "tree"), c.treeGone) << c.name;
  });
}

TEST(FileOpsE2E, MarkedDeleteWithRestAndAReadOnlyFileInASubtree) {
  Sandbox box;
  box.Write("c/1.txt", "1");
  box.Write("c/2.txt", "2");
  box.Write("c/3.txt", "3");
  // The first question with Rest deletes the rest without questions.
  e2e::Run run = RunQor(box, std::string("Ctrl-T\nCtrl-D\nr\n") + e2e::ShowScreen);
  ASSERT_TRUE(run.Ended()) << run.Report();
  for (const char* n : {"1.txt", "2.txt", "3.txt"}) EXPECT_FALSE(fs::exists(box.Drive('C') / n));

  Sandbox tree;
  tree.Write("c/t/a/ro.txt", "r");
  chmod((tree.Drive('C') / "t" / "a" / "ro.txt").c_str(), 0444);
  tree.Write("c/t/a/zz.txt", "z");
  run = RunQor(tree, At("T") + "d\ny\n" + e2e::ShowScreen + "n\n");
  ASSERT_TRUE(run.Ended()) << run.Report();
  EXPECT_TRUE(run.screens[0].Contains("Attribute is READ ONLY")) << run.screens[0].Dump();
  EXPECT_TRUE(fs::exists(tree.Drive('C') / "t" / "a" / "ro.txt"));
  EXPECT_TRUE(fs::exists(tree.Drive('C') / "t" / "a" / "zz.txt"));
}

TEST(FileOpsE2E, DeleteRemovesALinkedDirectoryNotItsContents) {
  Sandbox box;
  box.Write("c/keep/precious.txt", "p");
  fs::create_symlink("keep", box.Drive('C') / "alias");
  e2e::Run run = RunQor(box, At("ALIAS") + "d\ny\n");
  ASSERT_TRUE(run.Ended()) << run.Report();
  EXPECT_FALSE(fs::is_symlink(box.Drive('C') / "alias"));
  EXPECT_EQ(Read(box.Drive('C') / "keep" / "precious.txt"), "p");
}

TEST(FileOpsE2E, AttributesOfOneAndOfMarkedEntries) {
  Sandbox box;
  box.Write("c/a.txt", "a");
  box.Write("c/b.txt", "b");
  e2e::Run run = RunQor(box, At("A.TXT") + "a\ntext R\nEnter\n");
  ASSERT_TRUE(run.Ended()) << run.Report();
  EXPECT_TRUE(ReadOnly(box.Drive('C') / "a.txt"));
  EXPECT_FALSE(ReadOnly(box.Drive('C') / "b.txt"));
  run = RunQor(box, "Ctrl-T\nCtrl-A\ntext -R H\nEnter\n" + std::string(e2e::ShowScreen));
  ASSERT_TRUE(run.Ended()) << run.Report();
  EXPECT_FALSE(ReadOnly(box.Drive('C') / "a.txt"));
  EXPECT_EQ(Xattr(box.Drive('C') / "b.txt", "user.DOSATTRIB"), "0x2");
}

TEST(FileOpsE2E, RenameAndItsRefusalToReplace) {
  Sandbox box;
  box.Write("c/old.txt", "old");
  box.Write("c/other.txt", "other");
  const std::string clear = "Del\nDel\nDel\nDel\nDel\nDel\nDel\n";
  e2e::Run run = RunQor(box, At("OLD.TXT") + "r\n" + clear + "text new.txt\nEnter\n" +
                                 e2e::ShowScreen);
  ASSERT_TRUE(run.Ended()) << run.Report();
  EXPECT_EQ(Read(box.Drive('C') / "new.txt"), "old");
  EXPECT_FALSE(fs::exists(box.Drive('C') / "old.txt"));
  EXPECT_TRUE(run.screens[0].Contains("new.txt")) << run.screens[0].Dump();

  run = RunQor(box, At("NEW.TXT") + "r\n" + clear + "text other.txt\nEnter\n" + e2e::ShowScreen +
                        "Enter\n");
  ASSERT_TRUE(run.Ended()) << run.Report();
  EXPECT_TRUE(run.screens[0].Contains("Function: RENAME")) << run.screens[0].Dump();
  EXPECT_EQ(Read(box.Drive('C') / "new.txt"), "old");
  EXPECT_EQ(Read(box.Drive('C') / "other.txt"), "other");
}

TEST(FileOpsE2E, CaseOfOneNameAndOfMarkedNames) {
  Sandbox box;
  box.Write("c/mixed.txt", "m");
  e2e::Run run = RunQor(box, At("MIXED") + "F7\n" + e2e::ShowScreen + "Enter\n");
  ASSERT_TRUE(run.Ended()) << run.Report();
  EXPECT_TRUE(run.screens[0].Contains("Rename to upper case  ?")) << run.screens[0].Dump();
  EXPECT_EQ(Read(box.Drive('C') / "MIXED.TXT"), "m");
  EXPECT_FALSE(fs::exists(box.Drive('C') / "mixed.txt"));

  box.Write("c/Two.Txt", "2");
  run = RunQor(box, "Ctrl-T\nCtrl-F7\nl\nr\n" + std::string(e2e::ShowScreen));
  ASSERT_TRUE(run.Ended()) << run.Report();
  EXPECT_EQ(Read(box.Drive('C') / "mixed.txt"), "m");
  EXPECT_EQ(Read(box.Drive('C') / "two.txt"), "2");
}

TEST(FileOpsE2E, MakeDirectoryOfSeveralLevelsAndAnExistingOne) {
  Sandbox box;
  box.MakeDir("c/have");
  e2e::Run run = RunQor(box, "F8\ntext x\\y\\z\nEnter\n" + std::string(e2e::ShowScreen) +
                                 "F8\ntext have\nEnter\n" + e2e::ShowScreen + "Enter\nEsc\n");
  ASSERT_TRUE(run.Ended()) << run.Report();
  EXPECT_TRUE(fs::is_directory(box.Drive('C') / "x" / "y" / "z"));
  ASSERT_EQ(run.screens.size(), 2u);
  EXPECT_TRUE(run.screens[0].Contains("\\x")) << run.screens[0].Dump();
  EXPECT_TRUE(run.screens[1].Contains("Directory already exists")) << run.screens[1].Dump();
}

TEST(FileOpsE2E, FullDiskLeavesNoPartialTarget) {
  TwoDrives t;
  t.box.Write("c/big.bin", std::string(1 << 20, 'b'));
  bool mounted = mount("tmpfs", t.D().c_str(), "tmpfs", 0, "size=256k") == 0;
  e2e::Options options = t.options;
  if (!mounted) options.env["QOR_FAULT_ENOSPC_AFTER"] = "300000";
  e2e::Run run = RunQor(t.box, At("BIG") + "c\ntext D:\\\nEnter\n" + e2e::ShowScreen + "Enter\n",
                        options);
  bool partial = fs::exists(t.D() / "big.bin");
  if (mounted) umount2(t.D().c_str(), MNT_DETACH);
  ASSERT_TRUE(run.Ended()) << run.Report();
  EXPECT_TRUE(run.screens[0].Contains("Disk Full")) << run.screens[0].Dump();
  EXPECT_FALSE(partial);
}

TEST(FileOpsE2E, EscDuringALargeCopyRemovesThePartialTarget) {
  TwoDrives t;
  {
    std::ofstream big(t.C() / "big.bin", std::ios::binary);
    big.seekp((std::streamoff(1) << 31) - 1);
    big.put('x');
  }
  // A button held in an empty part of the dialog lets the next key through without
  // waiting until the program is idle, so the Esc arrives while the copy runs.
  e2e::Run run = t.Run(At("BIG") + "c\ntext D:\\\npress 6 40\nEnter\nEsc\nrelease 6 40\n" +
                       "c\n" + e2e::ShowScreen + "Esc\n");
  ASSERT_TRUE(run.Ended()) << run.Report();
  EXPECT_FALSE(fs::exists(t.D() / "big.bin"));
  // The copy had begun: the next dialog starts with the target it took.
  ASSERT_EQ(run.screens.size(), 1u);
  EXPECT_TRUE(run.screens[0].Contains("To: D:\\")) << run.screens[0].Dump();
}

}  // namespace
