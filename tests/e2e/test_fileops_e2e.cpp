// The file operations in the whole program: copy, move, get, delete, attributes,
// rename, case and make directory from the file screen, each checked on the files
// it left on disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>

#include "e2e/harness.h"

namespace {

namespace fs = std::filesystem;
using e2e::RunQor;
using e2e::Sandbox;

// A file that cannot be opened reads as an empty string, the same as an empty file. Comparing with
// non-empty content therefore also proves that the file exists, which the tests below rely on.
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

// Replaces what the file held. The stream is a temporary, so it is closed, and the content written
// out, when the statement ends. The directory must exist already, as a stream creates none.
void Write(const fs::path& p, const std::string& content) {
  std::ofstream(p, std::ios::binary) << content;
}

// True when the owner, the group and the others all lack the write bit: mode 0444 passes, 0644
// does not. A missing file counts as not read-only.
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
  // If a get throws, the futures still in the vector wait for their threads when they are
  // destroyed, so no thread outlives cases or check.
  for (auto& r : runs) r.get();
}

// A sandbox with drive C: and a second drive D: in the directory d.
struct TwoDrives {
  Sandbox box;
  e2e::Options options;
  TwoDrives() {
    // The directory must be there before the program starts with it as a drive. It lies under the
    // sandbox root, so box.Write("d/...") puts files on D:.
    fs::create_directories(box.Root() / "d");
    options.drives = "C=" + box.Drive('C').string() + ",D=" + (box.Root() / "d").string();
  }
  fs::path C() const { return box.Drive('C'); }
  fs::path D() const { return box.Root() / "d"; }
  // Each call starts the program anew on the same directories, so a second run in a test finds the
  // files as the first one left them.
  e2e::Run Run(const std::string& script) const { return RunQor(box, script, options); }
};

TEST(FileOpsE2E, CopyOneFileToExistingAndMissingTargets) {
  struct Case {
    const char* name;
    const char* target;
    const char* answers;    // after the dialog's Enter
    const char* expected;   // relative to C:
  };
  // For a wild target the star takes the base of the source name: one.txt with *.BAK becomes
  // one.BAK. A pattern without a path leaves the copy in the directory on the screen, here the
  // root of C:.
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
    // The source must still be there, or a move would pass for a copy.
    EXPECT_EQ(Read(box.Drive('C') / "one.txt"), "one") << c.name;
  });
}

