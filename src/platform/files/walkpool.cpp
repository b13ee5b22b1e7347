// The worker threads of a parallel directory walk: a queue per worker, taken from at
// its newest end by its owner and at its oldest end by the others.
#include "platform/files/walkpool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>
#include "platform/base/threads_internal.h"

namespace {

struct JobQueue {
  std::mutex lock;
  std::deque<WalkPool::Job> jobs;
  std::atomic<long> size{0};  // of jobs: an empty queue is passed over without its lock
};

}  // namespace

struct WalkPoolState {
  std::vector<std::unique_ptr<JobQueue>> own;  // one per worker
  JobQueue common;                             // jobs given by other threads
  JobQueue last;                               // jobs given to be taken last
  JobQueue urgent;                             // jobs no limit holds back
  std::atomic<long> urgentQueued{0};
  std::atomic<long> queued{0};                 // jobs in every queue
  std::atomic<long> busy{0};                   // jobs queued or running
  std::atomic<int> running{0};
  std::atomic<int> sleeping{0};
  std::atomic<int> limit{0};
  std::atomic<bool> stop{false};
  std::mutex lock;                 // for sleeping and waking only
  std::condition_variable wake;    // workers: a job was queued, the limit rose, or stop
  std::condition_variable done;    // WaitDone and the pool's end
  int workers = 0;                 // started and not ended (under lock)
  int started = 0;

  void Worker(int index);
  bool Take(int index, WalkPool::Job& job);
  void Queue(JobQueue& q, WalkPool::Job&& job, bool newest);
  void Wake();
  void Finished();
};

namespace {

// The pool and queue of the worker that runs on this thread.
thread_local WalkPoolState* currentPool = nullptr;
thread_local int currentIndex = -1;

bool TakeOldest(JobQueue& q, WalkPool::Job& job) {
  if (q.size.load(std::memory_order_relaxed) == 0) return false;
  std::lock_guard<std::mutex> hold(q.lock);
  if (q.jobs.empty()) return false;
  job = std::move(q.jobs.front());
  q.jobs.pop_front();
  --q.size;
  return true;
}

bool TakeNewest(JobQueue& q, WalkPool::Job& job) {
  if (q.size.load(std::memory_order_relaxed) == 0) return false;
  std::lock_guard<std::mutex> hold(q.lock);
  if (q.jobs.empty()) return false;
  job = std::move(q.jobs.back());
  q.jobs.pop_back();
  --q.size;
  return true;
}

}  // namespace

void WalkPoolState::Wake() {
  // A worker counts itself asleep before it looks at the queues a last time, under the
  // lock it sleeps with; taking that lock here means a worker that saw no job is asleep
  // already and gets the wake-up.
  if (sleeping.load() > 0) {
    std::lock_guard<std::mutex> hold(lock);
    wake.notify_one();
  }
}

void WalkPoolState::Queue(JobQueue& q, WalkPool::Job&& job, bool newest) {
  // Counted before it can be taken, so that the pool never looks done while a job
  // that gave this one still runs or this one does.
  ++busy;
  ++queued;
  {
    std::lock_guard<std::mutex> hold(q.lock);
    if (newest) q.jobs.push_back(std::move(job));
    else q.jobs.push_front(std::move(job));
    ++q.size;
  }
  Wake();
}

bool WalkPoolState::Take(int index, WalkPool::Job& job) {
  if (queued.load() == 0) return false;
  if (urgentQueued.load() > 0) {
    ++running;
    if (TakeOldest(urgent, job)) {
      --urgentQueued;
      --queued;
      return true;
    }
    --running;
  }
  // Under the limit: a place among the running jobs first.
  int now = running.load();
  do {
    if (now >= limit.load() && !stop.load()) return false;
  } while (!running.compare_exchange_weak(now, now + 1));
  bool got = TakeNewest(*own[std::size_t(index)], job);
  const std::size_t n = own.size();
  for (std::size_t i = 1; !got && i < n; ++i) got = TakeOldest(*own[(std::size_t(index) + i) % n], job);
  if (!got) got = TakeOldest(common, job);
  if (!got) got = TakeOldest(last, job);
  if (got) {
    --queued;
    return true;
  }
  --running;
  return false;
}

