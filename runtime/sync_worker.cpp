#include "runtime/sync_worker.h"

#include <unistd.h>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace rt {
namespace {

struct Worker {
  std::mutex mu;
  std::condition_variable cv;
  File* job = nullptr;
  bool done = false;
  int result = 0;
  std::exception_ptr thrown;

  void run() {
    std::unique_lock<std::mutex> lock(mu);
    for (;;) {
      cv.wait(lock, [this] { return job != nullptr && !done; });
      File* f = job;
      lock.unlock();
      int r = 0;
      std::exception_ptr e;
      try {
        r = f->sync();
      } catch (...) {
        e = std::current_exception();
      }
      lock.lock();
      result = r;
      thrown = e;
      done = true;
      cv.notify_all();
    }
  }
};

// One worker per process. A forked child does not inherit the thread, so it
// starts its own; the parent's state is left alone (its mutex may have been
// held at the fork).
Worker& worker() {
  static Worker* w = nullptr;
  static pid_t owner = 0;
  if (!w || owner != ::getpid()) {
    w = new Worker;  // lives as long as the process, like its thread
    owner = ::getpid();
    std::thread([p = w] { p->run(); }).detach();
  }
  return *w;
}

}  // namespace

BackgroundSync::BackgroundSync(File* f) {
  Worker& w = worker();
  std::lock_guard<std::mutex> lock(w.mu);
  w.job = f;
  w.done = false;
  w.cv.notify_all();
}

BackgroundSync::~BackgroundSync() {
  if (waited_) return;
  try {
    wait();
  } catch (...) {
    // The store is being abandoned already; its first failure is the one
    // on its way out.
  }
}

int BackgroundSync::wait() {
  waited_ = true;
  Worker& w = worker();
  std::unique_lock<std::mutex> lock(w.mu);
  w.cv.wait(lock, [&w] { return w.done; });
  w.job = nullptr;
  w.done = false;
  int r = w.result;
  std::exception_ptr e = w.thrown;
  w.thrown = nullptr;
  lock.unlock();
  if (e) std::rethrow_exception(e);
  return r;
}

}  // namespace rt
