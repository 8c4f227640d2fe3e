// Fatal file errors: the failures no procedure tests. Internal to runtime/.
#pragma once

#include <functional>
#include <string>

namespace rt {

// Reports the failure of the running file operation and ends the program
// (the fatal handler may throw instead, in tests). `err` is the system's
// errno value, or 0.
[[noreturn]] void fatalError(int code, int err, const std::string& file);

// Names the running operation ("ERROR IN NEXT") for fatalError, and marks
// `broken` when the operation fails fatally, for as long as it lives.
class OpScope {
 public:
  OpScope(const char* operation, bool* broken);
  ~OpScope();
  OpScope(const OpScope&) = delete;
  OpScope& operator=(const OpScope&) = delete;

 private:
  const char* saved_op_;
  bool* saved_broken_;
};

// Undoes the half-done work of the running operation when it fails
// fatally: fatalError runs `undo` before the report, since the program then
// ends without unwinding. In effect for as long as this lives.
class OnFatal {
 public:
  explicit OnFatal(std::function<void()> undo);
  ~OnFatal();
  OnFatal(const OnFatal&) = delete;
  OnFatal& operator=(const OnFatal&) = delete;

 private:
  friend void fatalError(int code, int err, const std::string& file);
  std::function<void()> undo_;
  OnFatal* saved_;
};

}  // namespace rt
