// A worker thread for the part of a store that can run while the disk makes
// the record durable: the updates of the key pages. The store syncs on its
// own thread, then waits for the task; what a store promises is unchanged.
// When the worker cannot be started (the system has no thread to give), the
// task runs at once on the caller's thread instead; wait() is the same.
#pragma once

#include <exception>
#include <functional>

namespace rt {

class BackgroundTask {
 public:
  // Starts `task` on the worker (one task at a time), or runs it here when
  // the worker cannot be started.
  explicit BackgroundTask(std::function<void()> task);
  // Waits for the task if wait() was not called (a store cut short).
  ~BackgroundTask();
  BackgroundTask(const BackgroundTask&) = delete;
  BackgroundTask& operator=(const BackgroundTask&) = delete;

  // Waits for the task; what it threw is thrown here. `orRunHere`: a task
  // the worker has not taken yet runs here instead.
  void wait(bool orRunHere = false);

 private:
  bool waited_ = false;
  bool ranHere_ = false;           // run on the caller's thread, already done
  std::exception_ptr thrownHere_;  // what it threw then
};

}  // namespace rt
