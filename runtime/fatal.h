// Fatal file errors: the failures no procedure tests. Internal to runtime/.
#pragma once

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

}  // namespace rt
