// The tree copy on real directories: files, EAs of files and directories, links,
// the refusal of a target inside the source, other file systems.
#include <dirent.h>
#include <sys/stat.h>

#include "core/keys.h"
#include "fileops/copy.h"
#include "fileops/copyengine.h"
#include "fileops/entryops.h"
#include "fileops/transfer.h"
#include "fixture.h"
#include "platform/files.h"
#include "tui/progress.h"

namespace {

using namespace fotest;

int Tree(std::string_view dir, std::string_view name, std::string_view target,
         const std::vector<Input>& inputs = {}) {
  int result = 0;
  RunStep([&] {
    CopyProgress(ProgressOpen);
    result = TreeCopy(dir, name, target);
    CopyProgress(ProgressClose);
  }, inputs);
  return result;
}

// src/ with a file, a hidden file, a nested directory with EAs and an empty one.
void MakeSource(const Drives& d) {
  fs::path src = d.C() / "a" / "src";
  d.Write(src / "top.txt", "top");
  d.Write(src / ".hidden", "hidden");
  d.Write(src / "sub" / "deep" / "leaf.bin", std::string(70000, 'L'));
  fs::create_directories(src / "empty");
  d.SetXattr(src, "user.DIRNOTE", "root dir");
  d.SetXattr(src / "sub", "user.DIRNOTE", "sub dir");
  d.SetXattr(src / "top.txt", "user.NOTE", "file note");
}

TEST(TreeCopy, CopiesFilesDirectoriesAndTheirEas) {
  Drives d({{'D', "d"}});
  MakeSource(d);
  EXPECT_EQ(Tree("C:\\a", "src", "D:\\"), 0);
  fs::path out = d.Of('D') / "src";
  EXPECT_EQ(d.Read(out / "top.txt"), "top");
  EXPECT_EQ(d.Read(out / ".hidden"), "hidden");
  EXPECT_EQ(d.Read(out / "sub" / "deep" / "leaf.bin"), std::string(70000, 'L'));
  EXPECT_TRUE(fs::is_directory(out / "empty"));
  EXPECT_EQ(d.GetXattr(out, "user.DIRNOTE"), "root dir");
  EXPECT_EQ(d.GetXattr(out / "sub", "user.DIRNOTE"), "sub dir");
  EXPECT_EQ(d.GetXattr(out / "top.txt", "user.NOTE"), "file note");
}

TEST(TreeCopy, RelativeTargetsLieInTheListedDirectory) {
  Drives d;
  MakeSource(d);
  EXPECT_EQ(Tree("C:\\a", "src", "backup"), 0);
  EXPECT_EQ(d.Read(d.C() / "a" / "backup" / "src" / "top.txt"), "top");
}

TEST(TreeCopy, RefusesATargetInsideTheSource) {
  struct Case {
    const char* name;
    const char* target;
  };
  // By name, in other letter case, on the same drive without its letter, and through
  // another drive letter whose root lies inside the source.
  const Case cases[] = {{"subdirectory", "C:\\a\\src\\sub"},
                        {"letter case", "c:\\A\\SRC\\new"},
                        {"root-relative", "\\a\\src\\new"},
                        {"itself", "C:\\a"},
                        {"other drive letter", "E:\\"}};
  for (const Case& c : cases) {
    Drives d({{'E', "c/a/src/sub"}});
    MakeSource(d);
    EXPECT_EQ(Tree("C:\\a", "src", c.target,
                   {Expect("Target Directory Belonging To The Source Directory"), Key(KeyEnter)}),
              1)
        << c.name;
    EXPECT_FALSE(fs::exists(d.C() / "a" / "src" / "sub" / "src")) << c.name;
    EXPECT_FALSE(fs::exists(d.C() / "a" / "src" / "new")) << c.name;
  }
}

TEST(TreeCopy, ATargetWithAColonBehindAMissingDirectoryIsAnErrorNotAHang) {
  Drives d;
  MakeSource(d);
  for (const char* target : {"C:\\nope\\q:", "C:\\nope\\q:\\deeper", "nope\\q:"}) {
    EXPECT_EQ(Tree("C:\\a", "src", target, {Expect("Invalid Name"), Key(KeyEnter)}),
              ERROR_INVALID_NAME)
        << target;
    EXPECT_FALSE(fs::exists(d.C() / "nope")) << target;
    EXPECT_FALSE(fs::exists(d.C() / "a" / "nope")) << target;
  }
}

TEST(TreeCopy, LinksAreMadeAgainAsLinksAndNeverFollowed) {
  Drives d({{'D', "d"}});
  fs::path src = d.C() / "src";
  d.Write(src / "real.txt", "real");
  d.Write(d.C() / "outside" / "secret.txt", "outside");
  fs::create_symlink("real.txt", src / "file.lnk");
  fs::create_symlink("../outside", src / "dir.lnk");
  fs::create_symlink("..", src / "loop");  // would recurse for ever when followed
  fs::create_symlink("missing", src / "dangling");
  EXPECT_EQ(Tree("C:\\", "src", "D:\\"), 0);
  fs::path out = d.Of('D') / "src";
  EXPECT_EQ(d.Read(out / "real.txt"), "real");
  for (const char* link : {"file.lnk", "dir.lnk", "loop", "dangling"})
    EXPECT_TRUE(fs::is_symlink(out / link)) << link;
  EXPECT_EQ(fs::read_symlink(out / "dir.lnk"), "../outside");
  EXPECT_EQ(fs::read_symlink(out / "dangling"), "missing");
}

TEST(TreeCopy, ANameInOtherLetterCaseIsNeitherAskedAboutNorReplaced) {
  Drives d({{'D', "d"}});
  d.Write(d.C() / "src" / "Note.txt", "new");
  fs::create_symlink("Note.txt", d.C() / "src" / "Link");
  d.Write(d.Of('D') / "src" / "note.txt", "old");
  d.Write(d.Of('D') / "src" / "link", "old link");
  operationConfirm = true;
  EXPECT_EQ(Tree("C:\\", "src", "D:\\"), 0);  // no question: no input is given
  fs::path out = d.Of('D') / "src";
  EXPECT_EQ(d.Read(out / "Note.txt"), "new");
  EXPECT_EQ(d.Read(out / "note.txt"), "old");
  EXPECT_TRUE(fs::is_symlink(out / "Link"));
  EXPECT_EQ(d.Read(out / "link"), "old link");
}

TEST(TreeCopy, ALinkedDirectoryIsCopiedAsItsLink) {
  Drives d({{'D', "d"}});
  d.Write(d.C() / "real" / "f.txt", "f");
  fs::create_symlink("real", d.C() / "alias");
  EXPECT_EQ(Tree("C:\\", "alias", "D:\\"), 0);
  EXPECT_TRUE(fs::is_symlink(d.Of('D') / "alias"));
  EXPECT_EQ(fs::read_symlink(d.Of('D') / "alias"), "real");
}

TEST(TreeCopy, StaysOnTheSourceFileSystem) {
  Drives d({{'D', "d"}});
  d.Write(d.C() / "src" / "here.txt", "here");
  fs::create_directories(d.C() / "src" / "mnt");
  Mount other(d.C() / "src" / "mnt", "tmpfs", "size=1m");
  if (!other.Mounted()) GTEST_SKIP() << "cannot mount a file system here";
  d.Write(d.C() / "src" / "mnt" / "there.txt", "there");
  EXPECT_EQ(Tree("C:\\", "src", "D:\\"), 0);
  EXPECT_EQ(d.Read(d.Of('D') / "src" / "here.txt"), "here");
  EXPECT_TRUE(fs::is_directory(d.Of('D') / "src" / "mnt"));
  EXPECT_FALSE(fs::exists(d.Of('D') / "src" / "mnt" / "there.txt"));
}

TEST(TreeCopy, AFifoIsAnErrorAndTheRestIsCopiedAfterContinue) {
  Drives d({{'D', "d"}});
  d.Write(d.C() / "src" / "b.txt", "b");
  fs::create_directories(d.C() / "src");
  ASSERT_EQ(mkfifo((d.C() / "src" / "a.pipe").c_str(), 0644), 0);
  EXPECT_EQ(Tree("C:\\", "src", "D:\\",
                 {Expect("is no regular file"), Key(KeyEnter), Expect("Continue ?"), Key('Y')}),
            0);
  EXPECT_FALSE(fs::exists(d.Of('D') / "src" / "a.pipe"));
  EXPECT_EQ(d.Read(d.Of('D') / "src" / "b.txt"), "b");
}

// Makes a directory unreadable for the duration of a test: by its mode where that
// holds, else (for root, whom no mode keeps out) through the injected fault of the
// walk, whose listing of it breaks off.
class Unreadable {
 public:
  explicit Unreadable(const fs::path& dir) : dir_(dir) {
    chmod(dir_.c_str(), 0);
    if (DIR* probe = opendir(dir_.c_str())) {
      closedir(probe);
      setenv("QOR_FAULT_LISTING_BREAKS", dir_.c_str(), 1);
    }
  }
  ~Unreadable() {
    unsetenv("QOR_FAULT_LISTING_BREAKS");
    chmod(dir_.c_str(), 0755);
  }

