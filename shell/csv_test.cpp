/*
 * Checks the CSV reader against tables of inputs, and the writer by its exact output and by
 * reading that back. Each input goes through a pipe into a new reader, and the records, their
 * starting lines and the final error are collected for comparison.
 */
#include "shell/csv.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Reads all of `text` through a pipe, a few bytes at a time, so that records
// and marks fall across the reader's blocks too.
struct Read {
  std::vector<std::vector<std::string>> records;
  // One entry per record, and after an error one more for the record that failed.
  std::vector<int> lines;
  std::string error;
};
Read readAll(const std::string& text) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  // The whole text is written before anything reads it, so it must fit into the pipe's buffer or
  // the test would hang. Closing the write end afterwards gives the reader its end of input.
  EXPECT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fds[1]);
  cmd::CsvReader in(fds[0]);
  Read r;
  std::vector<std::string> fields;
  while (in.next(&fields, &r.error)) {
    r.records.push_back(fields);
    r.lines.push_back(in.line());
  }
  // line() already points at the failed record, since it is set before the fields are read.
  if (!r.error.empty()) r.lines.push_back(in.line());
  ::close(fds[0]);
  return r;
}

using Records = std::vector<std::vector<std::string>>;

TEST(CsvReaderTest, ReadsWhatSpreadsheetsWrite) {
  struct Case {
    const char* name;
    std::string text;
    Records records;
    std::vector<int> lines;
  };
  // The line numbers show where records begin: a quoted line end makes the second record start on
  // 3, and two skipped lines put "b" on 4.
  const Case kCases[] = {
      {"plain", "a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}, {1, 2}},
      {"no last line end", "a,b\n1,2", {{"a", "b"}, {"1", "2"}}, {1, 2}},
      {"CRLF", "a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}, {1, 2}},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "a\n1\n",
       {{"a"}, {"1"}},
       {1, 2}},
      {"empty fields", ",\n,,x\n", {{"", ""}, {"", "", "x"}}, {1, 2}},
      {"quotes", "\"a,b\",\"say \"\"hi\"\"\"\n", {{"a,b", "say \"hi\""}}, {1}},
      {"line end in quotes", "\"1\n2\",x\ny\n", {{"1\n2", "x"}, {"y"}}, {1, 3}},
      {"quoted then CRLF", "\"a\"\r\n\"b\"\r\n", {{"a"}, {"b"}}, {1, 2}},
      {"empty lines skipped", "a\n\n\r\nb\n", {{"a"}, {"b"}}, {1, 4}},
      {"nothing", "", {}, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Read r = readAll(c.text);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.records, c.records);
    EXPECT_EQ(r.lines, c.lines);
  }
}

TEST(CsvReaderTest, RefusesMalformedInputOnItsLine) {
  struct Case {
    std::string text;
    std::string error;
    int line;
  };
  const Case kCases[] = {
      {"a\n\"open\n", "a quoted field is not closed", 2},
      {"a\nx\"y\n", "a quote inside a field that is not in quotes", 2},
      {"\"a\"b\n", "text after the closing quote of a field", 1},
      // No input makes a record take more than its limits.
      {"a\n" + std::string(cmd::CsvReader::kMaxField + 1, 'x') + "\n",
       "a field of more than 4096 bytes", 2},
      {"\"" + std::string(cmd::CsvReader::kMaxField + 1, 'x') + "\"",
       "a field of more than 4096 bytes", 1},
      {std::string(cmd::CsvReader::kMaxFields, ','), "more than 256 fields", 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    Read r = readAll(c.text);
    EXPECT_EQ(r.error, c.error);
    // Stops the test here, as back() on an empty vector is undefined.
    ASSERT_FALSE(r.lines.empty());
    EXPECT_EQ(r.lines.back(), c.line);
  }
}

TEST(CsvWriterTest, QuotesOnlyWhereNeeded) {
  const std::pair<std::string, std::string> kCases[] = {
      {"12.50", "12.50"},   {"", ""}, {"a,b", "\"a,b\""}, {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"1\n2", "\"1\n2\""},
  };
  for (const auto& [field, written] : kCases) {
    std::string out;
    cmd::appendCsvField(&out, field);
    EXPECT_EQ(out, written);
    // What is written reads back as the field.
    Read r = readAll(out + "\n");
    // An empty field gives a bare line end, which the reader skips as an empty line, so no record
    // comes back.
    ASSERT_EQ(r.records.size(), field.empty() ? 0u : 1u) << field;
    if (!field.empty()) {
      EXPECT_EQ(r.records[0], std::vector<std::string>{field});
    }
  }
}

}  // namespace
