/*
 * Splits the bytes of a descriptor into CSV records, and writes single fields back out with quotes
 * where needed. Blocks from read() land in buf_, where at_ marks the next byte to take; the field
 * parsers take bytes there and hand back the one that ended the field, from which record() tells
 * whether another field follows. Since -1 stands both for the end of the input and for a failure,
 * a text in *error is what marks the failure, and next() empties it first.
 */
#include "shell/csv.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "runtime/base/text.h"

namespace cmd {

size_t CsvReader::fill(size_t n) {
  constexpr size_t kBlock = 64 * 1024;
  while (buf_.size() - at_ < n && !eof_) {
    // Dropping the bytes already taken keeps the buffer small, but moves the rest: a position or
    // view from before a fill() no longer holds.
    buf_.erase(0, at_);
    at_ = 0;
    const size_t had = buf_.size();
    buf_.resize(had + kBlock);
    ssize_t got;
    do {
      got = ::read(fd_, buf_.data() + had, kBlock);
    } while (got < 0 && errno == EINTR);
    if (got < 0) readError_ = errno;
    buf_.resize(had + (got > 0 ? static_cast<size_t>(got) : 0));
    // A failed read ends the input too, so no read follows it; the bytes read before it can still
    // be taken.
    if (got <= 0) eof_ = true;
  }
  return buf_.size() - at_;
}

int CsvReader::peek() {
  if (at_ == buf_.size() && fill(1) == 0) return -1;
  // Unsigned, so that a byte 0xFF comes out as 255 and not as the -1 of the end.
  return static_cast<unsigned char>(buf_[at_]);
}

int CsvReader::get() {
  const int c = peek();
  if (c >= 0) ++at_;
  if (c == '\n') ++line_;
  return c;
}

bool CsvReader::start(std::string* error) {
  // The first four bytes tell a mark, and text of two or four bytes a
  // character: its header's letters stand beside NULs.
  const size_t n = std::min<size_t>(fill(4), 4);
  const std::string_view head(buf_.data() + at_, n);
  if (head.starts_with("\xEF\xBB\xBF")) {
    at_ += 3;
    return true;
  }
  auto zero = [&](size_t i) { return head[i] == '\0'; };
  const char* encoding = nullptr;
  // UTF-32 goes first, as its little-endian mark FF FE 00 00 begins with the UTF-16 one.
  if (head.starts_with(std::string_view("\xFF\xFE\0\0", 4)) ||
      head.starts_with(std::string_view("\0\0\xFE\xFF", 4)) ||
      (head.size() == 4 && zero(1) && zero(2) && (zero(0) != zero(3)))) {
    encoding = "UTF-32";
  } else if (head.starts_with("\xFF\xFE") || head.starts_with("\xFE\xFF") ||
             (head.size() >= 2 && zero(0) != zero(1))) {
    encoding = "UTF-16";
  }
  if (!encoding) return true;
  // No record has begun yet, so line() would otherwise still give 0 for this error.
  recordLine_ = line_;
  *error = std::string("the file is not UTF-8 text; it looks like ") + encoding;
  return false;
}

int CsvReader::tooLong(std::string* error) {
  *error = "a field of more than " + std::to_string(kMaxField) + " bytes";
  return -1;
}

int CsvReader::holdsNul(std::string* error) {
  *error = "the file is not UTF-8 text; it holds a NUL byte";
  return -1;
}

void CsvReader::skipEmptyLines() {
  for (;;) {
    const int c = peek();
    if (c == '\n') {
      get();
    } else if (c == '\r' && fill(2) >= 2 && buf_[at_ + 1] == '\n') {
      get();
      get();
    } else {
      return;
    }
  }
}

int CsvReader::quotedField(std::string* field, std::string* error) {
  for (;;) {
    int c = get();
    if (c < 0) {
      *error = "a quoted field is not closed";
      return -1;
    }
    if (c == '"') {
      // A doubled quote is taken whole and c, still a quote, is stored once; a single one closes
      // the field.
      if (peek() != '"') break;
      get();
    }
    if (c == 0) return holdsNul(error);
    if (field->size() == kMaxField) return tooLong(error);
    *field += static_cast<char>(c);
  }
  int c = get();
  // CRLF comes back as a plain line feed; a carriage return alone stays in c and is refused below.
  if (c == '\r' && peek() == '\n') c = get();
  if (c != ',' && c != '\n' && c >= 0) {
    *error = "text after the closing quote of a field";
    return -1;
  }
  return c;
}

namespace {

// A byte of a field without quotes that ends nothing and is no error.
bool ordinary(char c) { return c != ',' && c != '\n' && c != '\r' && c != '"' && c != '\0'; }

}  // namespace

int CsvReader::plainField(int c, std::string* field, std::string* error) {
  while (c >= 0 && c != ',' && c != '\n') {
    if (c == '"') {
      *error = "a quote inside a field that is not in quotes";
      return -1;
    }
    // A carriage return without a line feed after it is kept as a byte of the field.
    if (c == '\r' && peek() == '\n') return get();
    if (c == 0) return holdsNul(error);
    if (field->size() == kMaxField) return tooLong(error);
    *field += static_cast<char>(c);
    // The bytes after it that need no look of their own, up to the most a
    // field holds, at once.
    const size_t most = std::min(buf_.size(), at_ + (kMaxField - field->size()));
    size_t end = at_;
    while (end < most && ordinary(buf_[end])) ++end;
    field->append(buf_, at_, end - at_);
    // Moving at_ without get() leaves line_ right, because ordinary() stops at a line feed.
    at_ = end;
    c = get();
  }
  return c;
}

bool CsvReader::record(std::vector<std::string>* fields, std::string* error) {
  skipEmptyLines();
  if (peek() < 0) {
    fields->clear();
    if (readError_) *error = std::strerror(readError_);
    return false;
  }
  recordLine_ = line_;
  // Each field ends with the byte after it: a comma, a line end, or the end.
  // The strings of the record before are filled again.
  size_t n = 0;
  for (int after = ','; after == ',';) {
    if (n == fields->size()) fields->emplace_back();
    std::string& field = (*fields)[n];
    field.clear();
    const int c = get();
    after = c == '"' ? quotedField(&field, error) : plainField(c, &field, error);
    if (!error->empty()) {
      fields->resize(n);
      return false;
    }
    // Tested once the field is read, so 256 fields pass and 256 commas, which make 257, do not.
    if (n == kMaxFields) {
      *error = "more than " + std::to_string(kMaxFields) + " fields";
      fields->resize(n);
      return false;
    }
    ++n;
  }
  fields->resize(n);
  // A read error looks like the end of the input to the field parsers, so this record may be cut
  // short.
  if (readError_) {
    *error = std::strerror(readError_);
    return false;
  }
  return true;
}

bool CsvReader::next(std::vector<std::string>* fields, std::string* error) {
  error->clear();
  if (!started_) {
    started_ = true;
    if (!start(error)) return false;
  }
  auto blank = [](const std::string& f) { return rt::blank(f); };
  while (record(fields, error)) {
    if (!std::all_of(fields->begin(), fields->end(), blank)) return true;
  }
  return false;
}

void appendCsvField(std::string* out, std::string_view field) {
  // A carriage return needs quotes as well: outside them the reader drops one that stands before a
  // line feed.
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