 private:
  fs::path dir_;
};

TEST(TreeCopy, AnUnreadableSubdirectoryIsNamedAndLeftOutAfterContinue) {
  struct Case {
    const char* name;
    u16 answer;
    int result;
  };
  const Case cases[] = {{"continue", 'Y', 0}, {"stop", 'N', CancelCode}};
  for (const Case& c : cases) {
    Drives d({{'D', "d"}});
    d.Write(d.C() / "src" / "a.txt", "a");
    d.Write(d.C() / "src" / "locked" / "inside.txt", "inside");
    d.Write(d.C() / "src" / "open" / "deep" / "z.txt", "z");
    Unreadable locked(d.C() / "src" / "locked");
    EXPECT_EQ(Tree("C:\\", "src", "D:\\",
                   {Expect("C:\\src\\locked"), Key(KeyEnter), Expect("Continue ?"),
                    Key(c.answer)}),
              c.result)
        << c.name;
    // Whatever comes before it in the listing is copied; the directory itself is not
    // made; after a stop nothing further is copied.
    fs::path out = d.Of('D') / "src";
    EXPECT_EQ(d.Read(out / "a.txt"), "a") << c.name;
    EXPECT_FALSE(fs::exists(out / "locked")) << c.name;
    EXPECT_EQ(fs::exists(out / "open" / "deep" / "z.txt"), c.result == 0) << c.name;
  }
}

TEST(TreeCopy, OverwriteQuestionsInMarkedMode) {
  Drives d({{'D', "d"}});
  d.Write(d.C() / "src" / "1.txt", "new1");
  d.Write(d.C() / "src" / "2.txt", "new2");
  d.Write(d.C() / "src" / "3.txt", "new3");
  d.Write(d.Of('D') / "src" / "1.txt", "old1");
  d.Write(d.Of('D') / "src" / "2.txt", "old2");
  d.Write(d.Of('D') / "src" / "3.txt", "old3");
  operationConfirm = true;
  // No keeps the first, Rest without confirm takes the others without a question.
  EXPECT_EQ(Tree("C:\\", "src", "D:\\", {Key('N'), Expect("Rest without confirm"), Key('R')}), 0);
  EXPECT_EQ(d.Read(d.Of('D') / "src" / "1.txt"), "old1");
  EXPECT_EQ(d.Read(d.Of('D') / "src" / "2.txt"), "new2");
  EXPECT_EQ(d.Read(d.Of('D') / "src" / "3.txt"), "new3");
  operationConfirm = true;
  d.Write(d.Of('D') / "src" / "1.txt", "old1");
  EXPECT_EQ(Tree("C:\\", "src", "D:\\", {Key(0x1B)}), CancelCode);
  EXPECT_EQ(d.Read(d.Of('D') / "src" / "1.txt"), "old1");
}

}  // namespace
