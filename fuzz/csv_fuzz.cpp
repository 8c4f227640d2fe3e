// The CSV reader of import on arbitrary input.
//
// Besides not crashing, the reader must
//   - give records whose lines never go back, and stop at an error or at
//     the end;
//   - read back what it read, written out again by appendCsvField, as the
//     same fields (what export writes, import reads);
//   - never give a record whose fields are all empty or blank, nor a field
//     with a NUL byte.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/base/text.h"
#include "shell/csv.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "csv reader: %s\n", what);
  std::abort();
}

// The records of `bytes`, read from a descriptor as import reads a file.
std::vector<std::vector<std::string>> readAll(const std::string& bytes, std::string* error) {
  const int fd = ::memfd_create("csv", 0);
  if (fd < 0) fail("memfd_create");
  if (!bytes.empty() &&
      ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    fail("write");
  ::lseek(fd, 0, SEEK_SET);
  cmd::CsvReader in(fd);
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> fields;
  int line = 0;
  while (in.next(&fields, error)) {
    if (in.line() < line || in.line() < 1) fail("a record's line went back");
    line = in.line();
    if (fields.empty()) fail("a record without fields");
    bool blank = true;
    for (const std::string& f : fields) {
      if (f.find('\0') != std::string::npos) fail("a field with a NUL byte");
      blank &= rt::blank(f);
    }
    if (blank) fail("a record of blank fields");
    records.push_back(fields);
  }
  ::close(fd);
  return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto records = readAll(input, &error);
  // Written out again: the same records.
  std::string again;
  for (const auto& r : records) {
    for (size_t i = 0; i < r.size(); ++i) {
      if (i) again += ',';
      cmd::appendCsvField(&again, r[i]);
    }
    again += '\n';
  }
  std::string error2;
  // A first field that starts with a byte-order mark would lose it, or be
  // taken for text in UTF-16 (after a UTF-8 mark, or after empty lines, in
  // the input).
  for (const char* mark : {"\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"})
    if (again.starts_with(mark)) return 0;
  if (readAll(again, &error2) != records || !error2.empty())
    fail("written out, read back otherwise");
  return 0;
}
