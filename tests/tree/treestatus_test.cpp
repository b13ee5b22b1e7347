// The tree status line of row 22: where "Mode: " stands behind the free figure.
#include <gtest/gtest.h>

#include "fixture.h"
#include "records/drives.h"
#include "support/headless.h"
#include "tree/treeview.h"

using namespace treetest;

// The free figure has 10 columns from column 43; "Mode: " follows them at column 53,
// one column further only when the figure fills all ten. A figure longer than ten
// columns is shown in units of 1000 so that it fits them.
TEST(TreeStatusLine, ModeStandsBehindTheTenColumnsOfTheFreeFigure) {
  struct Case {
    i64 freeKB;
    const char* figure;  // columns 43 onwards up to the mode
    u16 modeColumn;
  };
  const Case cases[] = {
      {0, "0         ", 53},
      {1234, "1,234     ", 53},
      {9999999, "9,999,999 ", 53},
      {99999999, "99,999,999 ", 54},
      {123456789, "123,457K  ", 53},
  };
  Drives d;
  DriveState& c = DriveRecord(3);
  c.dirCount = 5;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.freeKB);
    c.freeKB = k.freeKB;
    DrawTreeStatus(3, TreeStatusOf::TreeScreen, true);
    EXPECT_EQ(headless::Text(22, 20, 13), "Count: 5     ");
    EXPECT_EQ(headless::Text(22, 33, 10), "Free(KB): ");
    EXPECT_EQ(headless::Text(22, 43, u16(k.modeColumn - 43)), k.figure);
    EXPECT_EQ(headless::Text(22, k.modeColumn, 14), "Mode: Standard");
  }
}
