// housetallybook export: a utility's bills as CSV, in the order of its DATE
// key, with the columns of its transfer table (records/records.h).

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "runtime/printing/out_file.h"
#include "runtime/store/fatal.h"
#include "shell/command_support.h"
#include "shell/commands.h"
#include "shell/csv.h"
#include "shell/registry.h"

namespace cmd {
namespace {

// The most bytes a value takes: a sign, 16 digits (15, or a zero before
// the point of one of 15 places) and the point.
constexpr size_t kMaxValue = 18;

// "00" to "99".
constexpr std::array<char, 200> makePairs() {
  std::array<char, 200> t{};
  for (int i = 0; i < 100; ++i) {
    t[2 * i] = static_cast<char>('0' + i / 10);
    t[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return t;
}
constexpr std::array<char, 200> kPairs = makePairs();

// Writes the digits of v, `n` of them (leading zeros as needed), ending at
// `end`.
void digitsBefore(char* end, uint64_t v, int n) {
  for (; n >= 2; n -= 2, v /= 100) std::memcpy(end -= 2, &kPairs[2 * (v % 100)], 2);
  if (n > 0) *--end = static_cast<char>('0' + v % 10);
}

// The number of decimal digits of v, 1 for 0.
int digitCount(uint64_t v) {
  int n = 1;
  for (uint64_t p = 10; n < 19 && v >= p; p *= 10) ++n;
  return n;
}

// The magnitude of a value of P places at `at`: its whole part with at
// least `leastDigits` digits, then its places. Returns the end.
template <int P>
char* putMagnitude(char* at, uint64_t mag, int leastDigits) {
  constexpr uint64_t kScale = static_cast<uint64_t>(rt::pow10(P));
  const uint64_t whole = mag / kScale;
  const int digits = std::max(digitCount(whole), leastDigits);
  at += digits;
  digitsBefore(at, whole, digits);
  if constexpr (P > 0) {
    *at++ = '.';
    at += P;
    digitsBefore(at, mag % kScale, P);
  }
  return at;
}

// Writes a value at `at` as plain decimal digits with all its places,
// "-3.10"; the year with two digits at least, as it is entered. Returns
// the end.
char* putValue(char* at, int64_t units, int places, int leastDigits) {
  const uint64_t mag = units < 0 ? -static_cast<uint64_t>(units) : static_cast<uint64_t>(units);
  if (units < 0) *at++ = '-';
  switch (places) {
    case 0: return putMagnitude<0>(at, mag, leastDigits);
    case 1: return putMagnitude<1>(at, mag, leastDigits);
    case 2: return putMagnitude<2>(at, mag, leastDigits);
    case 3: return putMagnitude<3>(at, mag, leastDigits);
    case 4: return putMagnitude<4>(at, mag, leastDigits);
  }
  // Wider places than any field has today: digit by digit.
  char digits[kMaxValue];
  char* p = digits + sizeof digits;
  uint64_t v = mag;
  for (int i = 0; i < places; ++i, v /= 10) *--p = static_cast<char>('0' + v % 10);
  *--p = '.';
  int n = 0;
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
    ++n;
  } while (v > 0 || n < leastDigits);
  const size_t len = static_cast<size_t>(digits + sizeof digits - p);
  std::memcpy(at, p, len);
  return at + len;
}

// The CSV text of the bills, written while they are read: the pass over
// the bills fills a batch with their values while a thread of its own turns
// the batch before into rows, a block of text at a time, and writes them.
class CsvWriter {
 public:
  // The columns of the fields of `fields`, the record buffer's in
  // declaration order, as the bills' values come.
  CsvWriter(std::span<const TransferField> columns, const std::vector<int64_t*>& fields,
            rt::OutFile& out)
      : out_(out), width_(fields.size()) {
    for (const TransferField& c : columns) {
      fieldOf_.push_back(
          static_cast<size_t>(std::find(fields.begin(), fields.end(), c.units) - fields.begin()));
      places_.push_back(c.decl->places);
      if (!header_.empty()) header_ += ',';
      appendCsvField(&header_, c.name);
    }
    header_ += '\n';
    for (Batch& b : batches_) {
      b.values.resize(kRows * width_);
      free_.push_back(&b);
    }
    thread_ = std::thread([this] { writeRows(); });
  }
  ~CsvWriter() { finish(); }
  CsvWriter(const CsvWriter&) = delete;
  CsvWriter& operator=(const CsvWriter&) = delete;

  // The bills whose fields' units are `units`, `rows` of them, as the next
  // rows; false once a write has failed.
  bool add(const int64_t* units, size_t rows) {
    while (rows > 0) {
      if (!filling_) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !free_.empty(); });
        filling_ = free_.back();
        free_.pop_back();
        if (err_ != 0) return false;
      }
      const size_t take = std::min(rows, kRows - filling_->rows);
      std::copy_n(units, take * width_, &filling_->values[filling_->rows * width_]);
      units += take * width_;
      rows -= take;
      filling_->rows += take;
      if (filling_->rows == kRows) handOver();
    }
    return true;
  }
  // The rows held back written, and the thread ended: 0 or the errno of
  // the first write that failed.
  int finish() {
    if (thread_.joinable()) {
      if (filling_) handOver();
      {
        std::lock_guard lock(mutex_);
        done_ = true;
      }
      changed_.notify_all();
      thread_.join();
    }
    return err_;
  }

