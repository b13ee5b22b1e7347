// The program's own operations above the platform -- the tree copy, the tree delete,
// the tree scan -- on an attached drive, on the headless screen with the real input
// threads: nothing above the platform knows the drive is not a local one.
#include <sys/xattr.h>
#include <functional>
#include "fileops/entryops.h"
#include "fileops/transfer.h"
#include "records/dirnode.h"
#include "records/drives.h"
#include "support/headless.h"
#include "support/steps.h"
#include "tree/tree.h"
#include "tui/progress.h"
#include "platform_vfs/fixture.h"

namespace {

class ProgramOnAttachedDrive : public RemoteDrive {
 protected:
  void SetUp() override {
    headless::StartInput();
    RemoteDrive::SetUp();
    ASSERT_EQ(DosChDir("C:\\"), NO_ERROR);
    Release();
  }
  void TearDown() override {
    Release();
    RemoteDrive::TearDown();
  }
  static void Release() {
    DriveState& g = DriveRecord(G);
    FreeSubtree(g.root, true);
    g.root = nullptr;
    g.dirCount = 0;
  }
  static int Run(const std::function<int()>& op) {
    int result = -1;
    steps::RunStep([&] { result = op(); }, {});
    return result;
  }
};

TEST_F(ProgramOnAttachedDrive, TreeCopyThereAndBackKeepsFilesAndEas) {
  std::filesystem::create_directories(c + "/src/sub/deep");
  std::filesystem::create_directories(c + "/src/empty");
  Write(c + "/src/top.txt", "top");
  Write(c + "/src/sub/deep/leaf.bin", std::string(70000, 'L'));
  ASSERT_EQ(lsetxattr((c + "/src/sub").c_str(), "user.DIRNOTE", "sub dir", 7, 0), 0);
  ASSERT_EQ(lsetxattr((c + "/src/top.txt").c_str(), "user.NOTE", "note", 4, 0), 0);

  auto copy = [](const char* dir, const char* name, const char* target) {
    return Run([&] {
      CopyProgress(ProgressOpen);
      int rc = TreeCopy(dir, name, target);
      CopyProgress(ProgressClose);
      return rc;
    });
  };
  ASSERT_EQ(copy("C:\\", "src", "G:\\"), 0);
  EXPECT_EQ(backend->FileData("src/top.txt"), "top");
  EXPECT_EQ(backend->FileData("src/sub/deep/leaf.bin"), std::string(70000, 'L'));
  EXPECT_TRUE(backend->Exists("src/empty"));
  EXPECT_EQ(backend->Attribute("src/sub", "user.DIRNOTE"), "sub dir");
  EXPECT_EQ(backend->Attribute("src/top.txt", "user.NOTE"), "note");
  EXPECT_EQ(backend->Names("src"), (std::vector<std::string>{"empty", "sub", "top.txt"}));

  ASSERT_EQ(copy("G:\\", "src", "D:\\"), 0);
  EXPECT_EQ(Read(d + "/src/sub/deep/leaf.bin"), std::string(70000, 'L'));
  char value[16];
  EXPECT_EQ(lgetxattr((d + "/src/top.txt").c_str(), "user.NOTE", value, sizeof value), 4);

  // The scan of the drive sees what was copied.
  ASSERT_EQ(Run([] { return ScanTree(G, "\\"); }), 0);
  ASSERT_NE(DriveRecord(G).root, nullptr);
  EXPECT_EQ(DriveRecord(G).root->treeBytes, 70003u);
  EXPECT_EQ(DriveRecord(G).dirCount, 5u);

  // And the tree delete takes it all away.
  ASSERT_EQ(Run([] {
              DeleteProgress(ProgressOpen);
              int rc = DeleteTree("G:\\src");
              DeleteProgress(ProgressClose);
              return rc;
            }),
            0);
  EXPECT_TRUE(backend->Names("").empty());
  EXPECT_EQ(backend->OpenHandles(), 0);
}

}  // namespace
