// The CSV reader of import on arbitrary input.
//
// Besides not crashing, the reader must
//   - give records whose lines never go back, and stop at an error or at
//     the end;
//   - read back what it read, written out again by appendCsvField, as the
//     same fields (what export writes, import reads).
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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
  // Written out again: the same records. (A record of one empty field is
  // an empty line, which the reader skips: it is left out.)
  std::string again;
  std::vector<std::vector<std::string>> kept;
  for (const auto& r : records) {
    if (r.size() == 1 && r[0].empty()) continue;
    kept.push_back(r);
    for (size_t i = 0; i < r.size(); ++i) {
      if (i) again += ',';
      cmd::appendCsvField(&again, r[i]);
    }
    again += '\n';
  }
  std::string error2;
  // A first field that starts with the byte-order mark would lose it.
  if (!again.empty() && again.compare(0, 3, "\xEF\xBB\xBF") == 0) return 0;
  if (readAll(again, &error2) != kept || !error2.empty()) fail("written out, read back otherwise");
  return 0;
}
