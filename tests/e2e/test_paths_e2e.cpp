// Paths as Linux users give them: typed with "/" in the path fields, on the command
// line (where the letter case counts until the look-up), --help and --version, start
// paths and drive maps that cannot be used, and message boxes about paths too long
// for the screen.
#include <gtest/gtest.h>

#include <future>
#include <set>
#include <string>

#include "e2e/harness.h"

namespace {

namespace fs = std::filesystem;
using e2e::RunQor;
using e2e::Sandbox;

// The names in a directory, sorted.
std::set<std::string> Names(const fs::path& dir) {
  // Takes direct entries only, files and directories alike, so a test can compare the result with
  // one literal set and notice stray names as well as missing ones. A directory that does not
  // exist makes the iterator throw.
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Fills in the sandbox root, which is known only at run time, so the case tables can stay plain
// literals: with root /tmp/x, "{root}/c/dir" becomes "/tmp/x/c/dir". Text without the marker, such
// as "D:/in/", comes back unchanged.
std::string Replaced(std::string text, const std::string& root) {
  // Each search starts again at the beginning of the text, so the loop ends only because the root
  // itself does not contain the marker.
  for (auto at = text.find("{root}"); at != std::string::npos; at = text.find("{root}"))
    text.replace(at, 6, root);
  // The 6 above is the length of the marker and has to change along with it.
  return text;
}

// Puts the cursor on the entry whose name contains text (the file screen's F).
std::string At(const std::string& text) { return "f\ntext " + text + "\nEnter\n"; }

// The drive map C: = root/c, D: = root/d.
e2e::Options TwoDrives(const Sandbox& box) {
  // The directory must exist before the program starts, because a map entry with a missing
  // directory is refused at start-up.
  fs::create_directories(box.Root() / "d");
  e2e::Options options;
  options.drives = "C=" + box.Drive('C').string() + ",D=" + (box.Root() / "d").string();
  return options;
}

// Runs the same two-file copy once per target spelling, each in its own sandbox, so the cases can
// run side by side.
TEST(PathsE2E, CopyOfMarkedFilesToTargetsTypedWithSlashes) {
  struct Case {
    const char* name;
    const char* target;   // "{root}" stands for the sandbox root
    const char* answers;  // after the dialog's Enter
    // The first letter of each file name also tells which source it came from, see the content
    // check below.
    std::vector<const char*> expected;  // relative to the root
  };
  // The answer "Enter" appears just where the target directory does not exist yet and the program
  // asks whether to create it; the other cases go straight to the copy. The wild target keeps the
  // stem and swaps the extension, so a.txt arrives as a.bak.
  const Case cases[] = {
      {"new directory with a closing slash", "{root}/c/dest/", "Enter\n",  // Create ? Yes
       {"c/dest/a.txt", "c/dest/b.txt"}},
      {"existing directory", "{root}/c/dir", "", {"c/dir/a.txt", "c/dir/b.txt"}},
      {"the root of another drive", "{root}/d/", "", {"d/a.txt", "d/b.txt"}},
      {"relative to the listed directory", "dir/sub/", "Enter\n",
       {"c/dir/sub/a.txt", "c/dir/sub/b.txt"}},
      {"wild target", "{root}/c/dir/*.bak", "", {"c/dir/a.bak", "c/dir/b.bak"}},
      {"drive form with slashes", "D:/in/", "Enter\n", {"d/in/a.txt", "d/in/b.txt"}},
  };
  std::vector<std::future<void>> runs;
  for (const Case& c : cases) {
    // Capturing the case by reference is sound because the array outlives the threads: each future
    // is waited for before the test returns. A failed ASSERT leaves this lambda only, so the other
    // cases still run to their end.
    runs.push_back(std::async(std::launch::async, [&c] {
      Sandbox box;
      box.Write("c/a.txt", "a");
      box.Write("c/b.txt", "b");
      box.MakeDir("c/dir");
      const std::string target = Replaced(c.target, box.Root().string());
      e2e::Run run = RunQor(box, "Ctrl-T\nCtrl-C\ntext " + target + "\nEnter\n" + c.answers +
                                     e2e::ShowScreen,
                            TwoDrives(box));
      ASSERT_TRUE(run.Ended()) << c.name << run.Report();
      for (const char* expected : c.expected) {
        // The stem ignores directory and extension, so "c/dir/a.bak" gives "a" and must hold the
        // data of a.txt. A swap of the two files would show here.
        const std::string content = fs::path(expected).stem() == "a" ? "a" : "b";
        EXPECT_EQ(box.Read(expected), content) << c.name << ": " << expected << "\n"
                                               << run.screens.back().Dump();
      }
      // The sources are left as they were, and nothing else appeared beside them.
      EXPECT_EQ(box.Read("c/a.txt"), "a") << c.name;
      EXPECT_EQ(box.Read("c/b.txt"), "b") << c.name;
      std::set<std::string> names = Names(box.Drive('C'));
      // Only the first case makes "dest" in the root of C:. Erasing an absent name does nothing,
      // so one expected set serves all the cases.
      names.erase("dest");
      EXPECT_EQ(names, (std::set<std::string>{"a.txt", "b.txt", "dir"})) << c.name;
    }));
  }
  // Besides waiting, get() rethrows what a case threw, for example from a file operation, so it
  // fails the test instead of being lost.
  for (auto& r : runs) r.get();
}

TEST(PathsE2E, ALinuxPathOnNoDriveIsToldAndNothingIsCopied) {
  Sandbox box;
  box.Write("c/a.txt", "a");
  // The first screen is taken with the error box up, the second after Enter has closed it.
  e2e::Run run = RunQor(box, At("A.TXT") + "c\ntext /definitely/not/here/\nEnter\n" +
                                 e2e::ShowScreen + "Enter\n" + e2e::ShowScreen + "Esc\n");
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 2u) << run.Report();
  EXPECT_TRUE(run.screens[0].Contains("/definitely/not/here/")) << run.screens[0].Dump();
  EXPECT_TRUE(run.screens[0].Contains("Invalid Drive")) << run.screens[0].Dump();
  EXPECT_TRUE(run.screens[1].Contains("To: /definitely/not/here/"))
      << "the dialog again, with the text as typed\n" << run.screens[1].Dump();
  // The check covers directories too: no part of the typed path may have been created on C:.
  EXPECT_EQ(Names(box.Drive('C')), (std::set<std::string>{"a.txt"}));
}

TEST(PathsE2E, GetMoveAndMakeDirectoryTakeLinuxPathsToo) {
  struct Case {
    const char* name;
    const char* keys;  // "{root}" stands for the sandbox root
    std::vector<const char*> present;
    std::vector<const char*> absent;
  };
  // Each case needs its negative side: the get must leave out other.log, which its mask does not
  // match, and the move must take a.txt away from its old place. The last case makes two levels,
  // "made" and "deep", with one F8.
  const Case cases[] = {
      {"get with a mask", "g\ntext {root}/d/src/*.txt\nEnter\n", {"c/one.txt", "d/src/one.txt"},
       {"c/other.log"}},
      {"move", "f\ntext A.TXT\nEnter\nm\ntext {root}/c/dir/\nEnter\n", {"c/dir/a.txt"},
       {"c/a.txt"}},
      {"make directory", "F8\ntext {root}/c/made/deep\nEnter\n", {"c/made/deep"}, {}},
  };
  for (const Case& c : cases) {
    Sandbox box;
    box.Write("c/a.txt", "a");
    box.MakeDir("c/dir");
    box.Write("d/src/one.txt", "1");
    box.Write("d/src/other.log", "2");
    // The keys hold the marker themselves, so the root is filled in before the script is run.
    e2e::Run run = RunQor(box, Replaced(c.keys, box.Root().string()) + e2e::ShowScreen,
                          TwoDrives(box));
    ASSERT_TRUE(run.Ended()) << c.name << run.Report();
    for (const char* p : c.present)
      EXPECT_TRUE(fs::exists(box.Root() / p)) << c.name << ": " << p << "\n"
                                              << run.screens.back().Dump();
    for (const char* p : c.absent) EXPECT_FALSE(fs::exists(box.Root() / p)) << c.name << ": " << p;
  }
}

// Two directories differ only in case, and each holds a differently named file, so the listing
// proves which one was opened even if the path line were wrong.
TEST(PathsE2E, TheCommandLinePathKeepsItsLetterCase) {
  struct Case {
    std::string argument;  // "{root}" stands for the sandbox root
    const char* pathLine;
    const char* listed;
    const char* notListed;
  };
  // The directory keeps the case found on disk, while the mask is shown upper-cased: "*.txt"
  // becomes "*.TXT" and still lists lower.txt. "FOO" matches neither directory exactly, and the
  // last case pins Foo as the one taken.
  const Case cases[] = {
      {"{root}/c/foo/", "C:\\foo\\*", "lower.txt", "upper.txt"},
      {"{root}/c/Foo", "C:\\Foo\\*", "upper.txt", "lower.txt"},
      {"{root}/c/foo/*.txt", "C:\\foo\\*.TXT", "lower.txt", "upper.txt"},
      {"C:\\foo\\", "C:\\foo\\*", "lower.txt", "upper.txt"},
      {"c:\\Foo\\", "C:\\Foo\\*", "upper.txt", "lower.txt"},
      // Without an exact match a name in another case is taken.
      {"C:\\FOO\\", "C:\\Foo\\*", "upper.txt", "lower.txt"},
  };
  for (const Case& c : cases) {
    Sandbox box;
    box.Write("c/foo/lower.txt", "l");
    box.Write("c/Foo/upper.txt", "u");
    e2e::Options options;
    options.args = {Replaced(c.argument, box.Root().string())};
    e2e::Run run = RunQor(box, e2e::ShowScreen, options);
    ASSERT_TRUE(run.Ended()) << c.argument << run.Report();
    ASSERT_EQ(run.screens.size(), 1u) << c.argument << run.Report();
    const e2e::Screen& screen = run.screens[0];
    // Compares just the start of the row, as long as the expected text, so whatever follows the
    // path on that row does not matter.
    EXPECT_EQ(screen.Row(22).substr(0, std::string(c.pathLine).size()), c.pathLine)
        << c.argument << "\n" << screen.Dump();
    EXPECT_TRUE(screen.Contains(c.listed)) << c.argument << "\n" << screen.Dump();
    EXPECT_FALSE(screen.Contains(c.notListed)) << c.argument << "\n" << screen.Dump();
  }
}

TEST(PathsE2E, HelpVersionAndArgumentsThatCannotBeUsed) {
  struct Case {
    std::vector<std::string> args;  // "{root}" stands for the sandbox root
    int exitCode;
    const char* output;  // on standard output
    const char* errors;  // on standard error
  };
  // The wording depends on the form of the path. A closing slash or a mask says that "missing"
  // must be a directory; a bare last name could be either, so that message mentions a file too.
  const Case cases[] = {
      {{"--help"}, 0, "Usage: qor [PATH]", ""},
      {{"-h"}, 0, "Usage: qor [PATH]", ""},
      {{"--version"}, 0, "QOR/2 2.0\n", ""},
      {{"--frobnicate"}, 2, "", "qor: unknown option --frobnicate"},
      {{"{root}/c/missing/"}, 2, "", "qor: {root}/c/missing/: no such directory\n"},
      {{"{root}/c/missing/*.txt"}, 2, "", "qor: {root}/c/missing/*.txt: no such directory\n"},
      {{"{root}/c/missing.txt"}, 2, "", "qor: {root}/c/missing.txt: no such file or directory\n"},
      {{"/etc"}, 2, "", "qor: /etc: lies on no drive\n"},
      {{"Q:\\"}, 2, "", "qor: Q:\\: no such drive\n"},
  };
  for (const Case& c : cases) {
    Sandbox box;
    e2e::Options options;
    for (const std::string& a : c.args) options.args.push_back(Replaced(a, box.Root().string()));
    // The script asks for a screen although none is expected; an empty list of screens then shows
    // that the program ended before reading any keys.
    e2e::Run run = RunQor(box, e2e::ShowScreen, options);
    const std::string label = options.args[0];
    EXPECT_FALSE(run.timedOut) << label;
    EXPECT_EQ(run.exitCode, c.exitCode) << label << run.Report();
    EXPECT_TRUE(run.screens.empty()) << label << ": the screen never opens";
    const std::string errors = Replaced(c.errors, box.Root().string());
    // Expected text is compared as a prefix, since the usage text goes on after its first line. An
    // empty expectation is strict: that stream must stay wholly empty.
    if (*c.output) {
      EXPECT_EQ(run.output.substr(0, std::string(c.output).size()), c.output) << label;
    } else {
      EXPECT_EQ(run.output, "") << label;
    }
    if (errors.empty()) {
      EXPECT_EQ(run.errors, "") << label;
    } else {
      EXPECT_EQ(run.errors.substr(0, errors.size()), errors) << label;
    }
  }
}

TEST(PathsE2E, UnusableDriveMapEntriesAreToldAndTheFirstUsableDriveIsCurrent) {
  Sandbox box;
  box.Write("d/here.txt", "x");
  box.Write("file", "x");
  const std::string root = box.Root().string();
  e2e::Options options;
  // Each refused entry fails for a different reason: a missing directory, a regular file, a
  // relative path and a repeated letter. The usable D: comes after three bad ones, so the start
  // drive cannot simply be the first entry or C:.
  options.drives = "C=" + root + "/nope,E=" + root + "/file,F=relative,D=" + root + "/d,D=" +
                   root + "/c";
  e2e::Run run = RunQor(box, e2e::ShowScreen, options);
  ASSERT_TRUE(run.Ended()) << run.Report();
  // The whole stream is compared, so the messages must come in the order of the map, with no
  // others between them.
  EXPECT_EQ(run.errors, "qor: QOR_DRIVES: C=" + root + "/nope: no such directory\n" +
                            "qor: QOR_DRIVES: E=" + root + "/file: not a directory\n" +
                            "qor: QOR_DRIVES: F=relative: not an absolute directory\n" +
                            "qor: QOR_DRIVES: D=" + root +
                            "/c: drive D: is given twice; the first one is kept\n");
  ASSERT_EQ(run.screens.size(), 1u) << run.Report();
  EXPECT_EQ(run.screens[0].Row(22).substr(0, 4), "D:\\*") << run.screens[0].Dump();
  // here.txt lies in root/d, so seeing it proves that the first D: entry won over the second,
  // which points to root/c.
  EXPECT_TRUE(run.screens[0].Contains("here.txt")) << run.screens[0].Dump();

  // With no usable drive at all the program does not start.
  options.drives = "C=" + root + "/nope";
  run = RunQor(box, e2e::ShowScreen, options);
  EXPECT_EQ(run.exitCode, 2) << run.Report();
  EXPECT_TRUE(run.screens.empty());
  EXPECT_EQ(run.errors, "qor: QOR_DRIVES: C=" + root + "/nope: no such directory\n" +
                            "qor: QOR_DRIVES: no usable drive\n");
}

TEST(PathsE2E, TheOverwriteQuestionAboutAVeryLongPathStaysOnTheScreen) {
  Sandbox box;
  // Twelve directories of 200 characters each: a source path of some 2400 characters.
  fs::path dir = "c";
  // Each name is 1 + 2 + 197 = 200 characters, below the usual Linux limit of 255 for one name.
  // Counting from 10 to 21 keeps the number at two digits and the length equal.
  for (int i = 0; i < 12; ++i) dir /= "d" + std::to_string(10 + i) + std::string(197, 'x');
  box.Write(dir / "f.txt", "new");
  box.Write(dir / "sub" / "f.txt", "old");
  e2e::Options options;
  options.args = {(box.Root() / dir).string() + "/"};
  // "sub" is relative to the listed directory and already holds an f.txt, which is what brings up
  // the question; "n" then declines it.
  e2e::Run run = RunQor(box, At("F.TXT") + "c\ntext sub\nEnter\n" + e2e::ShowScreen + "n\n" +
                                 e2e::ShowScreen,
                        options);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 2u) << run.Report();
  const e2e::Screen& question = run.screens[0];
  int textRow = -1, buttonRow = -1;
  for (int row = 0; row < 25; ++row) {
    if (question.Row(row).find("Overwrite ?") != std::string::npos) textRow = row;
    const std::string line = question.Row(row);
    // All three labels must share a row, so that a row of the question's text holding one of them
    // by chance is not taken for the buttons.
    if (line.find("Yes") != std::string::npos && line.find("No") != std::string::npos &&
        line.find("Cancel") != std::string::npos)
      buttonRow = row;
  }
  EXPECT_GE(textRow, 0) << question.Dump();
  // A message that grew too tall would push the buttons off the 25 rows; buttonRow would then stay
  // -1 and fail here.
  EXPECT_GT(buttonRow, textRow) << question.Dump();
  EXPECT_TRUE(question.Contains("...")) << "the middle of the path is left out\n"
                                        << question.Dump();
  // The end of the path has to survive the shortening, since it tells the user which file is
  // meant.
  EXPECT_TRUE(question.Contains("sub\\f.txt")) << question.Dump();
  EXPECT_EQ(box.Read(dir / "sub" / "f.txt"), "old");
  EXPECT_FALSE(run.screens[1].Contains("Overwrite ?")) << run.screens[1].Dump();
}

TEST(PathsE2E, ATreeCopyToANameWithAColonBehindAMissingDirectoryIsAnError) {
  Sandbox box;
  // The copied entry is a directory, so its name is added to the typed target: "C:\nope\q:"
  // becomes "C:\nope\q:\src", the name expected in the error box.
  box.Write("c/src/inner/f.txt", "f");
  // The directory warning is answered Yes; the error box then names the target.
  e2e::Run run = RunQor(box, At("SRC") + "c\ntext C:\\nope\\q:\nEnter\nEnter\n" +
                                 e2e::ShowScreen + "Enter\n" + e2e::ShowScreen);
  ASSERT_FALSE(run.timedOut) << run.Report();
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 2u) << run.Report();
  EXPECT_TRUE(run.screens[0].Contains("Invalid Name")) << run.screens[0].Dump();
  EXPECT_TRUE(run.screens[0].Contains("C:\\nope\\q:\\src")) << run.screens[0].Dump();
  EXPECT_FALSE(run.screens[1].Contains("Invalid Name")) << run.screens[1].Dump();
  // Although the warning was answered Yes, "nope" must not be left behind by the failed copy.
  EXPECT_EQ(Names(box.Drive('C')), (std::set<std::string>{"src"}));
}

}  // namespace
