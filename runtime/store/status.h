// The outcome of a step of the keyed file manager: ok, or an error code of
// file_errors.h with the system's errno when the system refused the step,
// and the file it concerns.
//
// Inside the store a step that can fail returns a Status; what it becomes
// for the program is decided only by the operation the program called: the
// error code a procedure tests (setError), the fatal report (fatalError),
// or a finding of the check or the result of a salvage. File and Env
// (env.h) are the platform's interface and speak errno: a Status is made
// from an errno where the store gives it a meaning.
#pragma once

#include <memory>
#include <string>
#include <utility>

namespace rt {

class [[nodiscard]] Status {
 public:
  // Ok. An ok Status is a null pointer: returning one costs what returning
  // an int does.
  Status() noexcept = default;
  // Error `code` (not 0) concerning `file`; `err` is the system's errno, or 0.
  static Status error(int code, int err, std::string file);

  Status(const Status& s) : rep_(s.rep_ ? std::make_unique<const Rep>(*s.rep_) : nullptr) {}
  Status& operator=(const Status& s) {
    if (this != &s) rep_ = s.rep_ ? std::make_unique<const Rep>(*s.rep_) : nullptr;
    return *this;
  }
  Status(Status&&) noexcept = default;
  Status& operator=(Status&&) noexcept = default;

  bool ok() const { return rep_ == nullptr; }
  int code() const { return rep_ ? rep_->code : 0; }
  int err() const { return rep_ ? rep_->err : 0; }
  const std::string& file() const;  // "" when ok
  // The code, its text and the system's reason, as a fatal report gives
  // them after the file: "90 DISK ERROR (Input/output error)",
  // "38 INVALID KEY FILE". "" when ok.
  std::string toString() const;

 private:
  struct Rep {
    int code;
    int err;
    std::string file;
  };
  explicit Status(std::unique_ptr<const Rep> rep) : rep_(std::move(rep)) {}
  std::unique_ptr<const Rep> rep_;
};

}  // namespace rt
