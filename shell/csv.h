// Comma-separated values: records of fields as spreadsheets write them, one
// record a line, fields in double quotes where they hold a comma, a quote
// or a line end (a quote inside doubled). Read: LF or CRLF line ends and a
// UTF-8 byte-order mark at the start are taken, and text in UTF-16 or
// UTF-32 or with NUL bytes is refused as not UTF-8; written: LF line ends,
// quotes only where needed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cmd {

// Reads records from a descriptor, a block at a time: the memory it takes
// is one record's, whatever the input's size.
class CsvReader {
 public:
  explicit CsvReader(int fd) : fd_(fd) {}

  // The most a field and a record may hold: a longer one is an error, so
  // that no input can make a record take more memory than this.
  static constexpr size_t kMaxField = 4096, kMaxFields = 256;

  // The next record into *fields: true; false at the end of the input, or
  // with *error set when the input is not well formed or cannot be read.
  // Empty lines are skipped, and so are records whose fields are all empty
  // or blank (",,,", a line of spaces), as spreadsheets write them after
  // the last row.
  bool next(std::vector<std::string>* fields, std::string* error);
  // The line the last record began on, counted from 1.
  int line() const { return recordLine_; }

 private:
  // The next byte, or -1 at the end (or on a read error, kept in
  // readError_); peek() leaves it to be read.
  int get();
  int peek();
  // Reads until `n` bytes are there to be taken, or the input ends: a
  // pipe may give a byte at a time. The bytes there.
  size_t fill(size_t n);
  // At the start: passes a byte-order mark; an error when the input is
  // text of another encoding.
  bool start(std::string* error);
  void skipEmptyLines();
  // The next record, blank or not.
  bool record(std::vector<std::string>* fields, std::string* error);
  // The rest of a field after its opening quote, or of one without quotes
  // from its first byte `c`: the byte that ends it (a comma, a line end, -1
  // at the end), or -1 with *error set.
  int quotedField(std::string* field, std::string* error);
  int plainField(int c, std::string* field, std::string* error);
  int tooLong(std::string* error);
  int holdsNul(std::string* error);

  int fd_;
  std::string buf_;
  size_t at_ = 0;
  bool eof_ = false;
  bool started_ = false;  // the start of the input was looked at
  int line_ = 1;
  int recordLine_ = 0;
  int readError_ = 0;
};

// Appends a field, in quotes when it needs them.
void appendCsvField(std::string* out, std::string_view field);

}  // namespace cmd
