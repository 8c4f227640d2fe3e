// A store syncs the record it has just written while its key updates run:
// on the storing thread when they and the syncs have lately been short, on
// the worker thread (BackgroundTask) when either has taken long. Long key
// updates (their pages not in memory) are worth a hand-over; so are short
// ones behind a sync that waits on the disk, where they cost the store
// nothing on the worker, which watches for the next store after each one.
// Short updates behind syncs that cost nothing (a file without syncs) stay
// here, since handing them over would cost more than they take.
#pragma once

#include <chrono>
#include <functional>

#include "runtime/store/background.h"
#include "runtime/store/fatal.h"

namespace rt {

class KeyHandOver {
 public:
  explicit KeyHandOver(double after) : after_(after) {}
  // After key updates or a sync that took at least this long, in seconds,
  // the next key updates go to the worker.
  void setAfter(double seconds) { after_ = seconds; }

  // Runs `sync` and `updateKeys`, the latter on the worker when the last
  // updates or the last sync took long; returns when both are done. A fatal error in the
  // updates on the worker is reported as `operation`, and sets *broken.
  void run(const char* operation, bool* broken, const std::function<void()>& sync,
           const std::function<void()>& updateKeys) {
    using Clock = std::chrono::steady_clock;
    auto timed = [&] {
      auto t0 = Clock::now();
      updateKeys();
      last_ = std::chrono::duration<double>(Clock::now() - t0).count();
    };
    auto timedSync = [&] {
      auto t0 = Clock::now();
      sync();
      lastSync_ = std::chrono::duration<double>(Clock::now() - t0).count();
    };
    if (last_ < after_ && lastSync_ < after_) {
      timed();
      timedSync();
      return;
    }
    BackgroundTask keys([&] {
      OpScope scope(operation, broken);
      timed();
    });
    timedSync();
    // A worker that has not started them in all the time the disk took is
    // kept from its processor by something else: they run here.
    keys.wait(lastSync_ >= kWorkerLate);
  }

 private:
  static constexpr double kWorkerLate = 100e-6;  // seconds
  double after_;
  double last_ = 0;      // how long the last key updates took, in seconds
  double lastSync_ = 0;  // and the last sync
};

}  // namespace rt
