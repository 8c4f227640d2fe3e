#include "shell/csv.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Reads all of `text` through a pipe: written at once, or a byte at a time,
// each byte written only once the reader has taken the one before, so that
// every read the reader makes returns a single byte and records and marks
// fall across its reads.
struct Read {
  std::vector<std::vector<std::string>> records;
  // One entry per record, and after an error one more for the record that failed.
  std::vector<int> lines;
  std::string error;
};
enum class Feed { kWhole, kByteByByte };
Read readAll(const std::string& text, Feed feed = Feed::kWhole) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  std::thread writer([&, out = fds[1]] {
    if (feed == Feed::kWhole) {
      EXPECT_EQ(::write(out, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    } else {
      for (char c : text) {
        EXPECT_EQ(::write(out, &c, 1), 1);
        int waiting = 0;
        while (::ioctl(out, FIONREAD, &waiting) == 0 && waiting > 0) std::this_thread::yield();
      }
    }
    ::close(out);
  });
  cmd::CsvReader in(fds[0]);
  Read r;
  std::vector<std::string> fields;
  while (in.next(&fields, &r.error)) {
    r.records.push_back(fields);
    r.lines.push_back(in.line());
  }
  if (!r.error.empty()) r.lines.push_back(in.line());
  // What the reader left after an error, so that the writer can end.
  char rest[256];
  while (::read(fds[0], rest, sizeof rest) > 0) {
  }
  writer.join();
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
  const Case kCases[] = {
      {"plain", "a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}, {1, 2}},
      {"no last line end", "a,b\n1,2", {{"a", "b"}, {"1", "2"}}, {1, 2}},
      {"CRLF", "a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}, {1, 2}},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "a\n1\n",
       {{"a"}, {"1"}},
       {1, 2}},
      {"empty fields", "x,\n,,x\n", {{"x", ""}, {"", "", "x"}}, {1, 2}},
      // A row of empty or blank fields is skipped as an empty line is.
      {"blank rows skipped",
       ",,,\na,b\n   \n\"\",\" \"\r\n \t, ,\n1,2\n,\r\n",
       {{"a", "b"}, {"1", "2"}},
       {2, 6}},
      {"quotes", "\"a,b\",\"say \"\"hi\"\"\"\n", {{"a,b", "say \"hi\""}}, {1}},
      {"line end in quotes", "\"1\n2\",x\ny\n", {{"1\n2", "x"}, {"y"}}, {1, 3}},
      {"quoted then CRLF", "\"a\"\r\n\"b\"\r\n", {{"a"}, {"b"}}, {1, 2}},
      {"empty lines skipped", "a\n\n\r\nb\n", {{"a"}, {"b"}}, {1, 4}},
      {"nothing", "", {}, {}},
      {"a field of the most bytes",
       "a,b\n" + std::string(cmd::CsvReader::kMaxField, 'x') + ",y\r\n",
       {{"a", "b"}, {std::string(cmd::CsvReader::kMaxField, 'x'), "y"}},
       {1, 2}},
  };
  for (const Case& c : kCases) {
    for (Feed feed : {Feed::kWhole, Feed::kByteByByte}) {
      SCOPED_TRACE(std::string(c.name) + (feed == Feed::kWhole ? "" : ", a byte at a time"));
      Read r = readAll(c.text, feed);
      EXPECT_EQ(r.error, "");
      EXPECT_EQ(r.records, c.records);
      EXPECT_EQ(r.lines, c.lines);
    }
  }
}

// Fields that the reader's blocks of input cut in two read whole.
TEST(CsvReaderTest, FieldsAcrossBlocksReadWhole) {
  std::string text = "year,amt\n";
  Records want = {{"year", "amt"}};
  for (int i = 0; text.size() < 200000; ++i) {
    want.push_back({std::to_string(1000 + i), std::string(static_cast<size_t>(i % 37), 'z') + "9"});
    text += want.back()[0] + "," + want.back()[1] + (i % 2 ? "\n" : "\r\n");
  }
  Read r = readAll(text);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.records, want);
  EXPECT_EQ(r.lines.back(), static_cast<int>(want.size()));
}

// Text in another encoding is refused as such, its bytes never taken for
// fields; so is a NUL byte anywhere.
TEST(CsvReaderTest, RefusesTextThatIsNotUtf8) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string text;
    std::string error;
    int line;
    Records before = {};  // the records read before the error
  };
  const std::string utf16 = "the file is not UTF-8 text; it looks like UTF-16";
  const std::string utf32 = "the file is not UTF-8 text; it looks like UTF-32";
  const Case kCases[] = {
      {"UTF-16 LE with its mark", "\xFF\xFEy\0e\0a\0r\0\n\0"s, utf16, 1},
      {"UTF-16 BE with its mark", "\xFE\xFF\0y\0e\0a\0r\0\n"s, utf16, 1},
      {"UTF-16 LE without a mark", "y\0e\0a\0r\0\n\0"s, utf16, 1},
      {"UTF-16 BE without a mark", "\0y\0e\0a\0r\0\n"s, utf16, 1},
      {"UTF-32 LE with its mark", "\xFF\xFE\0\0y\0\0\0"s, utf32, 1},
      {"UTF-32 BE without a mark", "\0\0\0y\0\0\0e"s, utf32, 1},
      {"a NUL in a field",
       "a,b\n1,2\0\n"s,
       "the file is not UTF-8 text; it holds a NUL byte",
       2,
       {{"a", "b"}}},
      {"a NUL in quotes",
       "a\n\n\"\0\"\n"s,
       "the file is not UTF-8 text; it holds a NUL byte",
       3,
       {{"a"}}},
  };
  for (const Case& c : kCases) {
    for (Feed feed : {Feed::kWhole, Feed::kByteByByte}) {
      SCOPED_TRACE(std::string(c.name) + (feed == Feed::kWhole ? "" : ", a byte at a time"));
      Read r = readAll(c.text, feed);
      EXPECT_EQ(r.records, c.before);
      EXPECT_EQ(r.error, c.error);
      ASSERT_FALSE(r.lines.empty());
      EXPECT_EQ(r.lines.back(), c.line);
    }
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
