// Target resolution, the path tests, directory creation, the recent valid paths and
// the overwrite question.
#include "core/keys.h"
#include "fileops/copy.h"
#include "fileops/copyengine.h"
#include "fileops/entryops.h"
#include "fileops/transfer.h"
#include "fixture.h"

namespace {

using namespace fotest;

// Each test feeds paths, names or texts to one helper behind copying and compares the result with
// a table or a fixed sequence. Calls that can put up a message or question run inside RunStep,
// which is given the texts to expect and the keys to answer with; an empty list means the call has
// to finish without any. Tests that touch the disk build a Drives fixture first and then check
// through it what was really made. The recent paths live in a global, so their test resets that
// before its first call.
TEST(CopyTargetPath, WildAndPlainTargets) {
  struct Case {
    const char* target;
    const char* name;
    const char* expected;
  };
  // Wildcards in the last part of the target are filled from the source name by position. In X*.*
  // the X uses up the R of REPORT, so the star goes on with EPORT. A star before a dot stops at
  // the first dot of the name, which is why *.BAK turns ARCHIVE.TAR.GZ into ARCHIVE.BAK.
  const Case cases[] = {
      {"*.BAK", "A.TXT", "A.BAK"},                 // a pattern alone: the current directory
      {"D:\\SAVE\\*.BAK", "A.TXT", "D:\\SAVE\\A.BAK"},
      {"\\OLD\\*.*", "README", "\\OLD\\README"},    // no dot is left at the end
      {"*.*", "ARCHIVE.TAR.GZ", "ARCHIVE.TAR.GZ"},
      {"*", "ARCHIVE.TAR.GZ", "ARCHIVE.TAR.GZ"},
      {"*.BAK", "ARCHIVE.TAR.GZ", "ARCHIVE.BAK"},
      {"???.*", "REPORT.DOC", "REP.DOC"},
      {"X*.*", "REPORT.DOC", "XEPORT.DOC"},         // a plain character takes a place
      {"C:\\T\\NEW?.TXT", "OLD1.DOC", "C:\\T\\NEW1.TXT"},
      {"C:\\T\\", "A.TXT", "C:\\T\\A.TXT"},          // a directory gets the name
      {"D:", "A.TXT", "D:A.TXT"},
      {"C:\\T\\B.TXT", "A.TXT", "C:\\T\\B.TXT"},     // a file is the target itself
  };
  for (const Case& c : cases) {
    std::string path;
    EXPECT_EQ(CopyTargetPath(c.target, c.name, path), NO_ERROR) << c.target;
    EXPECT_EQ(path, c.expected) << c.target << " " << c.name;
  }
  std::string path;
  EXPECT_NE(CopyTargetPath("C:\\T\\.*", ".", path), NO_ERROR) << path;
}

TEST(ShortenText, KeepsBothEndsAroundTheMark) {
  struct Case {
    std::string text;
    u16 width;
    std::string expected;
  };
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += char('A' + i % 26);
  // The mark takes 5 characters and the rest of the width is shared, the front getting the odd
  // one. Width 10 leaves 5, split 3 and 2; width 62 leaves 57, split 29 and 28; width 61 leaves
  // 56, split 28 and 28.
  const Case cases[] = {
      {"SHORT", 10, "SHORT"},
      {"EXACTLYTEN", 10, "EXACTLYTEN"},
      {"ELEVEN CHAR", 10, "ELE ... AR"},
      {hundred, 62, hundred.substr(0, 29) + " ... " + hundred.substr(72)},
      {hundred, 61, hundred.substr(0, 28) + " ... " + hundred.substr(72)},
  };
  for (const Case& c : cases) {
    std::string got = ShortenText(c.text, c.width);
    EXPECT_EQ(got, c.expected) << c.text << " " << c.width;
    // A shortened text fills the width exactly, while a text that already fits is not padded.
    EXPECT_EQ(got.size(), std::min<std::size_t>(c.text.size(), c.width));
  }
}

TEST(PathTests, DirectoriesFilesAndRoots) {
  Drives d;
  d.Write(d.C() / "sub" / "file.txt", "x");
  struct Case {
    const char* path;
    bool directory, exists;
  };
  // The relative entries count on the root of C: being the current directory. Letter case does not
  // matter in the lookup.
  const Case cases[] = {
      {"C:\\", true, false},  // a root is a directory the search cannot find
      {"\\", true, false},
      {"C:\\sub", true, true},
      {"C:\\sub\\", true, false},  // the search takes no closing backslash
      {"C:\\SUB", true, true},
      {"sub", true, true},
      {"C:\\sub\\file.txt", false, true},
      {"C:\\missing", false, false},
      {"C:\\missing\\", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsDirectory(c.path), c.directory) << c.path;
    EXPECT_EQ(PathExists(c.path), c.exists) << c.path;
  }
}

TEST(IsPrinterDevice, OnlyThePrinterNames) {
  for (const char* name : {"LPT1", "lpt9", "LPT2:", "\\DEV\\LPT3", "PRN", "prn:"})
    EXPECT_TRUE(IsPrinterDevice(name)) << name;
  // Parts of the device names are ordinary files, which must get the overwrite question.
  for (const char* name : {"", "T", "LPT", "PT1", "LPT0", "LPT10", "C:\\LPT1", "LPT1.TXT"})
    EXPECT_FALSE(IsPrinterDevice(name)) << name;
}

TEST(CreatePath, MakesEveryMissingLevelAndGivesTheLastTheBaseEas) {
  Drives d;
  fs::create_directories(d.C() / "base");
  d.SetXattr(d.C() / "base", "user.ICON", "icon");
  fs::create_directories(d.C() / "a");
  // A value no call here should return, so that a step that never sets rc fails the check.
  ApiRet rc = 99;
  // Level a exists already, so b and c are made, and only c, the last, takes the icon of the base.
  RunStep([&] { rc = CreatePath("C:\\base", "C:\\a\\b\\c"); }, {});
  EXPECT_EQ(rc, NO_ERROR);
  EXPECT_TRUE(fs::is_directory(d.C() / "a" / "b" / "c"));
  EXPECT_EQ(d.GetXattr(d.C() / "a" / "b" / "c", "user.ICON"), "icon");
  EXPECT_EQ(d.GetXattr(d.C() / "a" / "b", "user.ICON"), "<none>");

  RunStep([&] { rc = CreatePath("", "x\\y\\"); }, {});  // relative, closing backslash
  EXPECT_EQ(rc, NO_ERROR);
  EXPECT_TRUE(fs::is_directory(d.C() / "x" / "y"));

  d.Write(d.C() / "file", "");
  // A file stands where a directory is needed. Two messages follow, one for the level that failed
  // and one for the whole path, and each is closed with Enter.
  RunStep([&] { rc = CreatePath("", "C:\\file\\sub"); }, {Expect("C:\\file"), Key(KeyEnter), Expect("C:\\file\\sub"), Key(KeyEnter)});
  EXPECT_NE(rc, NO_ERROR);
  EXPECT_EQ(d.Read(d.C() / "file"), "");
}

TEST(CreatePath, AColonAfterTheDriveIsAnInvalidNameAndMakesNothing) {
  Drives d;
  for (const char* path : {"C:\\nope\\q:\\b", "C:\\nope\\q:", "nope\\C:\\"}) {
    ApiRet rc = 99;
    RunStep([&] { rc = CreatePath("", path); }, {Expect("Invalid Name"), Key(KeyEnter)});
    EXPECT_EQ(rc, ERROR_INVALID_NAME) << path;
    // The parent nope comes before the bad part in each path, so the whole path has to be checked
    // before the first level is made.
    EXPECT_FALSE(fs::exists(d.C() / "nope")) << path;
  }
}

TEST(ParentPath, EachStepIsShorterSoEveryWalkUpwardsEnds) {
  struct Case {
    const char* path;
    const char* parent;
  };
  // A root and a bare drive have no parent and give an empty text, which is what stops a walk.
  // C:name is relative to its drive, so its parent is C: and not the root.
  const Case cases[] = {
      {"C:\\a\\b", "C:\\a"},
      {"C:\\a\\b\\", "C:\\a"},
      {"C:\\a", "C:\\"},
      {"C:\\", ""},
      {"C:", ""},
      {"C:name", "C:"},
      {"C:name\\sub", "C:name"},
      {"\\a", "\\"},
      {"\\", ""},
      {"a\\b", "a"},
      {"a", ""},
      {"", ""},
      // A ":" that is not the drive's is part of a name.
      {"C:\\nope\\q:", "C:\\nope"},
      {"C:\\nope\\q:\\src", "C:\\nope\\q:"},
      {"q:\\x:", "q:\\"},
      {"a:b:c", "a:"},
      {"\\\\server\\share", "\\\\server"},
      {"C:\\\\\\", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParentPath(c.path), c.parent) << c.path;
    // Walking upwards from any path ends, one shorter text at a time.
    std::string p = c.path;
    for (std::string up = ParentPath(p); !up.empty(); up = ParentPath(p)) {
      ASSERT_LT(up.size(), p.size()) << c.path << " at " << p;
      p = up;
    }
  }
}

TEST(RememberValidPath, StoresValidDirectoriesOnceAndDropsTheOldest) {
  Drives d;
  for (int i = 0; i < 26; ++i) fs::create_directories(d.C() / ("d" + std::to_string(i)));
  d.Write(d.C() / "d1" / "file.txt", "");
  transferMemory = TransferMemory{};
  auto& slots = transferMemory.recentPaths;

  // The result tells whether the path was already stored, so a new path gives false even though it
  // is taken. The newest path goes into slot 1 and the others move down.
  EXPECT_FALSE(RememberValidPath("C:\\d0"));
  EXPECT_EQ(slots[1], "C:\\d0");
  EXPECT_FALSE(RememberValidPath("C:\\d1\\file.txt"));  // the file's directory
  EXPECT_EQ(slots[1], "C:\\d1");
  EXPECT_FALSE(RememberValidPath("C:\\nothing\\here"));  // not stored
  EXPECT_EQ(slots[1], "C:\\d1");
  EXPECT_TRUE(RememberValidPath("c:\\D0"));  // already there: keeps its place
  EXPECT_EQ(slots[1], "C:\\d1");
  EXPECT_EQ(slots[2], "C:\\d0");
  // The closing backslash is dropped before the path is stored.
  EXPECT_FALSE(RememberValidPath("C:\\d2\\"));
  EXPECT_EQ(slots[1], "C:\\d2");

  // These 21 paths join d0, d1 and d2 and fill all 24 slots, which leaves d0, the oldest, in the
  // last one.
  for (int i = 3; i < 24; ++i) RememberValidPath("C:\\d" + std::to_string(i));
  EXPECT_EQ(slots[24], "C:\\d0");
  EXPECT_FALSE(RememberValidPath("C:\\d24"));  // the 25th distinct path
  EXPECT_EQ(slots[1], "C:\\d24");
  EXPECT_EQ(slots[24], "C:\\d1");
  for (int i = 1; i <= 24; ++i) EXPECT_NE(slots[i], "C:\\d0");
}

TEST(OverwritePrompt, SilentForNewTargetsElseAsksWithBothEntries) {
  Drives d;
  d.Write(d.C() / "src.txt", "12345");
  d.Write(d.C() / "dst.txt", std::string(1234, 'x'));
  // Starts at a value other than 0, so that the 0 expected below must come from the call.
  u16 answer = 1;
  RunStep([&] { answer = OverwritePrompt("C:\\src.txt", "C:\\new.txt", true); }, {});
  EXPECT_EQ(answer, 0);
  RunStep([&] { answer = OverwritePrompt("C:\\src.txt", "C:\\dst.txt", false); },
          {Expect("C:\\src.txt  ->  C:\\dst.txt"), Expect("Source >   Size:       5"),
           Expect("Target >   Size:   1,234"), Expect("Overwrite ?"), Key('N')});
  EXPECT_EQ(answer, 'N');
  // Rest without confirm only in marked mode; Enter takes the default No.
  RunStep([&] { answer = OverwritePrompt("C:\\src.txt", "C:\\dst.txt", false); },
          {Key('R'), Key(KeyEnter)});
  EXPECT_EQ(answer, 'N');
  // The last argument turns marked mode on, and the same R that was passed over above is now an
  // answer.
  RunStep([&] { answer = OverwritePrompt("C:\\src.txt", "C:\\dst.txt", true); }, {Key('R')});
  EXPECT_EQ(answer, 'R');
}

}  // namespace
