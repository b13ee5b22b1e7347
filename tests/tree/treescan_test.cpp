// The platform's tree walk: the same listings with and without read-ahead threads, and
// a walk given up half way.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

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

std::size_t OpenDescriptors() {
  std::size_t n = 0;
  for (auto& e : fs::directory_iterator("/proc/self/fd")) n += e.path().filename() != "." ? 1 : 0;
  return n;
}

// A directory of 5,000 files beside a small tree: in one listing of many blocks, with
// subdirectories, a link, a FIFO and a bind mount among its names. Returns the sum of
// the big directory's file sizes.
u64 BigDirectory(const Drives& d, bool& bound) {
  u64 sum = 0;
  const fs::path big = d.C() / "a" / "big";
  d.MakeDir(big);
  for (int i = 0; i < 5000; ++i) {
    d.Write(big / ("file" + std::to_string(i) + ".dat"), std::size_t(i) * 7 + 1);
    sum += u64(i) * 7 + 1;
  }
  for (int i = 0; i < 300; ++i) d.Write(big / ("S" + std::to_string(i)) / "f", std::size_t(i));
  for (int i = 0; i < 20; ++i) d.Write(d.C() / ("t" + std::to_string(i)) / "u" / "f", 10);
  d.MakeDir(d.C() / "outside" / "inner");
  d.Write(d.C() / "outside" / "o", 1000000);
  fs::create_directory_symlink(d.C() / "outside", big / "link");
  sum += (d.C() / "outside").string().size();  // a link counts as the small file it is
  mkfifo((big / "fifo").c_str(), 0644);
  d.MakeDir(big / "bound");
  bound = mount((d.C() / "outside").c_str(), (big / "bound").c_str(), nullptr, MS_BIND, nullptr) == 0;
  return sum;
}

}  // namespace

TEST(TreeScanWalk, BigDirectorySplitAcrossWorkersGivesExactSums) {
  // Its listing blocks go in pieces to the workers that wait: the sums, the sorted
  // subdirectories and what is left out (the mount, the link) are those of one thread,
  // also with few descriptors, where subdirectories are not held open and the walk
  // runs short.
  Drives d;
  bool bound = false;
  const u64 sum = BigDirectory(d, bound);
  const std::string alone = Walk(0);
  if (bound) umount2((d.C() / "a" / "big" / "bound").c_str(), MNT_DETACH);
  ASSERT_TRUE(bound) << "bind mount not tested";
  // The base, a, big with its 300 and their own, bound (empty, its mount gone),
  // outside and inner, 20 t with u.
  const std::string bigLine = "\\a\\big " + std::to_string(sum) + " 4 0\n";
  EXPECT_NE(alone.find(bigLine), std::string::npos) << alone.substr(0, 300);
  EXPECT_EQ(alone.find("\\big\\bound"), std::string::npos);
  EXPECT_EQ(alone.find("\\big\\link"), std::string::npos);
  EXPECT_LT(alone.find("\\big\\S0 0"), alone.find("\\big\\S1 1"));
  EXPECT_LT(alone.find("\\big\\S10 10"), alone.find("\\big\\S100 100"));
  EXPECT_EQ(std::count(alone.begin(), alone.end(), '\n'), 1 + 1 + 1 + 300 + 2 + 40);
  struct Case {
    int workers;
    rlim_t descriptors;  // 0: as the process has them
  };
  for (Case c : {Case{1, 0}, Case{4, 0}, Case{15, 0}, Case{4, 64}, Case{15, 40}}) {
    ASSERT_EQ(mount((d.C() / "outside").c_str(), (d.C() / "a" / "big" / "bound").c_str(), nullptr,
                    MS_BIND, nullptr),
              0);
    struct rlimit was;
    getrlimit(RLIMIT_NOFILE, &was);
    if (c.descriptors) {
      struct rlimit few = was;
      few.rlim_cur = c.descriptors;
      setrlimit(RLIMIT_NOFILE, &few);
    }
    const std::string walked = Walk(c.workers);
    setrlimit(RLIMIT_NOFILE, &was);
    umount2((d.C() / "a" / "big" / "bound").c_str(), MNT_DETACH);
    EXPECT_EQ(walked, alone) << c.workers << " workers, " << c.descriptors << " descriptors";
  }
}

TEST(TreeScanWalk, GivenUpMidWalkLeavesNothingOpen) {
  // A walk given up after a few listings (a cancel, Alt-X) while the workers read
  // ahead, hold subdirectories open and split the big listing: when it goes, every
  // descriptor it opened is closed again.
  Drives d;
  bool bound = false;
  BigDirectory(d, bound);
  if (bound) umount2((d.C() / "a" / "big" / "bound").c_str(), MNT_DETACH);
  const std::size_t before = OpenDescriptors();
  for (int workers : {0, 1, 4, 15})
    for (std::size_t taken : {1, 2, 3, 40}) {
      std::string part = Walk(workers, taken);
      EXPECT_EQ(std::size_t(std::count(part.begin(), part.end(), '\n')), taken) << workers;
      EXPECT_EQ(OpenDescriptors(), before) << workers << " workers, " << taken << " taken";
    }
}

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
