// A worker thread for File::sync(), so that a store can update its key pages
// while the disk makes its record durable. The store waits for the sync
// before it returns: what it promises is unchanged, the wait is shorter.
#pragma once

#include "runtime/env.h"

namespace rt {

class BackgroundSync {
 public:
  // Starts f->sync() on the worker (one at a time).
  explicit BackgroundSync(File* f);
  // Waits for the sync, if wait() was not called (for a store cut short).
  ~BackgroundSync();
  BackgroundSync(const BackgroundSync&) = delete;
  BackgroundSync& operator=(const BackgroundSync&) = delete;

  // The sync's result (an errno value, 0 when it succeeded). What the sync
  // threw is thrown here.
  int wait();

 private:
  bool waited_ = false;
};

}  // namespace rt