void WalkPoolState::Finished() {
  --running;
  if (--busy == 0) {
    std::lock_guard<std::mutex> hold(lock);
    done.notify_all();
  }
  // A job held back by the limit may start now.
  if (limit.load() < int(own.size())) Wake();
}

void WalkPoolState::Worker(int index) {
  currentPool = this;
  currentIndex = index;
  for (;;) {
    WalkPool::Job job;
    if (Take(index, job)) {
      job();
      job = nullptr;
      Finished();
      continue;
    }
    if (stop.load()) break;
    std::unique_lock<std::mutex> hold(lock);
    ++sleeping;
    wake.wait(hold, [&] {
      return stop.load() || urgentQueued.load() > 0 ||
             (queued.load() > 0 && running.load() < limit.load());
    });
    --sleeping;
  }
  currentPool = nullptr;
  currentIndex = -1;
  std::lock_guard<std::mutex> hold(lock);
  --workers;
  done.notify_all();
}

WalkPool::WalkPool(int workers, std::string_view name) : state_(std::make_unique<WalkPoolState>()) {
  WalkPoolState& s = *state_;
  workers = std::max(workers, 0);
  for (int i = 0; i < workers; ++i) s.own.push_back(std::make_unique<JobQueue>());
  s.limit = workers;
  for (int i = 0; i < workers; ++i) {
    {
      std::lock_guard<std::mutex> hold(s.lock);
      ++s.workers;
    }
    if (StartPlatformThread(name, [&s, i] { s.Worker(i); }) != 0) {
      std::lock_guard<std::mutex> hold(s.lock);
      --s.workers;
      continue;
    }
    ++s.started;
  }
}

WalkPool::~WalkPool() { End(); }

void WalkPool::End() {
  Stop();
  WalkPoolState& s = *state_;
  std::unique_lock<std::mutex> hold(s.lock);
  s.done.wait(hold, [&] { return s.workers == 0; });
}

int WalkPool::Started() const { return state_->started; }

void WalkPool::Give(Job job) {
  WalkPoolState& s = *state_;
  if (currentPool == &s) s.Queue(*s.own[std::size_t(currentIndex)], std::move(job), true);
  else s.Queue(s.common, std::move(job), true);
}

void WalkPool::GiveLast(Job job) { state_->Queue(state_->last, std::move(job), true); }

void WalkPool::GiveUrgent(Job job) {
  WalkPoolState& s = *state_;
  ++s.urgentQueued;
  s.Queue(s.urgent, std::move(job), true);
}

bool WalkPool::Hungry() const { return state_->sleeping.load(std::memory_order_relaxed) > 0; }

void WalkPool::Limit(int running) {
  WalkPoolState& s = *state_;
  std::lock_guard<std::mutex> hold(s.lock);
  s.limit = std::clamp(running, 0, int(s.own.size()));
  s.wake.notify_all();
}

int WalkPool::Running() const { return state_->running.load(); }

bool WalkPool::Busy() const { return state_->busy.load() > 0; }

void WalkPool::WaitDone() {
  WalkPoolState& s = *state_;
  std::unique_lock<std::mutex> hold(s.lock);
  s.done.wait(hold, [&] { return s.busy.load() == 0 || s.stop.load(); });
}

void WalkPool::Stop() {
  WalkPoolState& s = *state_;
  std::lock_guard<std::mutex> hold(s.lock);
  s.stop = true;
  s.wake.notify_all();
  s.done.notify_all();
}

bool WalkPool::Stopping() const { return state_->stop.load(std::memory_order_relaxed); }
