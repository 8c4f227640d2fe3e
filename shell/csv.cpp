/*
 * Turns a byte stream into records with one byte of lookahead, and writes single fields back in
 * the same format. next() drives the reading: it skips blank lines, then hands each field to the
 * quoted or the plain reader, whose returned byte tells whether another field follows. All bytes
 * pass through get(), which counts lines, apart from a leading byte-order mark. The value -1
 * stands for the end as well as for an error, so the error string and readError_ decide which it
 * was.
 */
#include "shell/csv.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace cmd {

int CsvReader::peek() {
  // The block is replaced only once it is used up, which keeps at_ valid between calls.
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
        // Stays set after a read error too, so the descriptor is not read again.
        eof_ = true;
        return -1;
      }
      break;
    }
  }
  // Through unsigned char, byte 0xFF is 255 and cannot be mistaken for -1.
  return static_cast<unsigned char>(buf_[at_]);
}

int CsvReader::get() {
  const int c = peek();
  if (c >= 0) ++at_;
  // Line ends inside quotes count too, so later records keep their true line.
  if (c == '\n') ++line_;
  return c;
}

int CsvReader::tooLong(std::string* error) {
  *error = "a field of more than " + std::to_string(kMaxField) + " bytes";
  return -1;
}

void CsvReader::skipEmptyLines() {
  for (;;) {
    const int c = peek();
    if (c == '\n') {
      get();
    } else if (c == '\r' && at_ + 1 < buf_.size() && buf_[at_ + 1] == '\n') {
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
      // A doubled quote is one quote of the text; a single one closes the field.
      if (peek() != '"') break;
      get();
    }
    // Tested before appending: 4096 bytes pass, the next one is refused.
    if (field->size() == kMaxField) return tooLong(error);
    *field += static_cast<char>(c);
  }
  int c = get();
  if (c == '\r' && peek() == '\n') c = get();
  if (c != ',' && c != '\n' && c >= 0) {
    *error = "text after the closing quote of a field";
    return -1;
  }
  return c;
}

int CsvReader::plainField(int c, std::string* field, std::string* error) {
  while (c >= 0 && c != ',' && c != '\n') {
    if (c == '"') {
      *error = "a quote inside a field that is not in quotes";
      return -1;
    }
    // Drops the CR of a CRLF; a CR elsewhere stays in the field.
    if (c == '\r' && peek() == '\n') return get();
    if (field->size() == kMaxField) return tooLong(error);
    *field += static_cast<char>(c);
    c = get();
  }
  return c;
}

bool CsvReader::next(std::vector<std::string>* fields, std::string* error) {
  error->clear();
  if (!started_) {
    started_ = true;
    // A mark is whole in the first block of any input but a tiny one.
    if (peek() == 0xEF && buf_.compare(at_, 3, "\xEF\xBB\xBF") == 0) at_ += 3;
  }
  skipEmptyLines();
  fields->clear();
  if (peek() < 0) {
    if (readError_) *error = std::strerror(readError_);
    return false;
  }
  // Taken after the blank lines and before the first field, so errors name the line the record
  // starts on.
  recordLine_ = line_;
  // Each field ends with the byte after it: a comma, a line end, or the end.
  for (int after = ','; after == ',';) {
    std::string field;
    const int c = get();
    after = c == '"' ? quotedField(&field, error) : plainField(c, &field, error);
    if (!error->empty()) return false;
    if (fields->size() == kMaxFields) {
      *error = "more than " + std::to_string(kMaxFields) + " fields";
      return false;
    }
    fields->push_back(std::move(field));
  }
  // A read error looks like the end of a plain field; without this test a cut-off record would
  // pass as whole.
  if (readError_) {
    *error = std::strerror(readError_);
    return false;
  }
  return true;
}

void appendCsvField(std::string* out, std::string_view field) {
  // An empty field is written as nothing at all, without quotes.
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
