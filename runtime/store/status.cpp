/*
 * Builds error statuses and turns them back into a file name or report text, treating a null rep_
 * as ok.
 */
#include "runtime/store/status.h"

#include <utility>

#include "runtime/store/env.h"
#include "runtime/store/file_errors.h"

namespace rt {

Status Status::error(int code, int err, std::string file) {
  return Status(std::make_unique<const Rep>(Rep{code, err, std::move(file)}));
}

const std::string& Status::file() const {
  // The result is a reference, so an ok Status needs a string that outlives the call.
  static const std::string kNone;
  return rep_ ? rep_->file : kNone;
}

std::string Status::toString() const {
  if (!rep_) return "";
  std::string s = std::to_string(rep_->code) + " " + std::string(errorTextOf(rep_->code));
  if (rep_->err) s.append(" (").append(fileErrorText(rep_->err)).append(")");
  return s;
}

}  // namespace rt