 private:
  static constexpr size_t kRows = 8192;
  static constexpr size_t kBlock = size_t{1} << 20;
  struct Batch {
    std::vector<int64_t> values;
    size_t rows = 0;
  };

  void handOver() {
    {
      std::lock_guard lock(mutex_);
      full_.push_back(filling_);
    }
    filling_ = nullptr;
    changed_.notify_all();
  }

  // On the thread: the header, then the rows of each batch handed over.
  void writeRows() {
    const size_t width = fieldOf_.size();
    std::vector<char> block(kBlock + std::max(header_.size(), width * (kMaxValue + 1)));
    std::memcpy(block.data(), header_.data(), header_.size());
    size_t used = header_.size();
    int err = 0;
    for (;;) {
      Batch* b = nullptr;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !full_.empty() || done_; });
        if (full_.empty()) break;
        b = full_.front();
        full_.pop_front();
      }
      for (size_t r = 0; r < b->rows && err == 0; ++r) {
        const int64_t* v = &b->values[r * width_];
        char* at = block.data() + used;
        for (size_t c = 0; c < width; ++c) {
          at = putValue(at, v[fieldOf_[c]], places_[c], c == 0 ? 2 : 1);
          *at++ = c + 1 < width ? ',' : '\n';
        }
        used = static_cast<size_t>(at - block.data());
        if (used >= kBlock) {
          err = out_.write(std::string_view(block.data(), used));
          used = 0;
        }
      }
      b->rows = 0;
      {
        std::lock_guard lock(mutex_);
        free_.push_back(b);
        if (err != 0 && err_ == 0) err_ = err;
      }
      changed_.notify_all();
    }
    if (err == 0) err = out_.write(std::string_view(block.data(), used));
    std::lock_guard lock(mutex_);
    if (err_ == 0) err_ = err;
  }

  rt::OutFile& out_;
  const size_t width_;           // fields of a bill
  std::vector<size_t> fieldOf_;  // each column's field
  std::vector<int> places_;
  std::string header_;
  Batch batches_[3];
  Batch* filling_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Batch*> free_;
  std::deque<Batch*> full_;
  bool done_ = false;
  int err_ = 0;  // under mutex_ while the thread runs
  std::thread thread_;
};

// The header and a row per bill of `year` (all when negative), in the
// order of the DATE key: 0 or the errno of a write.
int writeCsv(const proc::Utility& u, int year, rt::OutFile& out) {
  rt::KeyedFile& file = *u.record.file;
  const rt::Key& date = *u.record.date;
  const std::vector<TransferField> columns = transferFields(u.record);
  CsvWriter csv(columns, file.fieldUnits(), out);
  if (year >= 0) {
    file.clear();
    *columns[0].units = year;
  }
  file.forEachStretchInKeyOrder(date, year >= 0 ? 1 : -1, [&](const int64_t* units, size_t rows) {
    return csv.add(units, rows);
  });
  return csv.finish();
}

}  // namespace

int exportBills(int argc, char** argv) {
  std::string yearText, outFile;
  const Option options[] = {{"--year", nullptr, &yearText}, {"-o", nullptr, &outFile}};
  std::vector<std::string> args;
  if (int status = parseArguments(argc, argv, "export", options, 1, 1, &args); status >= 0)
    return status;
  const proc::Utility* u = proc::utilityNamed(args[0]);
  if (!u) return usageError("no utility '" + args[0] + "': " + proc::utilityLabels(), "export");
  int year = -1;
  if (!yearText.empty() && !parseYear(yearText, &year))
    return usageError(notAYear(yearText), "export");
  // The output first: what it refuses leaves every file as it was. Until
  // it is finished, returning drops the part written.
  rt::OutFile out;
  std::string why;
  if (!out.open(outFile, &why)) {
    std::fprintf(stderr, "housetallybook: %s\n", why.c_str());
    return 1;
  }
  if (int status = lockDirectory()) return status;
  rt::KeyedFile& file = *u->record.file;
  rt::KeyedFile* const files[] = {&file};
  if (int status = openBillFilesForReading(files)) return status;

  // A fatal file error ends the program where it stands: the part written
  // goes with it.
  rt::OnFatal dropPart([&] { out.abandon(); });
  if (int status = finishOutFile(out, writeCsv(*u, year, out))) return status;
  file.close();
  return 0;
}

}  // namespace cmd
