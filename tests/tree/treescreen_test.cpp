// The tree screen's home node when its directory goes from the disk while the screen
// is open: a subtree refresh above it and the check of a vanished cursor directory.
// The directory is removed while the screen waits for input, so each step is certain.
#include <gtest/gtest.h>

#include "core/keys.h"
#include "fixture.h"
#include "platform/files/drives.h"
#include "support/headless.h"
#include "support/steps.h"
#include "tree/tree.h"

using namespace treetest;
using steps::Check;
using steps::Key;

namespace {

constexpr u16 CtrlF5 = 0x162;

// C:\ with A (A1, A2) and B, opened from C:\A\A1. Line 0: C:\ at column 2, A at 16,
// A1 at 30; line 1: A2 at 30.
void Fill(const Drives& d) {
  d.MakeDir(d.C() / "A" / "A1");
  d.MakeDir(d.C() / "A" / "A2");
  d.MakeDir(d.C() / "B");
  ASSERT_EQ(DosChDir("C:\\A\\A1"), NO_ERROR);
}

}  // namespace

// Ctrl-F5 on the root after A1, the home directory, was removed: home goes to A, the
// nearest directory above it that is still there.
TEST(TreeScreenHome, RefreshAfterTheHomeDirectoryWentMovesHomeToItsParent) {
  Drives d;
  Fill(d);
  u8 home = 0, normal = 0;
  steps::RunStep([] { TreeScreen(3); },
                 {Key(KeyHome), Check([&] {
                    home = headless::Attr(2, 30);
                    normal = headless::Attr(2, 16);
                    EXPECT_NE(home, normal);
                    fs::remove(d.C() / "A" / "A1");
                  }),
                  Key(CtrlF5), Check([&] {
                    // A and its only child A2 on the root's line.
                    EXPECT_EQ(headless::Text(2, 14, 18),
                              "\xC2\xC4" "A" + std::string(13, '\xC4') + "A2")
                        << steps::ScreenDump();
                    EXPECT_EQ(headless::Attr(2, 16), home);
                    EXPECT_EQ(headless::Attr(2, 30), normal);
                  }),
                  Key('Z'), Check([] { EXPECT_TRUE(steps::ScreenContains("Full Path:")); }),
                  Key(KeyEnter), Key(KeyEsc)});
}

// Z on the cursor, the home directory, after it was removed: "Directory no longer
// valid", the node goes, the cursor moves to A2 and home to A.
TEST(TreeScreenHome, VanishedHomeDirectoryMovesHomeToItsParent) {
  Drives d;
  Fill(d);
  u8 normal = 0;
  steps::RunStep([] { TreeScreen(3); },
                 {Check([&] {
                    normal = headless::Attr(2, 16);
                    fs::remove(d.C() / "A" / "A1");
                  }),
                  Key('Z'), Check([] {
                    EXPECT_TRUE(steps::ScreenContains("Directory no longer valid"))
                        << steps::ScreenDump();
                  }),
                  Key(KeyEnter), Check([&] {
                    EXPECT_EQ(headless::Text(2, 30, 2), "A2") << steps::ScreenDump();
                    EXPECT_NE(headless::Attr(2, 16), normal);  // A: home
                    EXPECT_NE(headless::Attr(2, 16), headless::Attr(2, 30));  // A2: cursor
                  }),
                  Key(KeyEsc)});
}
