#include "shell/csv.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cmd {

int CsvReader::peek() {
  if (at_ == buf_.size()) {
    if (eof_) return -1;
    buf_.resize(64 * 1024);
    at_ = 0;
    for (;;) {
      const ssize_t n = ::read(fd_, buf_.data(), buf_.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) readError_ = errno;
      buf_.resize(n > 0 ? static_cast<size_t>(n) : 0);
      if (n <= 0) {
        eof_ = true;
        return -1;
      }
      break;
    }
  }
  return static_cast<unsigned char>(buf_[at_]);
}

int CsvReader::get() {
  const int c = peek();
  if (c >= 0) ++at_;
  if (c == '\n') ++line_;
  return c;
}

bool CsvReader::next(std::vector<std::string>* fields, std::string* error) {
  error->clear();
  if (!started_) {
    started_ = true;
    static constexpr char kMark[] = "\xEF\xBB\xBF";
    if (peek() == 0xEF) {
      // A mark is whole in the first block of any input but a tiny one.
      if (buf_.compare(at_, 3, kMark) == 0) at_ += 3;
    }
  }
  // Empty lines between records are skipped.
  for (;;) {
    const int c = peek();
    if (c == '\n') {
      get();
    } else if (c == '\r' && at_ + 1 < buf_.size() && buf_[at_ + 1] == '\n') {
      get();
      get();
    } else {
      break;
    }
  }
  fields->clear();
  if (peek() < 0) {
    if (readError_) *error = std::strerror(readError_);
    return false;
  }
  recordLine_ = line_;
  std::string field;
  for (;;) {
    int c = get();
    if (c == '"' && field.empty()) {
      // A quoted field: to the closing quote, "" standing for one quote.
      for (;;) {
        c = get();
        if (c < 0) {
          *error = "a quoted field is not closed";
          return false;
        }
        if (c == '"') {
          if (peek() != '"') break;
          get();
        }
        field += static_cast<char>(c);
      }
      c = get();
      if (c == '\r' && peek() == '\n') c = get();
      if (c != ',' && c != '\n' && c >= 0) {
        *error = "text after the closing quote of a field";
        return false;
      }
    } else {
      while (c >= 0 && c != ',' && c != '\n') {
        if (c == '"') {
          *error = "a quote inside a field that is not in quotes";
          return false;
        }
        if (c == '\r' && peek() == '\n') {
          c = get();
          break;
        }
        field += static_cast<char>(c);
        c = get();
      }
    }
    fields->push_back(std::move(field));
    field.clear();
    if (c != ',') break;
  }
  if (readError_) {
    *error = std::strerror(readError_);
    return false;
  }
  return true;
}

void appendCsvField(std::string* out, std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    out->append(field);
    return;
  }
  out->push_back('"');
  for (char c : field) {
    if (c == '"') out->push_back('"');
    out->push_back(c);
  }
  out->push_back('"');
}

}  // namespace cmd
