// The tree copy on real directories: files, EAs of files and directories, links,
// the refusal of a target inside the source, other file systems.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/keys.h"
#include "fileops/copy.h"
#include "fileops/copyengine.h"
#include "fileops/entryops.h"
#include "fileops/transfer.h"
#include "fixture.h"
#include "support/seam.h"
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

TEST(TreeCopy, StaysOnTheSourceMount) {
  // Another file system, and a bind mount of a directory of the same file system,
  // which has the device number of the tree around it.
  struct Case {
    const char* name;
    const char* type;
  };
  const Case cases[] = {{"another file system", "tmpfs"}, {"bind mount", "bind"}};
  for (const Case& c : cases) {
    Drives d({{'D', "d"}});
    d.Write(d.C() / "src" / "here.txt", "here");
    fs::create_directories(d.C() / "src" / "mnt");
    d.Write(d.Root() / "elsewhere" / "there.txt", "there");
    bool mounted = std::string(c.type) == "bind"
                       ? mount((d.Root() / "elsewhere").c_str(), (d.C() / "src" / "mnt").c_str(),
                               nullptr, MS_BIND, nullptr) == 0
                       : mount("tmpfs", (d.C() / "src" / "mnt").c_str(), "tmpfs", 0, "size=1m") == 0;
    if (!mounted) GTEST_SKIP() << "cannot mount here";
    d.Write(d.C() / "src" / "mnt" / "there.txt", "there");
    int result = Tree("C:\\", "src", "D:\\");
    umount2((d.C() / "src" / "mnt").c_str(), MNT_DETACH);
    EXPECT_EQ(result, 0) << c.name;
    EXPECT_EQ(d.Read(d.Of('D') / "src" / "here.txt"), "here") << c.name;
    EXPECT_TRUE(fs::is_directory(d.Of('D') / "src" / "mnt")) << c.name;
    EXPECT_FALSE(fs::exists(d.Of('D') / "src" / "mnt" / "there.txt")) << c.name;
  }
}

