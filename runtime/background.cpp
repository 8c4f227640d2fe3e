#include "runtime/background.h"

#include <pthread.h>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace rt {
namespace {

struct Worker {
  std::mutex mu;
  std::condition_variable cv;
  std::function<void()> job;
  bool pending = false;
  bool done = false;
  std::exception_ptr thrown;

  void run() {
    std::unique_lock<std::mutex> lock(mu);
    for (;;) {
      cv.wait(lock, [this] { return pending; });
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

Worker& worker() {
  static const bool registered = [] {
    ::pthread_atfork(nullptr, nullptr, [] { g_worker = nullptr; });
    return true;
  }();
  (void)registered;
  if (!g_worker) {
    g_worker = new Worker;  // lives as long as the process, like its thread
    std::thread([p = g_worker] { p->run(); }).detach();
  }
  return *g_worker;
}

}  // namespace

BackgroundTask::BackgroundTask(std::function<void()> task) {
  Worker& w = worker();
  std::lock_guard<std::mutex> lock(w.mu);
  w.job = std::move(task);
  w.pending = true;
  w.done = false;
  w.cv.notify_all();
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

void BackgroundTask::wait() {
  waited_ = true;
  Worker& w = worker();
  std::unique_lock<std::mutex> lock(w.mu);
  w.cv.wait(lock, [&w] { return w.done; });
  w.done = false;
  std::exception_ptr e = w.thrown;
  w.thrown = nullptr;
  lock.unlock();
  if (e) std::rethrow_exception(e);
}

}  // namespace rt