// Alt-T in the copy dialog opens the tree of the drive the typed target lies on, also
// when it is typed as a Linux path; Enter on the tree puts the directory picked there in
// the field.
TEST(FileOpsE2E, TreePickStartsOnTheDriveOfTheTypedTarget) {
  // Both cases can share one pair of drives and run one after the other, as each leaves the copy
  // dialog with Esc and so changes nothing on disk.
  TwoDrives t;
  t.box.Write("c/one.txt", "one");
  t.box.MakeDir("d/PICKED");
  struct Case {
    const char* name;
    std::string typed;
  };
  const Case cases[] = {
      {"drive form", "D:\\"},
      {"Linux path", (t.D() / "PICKED").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first screen shows the tree opened by Alt-T, the second the dialog after Enter has put
    // the picked directory in the field. The final Esc drops the copy.
    e2e::Run run = t.Run(At("ONE.TXT") + "c\ntext " + c.typed + "\nAlt-T\n" + e2e::ShowScreen +
                         "Right\nEnter\n" + e2e::ShowScreen + "Esc\n");
    ASSERT_TRUE(run.Ended()) << run.Report();
    ASSERT_EQ(run.screens.size(), 2u) << run.Report();
    EXPECT_TRUE(run.screens[0].Contains("D:\\")) << run.screens[0].Dump();
    EXPECT_TRUE(run.screens[0].Contains("PICKED")) << run.screens[0].Dump();
    EXPECT_TRUE(run.screens[1].Contains("D:\\PICKED")) << run.screens[1].Dump();
  }
  EXPECT_EQ(Read(t.C() / "one.txt"), "one");
  // Picking a directory only fills in the target; without the dialog's own Enter nothing may
  // arrive there.
  EXPECT_FALSE(fs::exists(t.D() / "PICKED" / "one.txt"));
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
  // This file comes from the first copy, as the second dialog was left with Esc.
  EXPECT_EQ(Read(t.D() / "kept" / "one.txt"), "one");
}

TEST(FileOpsE2E, CopyMarkedFilesIntoANewDirectoryAfterTheQuestion) {
  Sandbox box;
  box.Write("c/a.txt", "a");
  box.Write("c/b.txt", "b");
  // The first t marks a.txt and leaves the cursor on the next entry, so the second t marks b.txt.
  // Enter on the question then accepts making the directory.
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
  // A new sandbox is needed: in the first one multi exists by now, and the question about a
  // missing directory would not come.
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
  // An r answers for the file asked about and for those after it: n and then r keeps file 1 and
  // replaces 2 and 3, which gives ONN. Esc at the first question leaves all three as they were.
  const Case cases[] = {
      {"yes, no, yes", "y\nn\ny\n", "NON"},
      {"rest without confirm", "r\n", "NNN"},
      {"no, then rest", "n\nr\n", "ONN"},
      {"cancel", "Esc\n", "OOO"},
  };
  EachAtOnce(cases, [](const Case& c) {
    TwoDrives t;
    // N marks the new content and O the old, so the three files read in order spell out what was
    // replaced: y, n, y gives NON. A lost file would make the string shorter and fail as well.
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

TEST(FileOpsE2E, TheOverwriteQuestionIsOnlyForTheVeryFileReplaced) {
  struct Case {
    const char* name;
    const char* target;
    // Tells whether the question must appear, and also whether the script answers it.
    bool asks;
  };
  // The copy creates the last name as typed, so only that very name is replaced; the
  // directories on the way may be typed in any case.
  const Case cases[] = {
      {"other letter case", "C:\\dir\\ALPHA.TXT", false},
      {"exact name", "C:\\dir\\alpha.txt", true},
      {"directory in other case", "C:\\DIR\\alpha.txt", true},
  };
  EachAtOnce(cases, [](const Case& c) {
    Sandbox box;
    box.Write("c/new.txt", "new");
    box.MakeDir("c/dir");
    box.Write("c/dir/alpha.txt", "old");
    // The y is sent just when a question is expected; with no box open it would reach the file
    // screen as a command of its own.
    e2e::Run run = RunQor(box, At("NEW.TXT") + "c\ntext " + c.target + "\nEnter\n" +
                                   e2e::ShowScreen + (c.asks ? "y\n" : ""));
    ASSERT_TRUE(run.Ended()) << c.name << run.Report();
    ASSERT_EQ(run.screens.size(), 1u) << c.name;
    EXPECT_EQ(run.screens[0].Contains("Overwrite ?"), c.asks) << c.name << run.screens[0].Dump();
    fs::path dir = box.Drive('C') / "dir";
    if (c.asks) {
      EXPECT_EQ(Read(dir / "alpha.txt"), "new") << c.name;
      // The existing file must keep its one name: a second entry in capitals would mean that the
      // copy was put next to it rather than over it.
      EXPECT_FALSE(fs::exists(dir / "ALPHA.TXT")) << c.name;
    } else {
      // Names on Linux differ by letter case, so both files stand side by side, each with its own
      // content.
      EXPECT_EQ(Read(dir / "alpha.txt"), "old") << c.name;
      EXPECT_EQ(Read(dir / "ALPHA.TXT"), "new") << c.name;
    }
  });
}

TEST(FileOpsE2E, RestWithoutConfirmLastsOneCommand) {
  TwoDrives t;
  for (const char* n : {"1", "2"}) {
    t.box.Write(std::string("c/") + n, "N");
    t.box.Write(std::string("d/") + n, "O");
  }
  // In the first command r covers both marked files. The second command copies file 1 again onto
  // the target just written, so a question here shows that the answer was not carried over; n then
  // closes it.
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
  // One attribute sits on the directory and one on a file a level deeper, so that both ways of
  // carrying them over are checked. The calls are asserted because the comparisons below mean
  // nothing on a file system that refuses user attributes.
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

  // The first Enter confirms the dialog and the second the warning about directories, so the
  // screen shows the refusal that follows.
  run = t.Run(At("SRC") + "c\ntext C:\\src\\inner\nEnter\nEnter\n" + e2e::ShowScreen + "Enter\n");
  ASSERT_TRUE(run.Ended()) << run.Report();
  EXPECT_TRUE(run.screens[0].Contains("Target Directory Belonging To The Source Directory"))
      << run.screens[0].Dump();
  // Not even the empty target may be made: a copy into its own source would otherwise meet its own
  // output while it walks the tree.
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
  // The list must drop the moved entry by itself, without the program being started again.
  EXPECT_FALSE(run.screens[0].Contains("a.txt")) << run.screens[0].Dump();

  // D: is another file system as far as the move knows: the file stays.
  run = t.Run(At("B.TXT") + "m\ntext D:\\\nEnter\n" + e2e::ShowScreen + "Enter\n");
  ASSERT_TRUE(run.Ended()) << run.Report();
  EXPECT_TRUE(run.screens[0].Contains("Not Same Device")) << run.screens[0].Dump();
  // The refusal must come before anything is copied or removed: the source keeps its content and
  // D: gets no file.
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
  // g needs no cursor position, as it fetches into the directory on the screen. The mask in
  // capitals must match the names in small letters, while z.dat stays behind.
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
    // The first line is the text to locate, the rest are the keys after it.
    const char* script;
    bool fileGone, readOnlyGone, treeGone;
  };
  // A read-only file takes two answers, one to the deletion and one to its attribute, so y and
  // then n keeps it. Alt-C drops both for a file. A subtree is still asked about once, and that
  // single y then also covers the read-only file inside it.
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
    // Linux lets a read-only file be unlinked if its directory is writable, so the second question
    // has to come from the program; the system would not object.
    chmod((box.Drive('C') / "ro.txt").c_str(), 0444);
    box.Write("c/tree/a/b.txt", "b");
    box.Write("c/tree/ro2.txt", "r");
    chmod((box.Drive('C') / "tree" / "ro2.txt").c_str(), 0444);
    // The lead "f\ntext " is 7 characters long, so a search from index 7 finds the newline that
    // ends the name. For RO.TXT the name fills 7 to 12, the newline is at 13, and "Enter\n" goes
    // in at 14, before the first command.
    std::string script = "f\ntext " + std::string(c.script);
    // The locate box needs its Enter after the name.
    script.insert(script.find('\n', 7) + 1, "Enter\n");
    e2e::Run run = RunQor(box, script);
    ASSERT_TRUE(run.Ended()) << c.name << run.Report();
    // All three entries are compared in every case, so a deletion that hits a neighbour of the
    // chosen entry fails too.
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
  // The y accepts the subtree with confirmation still on, so the read-only file inside it brings
  // up a question of its own, which n declines.
  run = RunQor(tree, At("T") + "d\ny\n" + e2e::ShowScreen + "n\n");
  ASSERT_TRUE(run.Ended()) << run.Report();
  EXPECT_TRUE(run.screens[0].Contains("Attribute is READ ONLY")) << run.screens[0].Dump();
  EXPECT_TRUE(fs::exists(tree.Drive('C') / "t" / "a" / "ro.txt"));
  // The n ends the deletion of the subtree instead of skipping one file, so zz.txt, which is not
  // read-only, must stay as well.
  EXPECT_TRUE(fs::exists(tree.Drive('C') / "t" / "a" / "zz.txt"));
}

// The delete questions have red buttons (white on red, the hotkey bright), unlike the
// ordinary questions.
TEST(FileOpsE2E, DeleteQuestionsHaveRedButtons) {
  struct Case {
    const char* question;
    const char* script;
  };
  const Case cases[] = {
      {"Delete File ?", "PLAIN.TXT\nEnter\nd\n"},
      {"Delete Directory including all files ?", "TREE\nEnter\nd\n"},
      {"Attribute is READ ONLY", "RO.TXT\nEnter\nd\ny\n"},
  };
  EachAtOnce(cases, [](const Case& c) {
    Sandbox box;
    box.Write("c/plain.txt", "p");
    box.Write("c/tree/a.txt", "a");
    box.Write("c/ro.txt", "r");
    chmod((box.Drive('C') / "ro.txt").c_str(), 0444);
    e2e::Run run = RunQor(box, std::string("f\ntext ") + c.script + e2e::ShowScreen + e2e::ShowAttrs + "Esc\n");
    ASSERT_TRUE(run.Ended()) << c.question << run.Report();
    ASSERT_EQ(run.screens.size(), 1u) << c.question;
    ASSERT_EQ(run.attrs.size(), 1u) << c.question;
    const e2e::Screen& screen = run.screens[0];
    ASSERT_TRUE(screen.Contains(c.question)) << screen.Dump();
    int row = -1, column = -1;
    for (int r = 0; r < 25 && row < 0; ++r)
      for (int col = 0; col + 5 <= 80; ++col)
        if (screen.Text(r, col, 5) == " Yes ") {
          row = r;
          column = col + 1;
          break;
        }
    ASSERT_GE(row, 0) << screen.Dump();
    EXPECT_EQ(run.attrs[0].At(row, column), 0x4F) << c.question;      // the hotkey "Y"
    EXPECT_EQ(run.attrs[0].At(row, column + 1), 0x40) << c.question;  // "es"
    EXPECT_TRUE(fs::exists(box.Drive('C') / "plain.txt"));
    EXPECT_TRUE(fs::exists(box.Drive('C') / "tree" / "a.txt"));
    EXPECT_TRUE(fs::exists(box.Drive('C') / "ro.txt"));
  });
}

TEST(FileOpsE2E, DeleteRemovesALinkedDirectoryNotItsContents) {
  Sandbox box;
  box.Write("c/keep/precious.txt", "p");
  // The link's text is relative to the directory that holds it, so alias leads to keep in C:.
  fs::create_symlink("keep", box.Drive('C') / "alias");
  e2e::Run run = RunQor(box, At("ALIAS") + "d\ny\n");
  ASSERT_TRUE(run.Ended()) << run.Report();
  // is_symlink looks at the link itself. Following the link instead would report on keep, which is
  // meant to exist.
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
  // a.txt is read-only from the first run, so -R has something to clear, while H is set on both
  // marked files in the same command.
  run = RunQor(box, "Ctrl-T\nCtrl-A\ntext -R H\nEnter\n" + std::string(e2e::ShowScreen));
  ASSERT_TRUE(run.Ended()) << run.Report();
  EXPECT_FALSE(ReadOnly(box.Drive('C') / "a.txt"));
  // H has no counterpart among the permission bits, so it is looked for in an extended attribute,
  // where it is kept as text.
  EXPECT_EQ(Xattr(box.Drive('C') / "b.txt", "user.DOSATTRIB"), "0x2");
}

// The Attribute command on a link -- to a file and to a directory, both outside the
// drive -- names the link in an error and changes nothing: neither the target's mode
// nor its kept bits, nor the link. A case change renames the link itself.
TEST(FileOpsE2E, AttributesOfALinkChangeNothingItPointsTo) {
  struct Case {
    const char* what;
    std::string keys;
  };
  const Case cases[] = {
      {"the link to a file", At("FILELINK") + "a\ntext R H S\nEnter\n"},
      {"the link to a directory", At("DIRLINK") + "a\ntext R H S\nEnter\n"},
      {"the marked links", "Ctrl-T\nCtrl-A\ntext R H S\nEnter\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    box.Write("outside/secret.txt", "s");
    box.MakeDir("outside/secretdir");
    const fs::path file = box.Root() / "outside" / "secret.txt";
    const fs::path dir = box.Root() / "outside" / "secretdir";
    for (const fs::path& p : {file, dir}) ASSERT_EQ(setxattr(p.c_str(), "user.DOSATTRIB", "0x20", 4, 0), 0);
    chmod(file.c_str(), 0640);
    chmod(dir.c_str(), 0750);
    fs::create_symlink(file, box.Drive('C') / "filelink");
    fs::create_symlink(dir, box.Drive('C') / "dirlink");
    e2e::Run run = RunQor(box, c.keys + e2e::ShowScreen + "Enter\n");
    ASSERT_TRUE(run.Ended()) << run.Report();
    ASSERT_EQ(run.screens.size(), 1u);
    EXPECT_TRUE(run.screens[0].Contains("Change Attribute: ")) << run.screens[0].Dump();
    EXPECT_TRUE(run.screens[0].Contains("link")) << run.screens[0].Dump();
    EXPECT_TRUE(run.screens[0].Contains("Symbolic link: not changed")) << run.screens[0].Dump();
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    EXPECT_EQ(Xattr(file, "user.DOSATTRIB"), "0x20");
    EXPECT_EQ(Xattr(dir, "user.DOSATTRIB"), "0x20");
    EXPECT_TRUE(fs::is_symlink(box.Drive('C') / "filelink"));
    EXPECT_TRUE(fs::is_symlink(box.Drive('C') / "dirlink"));
  }
  Sandbox box;
  box.Write("outside/secret.txt", "s");
  fs::create_symlink(box.Root() / "outside" / "secret.txt", box.Drive('C') / "filelink");
  e2e::Run run = RunQor(box, At("FILELINK") + "F7\nEnter\n");
  ASSERT_TRUE(run.Ended()) << run.Report();
  EXPECT_TRUE(fs::is_symlink(box.Drive('C') / "FILELINK"));
  EXPECT_TRUE(fs::exists(box.Root() / "outside" / "secret.txt"));
}

TEST(FileOpsE2E, RenameAndItsRefusalToReplace) {
  Sandbox box;
  box.Write("c/old.txt", "old");
  box.Write("c/other.txt", "other");
  // The field starts with the present name, and seven Dels empty it. old.txt and new.txt both have
  // seven characters; a longer name would leave its tail behind the typed text.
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
  // The system's plain rename replaces an existing target without a word, so the program has to
  // notice other.txt by itself. Both files must keep their names and contents.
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
  // On a file system that tells letter case apart, the old spelling must be gone, or the file
  // would have been copied rather than renamed.
  EXPECT_FALSE(fs::exists(box.Drive('C') / "mixed.txt"));

  box.Write("c/Two.Txt", "2");
  // Ctrl-T marks MIXED.TXT, which the first run left, and Two.Txt. After l both must end up in
  // small letters, whatever case they started from.
  run = RunQor(box, "Ctrl-T\nCtrl-F7\nl\nr\n" + std::string(e2e::ShowScreen));
  ASSERT_TRUE(run.Ended()) << run.Report();
  EXPECT_EQ(Read(box.Drive('C') / "mixed.txt"), "m");
  EXPECT_EQ(Read(box.Drive('C') / "two.txt"), "2");
}

TEST(FileOpsE2E, MakeDirectoryOfSeveralLevelsAndAnExistingOne) {
  Sandbox box;
  box.MakeDir("c/have");
  // The path has no drive or leading backslash, so it counts from the directory on the screen. The
  // one command must make x, then y in it, then z.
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
  if (!mounted) {
    options.binary = QOR_SEAMED_BINARY;
    options.env["QOR_FAULT_ENOSPC_AFTER"] = "300000";
  }
  e2e::Run run = RunQor(t.box, At("BIG") + "c\ntext D:\\\nEnter\n" + e2e::ShowScreen + "Enter\n",
                        options);
  bool partial = fs::exists(t.D() / "big.bin");
  if (mounted) umount2(t.D().c_str(), MNT_DETACH);
  ASSERT_TRUE(run.Ended()) << run.Report();
  EXPECT_TRUE(run.screens[0].Contains("Disk Full")) << run.screens[0].Dump();
  EXPECT_FALSE(partial);
}

// The faults that tests play come from the test build alone: the same settings in the
// environment of the shipped program change nothing, while the program with the test
// seam shows them.
TEST(FileOpsE2E, TestFaultSettingsReachOnlyTheTestBuild) {
  const std::string script = At("BIG") + "c\ntext D:\\\nEnter\n" + e2e::ShowScreen;
  struct Case {
    const char* what;
    const char* binary;
    bool faulted;  // the full disk shows
  };
  const Case cases[] = {{"the program", QOR_BINARY, false},
                        {"the program with the test seam", QOR_SEAMED_BINARY, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TwoDrives t;
    t.box.Write("c/big.bin", std::string(300000, 'b'));
    e2e::Options options = t.options;
    options.binary = c.binary;
    options.env["QOR_FAULT_ENOSPC_AFTER"] = "60";
    if (!c.faulted) {
      // Every setting the test build reads: a thread start, listings and mount ids that
      // it would fail, and a byte count it would keep.
      options.env["QOR_FAULT_THREADS"] = "TimeThread,MouEventThread";
      options.env["QOR_FAULT_UNREADABLE"] = t.C().string();
      options.env["QOR_FAULT_LISTING_BREAKS"] = t.C().string();
      options.env["QOR_FAULT_NO_MOUNT_ID"] = "1";
      options.env["QOR_BYTES_REPORT"] = (t.box.Root() / "bytes").string();
    }
    e2e::Run run = RunQor(t.box, script, options);
    ASSERT_TRUE(run.Ended()) << run.Report();
    ASSERT_FALSE(run.screens.empty()) << run.Report();
    EXPECT_EQ(run.screens[0].Contains("Disk Full"), c.faulted) << run.screens[0].Dump();
    if (c.faulted) continue;
    EXPECT_FALSE(run.screens[0].Contains("Not Enough Memory")) << run.screens[0].Dump();
    std::error_code ec;
    EXPECT_EQ(fs::file_size(t.D() / "big.bin", ec), 300000u) << run.screens[0].Dump();
  }
}

TEST(FileOpsE2E, EscDuringALargeCopyRemovesThePartialTarget) {
  TwoDrives t;
  {
    // 1 TB, sparse: the copy keeps the hole, and even passing it takes seconds; the
    // Esc arrives within a fraction.
    std::ofstream big(t.C() / "big.bin", std::ios::binary);
    // Seeking to 2^40 - 1 and writing one byte gives a size of exactly 2^40. The cast is needed
    // because a shift by 40 does not fit an int. The braces close the stream before the program
    // reads the file.
    big.seekp((std::streamoff(1) << 40) - 1);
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

// ---- Data safety of the targets ----------------------------------------------------------

TEST(FileOpsE2E, AnEndingDuringACopyOntoAFileLeavesTheOldFileAsItWas) {
  // The copy is written beside the old file; SIGTERM while it runs, and Alt-X, remove
  // what it wrote and leave the old file alone.
  struct Case {
    const char* name;
    int signal;  // 0: Alt-X
  };
  const Case cases[] = {{"SIGTERM", SIGTERM}, {"Alt-X", 0}};
  EachAtOnce(cases, [](const Case& c) {
    TwoDrives t;
    {
      // Data at both ends of a 1 TB hole: passing the hole takes seconds.
      std::ofstream big(t.C() / "big.bin", std::ios::binary);
      big.put('x');
      big.seekp((std::streamoff(1) << 40) - 1);
      big.put('x');
    }
    Write(t.D() / "big.bin", "the old file");
    // The copy's file beside the old one, once it holds data.
    auto written = [&t] {
      for (const auto& e : fs::directory_iterator(t.D()))
        if (std::error_code ec; e.path().filename() != "big.bin" && fs::file_size(e.path(), ec) > 0 && !ec)
          return true;
      return false;
    };
    auto beside = [&t] {
      for (const auto& e : fs::directory_iterator(t.D()))
        if (e.path().filename() != "big.bin") return true;
      return false;
    };
    e2e::Options options = t.options;
    std::atomic<bool> copying{false};
    // The ending once the copy has written beside the old file: the signal, after which
    // the script waits for the end, or Alt-X (with a button held it goes in at once).
    options.moreScript = [&](pid_t program, const std::atomic<bool>& ended) -> std::string {
      while (!ended && !written()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      copying = written();
      if (ended) return "";
      if (!c.signal) return "Alt-X\nrelease 6 40\n";
      kill(program, c.signal);
      while (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return "";
    };
    // Yes to the overwrite question, with a button held so that the script's next line
    // goes in while the copy runs.
    e2e::Run run = RunQor(t.box, At("BIG") + "c\ntext D:\\\nEnter\npress 6 40\ny\n", options);
    EXPECT_FALSE(run.timedOut) << c.name << run.Report();
    EXPECT_TRUE(copying) << c.name;
    EXPECT_EQ(Read(t.D() / "big.bin"), "the old file") << c.name;
    EXPECT_FALSE(beside()) << c.name;
  });
}

TEST(FileOpsE2E, CopyOntoItselfByAnyNameKeepsTheFile) {
  struct Case {
    const char* name;
    const char* target;
  };
  // The same file reached through its own directory, a symbolic link, a hard link and
  // a second drive letter for the same directory.
  const Case cases[] = {
      {"its own directory", "C:\\"},
      {"a symbolic link to it", "C:\\link.txt"},
      {"a hard link", "C:\\hard.txt"},
      {"another drive letter", "D:\\"},
  };
  EachAtOnce(cases, [](const Case& c) {
    Sandbox box;
    box.Write("c/one.txt", "precious");
    fs::create_symlink("one.txt", box.Drive('C') / "link.txt");
    fs::create_hard_link(box.Drive('C') / "one.txt", box.Drive('C') / "hard.txt");
    e2e::Options options;
    // Both letters lead to one directory, so D:\one.txt and C:\one.txt are the same file under
    // different paths. Comparing the paths as text would not show it.
    options.drives = "C=" + box.Drive('C').string() + ",D=" + box.Drive('C').string();
    // The error box comes at once: no overwrite question before it.
    e2e::Run run = RunQor(box, At("ONE.TXT") + "c\ntext " + c.target + "\nEnter\n" +
                                   e2e::ShowScreen + "Enter\n", options);
    ASSERT_TRUE(run.Ended()) << c.name << run.Report();
    ASSERT_EQ(run.screens.size(), 1u) << c.name;
    EXPECT_TRUE(run.screens[0].Contains("Sharing Violation")) << c.name << run.screens[0].Dump();
    EXPECT_FALSE(run.screens[0].Contains("Overwrite")) << c.name << run.screens[0].Dump();
    // Opening the target for writing would cut the source to nothing before its first byte was
    // read, so the refusal must come before the target is touched.
    EXPECT_EQ(Read(box.Drive('C') / "one.txt"), "precious") << c.name;
  });
}

TEST(FileOpsE2E, MoveNeverReplacesAnExistingTarget) {
  Sandbox box;
  box.Write("c/a.txt", "a");
  box.Write("c/b.txt", "new");
  box.Write("c/c.txt", "c");
  box.Write("c/dir/b.txt", "old");
  // The marked move stops at the entry whose name the target directory holds.
  e2e::Run run = RunQor(box, "Ctrl-T\nCtrl-M\ntext C:\\dir\nEnter\n" + std::string(e2e::ShowScreen) +
                                 "Enter\n" + e2e::ShowScreen);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 2u);
  EXPECT_TRUE(run.screens[0].Contains("File Exists")) << run.screens[0].Dump();
  EXPECT_TRUE(run.screens[0].Contains("C:\\dir\\b.txt")) << run.screens[0].Dump();
  // The marked entries go in the list's order: a.txt is moved, b.txt meets the old file and stops
  // the command, and c.txt stays although its name is free in the target.
  EXPECT_EQ(Read(box.Drive('C') / "dir" / "b.txt"), "old");
  EXPECT_EQ(Read(box.Drive('C') / "dir" / "a.txt"), "a");
  EXPECT_EQ(Read(box.Drive('C') / "b.txt"), "new");
  EXPECT_EQ(Read(box.Drive('C') / "c.txt"), "c");
  // The moved entry left the list, the others stay.
  EXPECT_FALSE(run.screens[1].Contains("a.txt")) << run.screens[1].Dump();
  EXPECT_TRUE(run.screens[1].Contains("b.txt")) << run.screens[1].Dump();
}

TEST(FileOpsE2E, AMoveIntoItselfOrOntoItsOwnNameSaysWhyItIsRefused) {
  struct Case {
    const char* name;
    const char* target;
    const char* says;
  };
  const Case cases[] = {
      {"into itself", "C:\\dir", "Target Directory Belonging To The Source Directory"},
      {"into its subdirectory", "C:\\dir\\sub", "Target Directory Belonging To The Source Directory"},
      {"through a link into itself", "C:\\alias\\sub", "Target Directory Belonging To The Source Directory"},
      {"where it is", "C:\\", "File Exists"},
  };
  EachAtOnce(cases, [](const Case& c) {
    Sandbox box;
    box.Write("c/dir/sub/f.txt", "f");
    fs::create_symlink("dir", box.Drive('C') / "alias");
    e2e::Run run = RunQor(box, At("DIR") + "m\ntext " + c.target + "\nEnter\n" + e2e::ShowScreen +
                                   "Enter\n" + e2e::ShowScreen);
    ASSERT_TRUE(run.Ended()) << c.name << run.Report();
    ASSERT_EQ(run.screens.size(), 2u) << c.name;
    EXPECT_TRUE(run.screens[0].Contains(c.says)) << c.name << run.screens[0].Dump();
    EXPECT_EQ(Read(box.Drive('C') / "dir" / "sub" / "f.txt"), "f") << c.name;
    // The refused entry must remain in the list, unlike one that was moved.
    EXPECT_TRUE(run.screens[1].Contains("\\dir")) << c.name << run.screens[1].Dump();
  });
}

TEST(FileOpsE2E, DeleteKeepsAMountedFileSystem) {
  struct Case {
    const char* name;
    const char* entry;  // the directory deleted
  };
  // The mount point itself and a directory that holds one.
  const Case cases[] = {{"the mount point", "MNT"}, {"a directory above it", "TREE"}};
  EachAtOnce(cases, [](const Case& c) {
    Sandbox box;
    box.MakeDir("c/mnt");
    box.MakeDir("c/tree/inner");
    std::vector<fs::path> points = {box.Drive('C') / "mnt", box.Drive('C') / "tree" / "inner"};
    bool mounted = true;
    for (const fs::path& p : points)
      mounted = mounted && mount("tmpfs", p.c_str(), "tmpfs", 0, "size=64k") == 0;
    // The first mount may have succeeded before the second failed, so both points are unmounted;
    // on a point that is not mounted the call merely fails. This has to come before the skip,
    // which returns from the case.
    if (!mounted) {
      for (const fs::path& p : points) umount2(p.c_str(), MNT_DETACH);
      GTEST_SKIP() << "mounting needs the right to mount";
    }
    // Written after the mounting, so that the files lie on the mounted file systems and not in the
    // directories underneath.
    box.Write("c/mnt/data.txt", "d");
    box.Write("c/tree/inner/data.txt", "d");
    e2e::Run run = RunQor(box, At(c.entry) + "d\ny\n" + e2e::ShowScreen + "Enter\n");
    // Looked up before the unmount, since the contents of a tmpfs vanish with it and the files
    // would seem deleted.
    bool kept = fs::exists(points[0] / "data.txt") && fs::exists(points[1] / "data.txt");
    for (const fs::path& p : points) umount2(p.c_str(), MNT_DETACH);
    ASSERT_TRUE(run.Ended()) << c.name << run.Report();
    EXPECT_TRUE(kept) << c.name;
    EXPECT_TRUE(run.screens[0].Contains("is on another file system and is kept"))
        << c.name << run.screens[0].Dump();
  });
}

TEST(FileOpsE2E, DeleteKeepsABindMountOfTheSameFileSystem) {
  // A bind mount has its parent's device number; the files below it lie outside the
  // tree and must stay, whether the tree holds the mount or is the mount itself.
  const char* const entries[] = {"BTREE", "BOUND"};
  EachAtOnce(entries, [](const char* entry) {
    Sandbox box;
    box.Write("c/outside/victim.txt", "precious");
    box.MakeDir("c/btree/inner");
    box.MakeDir("c/bound");
    const fs::path outside = box.Drive('C') / "outside";
    std::vector<fs::path> points = {box.Drive('C') / "btree" / "inner", box.Drive('C') / "bound"};
    bool mounted = true;
    for (const fs::path& p : points)
      mounted = mounted && mount(outside.c_str(), p.c_str(), nullptr, MS_BIND, nullptr) == 0;
    if (!mounted) {
      for (const fs::path& p : points) umount2(p.c_str(), MNT_DETACH);
      GTEST_SKIP() << "bind mounts need the right to mount";
    }
    // Entries before and after the mount point in name order: all of them go.
    box.Write("c/btree/a.txt", "a");
    box.Write("c/btree/zdir/z.txt", "z");
    box.Write("c/btree/zz.txt", "z");
    e2e::Run run = RunQor(box, At(entry) + "d\ny\n" + e2e::ShowScreen + "Enter\n");
    for (const fs::path& p : points) umount2(p.c_str(), MNT_DETACH);
    ASSERT_TRUE(run.Ended()) << entry << run.Report();
    EXPECT_EQ(Read(outside / "victim.txt"), "precious") << entry;
    ASSERT_FALSE(run.screens.empty()) << entry;
    EXPECT_TRUE(run.screens[0].Contains("is on another file system and is kept"))
        << entry << run.screens[0].Dump();
    if (std::string(entry) == "BTREE") {
      EXPECT_TRUE(run.screens[0].Contains("C:\\btree\\inner")) << run.screens[0].Dump();
      for (const char* gone : {"a.txt", "zdir", "zz.txt"})
        EXPECT_FALSE(fs::exists(box.Drive('C') / "btree" / gone)) << gone;
      EXPECT_TRUE(fs::is_directory(points[0])) << entry;
    }
  });
}

TEST(FileOpsE2E, AMarkedDeleteGoesOnPastAKeptMount) {
  // The first marked directory holds a bind mount: it is reported once and kept, and
  // the delete goes on with the next marked entry without asking "Continue ?".
  Sandbox box;
  box.Write("outside/victim.txt", "precious");
  box.Write("c/btree/a.txt", "a");
  box.MakeDir("c/btree/inner");
  box.Write("c/later/f.txt", "f");
  const fs::path point = box.Drive('C') / "btree" / "inner";
  if (mount((box.Root() / "outside").c_str(), point.c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "bind mounts need the right to mount";
  e2e::Run run = RunQor(box, "t\nt\nCtrl-D\ny\n" + std::string(e2e::ShowScreen) + "Enter\ny\n" +
                                 e2e::ShowScreen);
  umount2(point.c_str(), MNT_DETACH);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 2u) << run.Report();
  EXPECT_TRUE(run.screens[0].Contains("is on another file system and is kept")) << run.screens[0].Dump();
  EXPECT_FALSE(run.screens[1].Contains("Continue")) << run.screens[1].Dump();
  EXPECT_EQ(Read(box.Root() / "outside" / "victim.txt"), "precious");
  EXPECT_FALSE(fs::exists(box.Drive('C') / "btree" / "a.txt"));
  EXPECT_TRUE(fs::is_directory(point));
  EXPECT_FALSE(fs::exists(box.Drive('C') / "later"));
}

// A print spooler of the sandbox: what it is given goes to the file "printed"; with
// fail set it takes nothing and fails.
e2e::Options Spooler(const Sandbox& box, bool fail) {
  // The script appends, so the output of several print jobs collects in one file just as that of a
  // single job would.
  std::string script = fail ? "#!/bin/sh\nexit 1\n"
                            : "#!/bin/sh\ncat >> \"" + (box.Root() / "printed").string() + "\"\n";
  box.Write("bin/lp", script);
  // The script must be executable to be found and started by way of PATH.
  chmod((box.Root() / "bin" / "lp").c_str(), 0755);
  e2e::Options options;
  // The sandbox's bin comes first, so its lp hides the system's. The usual directories stay in the
  // path because the script itself needs cat.
  options.env["PATH"] = (box.Root() / "bin").string() + ":/usr/bin:/bin";
  return options;
}

TEST(FileOpsE2E, MarkedFilesCopiedToThePrinterArePrinted) {
  Sandbox box;
  box.Write("c/a.txt", "A\n");
  box.Write("c/b.txt", "B\n");
  e2e::Run run = RunQor(box, "Ctrl-T\nCtrl-C\ntext LPT1\nEnter\n" + std::string(e2e::ShowScreen),
                        Spooler(box, false));
  ASSERT_TRUE(run.Ended()) << run.Report();
  // No question whether to make a directory of that name.
  EXPECT_FALSE(run.screens[0].Contains("Create ?")) << run.screens[0].Dump();
  EXPECT_FALSE(fs::exists(box.Drive('C') / "LPT1"));
  // Both texts must arrive, and in the list's order.
  EXPECT_EQ(Read(box.Root() / "printed"), "A\nB\n");
}

TEST(FileOpsE2E, AFailedPrintLeavesAFileOfThePrintersNameAlone) {
  Sandbox box;
  // The spooler exits without reading, so with 8388608 bytes the writing itself breaks off. A
  // small file could vanish into the pipe and leave the failure to show at the end alone.
  box.Write("c/a.txt", std::string(8 << 20, 'a'));  // more than the spooler's pipe holds
  box.Write("c/LPT1", "precious");
  e2e::Run run = RunQor(box, At("A.TXT") + "c\ntext LPT1\nEnter\n" + e2e::ShowScreen + "Enter\n",
                        Spooler(box, true));
  ASSERT_TRUE(run.Ended()) << run.Report();
  EXPECT_TRUE(run.screens[0].Contains("General Failure")) << run.screens[0].Dump();
  // A failed copy removes its partial target, but here the target is the printer: the cleaning up
  // must not touch the file that happens to share its name.
  EXPECT_EQ(Read(box.Drive('C') / "LPT1"), "precious");
}

TEST(FileOpsE2E, ACancelAfterCopyingBeganShowsWhatWasCopied) {
  struct Case {
    const char* name;
    // The Enter is left out because the button has to be pressed before it; otherwise the script
    // would wait for the program to be idle and Esc would come after the copying.
    const char* command;  // up to the Enter that starts the copying
    const char* copied;   // shown in the list afterwards
    char source;          // the drive that holds the files
  };
  // Esc during the second, large file, then No to "Continue ?": the first file is
  // there and the list must show it.
  const Case cases[] = {
      {"marked copy", "Ctrl-T\nCtrl-C\ntext *.BAK\n", "a.BAK", 'C'},
      {"get", "g\ntext D:\\*\n", "a.txt", 'D'},
  };
  EachAtOnce(cases, [](const Case& c) {
    TwoDrives t;
    // The marked copy reads from C:, the drive on the screen, while get reads from D:. In both
    // cases the result appears on C:.
    const fs::path dir = c.source == 'C' ? t.C() : t.D();
    // a.txt comes before big.bin in the list and takes no time, so it is finished when Esc stops
    // the large file.
    Write(dir / "a.txt", "a");
    {
      std::ofstream big(dir / "big.bin", std::ios::binary);
      big.seekp((std::streamoff(1) << 40) - 1);
      big.put('x');
    }
    e2e::Run run = t.Run(std::string(c.command) + "press 6 40\nEnter\nEsc\nrelease 6 40\n" +
                         e2e::ShowScreen + "n\n" + e2e::ShowScreen);
    ASSERT_TRUE(run.Ended()) << c.name << run.Report();
    ASSERT_EQ(run.screens.size(), 2u) << c.name;
    EXPECT_TRUE(run.screens[0].Contains("Continue ?")) << c.name << run.screens[0].Dump();
    // The copied file must show up even though the command was broken off, so the list has to be
    // read again on this way out too.
    EXPECT_TRUE(run.screens[1].Contains(c.copied)) << c.name << run.screens[1].Dump();
  });
}

TEST(FileOpsE2E, AFifoInAMarkedCopyIsAnErrorAndTheRestIsCopied) {
  TwoDrives t;
  t.box.Write("c/a.txt", "a");
  t.box.Write("c/b.txt", "b");
  // Opening a fifo for reading waits for a writer, and none ever comes here. The program must
  // therefore look at the kind of file before opening it, or the run would hang.
  ASSERT_EQ(mkfifo((t.C() / "pipe").c_str(), 0644), 0);
  e2e::Run run = t.Run("Ctrl-T\nCtrl-C\ntext D:\\\nEnter\n" + std::string(e2e::ShowScreen) +
                       "Enter\nEnter\n");
  ASSERT_TRUE(run.Ended()) << run.Report();
  EXPECT_TRUE(run.screens[0].Contains("is no regular file")) << run.screens[0].Dump();
  EXPECT_EQ(Read(t.D() / "a.txt"), "a");
  EXPECT_EQ(Read(t.D() / "b.txt"), "b");
  EXPECT_FALSE(fs::exists(t.D() / "pipe"));
}

TEST(FileOpsE2E, DotEntriesAreNeitherCopiedNorMoved) {
  Sandbox box;
  box.Write("c/sub/a.txt", "a");
  // In C:\SUB the first entry is "..".
  e2e::Run run = RunQor(box, At("SUB") + "Enter\nCtrl-Home\nc\n" + e2e::ShowScreen + "m\n" +
                                 e2e::ShowScreen);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 2u);
  // Neither key may open its dialog on "..". The first check also guards the second, as an open
  // copy dialog would swallow the m.
  EXPECT_FALSE(run.screens[0].Contains("Copy:")) << run.screens[0].Dump();
  EXPECT_FALSE(run.screens[1].Contains("Move :")) << run.screens[1].Dump();
}

TEST(FileOpsE2E, ACaseChangeShowsTheNameAsListed) {
  Sandbox box;
  // A newline in a name is shown as an escape; lower case must not change its digits.
  box.Write("c/new\nLINE.TXT", "n");
  e2e::Run run = RunQor(box, "Shift-F7\ny\n" + std::string(e2e::ShowScreen));
  ASSERT_TRUE(run.Ended()) << run.Report();
  EXPECT_EQ(Read(box.Drive('C') / "new\nline.txt"), "n");
  // The newline has the code 0A, shown after the glyph. Lowering the displayed text would turn
  // this into 0a, so the case change must work on the real name, with the escape made afterwards.
  EXPECT_TRUE(run.screens[0].Contains("new" + e2e::Glyph(0xFE) + "0Aline.txt"))
      << run.screens[0].Dump();
}

TEST(FileOpsE2E, ATargetWithoutEasGetsTheTreeAndOneNotice) {
  TwoDrives t;
  t.box.Write("c/src/a.txt", "a");
  t.box.Write("c/src/b.txt", "b");
  // The directory and both files carry an attribute, so three losses stand against the one notice
  // expected.
  ASSERT_EQ(setxattr((t.C() / "src").c_str(), "user.DIRNOTE", "dir", 3, 0), 0);
  ASSERT_EQ(setxattr((t.C() / "src" / "a.txt").c_str(), "user.NOTE", "a", 1, 0), 0);
  ASSERT_EQ(setxattr((t.C() / "src" / "b.txt").c_str(), "user.NOTE", "b", 1, 0), 0);
  // ramfs keeps no extended attributes.
  if (mount("ramfs", t.D().c_str(), "ramfs", 0, nullptr) != 0) GTEST_SKIP() << "no mount";
  // Yes to the directory warning, then the one notice of the lost EAs.
  e2e::Run run = t.Run(At("SRC") + "c\ntext D:\\\nEnter\nEnter\n" + e2e::ShowScreen + "Enter\n" +
                       e2e::ShowScreen);
  // Both files are read before the unmount, because the contents of a ramfs are gone after it.
  std::string a = Read(t.D() / "src" / "a.txt"), b = Read(t.D() / "src" / "b.txt");
  umount2(t.D().c_str(), MNT_DETACH);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 2u);
  EXPECT_TRUE(run.screens[0].Contains("keeps no Extended Attributes")) << run.screens[0].Dump();
  // After Enter has closed the notice, the second screen must be free of it: a notice for each
  // entry would show again here.
  EXPECT_FALSE(run.screens[1].Contains("keeps no Extended Attributes")) << run.screens[1].Dump();
  // Losing the attributes must not cost the data: both files have to arrive whole.
  EXPECT_EQ(a + b, "ab");
}

}  // namespace

// A FIFO (or a device) where the copy would go is the system's, not a file: the copy
// and the move are refused, and it stays what it was.
TEST(FileOpsE2E, ACopyNeverPutsAFileInPlaceOfAFifo) {
  struct Case {
    const char* command;
  };
  const Case cases[] = {{"c"}, {"m"}};
  EachAtOnce(cases, [](const Case& c) {
    Sandbox box;
    box.Write("c/a.txt", "data");
    box.MakeDir("c/out");
    ASSERT_EQ(mkfifo((box.Drive('C') / "out" / "a.txt").c_str(), 0644), 0);
    // Yes to the overwrite question: the refusal comes all the same.
    e2e::Run run = RunQor(box, At("A.TXT") + c.command + "\ntext C:\\out\nEnter\ny\n" +
                                   e2e::ShowScreen + "Enter\n" + e2e::ShowScreen);
    ASSERT_TRUE(run.Ended()) << run.Report();
    std::string shown;
    for (const auto& s : run.screens) shown += s.Dump();
    // Said as the refusal of that target ("File Exists" where the copy of one file
    // refuses any existing target of its own).
    EXPECT_TRUE(shown.find("Access Denied") != std::string::npos ||
                shown.find("File Exists") != std::string::npos) << shown;
    struct stat st;
    ASSERT_EQ(lstat((box.Drive('C') / "out" / "a.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(Read(box.Drive('C') / "a.txt"), "data");
  });
}
