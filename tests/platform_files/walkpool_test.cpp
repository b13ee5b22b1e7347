// The walk workers: jobs that give jobs, as a walk's directories give their
// subdirectories, each run exactly once, also when the walk is given up half way.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/files/walkpool.h"

namespace {

// A tree of jobs: each of depth below Depth gives Fan more. Counts the jobs given and
// run; those that find the pool stopped give no more.
struct JobTree {
  static constexpr int Depth = 5, Fan = 6;  // 1 + 6 + ... + 6^5 = 9331 jobs
  explicit JobTree(WalkPool& p) : pool(p) {}
  WalkPool& pool;
  std::atomic<long> given{0}, ran{0}, worked{0};
  std::mutex lock;
  std::condition_variable progress;
  long stopAfter = -1;  // ran jobs after which the tree asks to be stopped

  void Give(int depth) {
    ++given;
    pool.Give([this, depth] { Run(depth); });
  }
  void Run(int depth) {
    if (++ran == stopAfter) {
      // The walk is given up while this job runs.
      std::unique_lock<std::mutex> hold(lock);
      progress.notify_all();
      progress.wait(hold, [&] { return stopped; });
    }
    if (!pool.Stopping()) {
      ++worked;
      if (depth < Depth)
        for (int i = 0; i < Fan; ++i) Give(depth + 1);
    }
    ++finished;
  }
  std::atomic<long> finished{0};
  bool stopped = false;
};

constexpr long AllJobs = 9331;

}  // namespace

TEST(WalkPool, JobsGivenByJobsRunOnceAlsoWhenStoppedHalfWay) {
  struct Case {
    int workers;
    long stopAfter;  // -1: run to the end
  };
  for (Case c : {Case{1, -1}, Case{4, -1}, Case{15, -1}, Case{1, 50}, Case{4, 50}, Case{15, 500}}) {
    WalkPool pool(c.workers, "test-walk");
    ASSERT_EQ(pool.Started(), c.workers);
    JobTree tree(pool);
    tree.stopAfter = c.stopAfter;
    tree.Give(0);
    if (c.stopAfter < 0) {
      pool.WaitDone();
      // Done only once the last job given by a job has run.
      EXPECT_FALSE(pool.Busy()) << c.workers;
      EXPECT_EQ(tree.ran.load(), AllJobs) << c.workers;
    } else {
      {
        std::unique_lock<std::mutex> hold(tree.lock);
        tree.progress.wait(hold, [&] { return tree.ran.load() >= c.stopAfter; });
        pool.Stop();
        tree.stopped = true;
        tree.progress.notify_all();
      }
      pool.End();
      // Given up: the jobs still queued ran too (and let go of what they hold), without
      // doing their work; with one worker, held by the job that saw the stop, none
      // worked after it.
      if (c.workers == 1) {
        EXPECT_EQ(tree.worked.load(), c.stopAfter - 1);
      }
    }
    EXPECT_EQ(tree.finished.load(), tree.given.load()) << c.workers << " " << c.stopAfter;
  }
}

TEST(WalkPool, ALimitOfOneRunsOneJobAtATime) {
  // Fewer descriptors, fewer readers: with the limit at one, never two jobs at once;
  // lifted again, the jobs held back run.
  WalkPool pool(8, "test-walk");
  pool.Limit(1);
  std::atomic<int> now{0}, most{0};
  std::atomic<long> ran{0};
  for (int i = 0; i < 400; ++i)
    pool.Give([&] {
      int n = ++now;
      for (int seen = most.load(); n > seen && !most.compare_exchange_weak(seen, n);) {
      }
      ++ran;
      --now;
    });
  pool.WaitDone();
  EXPECT_EQ(ran.load(), 400);
  EXPECT_EQ(most.load(), 1);
}
