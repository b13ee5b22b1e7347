// The worker threads of a parallel directory walk (the tree scan and file find).
//
// A walk is a set of small jobs: read one directory, or one piece of a big directory's
// listing. Each worker keeps its own queue of jobs: the jobs a worker makes while it
// works (the subdirectories it finds, the pieces of a big listing) go onto its own
// queue, and it takes its next job from there, newest first, so that it walks depth
// first and stays with the directories whose names it just read. A worker whose queue
// is empty takes the oldest job of another worker's queue -- the one nearest the top of
// that worker's part of the tree, so the most work for one take -- and a worker sleeps
// only when there is nothing to take anywhere; one job made wakes one sleeper.
//
// Jobs given from a thread that is not a worker go to a queue of their own that every
// worker looks at after the others. The pool never runs a job on the thread that gives
// it.
#pragma once
#include <functional>
#include <memory>
#include <string_view>

struct WalkPoolState;

class WalkPool {
 public:
  using Job = std::function<void()>;

  // Starts up to workers threads (their names for the system: name); a thread that
  // cannot be started leaves its share to the others. Started() tells how many run.
  WalkPool(int workers, std::string_view name);
  // Stops the pool (see Stop) and returns once every worker has ended.
  ~WalkPool();
  WalkPool(const WalkPool&) = delete;
  WalkPool& operator=(const WalkPool&) = delete;

  int Started() const;
  // Queues a job: on the calling worker's own queue, or on the pool's common queue when
  // the caller is no worker of this pool.
  void Give(Job job);
  // Queues a job behind every other: it is taken only when no worker has a job of its
  // own left (for a job that waits for what the others give back).
  void GiveLast(Job job);
  // Queues a job that no limit holds back, taken before every other: a piece of work
  // that something under way waits for.
  void GiveUrgent(Job job);
  // Whether a worker waits for a job now: a big piece of work is worth splitting.
  bool Hungry() const;
  // At most this many jobs run at once (from the next job taken); the number of
  // workers lifts the limit. 0 holds every job back.
  void Limit(int running);
  // Jobs running now.
  int Running() const;
  // Jobs queued or running.
  bool Busy() const;
  // Waits until no job is queued or running, or the pool is stopped.
  void WaitDone();
  // The walk ends: every job queued still runs, and should look at Stopping() first
  // and between its steps, so that it ends early (it may still let go of what it
  // holds); the limit holds no job back any more.
  void Stop();
  bool Stopping() const;
  // Stops the pool and waits until every worker has ended (the jobs they ran may still
  // give jobs meanwhile: those run too).
  void End();

 private:
  std::unique_ptr<WalkPoolState> state_;
};
