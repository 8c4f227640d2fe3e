#include "runtime/store/fatal.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <utility>

#include "runtime/store/env.h"
#include "runtime/store/file_errors.h"

namespace rt {

namespace fatal_detail {
constinit thread_local const char* g_operation = "ERROR IN OPEN";
constinit thread_local bool* g_broken = nullptr;
}  // namespace fatal_detail

namespace {

using fatal_detail::g_broken;
using fatal_detail::g_operation;
thread_local OnFatal* g_onFatal = nullptr;
// The key worker's failures end the command too: one for all threads.
std::atomic<FatalOutcome*> g_outcome{nullptr};

FatalHandler& handler() {
  static FatalHandler h;
  return h;
}
std::string& dataDamageAdvice() {
  static std::string advice;
  return advice;
}
std::function<void()>& beforeReport() {
  static std::function<void()> h;
  return h;
}

}  // namespace

OnFatal::OnFatal(std::function<void()> undo) : undo_(std::move(undo)), saved_(g_onFatal) {
  g_onFatal = this;
}
OnFatal::~OnFatal() { g_onFatal = saved_; }

FatalOutcome::FatalOutcome(std::function<void(FatalError&)> tell)
    : tell_(std::move(tell)), saved_(g_outcome.exchange(this)) {}
FatalOutcome::~FatalOutcome() { g_outcome = saved_; }

std::string FatalError::message() const {
  std::string m = operation + ": " + file + ": " + std::to_string(code) + " " + text;
  // With err 0 there is no detail, so the line ends at the text: "ERROR IN NEXT: GAS.DAT: 36
  // INVALID DATA FILE".
  if (!detail.empty()) m += " (" + detail + ")";
  return m;
}

FatalHandler swapFatalHandler(FatalHandler h) {
  std::swap(handler(), h);
  return h;
}
void setDataDamageAdvice(std::string advice) { dataDamageAdvice() = std::move(advice); }
void setBeforeFatalReport(std::function<void()> hook) { beforeReport() = std::move(hook); }

void fatalError(int code, int err, const std::string& file) { fatalError(code, err, file, ""); }

void fatalError(int code, int err, const std::string& file, std::string advice) {
  if (g_broken) *g_broken = true;
  // Each undo runs once, innermost first, even if it fails fatally itself.
  while (OnFatal* u = g_onFatal) {
    g_onFatal = u->saved_;
    u->undo_();
  }
  FatalError e;
  e.operation = g_operation;
  e.file = file;
  e.code = code;
  e.text = std::string(errorTextOf(code));
  if (err) e.detail = fileErrorText(err);
  e.advice = std::move(advice);
  // Repair recovers the bills of a damaged file; it leaves alone what is
  // no file at all.
  if (e.advice.empty() && code == kInvalidDataFile && !isNotRegularFile(err))
    e.advice = dataDamageAdvice();
  if (FatalOutcome* o = g_outcome.load()) o->tell_(e);
  if (handler()) handler()(e);
  if (beforeReport()) beforeReport()();
  std::string line = e.message() + "\n";
  if (!e.advice.empty()) line += e.advice + "\n";
  if (!e.outcome.empty()) line += e.outcome + "\n";
  ssize_t ignored = ::write(2, line.data(), line.size());
  (void)ignored;
  // No destructors: the key files must not be closed cleanly, so that they
  // are rebuilt.
  ::_exit(e.status);
}

void fatalError(const Status& s) { fatalError(s.code(), s.err(), s.file()); }

}  // namespace rt
