// A store syncs the record it has just written while its key updates run:
// on the storing thread when they have lately been short, on the worker
// thread (BackgroundTask) when they have taken long (their pages not in
// memory), since handing them over costs more than short updates take.
#pragma once

#include <chrono>
#include <functional>

#include "runtime/store/background.h"
#include "runtime/store/fatal.h"

namespace rt {

class KeyHandOver {
 public:
  explicit KeyHandOver(double after) : after_(after) {}
  // Key updates that took at least this long, in seconds, go to the worker.
  void setAfter(double seconds) { after_ = seconds; }

  // Runs `sync` and `updateKeys`, the latter on the worker when the last
  // updates took long; returns when both are done. A fatal error in the
  // updates on the worker is reported as `operation`, and sets *broken.
  void run(const char* operation, bool* broken, const std::function<void()>& sync,
           const std::function<void()>& updateKeys) {
    auto timed = [&] {
      auto t0 = std::chrono::steady_clock::now();
      updateKeys();
      last_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    if (last_ < after_) {
      timed();
      sync();
      return;
    }
    BackgroundTask keys([&] {
      OpScope scope(operation, broken);
      timed();
    });
    sync();
    keys.wait();
  }

 private:
  double after_;
  double last_ = 0;  // how long the last key updates took, in seconds
};

}  // namespace rt
