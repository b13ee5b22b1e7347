// The platform's tree walk: the same listings with and without read-ahead threads, and
// a walk given up half way.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "platform/files/treescan.h"

using namespace treetest;

namespace {

// Every directory in depth-first order with its figures; stops after limit listings.
std::string Walk(int workers, std::size_t limit = ~std::size_t(0)) {
  TreeScan walk(workers);
  if (walk.Open("C:\\") != 0) return "open failed";
  std::string out;
  std::vector<std::pair<std::string, TreeScanDir*>> pending{{"", walk.Base()}};
  for (std::size_t n = 0; !pending.empty() && n < limit; ++n) {
    auto [path, dir] = pending.back();
    pending.pop_back();
    TreeScanListing& l = walk.Listing(dir);
    out += path + " " + std::to_string(l.fileBytes) + " " + std::to_string(l.eaBytes) + " " +
           std::to_string(l.rc) + "\n";
    for (auto it = l.subdirs.rbegin(); it != l.subdirs.rend(); ++it)
      pending.push_back({path + "\\" + it->name, it->dir});
    walk.Release(dir);
  }
  return out;  // what was not taken goes with the walk
}

}  // namespace

TEST(TreeScanWalk, ReadAheadGivesTheSameListings) {
  Drives d;
  for (int i = 0; i < 12; ++i)
    for (int j = 0; j < 12; ++j) {
      fs::path p = d.C() / ("d" + std::to_string(i)) / ("e" + std::to_string(j));
      d.Write(p / "f", std::string(std::size_t(i * 12 + j), 'x'));
      if (j % 3 == 0) lsetxattr(p.c_str(), "user.k", "v", 1, 0);
      if (j % 4 == 0) d.MakeDir(p / "deeper" / "still");
    }
  std::string alone = Walk(0);
  EXPECT_EQ(std::count(alone.begin(), alone.end(), '\n'), 1 + 12 + 144 + 2 * 36);
  EXPECT_NE(alone.find("\\d1\\e0 12 11 0\n"), std::string::npos) << alone;
  for (int workers : {1, 4, 15}) EXPECT_EQ(Walk(workers), alone) << workers;
  // Given up after a few listings, with the read-ahead still running.
  for (int workers : {0, 4}) {
    std::string part = Walk(workers, 5);
    EXPECT_EQ(std::count(part.begin(), part.end(), '\n'), 5);
  }
}

TEST(TreeScanWalk, NoDirectoryIsNoWalk) {
  Drives d;
  d.Write(d.C() / "file", "1");
  TreeScan walk(2);
  EXPECT_NE(walk.Open("C:\\file"), 0);
  TreeScan none(0);
  EXPECT_NE(none.Open("C:\\missing"), 0);
}
