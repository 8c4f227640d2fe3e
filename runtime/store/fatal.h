// Fatal file errors: the failures no procedure tests. The report, and the
// handler a program or a test puts in its place.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "runtime/store/file_errors.h"
#include "runtime/store/status.h"

namespace rt {

// A fatal file error, handed to the fatal handler.
struct FatalError {
  std::string operation;  // "ERROR IN NEXT"
  std::string file;       // "GAS.DAT"
  int code = 0;
  std::string text;    // errorTextOf(code)
  std::string detail;  // the system's reason, when there is one
  // What the user can do about it, a line written after the report; or "".
  std::string advice;
  // What the failure leaves of the running command's work, a line written
  // after the report, and the status the program ends with (FatalOutcome).
  std::string outcome;
  int status = 255;
  std::string message() const;  // one line: "ERROR IN NEXT: GAS.DAT: 90 DISK ERROR (...)"
};
// The default handler writes message() to standard error, and the outcome
// when there is one, and ends the program with its status (255 unless a
// FatalOutcome gives another). A handler that returns is followed by that too;
// one that throws lets its caller take the error (check and repair do, and
// tests).
using FatalHandler = std::function<void(const FatalError&)>;
// Installs `handler` and returns the one it replaces.
FatalHandler swapFatalHandler(FatalHandler handler);
// The fatal handler is `handler` for as long as this lives; the one it
// replaced after.
class FatalHandlerScope {
 public:
  explicit FatalHandlerScope(FatalHandler handler) : saved_(swapFatalHandler(std::move(handler))) {}
  ~FatalHandlerScope() { swapFatalHandler(std::move(saved_)); }
  FatalHandlerScope(const FatalHandlerScope&) = delete;
  FatalHandlerScope& operator=(const FatalHandlerScope&) = delete;

 private:
  FatalHandler saved_;
};
// The advice of the report of a damaged data file (36) that gives none of
// its own: how to recover.
void setDataDamageAdvice(std::string advice);
// Runs before the default report is written (the terminal is given back).
void setBeforeFatalReport(std::function<void()> hook);

// Reports the failure of the running file operation and ends the program
// (the fatal handler may throw instead, in tests). `err` is the system's
// errno value, or 0.
[[noreturn]] void fatalError(int code, int err, const std::string& file);
// The same, with what the user can do about it (FatalError::advice).
[[noreturn]] void fatalError(int code, int err, const std::string& file, std::string advice);
// The same for a step's Status, which is not ok: its code, errno and file.
[[noreturn]] void fatalError(const Status& s);

namespace fatal_detail {
// The running operation's name and mark, of this thread (OpScope).
extern constinit thread_local const char* g_operation;
extern constinit thread_local bool* g_broken;
}  // namespace fatal_detail

// Names the running operation ("ERROR IN NEXT") for fatalError, and marks
// `broken` when the operation fails fatally, for as long as it lives.
// Inline: every read of a record opens one.
class OpScope {
 public:
  OpScope(const char* operation, bool* broken)
      : saved_op_(fatal_detail::g_operation), saved_broken_(fatal_detail::g_broken) {
    fatal_detail::g_operation = operation;
    fatal_detail::g_broken = broken;
  }
  ~OpScope() {
    fatal_detail::g_operation = saved_op_;
    fatal_detail::g_broken = saved_broken_;
  }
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
  friend void fatalError(int code, int err, const std::string& file, std::string advice);
  std::function<void()> undo_;
  OnFatal* saved_;
};

// Tells what a fatal error leaves of the running command's work: `tell`
// gets the error before the handler does and sets its outcome (empty: the
// report alone) and its status. For a command whose stores outlive the
// failure, so that the report says whether they were made. In effect for
// as long as this lives, on every thread.
class FatalOutcome {
 public:
  explicit FatalOutcome(std::function<void(FatalError&)> tell);
  ~FatalOutcome();
  FatalOutcome(const FatalOutcome&) = delete;
  FatalOutcome& operator=(const FatalOutcome&) = delete;

 private:
  friend void fatalError(int code, int err, const std::string& file, std::string advice);
  std::function<void(FatalError&)> tell_;
  FatalOutcome* saved_;
};

}  // namespace rt
