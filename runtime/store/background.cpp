#include "runtime/store/background.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace rt {
namespace {

// After a task the worker watches for the next one a little while before it
// sleeps: stores one after another then hand over without waking a sleeping
// thread, which costs the storing thread more than a short store's key
// updates take.
constexpr auto kWatch = std::chrono::microseconds(1000);

struct Worker {
  std::mutex mu;
  std::condition_variable cv;
  std::function<void()> job;
  std::atomic<bool> pending{false};
  bool sleeping = false;
  bool done = false;
  std::exception_ptr thrown;

  void run() {
    std::unique_lock<std::mutex> lock(mu);
    for (;;) {
      if (!pending.load(std::memory_order_acquire)) {
        lock.unlock();
        const auto until = std::chrono::steady_clock::now() + kWatch;
        while (!pending.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until)
          std::this_thread::yield();
        lock.lock();
        sleeping = true;
        cv.wait(lock, [this] { return pending.load(std::memory_order_relaxed); });
        sleeping = false;
      }
      pending = false;
      std::function<void()> f = std::move(job);
      lock.unlock();
      std::exception_ptr e;
      try {
        f();
      } catch (...) {
        e = std::current_exception();
      }
      lock.lock();
      thrown = e;
      done = true;
      cv.notify_all();
    }
  }
};

// One worker per process. A forked child does not inherit the thread, so it
// starts its own and leaves the parent's state alone (its mutex may have
// been held at the fork).
Worker* g_worker = nullptr;

// The worker, started if need be; null when no thread can be started now
// (EAGAIN: the process or the user is at its limit). The next task tries
// again.
Worker* worker() {
  static const bool registered = [] {
    ::pthread_atfork(nullptr, nullptr, [] { g_worker = nullptr; });
    return true;
  }();
  (void)registered;
  if (!g_worker) {
    auto* w = new Worker;  // lives as long as the process, like its thread
    try {
      std::thread([w] { w->run(); }).detach();
    } catch (const std::system_error&) {
      delete w;
      return nullptr;
    }
    g_worker = w;
  }
  return g_worker;
}

}  // namespace

BackgroundTask::BackgroundTask(std::function<void()> task) {
  Worker* w = worker();
  if (!w) {
    ranHere_ = true;
    try {
      task();
    } catch (...) {
      thrownHere_ = std::current_exception();
    }
    return;
  }
  bool wake;
  {
    std::lock_guard<std::mutex> lock(w->mu);
    w->job = std::move(task);
    w->done = false;
    w->pending.store(true, std::memory_order_release);
    wake = w->sleeping;
  }
  if (wake) w->cv.notify_all();
}

BackgroundTask::~BackgroundTask() {
  if (waited_) return;
  try {
    wait();
  } catch (...) {
    // The store is being abandoned already; its first failure is the one
    // on its way out.
  }
}

void BackgroundTask::wait(bool orRunHere) {
  waited_ = true;
  if (ranHere_) {
    if (thrownHere_) std::rethrow_exception(std::exchange(thrownHere_, nullptr));
    return;
  }
  Worker& w = *g_worker;  // the one the task was given to
  std::unique_lock<std::mutex> lock(w.mu);
  if (orRunHere && w.pending.load(std::memory_order_relaxed)) {
    // Not taken yet (the worker's processor busy with something else): run
    // here rather than waited for. What it throws comes out of wait().
    w.pending = false;
    std::function<void()> f = std::move(w.job);
    lock.unlock();
    f();
    return;
  }
  w.cv.wait(lock, [&w] { return w.done; });
  w.done = false;
  std::exception_ptr e = w.thrown;
  w.thrown = nullptr;
  lock.unlock();
  if (e) std::rethrow_exception(e);
}

}  // namespace rt