TEST(TreeCopy, ATargetInsideTheSourceThatNoNameShowsIsNeverWalkedInto) {
  // D: is a bind mount of the source itself: the target D:\SRC lies in the source,
  // though no path says so. The copy takes everything but its own target.
  Drives d({{'D', "d"}});
  d.Write(d.C() / "src" / "a.txt", "a");
  d.Write(d.C() / "src" / "sub" / "b.txt", "b");
  if (mount((d.C() / "src").c_str(), d.Of('D').c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "cannot mount here";
  int result = Tree("C:\\", "src", "D:\\");
  umount2(d.Of('D').c_str(), MNT_DETACH);
  EXPECT_EQ(result, 0);
  fs::path out = d.C() / "src" / "src";  // where D:\SRC is
  EXPECT_EQ(d.Read(out / "a.txt"), "a");
  EXPECT_EQ(d.Read(out / "sub" / "b.txt"), "b");
  EXPECT_FALSE(fs::exists(out / "src"));

  // A bind mount of the source's parent: the target is the source itself.
  Drives e({{'D', "d"}});
  e.Write(e.C() / "src" / "a.txt", "a");
  if (mount(e.C().c_str(), e.Of('D').c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "cannot mount here";
  result = Tree("C:\\", "src", "D:\\",
                {Expect("Target Directory Belonging To The Source Directory"), Key(KeyEnter)});
  umount2(e.Of('D').c_str(), MNT_DETACH);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(e.Read(e.C() / "src" / "a.txt"), "a");
}

// A file outside the tree with its own mode, EAs and status change time, to see that
// nothing of it changes.
struct Outside {
  fs::path path;
  struct stat before {};
  Outside(const Drives& d, const std::string& name) : path(d.Root() / name) {
    d.Write(path, "outside");
    d.SetXattr(path, "user.KEEP", "k");
    d.SetXattr(path, "user.DOSATTRIB", "0x2");
    chmod(path.c_str(), 0604);
    lstat(path.c_str(), &before);
  }
  void ExpectUntouched(const Drives& d, const std::string& what) const {
    struct stat after {};
    ASSERT_EQ(lstat(path.c_str(), &after), 0) << what;
    EXPECT_EQ(d.Read(path), "outside") << what;
    EXPECT_EQ(d.GetXattr(path, "user.KEEP"), "k") << what;
    EXPECT_EQ(d.GetXattr(path, "user.DOSATTRIB"), "0x2") << what;
    EXPECT_EQ(after.st_mode, before.st_mode) << what;
    EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec) << what;
    EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec) << what;
  }
};

TEST(TreeCopy, ALinkInTheTargetIsReplacedItselfAndWhatItPointsToIsLeftAlone) {
  Drives d({{'D', "d"}});
  d.Write(d.C() / "src" / "file.txt", "new file");
  fs::create_symlink("file.txt", d.C() / "src" / "link");
  Outside first(d, "first.txt"), second(d, "second.txt");
  fs::create_directories(d.Of('D') / "src");
  fs::create_symlink(first.path, d.Of('D') / "src" / "file.txt");
  fs::create_symlink(second.path, d.Of('D') / "src" / "link");
  operationConfirm = true;
  // Yes to both questions.
  EXPECT_EQ(Tree("C:\\", "src", "D:\\", {Expect("Overwrite ?"), Key('Y'), Expect("Overwrite ?"),
                                           Key('Y')}),
            0);
  fs::path out = d.Of('D') / "src";
  EXPECT_FALSE(fs::is_symlink(out / "file.txt"));
  EXPECT_EQ(d.Read(out / "file.txt"), "new file");
  EXPECT_EQ(fs::read_symlink(out / "link"), "file.txt");
  first.ExpectUntouched(d, "the file copied onto a link");
  second.ExpectUntouched(d, "the link made over a link");
}

TEST(TreeCopy, AReadOnlyFileIsReplacedByNoKindOfCopy) {
  struct Case {
    const char* name;
    bool link;  // the source entry is a link, else a file
  };
  const Case cases[] = {{"a file", false}, {"a link", true}};
  for (const Case& c : cases) {
    Drives d({{'D', "d"}});
    fs::create_directories(d.C() / "src");
    if (c.link)
      fs::create_symlink("elsewhere", d.C() / "src" / "entry");
    else
      d.Write(d.C() / "src" / "entry", "new");
    d.Write(d.Of('D') / "src" / "entry", "read-only");
    ASSERT_EQ(chmod((d.Of('D') / "src" / "entry").c_str(), 0444), 0);
    operationConfirm = false;  // no question: the rule holds without one
    EXPECT_EQ(Tree("C:\\", "src", "D:\\",
                   {Expect("Access Denied"), Key(KeyEnter), Expect("Continue ?"), Key('Y')}),
              0)
        << c.name;
    fs::path kept = d.Of('D') / "src" / "entry";
    EXPECT_FALSE(fs::is_symlink(kept)) << c.name;
    EXPECT_EQ(d.Read(kept), "read-only") << c.name;
    struct stat st {};
    ASSERT_EQ(stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u) << c.name;
  }
}

// A tree deeper than the longest path the system takes in one call, made and read by
// descriptor: levels of directories with names of 200 characters, files on each level.
class DeepTree {
 public:
  static constexpr int Levels = 25;         // about 5,000 bytes of path at the bottom
  static constexpr int FilesPerLevel = 10;

  static void Make(const fs::path& top) {
    fs::create_directories(top);
    int dir = open(top.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir, 0);
    for (int level = 0; level < Levels; ++level) {
      for (int i = 0; i < FilesPerLevel; ++i) {
        std::string name = "file" + std::to_string(i) + ".txt";
        int fd = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        std::string content = Content(level, i);
        ASSERT_EQ(write(fd, content.data(), content.size()), ssize_t(content.size()));
        close(fd);
      }
      ASSERT_EQ(mkdirat(dir, DirName().c_str(), 0755), 0);
      int next = openat(dir, DirName().c_str(), O_RDONLY | O_DIRECTORY);
      close(dir);
      ASSERT_GE(next, 0);
      dir = next;
    }
    close(dir);
  }

  // The files found below top with the right content, level by level.
  static int CountGood(const fs::path& top) {
    int good = 0;
    int dir = open(top.c_str(), O_RDONLY | O_DIRECTORY);
    for (int level = 0; dir >= 0 && level < Levels; ++level) {
      for (int i = 0; i < FilesPerLevel; ++i) {
        std::string name = "file" + std::to_string(i) + ".txt";
        int fd = openat(dir, name.c_str(), O_RDONLY);
        if (fd < 0) continue;
        char buf[256];
        ssize_t n = read(fd, buf, sizeof buf);
        close(fd);
        if (n > 0 && std::string(buf, std::size_t(n)) == Content(level, i)) ++good;
      }
      int next = openat(dir, DirName().c_str(), O_RDONLY | O_DIRECTORY);
      close(dir);
      dir = next;
    }
    if (dir >= 0) close(dir);
    return good;
  }

 private:
  static std::string DirName() { return std::string(200, 'd'); }
  static std::string Content(int level, int i) {
    return "level " + std::to_string(level) + " file " + std::to_string(i);
  }
};

TEST(TreeCopy, CopiesEntriesBelowTheLongestPath) {
  Drives d({{'D', "d"}});
  DeepTree::Make(d.C() / "deep");
  ASSERT_EQ(DeepTree::CountGood(d.C() / "deep"), DeepTree::Levels * DeepTree::FilesPerLevel);
  EXPECT_EQ(Tree("C:\\", "deep", "D:\\"), 0);
  EXPECT_EQ(DeepTree::CountGood(d.Of('D') / "deep"), DeepTree::Levels * DeepTree::FilesPerLevel);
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
      seam_.listingBreaks = dir_.string();
      installed_.emplace(seam_);
    }
  }
  ~Unreadable() {
    installed_.reset();
    chmod(dir_.c_str(), 0755);
  }

 private:
  fs::path dir_;
  TestSeam seam_;
  std::optional<SeamInstalled> installed_;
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
