// Tests of the keyed file manager on the program's own bill files: record
// numbers, key order, the cursor, duplicate refusal, OPEN's error codes from
// damaged files, fatal errors, and what survives a killed process.
#include "runtime/store/keyed_file.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "runtime/store/env.h"
#include "runtime/store/file_check.h"
#include "testkit/files.h"
#include "testkit/store/file_dir.h"
#include "testkit/store/gas_file.h"
#include "testkit/store/water_file.h"

namespace {

namespace fs = std::filesystem;
using rt::Decimal;
using rt::errorCode;
using rt::errorText;
using ::testing::HasSubstr;

// ---- files on disk -------------------------------------------------------------

using filetest::flipByte;
using filetest::GasRecordFile;
using filetest::inChild;
using filetest::newestCopy;
using filetest::readFile;
using filetest::SlotLayout;
using filetest::slotLayout;
using filetest::WaterRecordFile;
using filetest::writeFile;

// ---- gas bills --------------------------------------------------------------------

// A gas bill as the tests store it: AMT (in cents) tags the bill; CUFT and
// BUD are derived from it, so a record read back whole can be told from one
// mixed from two versions.
struct Bill {
  int year = 0;
  int month = 0;
  int64_t amt = 0;
  bool operator==(const Bill&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Bill& b) {
  return os << "{" << b.year << "/" << b.month << " amt " << b.amt << "}";
}

void setGas(GasRecordFile& g, const Bill& b) {
  g.YEARE = b.year;
  g.MONTH = b.month;
  g.AMT = Decimal::fromUnits(b.amt, 2);
  g.BUD = Decimal::fromUnits(-(b.amt % 1000000), 2);
  g.CUFT = Decimal::fromUnits(b.amt % 100000, 2);
}
Bill readBill(const GasRecordFile& g) {
  return Bill{static_cast<int>(g.YEARE.units()), static_cast<int>(g.MONTH.units()), g.AMT.units()};
}
bool wholeBill(const GasRecordFile& g) {
  int64_t a = g.AMT.units();
  return g.BUD.units() == -(a % 1000000) && g.CUFT.units() == a % 100000;
}
// Every field of the buffer.
std::vector<int64_t> gasBuffer(const GasRecordFile& g) {
  return {g.CUFT.units(), g.AMT.units(), g.BUD.units(), g.YEARE.units(), g.MONTH.units()};
}

// The bills of a pass in the order of `key`, a stretch at a time: all of
// it, or (components >= 0) the run from the buffer's value on whose first
// components are the buffer's; until `most` bills have come (at least).
std::vector<Bill> stretchBills(GasRecordFile& g, const rt::Key& key, int components,
                               size_t most = SIZE_MAX) {
  std::vector<Bill> got;
  g.forEachStretchInKeyOrder(key, components, [&](const int64_t* u, size_t n) {
    // The fields in declaration order: CUFT, AMT, BUD, YEARE, MONTH.
    for (size_t i = 0; i < n; ++i, u += 5) {
      const Bill b{static_cast<int>(u[3]), static_cast<int>(u[4]), u[1]};
      EXPECT_TRUE(u[2] == -(b.amt % 1000000) && u[0] == b.amt % 100000) << "not whole: " << b;
      got.push_back(b);
    }
    return got.size() < most;
  });
  return got;
}

uint32_t addGas(GasRecordFile& g, const Bill& b) {
  setGas(g, b);
  g.add();
  EXPECT_EQ(errorCode(), 0) << "ADD " << b << ": " << errorText();
  return g.pointer();
}

// SET in its three forms, through the key's file.
void setKey(const rt::Key& k) { k.file->set(k); }
void setAt(const rt::Key& k) { k.file->set(k, k); }
void setAt(const rt::Key& k, uint32_t record) { k.file->set(k, k, record); }

using Live = std::map<uint32_t, Bill>;

// Record numbers of `live` in the order of gas key k (0 YR, 1 MN, 2 DATE):
// by value, then record number; records whose components are all zero are
// left out.
std::vector<uint32_t> keyOrder(const Live& live, int k) {
  std::vector<std::tuple<int, int, uint32_t>> v;
  for (const auto& [r, b] : live) {
    int c1 = k == 1 ? b.month : b.year;
    int c2 = k == 2 ? b.month : 0;
    if (c1 == 0 && c2 == 0) continue;
    v.emplace_back(c1, c2, r);
  }
  std::sort(v.begin(), v.end());
  std::vector<uint32_t> out;
  for (const auto& t : v) out.push_back(std::get<2>(t));
  return out;
}

enum class Dir { kNext, kPrevious };

// Reads key k from its start to its end with NEXT (or PREVIOUS) until EOF
// (BOF); returns the record numbers read. With `live`, each record read must
// be that record, whole.
std::vector<uint32_t> listKey(GasRecordFile& g, int k, Dir dir = Dir::kNext,
                              const Live* live = nullptr) {
  std::vector<uint32_t> out;
  setKey(g.key(k));
  const uint64_t limit = g.records() + 2;
  auto atEnd = [&] { return dir == Dir::kNext ? g.eof() : g.bof(); };
  while (!atEnd() && out.size() < limit) {
    dir == Dir::kNext ? g.next() : g.previous();
    if (errorCode() != 0) {
      ADD_FAILURE() << "key " << k << " read " << out.size() << ": " << errorText();
      break;
    }
    out.push_back(g.pointer());
    if (live) {
      auto it = live->find(g.pointer());
      if (it == live->end() || it->second != readBill(g) || !wholeBill(g)) {
        ADD_FAILURE() << "key " << k << " read record " << g.pointer() << " as " << readBill(g);
        break;
      }
    }
  }
  return out;
}

// Every live record, by GET of record numbers 1..upto.
Live readAll(GasRecordFile& g, uint32_t upto) {
  Live out;
  for (uint32_t r = 1; r <= upto; ++r) {
    g.get(r);
    if (errorCode() == 0) {
      out[r] = readBill(g);
      EXPECT_TRUE(wholeBill(g)) << "record " << r;
    } else {
      EXPECT_EQ(errorCode(), rt::kRecordNotFound) << "GET " << r;
    }
  }
  return out;
}

// What the file should hold, with its slot reuse: deleted slots are taken
// last-deleted first, then the end of the file grows.
struct Model {
  Live live;
  std::vector<uint32_t> freed;  // last deleted at the back
  uint32_t end = 0;             // highest record number handed out

  uint32_t nextAdd() const { return freed.empty() ? end + 1 : freed.back(); }
  uint32_t add(const Bill& b) {
    uint32_t r = nextAdd();
    if (freed.empty()) {
      end = r;
    } else {
      freed.pop_back();
    }
    live[r] = b;
    return r;
  }
  void put(uint32_t r, const Bill& b) { live[r] = b; }
  void erase(uint32_t r) {
    live.erase(r);
    freed.push_back(r);
  }
  uint32_t pick(std::mt19937& rng) const {
    return std::next(live.begin(), static_cast<long>(rng() % live.size()))->first;
  }
};

// Runs `body` in a child process; returns its exit status (128 + signal when
// killed). The child never returns into the test.
// Gives up root for the unprivileged user, so that file modes apply.
bool dropRoot() {
  if (::geteuid() != 0) return true;
  return ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
}

using filetest::fatalFrom;

// What OPEN reports: its error code and text, or those of the fatal error it
// ends the program with (a data file it cannot read as one of its own).
struct Opened {
  int code;
  std::string text;
  bool fatal;
};
Opened openReport(rt::KeyedFile& f) {
  std::optional<rt::FatalError> e = fatalFrom([&] { f.open(); });
  if (e) {
    EXPECT_EQ(e->operation, "ERROR IN OPEN");
    return {e->code, e->text, true};
  }
  return {rt::errorCode(), std::string(rt::errorText()), false};
}
bool fatalOnOpen(int code) {
  return code == rt::kInvalidDataFile || code == rt::kInvalidRecordDeclaration ||
         code == rt::kInvalidKeyDeclaration;
}

class KeyedFileTest : public ::testing::Test, protected testkit::FileDir {
 protected:
  KeyedFileTest() : FileDir("keyed") {}

  // A new gas file holding `bills` as records 1, 2, ..., closed cleanly.
  void makeGas(const std::vector<Bill>& bills, rt::Env* env = rt::Env::posix()) {
    GasRecordFile g;
    at(g, env).create();
    ASSERT_EQ(errorCode(), 0) << errorText();
    for (const Bill& b : bills) addGas(g, b);
  }
};

// ---- basic operations ---------------------------------------------------------------

TEST_F(KeyedFileTest, NewFileReopenedIsEmpty) {
  {
    GasRecordFile g;
    at(g).create();
    ASSERT_EQ(errorCode(), 0) << errorText();
    EXPECT_TRUE(g.isOpen());
  }
  GasRecordFile g;
  at(g).open();
  ASSERT_EQ(errorCode(), 0) << errorText();
  EXPECT_EQ(g.records(), 0u);
  EXPECT_TRUE(g.eof());
  EXPECT_TRUE(g.bof());
  for (const rt::Key& k : {g.YR, g.MN, g.DATE}) {
    setKey(k);
    EXPECT_TRUE(g.eof());
    EXPECT_TRUE(g.bof());
    setGas(g, {91, 3, 777});
    const auto before = gasBuffer(g);
    g.next();
    EXPECT_EQ(errorCode(), rt::kRecordNotAvailable);
    EXPECT_EQ(errorText(), "RECORD NOT AVAILABLE");
    EXPECT_EQ(gasBuffer(g), before);
    g.previous();
    EXPECT_EQ(errorCode(), rt::kRecordNotAvailable);
    EXPECT_EQ(gasBuffer(g), before);
  }
}

TEST_F(KeyedFileTest, CreateNeverOverwritesAFile) {
  makeGas({{91, 1, 100}, {91, 2, 200}});
  GasRecordFile g;
  at(g).create();
  EXPECT_NE(errorCode(), 0);
  GasRecordFile h;
  at(h).open();
  ASSERT_EQ(errorCode(), 0) << errorText();
  EXPECT_EQ(h.records(), 2u);
}

TEST_F(KeyedFileTest, GetAndPointer) {
  GasRecordFile g;
  at(g).create();
  EXPECT_EQ(addGas(g, {91, 1, 100}), 1u);
  EXPECT_EQ(addGas(g, {91, 2, 200}), 2u);
  EXPECT_EQ(addGas(g, {91, 3, 300}), 3u);

  g.get(2);
  EXPECT_EQ(errorCode(), 0);
  EXPECT_EQ(errorText(), "");
  EXPECT_EQ(g.pointer(), 2u);
  EXPECT_EQ(readBill(g), (Bill{91, 2, 200}));
  EXPECT_TRUE(wholeBill(g));

  // PUT rewrites the record last read and keeps it current.
  setGas(g, {91, 2, 250});
  g.put();
  EXPECT_EQ(errorCode(), 0);
  EXPECT_EQ(g.pointer(), 2u);

  // A missing record, record 0 and a deleted record: 35, no current record.
  g.get(9);
  EXPECT_EQ(errorCode(), rt::kRecordNotFound);
  EXPECT_EQ(errorText(), "RECORD NOT FOUND");
  EXPECT_EQ(g.pointer(), 0u);
  g.get(1);
  EXPECT_EQ(g.pointer(), 1u);
  g.get(0);
  EXPECT_EQ(errorCode(), rt::kRecordNotFound);
  EXPECT_EQ(g.pointer(), 0u);
  g.get(3);
  g.erase();
  EXPECT_EQ(errorCode(), 0);
  g.get(3);
  EXPECT_EQ(errorCode(), rt::kRecordNotFound);
  EXPECT_EQ(g.pointer(), 0u);

  g.close();
  GasRecordFile h;
  at(h).open();
  ASSERT_EQ(errorCode(), 0);
  EXPECT_EQ(readAll(h, 5), (Live{{1, {91, 1, 100}}, {2, {91, 2, 250}}}));
  EXPECT_EQ(h.records(), 2u);
}

TEST_F(KeyedFileTest, StoredValuesReadBackAtTheirPlaces) {
  {
    GasRecordFile g;
    at(g).create();
    g.CUFT = Decimal::fromUnits(123456, 3);  // 123.456
    g.AMT = Decimal::fromUnits(-9999999, 2);
    g.BUD = Decimal::fromUnits(9999999, 2);
    g.YEARE = 99;
    g.MONTH = 12;
    g.add();
    ASSERT_EQ(errorCode(), 0);
  }
  GasRecordFile g;
  at(g).open();
  g.clear();
  g.get(1);
  ASSERT_EQ(errorCode(), 0);
  EXPECT_EQ(g.CUFT.units(), 12346);
  EXPECT_EQ(g.AMT.units(), -9999999);
  EXPECT_EQ(g.BUD.units(), 9999999);
  EXPECT_EQ(g.YEARE.units(), 99);
  EXPECT_EQ(g.MONTH.units(), 12);
}

TEST(RecordBufferTest, ClearSetsZerosLowestOrHighest) {
  GasRecordFile g;
  setGas(g, {91, 3, 12345});
  g.clear(-1);
  EXPECT_EQ(gasBuffer(g), (std::vector<int64_t>{-99999, -9999999, -9999999, -999, -999}));
  g.clear(1);
  EXPECT_EQ(gasBuffer(g), (std::vector<int64_t>{99999, 9999999, 9999999, 999, 999}));
  g.clear();
  EXPECT_EQ(gasBuffer(g), (std::vector<int64_t>{0, 0, 0, 0, 0}));
}

// ---- key order -------------------------------------------------------------------------

TEST_F(KeyedFileTest, KeyOrderByValueThenRecordNumber) {
  makeGas({
      {99, 1, 1},  // 1
      {1, 1, 2},   // 2: year 01 before 99
      {0, 5, 3},   // 3: no entry in YR
      {1, 1, 4},   // 4: same date as 2, after it
      {0, 0, 5},   // 5: in no key at all
      {-1, 2, 6},  // 6: negative below zero
  });
  auto check = [&](GasRecordFile& g, const std::vector<uint32_t>& yr,
                   const std::vector<uint32_t>& mn, const std::vector<uint32_t>& date) {
    EXPECT_EQ(listKey(g, 0), yr);
    EXPECT_EQ(listKey(g, 1), mn);
    EXPECT_EQ(listKey(g, 2), date);
    EXPECT_EQ(listKey(g, 2, Dir::kPrevious), std::vector<uint32_t>(date.rbegin(), date.rend()));
  };
  {
    GasRecordFile g;
    at(g).open();
    ASSERT_EQ(errorCode(), 0);
    EXPECT_EQ(g.records(), 6u);
    g.get(5);
    EXPECT_EQ(errorCode(), 0) << "a record in no key is still stored";
    check(g, {6, 2, 4, 1}, {1, 2, 4, 6, 3}, {6, 3, 2, 4, 1});

    // PUT moves entries: 3 enters YR, 2 leaves it (and DATE stays ordered).
    g.get(3);
    setGas(g, {50, 5, 3});
    g.put();
    g.get(2);
    setGas(g, {0, 1, 2});
    g.put();
    ASSERT_EQ(errorCode(), 0);
    check(g, {6, 4, 3, 1}, {1, 2, 4, 6, 3}, {6, 2, 4, 3, 1});
  }
  {
    GasRecordFile g;
    at(g).open();
    ASSERT_EQ(errorCode(), 0);
    check(g, {6, 4, 3, 1}, {1, 2, 4, 6, 3}, {6, 2, 4, 3, 1});
    g.build();
    ASSERT_EQ(errorCode(), 0);
    check(g, {6, 4, 3, 1}, {1, 2, 4, 6, 3}, {6, 2, 4, 3, 1});
  }
}

// ---- the cursor ---------------------------------------------------------------------------

// Records 1..6. DATE order: 5 2 1 3 6 4; YR: 2 5 1 3 6 4; MN: 4 5 1 3 6 2.
const std::vector<Bill> kCursorBills = {{91, 3, 101}, {90, 12, 102}, {91, 3, 103},
                                        {92, 1, 104}, {90, 1, 105},  {91, 3, 106}};

void setValue(GasRecordFile& g, const rt::Key& k, int year, int month) {
  g.clear();
  g.YEARE = year;
  g.MONTH = month;
  setAt(k);
}
void setRecord(GasRecordFile& g, const rt::Key& k, int year, int month, uint32_t record) {
  g.clear();
  g.YEARE = year;
  g.MONTH = month;
  setAt(k, record);
}

struct CursorCase {
  const char* name;
  std::function<void(GasRecordFile&)> position;
  Dir dir;
  std::vector<uint32_t> reads;  // records read, in order, until EOF (BOF)
};

const CursorCase kCursorCases[] = {
    {"SetKeyNext", [](GasRecordFile& g) { setKey(g.DATE); }, Dir::kNext, {5, 2, 1, 3, 6, 4}},
    {"SetKeyPrevious",
     [](GasRecordFile& g) { setKey(g.DATE); },
     Dir::kPrevious,
     {4, 6, 3, 1, 2, 5}},
    {"YearKey", [](GasRecordFile& g) { setKey(g.YR); }, Dir::kNext, {2, 5, 1, 3, 6, 4}},
    {"MonthKey", [](GasRecordFile& g) { setKey(g.MN); }, Dir::kNext, {4, 5, 1, 3, 6, 2}},
    {"MonthKeyPrevious",
     [](GasRecordFile& g) { setKey(g.MN); },
     Dir::kPrevious,
     {2, 6, 3, 1, 5, 4}},
    {"SetAgainStartsOver",
     [](GasRecordFile& g) {
       setKey(g.YR);
       g.next();
       g.next();
       setKey(g.DATE);
     },
     Dir::kNext,
     {5, 2, 1, 3, 6, 4}},
    // SET(key, key): first entry >= the buffer's value, last entry <= it.
    {"ValueBetweenNext",
     [](GasRecordFile& g) { setValue(g, g.DATE, 90, 6); },
     Dir::kNext,
     {2, 1, 3, 6, 4}},
    {"ValueBetweenPrevious",
     [](GasRecordFile& g) { setValue(g, g.DATE, 90, 6); },
     Dir::kPrevious,
     {5}},
    {"ValueOfARunNext",
     [](GasRecordFile& g) { setValue(g, g.DATE, 91, 3); },
     Dir::kNext,
     {1, 3, 6, 4}},
    {"ValueOfARunPrevious",
     [](GasRecordFile& g) { setValue(g, g.DATE, 91, 3); },
     Dir::kPrevious,
     {6, 3, 1, 2, 5}},
    {"ValueAfterLastNext", [](GasRecordFile& g) { setValue(g, g.DATE, 93, 1); }, Dir::kNext, {}},
    {"ValueAfterLastPrevious",
     [](GasRecordFile& g) { setValue(g, g.DATE, 93, 1); },
     Dir::kPrevious,
     {4, 6, 3, 1, 2, 5}},
    {"ValueBeforeFirstPrevious",
     [](GasRecordFile& g) { setValue(g, g.DATE, 89, 1); },
     Dir::kPrevious,
     {}},
    {"ValueBeforeFirstNext",
     [](GasRecordFile& g) { setValue(g, g.DATE, 89, 1); },
     Dir::kNext,
     {5, 2, 1, 3, 6, 4}},
    {"YearValue", [](GasRecordFile& g) { setValue(g, g.YR, 91, 12); }, Dir::kNext, {1, 3, 6, 4}},
    {"LowestNext",
     [](GasRecordFile& g) {
       g.clear(-1);
       setAt(g.DATE);
     },
     Dir::kNext,
     {5, 2, 1, 3, 6, 4}},
    {"LowestPrevious",
     [](GasRecordFile& g) {
       g.clear(-1);
       setAt(g.DATE);
     },
     Dir::kPrevious,
     {}},
    {"HighestPrevious",
     [](GasRecordFile& g) {
       g.clear(1);
       setAt(g.DATE);
     },
     Dir::kPrevious,
     {4, 6, 3, 1, 2, 5}},
    {"HighestNext",
     [](GasRecordFile& g) {
       g.clear(1);
       setAt(g.DATE);
     },
     Dir::kNext,
     {}},
    // SET(key, key, n): NEXT and PREVIOUS both read that very entry.
    {"RecordInARunNext",
     [](GasRecordFile& g) { setRecord(g, g.DATE, 91, 3, 3); },
     Dir::kNext,
     {3, 6, 4}},
    {"RecordInARunPrevious",
     [](GasRecordFile& g) { setRecord(g, g.DATE, 91, 3, 3); },
     Dir::kPrevious,
     {3, 1, 2, 5}},
    {"RecordFirstOfRunPrevious",
     [](GasRecordFile& g) { setRecord(g, g.DATE, 91, 3, 1); },
     Dir::kPrevious,
     {1, 2, 5}},
    {"RecordLastOfRunNext",
     [](GasRecordFile& g) { setRecord(g, g.DATE, 91, 3, 6); },
     Dir::kNext,
     {6, 4}},
    {"RecordLastEntryNext",
     [](GasRecordFile& g) { setRecord(g, g.DATE, 92, 1, 4); },
     Dir::kNext,
     {4}},
    {"RecordFirstEntryPrevious",
     [](GasRecordFile& g) { setRecord(g, g.DATE, 90, 1, 5); },
     Dir::kPrevious,
     {5}},
    {"RecordOnYearKeyPrevious",
     [](GasRecordFile& g) { setRecord(g, g.YR, 91, 7, 6); },
     Dir::kPrevious,
     {6, 3, 1, 5, 2}},
    // SKIP moves as NEXTs or PREVIOUSes would.
    {"SkipForward",
     [](GasRecordFile& g) {
       setKey(g.DATE);
       g.skip(2);
     },
     Dir::kNext,
     {1, 3, 6, 4}},
    {"SkipBackward",
     [](GasRecordFile& g) {
       setKey(g.DATE);
       g.skip(-2);
     },
     Dir::kPrevious,
     {3, 1, 2, 5}},
    {"SkipBackAfterNext",
     [](GasRecordFile& g) {
       setKey(g.DATE);
       g.next();
       g.next();
       g.skip(-1);
     },
     Dir::kNext,
     {2, 1, 3, 6, 4}},
    {"SkipBackAfterLastNext",
     [](GasRecordFile& g) {
       setKey(g.DATE);
       for (int i = 0; i < 6; ++i) g.next();
       g.skip(-1);
     },
     Dir::kNext,
     {4}},
    {"SkipForwardAfterPrevious",
     [](GasRecordFile& g) {
       setKey(g.DATE);
       g.previous();
       g.previous();
       g.skip(1);
     },
     Dir::kPrevious,
     {6, 3, 1, 2, 5}},
    {"SkipPastTheEnd",
     [](GasRecordFile& g) {
       setKey(g.DATE);
       g.skip(10);
     },
     Dir::kNext,
     {}},
};

class CursorTest : public KeyedFileTest,
                   public ::testing::WithParamInterface<std::tuple<size_t, bool>> {};

TEST_P(CursorTest, ReadsInOrderAndFlagsTheEnd) {
  const auto [index, cached] = GetParam();
  const CursorCase& c = kCursorCases[index];
  makeGas(kCursorBills);
  GasRecordFile g;
  at(g).open();
  ASSERT_EQ(errorCode(), 0) << errorText();
  if (cached) {
    for (const rt::Key& k : {g.YR, g.MN, g.DATE}) g.cache(k, 0.25);
  }
  c.position(g);
  ASSERT_EQ(errorCode(), 0) << errorText();
  auto atEnd = [&] { return c.dir == Dir::kNext ? g.eof() : g.bof(); };
  auto read = [&] { c.dir == Dir::kNext ? g.next() : g.previous(); };
  for (size_t i = 0; i < c.reads.size(); ++i) {
    EXPECT_FALSE(atEnd()) << "before read " << i;
    read();
    ASSERT_EQ(errorCode(), 0) << "read " << i << ": " << errorText();
    EXPECT_EQ(errorText(), "");
    ASSERT_EQ(g.pointer(), c.reads[i]) << "read " << i;
    EXPECT_EQ(readBill(g), kCursorBills[c.reads[i] - 1]);
  }
  EXPECT_TRUE(atEnd()) << "after " << c.reads.size() << " reads";
  setGas(g, {77, 7, 7777});
  const auto before = gasBuffer(g);
  read();
  EXPECT_EQ(errorCode(), rt::kRecordNotAvailable);
  EXPECT_EQ(gasBuffer(g), before);
  EXPECT_TRUE(atEnd());
}

INSTANTIATE_TEST_SUITE_P(Cases, CursorTest,
                         ::testing::Combine(::testing::Range<size_t>(0, std::size(kCursorCases)),
                                            ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(kCursorCases[std::get<0>(info.param)].name) +
                                  (std::get<1>(info.param) ? "Cached" : "");
                         });

// nextWhile against the loop of EOF and NEXT it stands for, over a file
// of several leaves whose DATE order runs through long stretches of
// consecutive records, broken by deleted ones and by bills of other months
// added later: the same records, whole, in the same order; stopped after
// the k-th, the sequence goes on from there for NEXT and PREVIOUS alike.
TEST_F(KeyedFileTest, NextWhileReadsAsTheLoopOfEofAndNext) {
  std::vector<Bill> bills;
  for (int i = 1; i <= 1500; ++i) bills.push_back({1 + i / 300, 1 + i % 300 / 25, i});
  for (int i = 1; i <= 100; ++i) bills.push_back({1 + i % 5, 1 + i % 12, 5000 + i});
  makeGas(bills);
  GasRecordFile g;
  at(g).open();
  for (uint32_t r : {7u, 8u, 300u, 301u, 302u, 999u, 1550u}) {
    g.get(r);
    g.erase();
    ASSERT_EQ(errorCode(), 0) << r;
  }
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE("key " + std::to_string(k));
    const std::vector<uint32_t> order = listKey(g, k);
    ASSERT_EQ(order.size(), bills.size() - 7);
    std::vector<uint32_t> read;
    setKey(g.key(k));
    g.nextWhile([&] {
      EXPECT_EQ(readBill(g), bills[g.pointer() - 1]);
      EXPECT_TRUE(wholeBill(g));
      read.push_back(g.pointer());
      return true;
    });
    EXPECT_EQ(errorCode(), rt::kRecordNotAvailable);
    EXPECT_EQ(read, order);
    EXPECT_TRUE(g.eof());
    for (size_t stop : {size_t{0}, size_t{1}, size_t{299}, size_t{700}, order.size() - 1}) {
      SCOPED_TRACE("stopped on read " + std::to_string(stop));
      setKey(g.key(k));
      size_t calls = 0;
      g.nextWhile([&] { return calls++ < stop; });
      EXPECT_EQ(errorCode(), 0);
      EXPECT_EQ(calls, stop + 1);
      ASSERT_EQ(g.pointer(), order[stop]);
      EXPECT_EQ(readBill(g), bills[order[stop] - 1]);
      g.next();
      if (stop + 1 < order.size()) {
        EXPECT_EQ(g.pointer(), order[stop + 1]);
        g.previous();
        g.previous();
      } else {
        EXPECT_EQ(errorCode(), rt::kRecordNotAvailable);
        g.previous();
      }
      if (stop > 0) {
        EXPECT_EQ(g.pointer(), order[stop - 1]);
      }
    }
  }
  // Nothing left: nothing read, the buffer as it was.
  setKey(g.DATE);
  g.skip(static_cast<int>(bills.size()));
  setGas(g, {77, 7, 7777});
  const auto before = gasBuffer(g);
  g.nextWhile([] {
    ADD_FAILURE() << "a record read past the end";
    return true;
  });
  EXPECT_EQ(errorCode(), rt::kRecordNotAvailable);
  EXPECT_EQ(gasBuffer(g), before);
}

// The slots nextWhile takes in one read are checked one by one as it comes
// to them: a damaged one among them ends the pass with NEXT's fatal error,
// and one past the record it stops on is never looked at.
TEST_F(KeyedFileTest, NextWhileChecksEachSlotItReads) {
  std::vector<Bill> bills;
  for (int i = 1; i <= 100; ++i) bills.push_back({3, 4, i});
  rt::Env* fast = rt::Env::withoutSyncs();
  {
    GasRecordFile g;
    at(g, fast).create();
    for (const Bill& b : bills) addGas(g, b);
    g.close();
    SlotLayout l = slotLayout(g);
    flipByte(dir_ + "/GAS.DAT",
             l.copyAt(50, newestCopy(dir_ + "/GAS.DAT", l, 50)) + rt::SlotCopy::kRecordAt);
  }
  GasRecordFile g;
  at(g).open();
  ASSERT_EQ(errorCode(), 0) << errorText();
  setKey(g.DATE);
  std::vector<uint32_t> read;
  g.nextWhile([&] {
    read.push_back(g.pointer());
    return g.pointer() < 49;
  });
  EXPECT_EQ(errorCode(), 0);
  EXPECT_EQ(read.size(), 49u);
  setKey(g.DATE);
  std::optional<rt::FatalError> e = fatalFrom([&] { g.nextWhile([] { return true; }); });
  ASSERT_TRUE(e) << "no fatal error; error code " << errorCode();
  EXPECT_EQ(e->message(), "ERROR IN NEXT: GAS.DAT: 36 INVALID DATA FILE");
}

TEST_F(KeyedFileTest, SkipReadsNothing) {
  makeGas(kCursorBills);
  GasRecordFile g;
  at(g).open();
  g.get(1);
  setKey(g.DATE);
  g.skip(3);
  EXPECT_EQ(g.pointer(), 1u);
  EXPECT_EQ(readBill(g), kCursorBills[0]);
  g.next();
  EXPECT_EQ(g.pointer(), 3u);
  g.skip(-1);
  EXPECT_EQ(g.pointer(), 3u);
  EXPECT_EQ(readBill(g), kCursorBills[2]);
  g.next();
  EXPECT_EQ(g.pointer(), 3u);
}

// A run of a key read by nextWhile from SET(key, key), stopped where the
// first components change, gives what its NEXTs give: the same records,
// each whole, in the same order, from the same start to the same end;
// whether the run's slots stand together in the data file (bills added in
// date order) or apart (added at random, some deleted or changed), and
// across leaves.
TEST_F(KeyedFileTest, ARunReadByNextWhileIsWhatItsNextsRead) {
  struct Read {
    uint32_t record;
    std::vector<int64_t> buffer;
    bool operator==(const Read&) const = default;
  };
  // The bills of DATE from (year, month) on whose first `components`
  // components are those, by NEXT and by the run.
  auto byNext = [](GasRecordFile& g, int year, int month, int components) {
    std::vector<Read> out;
    g.clear();
    setGas(g, {year, month, 0});
    setAt(g.DATE);
    while (!g.eof()) {
      g.next();
      if (g.YEARE.units() != year || (components == 2 && g.MONTH.units() != month)) break;
      out.push_back({g.pointer(), gasBuffer(g)});
    }
    return out;
  };
  auto byRun = [](GasRecordFile& g, int year, int month, int components) {
    std::vector<Read> out;
    g.clear();
    setGas(g, {year, month, 0});
    setAt(g.DATE);
    g.nextWhile([&] {
      if (g.YEARE.units() != year || (components == 2 && g.MONTH.units() != month)) return false;
      EXPECT_TRUE(wholeBill(g)) << "record " << g.pointer();
      out.push_back({g.pointer(), gasBuffer(g)});
      return true;
    });
    EXPECT_TRUE(errorCode() == 0 || errorCode() == 33) << errorCode();  // stopped, or at the end
    return out;
  };
  std::mt19937 rng(20261231);
  std::vector<Bill> inOrder;
  for (int y = 1; y <= 30; ++y)
    for (int m = -1; m <= 12; ++m)
      for (int k = 0; k < 8; ++k) inOrder.push_back({y, m, y * 10000 + (m + 1) * 100 + k});
  std::vector<Bill> atRandom = inOrder;
  std::shuffle(atRandom.begin(), atRandom.end(), rng);
  for (const auto& [name, bills] :
       {std::pair{"added in date order", inOrder}, {"added at random", atRandom}}) {
    SCOPED_TRACE(name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    makeGas(bills, rt::Env::withoutSyncs());
    if (HasFatalFailure()) return;
    GasRecordFile g;
    at(g).open();
    ASSERT_EQ(errorCode(), 0) << errorText();
    // Changes and deletions leave slots apart from their run, and free.
    for (int i = 0; i < 200; ++i) {
      g.get(static_cast<uint32_t>(rng() % bills.size() + 1));
      if (errorCode() != 0) continue;
      if (i % 2 == 0) {
        g.erase();
      } else {
        setGas(g, {static_cast<int>(rng() % 30 + 1), static_cast<int>(rng() % 12 + 1), i});
        g.put();
      }
      ASSERT_EQ(errorCode(), 0) << errorText();
    }
    struct Start {
      int year, month, components;
    };
    std::vector<Start> starts = {{5, 6, 1}, {5, 6, 2}, {5, -1, 2}, {31, 0, 1}, {30, 13, 1}};
    for (int y = 0; y <= 30; ++y) starts.push_back({y, 0, 1});
    size_t read = 0;
    for (const Start& s : starts) {
      SCOPED_TRACE(std::to_string(s.year) + "/" + std::to_string(s.month) + ", " +
                   std::to_string(s.components) + " components");
      const std::vector<Read> run = byRun(g, s.year, s.month, s.components);
      EXPECT_EQ(run, byNext(g, s.year, s.month, s.components));
      read += run.size();
    }
    EXPECT_GT(read, bills.size() / 2) << "the runs read most bills";
  }
}

TEST_F(KeyedFileTest, SetOnADeletedRecordReadsTheOneAfter) {
  struct Case {
    uint32_t deleted;
    uint32_t next;  // 0: nothing after it
  };
  for (const Case& c : {Case{3, 6}, Case{1, 3}, Case{6, 4}, Case{5, 2}, Case{4, 0}}) {
    SCOPED_TRACE(c.deleted);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    makeGas(kCursorBills);
    GasRecordFile g;
    at(g).open();
    g.get(c.deleted);
    g.erase();
    ASSERT_EQ(errorCode(), 0);
    const Bill& b = kCursorBills[c.deleted - 1];
    setRecord(g, g.DATE, b.year, b.month, c.deleted);
    if (c.next == 0) {
      EXPECT_TRUE(g.eof());
      g.next();
      EXPECT_EQ(errorCode(), rt::kRecordNotAvailable);
    } else {
      EXPECT_FALSE(g.eof());
      g.next();
      EXPECT_EQ(errorCode(), 0);
      EXPECT_EQ(g.pointer(), c.next);
    }
  }
}

TEST_F(KeyedFileTest, SequenceSurvivesStoresBetweenReads) {
  makeGas(kCursorBills);
  GasRecordFile g;
  at(g).open();
  setKey(g.DATE);
  g.next();
  g.next();
  EXPECT_EQ(g.pointer(), 2u);
  EXPECT_EQ(addGas(g, {91, 3, 107}), 7u);  // after 6, before 4
  EXPECT_EQ(addGas(g, {89, 1, 108}), 8u);  // before the position: not read
  g.next();
  EXPECT_EQ(g.pointer(), 1u);
  g.erase();
  ASSERT_EQ(errorCode(), 0);
  g.next();
  EXPECT_EQ(g.pointer(), 3u);
  setGas(g, {91, 3, 1103});  // same key value
  g.put();
  ASSERT_EQ(errorCode(), 0);
  g.next();
  EXPECT_EQ(g.pointer(), 6u);
  g.next();
  EXPECT_EQ(g.pointer(), 7u);
  EXPECT_FALSE(g.eof());
  g.next();
  EXPECT_EQ(g.pointer(), 4u);
  EXPECT_TRUE(g.eof());
  g.erase();  // the last entry
  EXPECT_TRUE(g.eof());
  g.next();
  EXPECT_EQ(errorCode(), rt::kRecordNotAvailable);
  EXPECT_EQ(listKey(g, 2), (std::vector<uint32_t>{8, 5, 2, 3, 6, 7}));
}

// ---- slots and duplicates ----------------------------------------------------------------

TEST_F(KeyedFileTest, DeletedSlotsAreReusedLastDeletedFirst) {
  enum class Between { kNothing, kReopen, kBuild, kUncleanExit };
  for (Between between :
       {Between::kNothing, Between::kReopen, Between::kBuild, Between::kUncleanExit}) {
    SCOPED_TRACE(static_cast<int>(between));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::vector<Bill> bills;
    for (int i = 1; i <= 8; ++i) bills.push_back({90, i, i});
    makeGas(bills);
    auto deleteThreeThenSeven = [&](GasRecordFile& g) {
      g.get(3);
      g.erase();
      g.get(7);
      g.erase();
      return errorCode();
    };
    auto g = std::make_unique<GasRecordFile>();
    if (between == Between::kUncleanExit) {
      ASSERT_EQ(inChild([&] {
                  GasRecordFile c;
                  c.setLocation(rt::Env::posix(), dir_);
                  c.open();
                  if (errorCode() != 0) return 10;
                  if (deleteThreeThenSeven(c) != 0) return 11;
                  ::_exit(0);  // without closing
                }),
                0);
      at(*g).open();
      ASSERT_EQ(errorCode(), rt::kKeyFileMustBeRebuilt);
      g->build();
    } else {
      at(*g).open();
      ASSERT_EQ(deleteThreeThenSeven(*g), 0);
      if (between == Between::kReopen) {
        g = std::make_unique<GasRecordFile>();
        at(*g).open();
      } else if (between == Between::kBuild) {
        g = std::make_unique<GasRecordFile>();
        at(*g).build();
      }
    }
    ASSERT_EQ(errorCode(), 0) << errorText();
    EXPECT_EQ(g->records(), 6u);
    EXPECT_EQ(addGas(*g, {91, 1, 9}), 7u);
    EXPECT_EQ(addGas(*g, {91, 2, 10}), 3u);
    EXPECT_EQ(addGas(*g, {91, 3, 11}), 9u);
    EXPECT_EQ(listKey(*g, 2), (std::vector<uint32_t>{1, 2, 4, 5, 6, 8, 7, 3, 9}));
  }
}

void setWater(WaterRecordFile& w, int year, int month, int64_t wamt) {
  w.YEARE = year;
  w.MONTH = month;
  w.WAMT = Decimal::fromUnits(wamt, 2);
  w.CUFT = 7;
  w.SAMT = Decimal::fromUnits(-wamt, 2);
  w.TAMT = Decimal::fromUnits(wamt + 1, 2);
}
std::vector<int64_t> waterBuffer(const WaterRecordFile& w) {
  return {w.YEARE.units(), w.MONTH.units(), w.WAMT.units(),
          w.CUFT.units(),  w.SAMT.units(),  w.TAMT.units()};
}
std::vector<uint32_t> waterKey(WaterRecordFile& w, const rt::Key& k) {
  std::vector<uint32_t> out;
  setKey(k);
  while (!w.eof() && out.size() < 10) {
    w.next();
    out.push_back(w.pointer());
  }
  return out;
}

TEST_F(KeyedFileTest, WaterDateRefusesDuplicates) {
  WaterRecordFile w;
  at(w).create();
  setWater(w, 90, 1, 1000);
  w.add();
  setWater(w, 90, 2, 2000);
  w.add();
  setWater(w, 90, 3, 3000);
  w.add();
  ASSERT_EQ(w.pointer(), 3u);
  w.get(3);
  w.erase();  // slot 3 is free
  ASSERT_EQ(errorCode(), 0);

  // ADD of a second bill for 90/1.
  setWater(w, 90, 1, 4000);
  const auto entered = waterBuffer(w);
  w.add();
  EXPECT_EQ(errorCode(), rt::kDuplicateKey);
  EXPECT_EQ(errorText(), "CREATES DUPLICATE KEY");
  EXPECT_EQ(waterBuffer(w), entered);
  EXPECT_EQ(w.records(), 2u);

  // PUT moving bill 2 onto 90/1.
  w.get(2);
  setWater(w, 90, 1, 2500);
  const auto changed = waterBuffer(w);
  w.put();
  EXPECT_EQ(errorCode(), rt::kDuplicateKey);
  EXPECT_EQ(waterBuffer(w), changed);

  // Nothing reached any key, nor the file.
  for (const rt::Key& k : {w.YR, w.MN, w.DATE}) {
    EXPECT_EQ(waterKey(w, k), (std::vector<uint32_t>{1, 2})) << k.index;
  }
  w.close();
  WaterRecordFile v;
  at(v).open();
  ASSERT_EQ(errorCode(), 0);
  EXPECT_EQ(v.records(), 2u);
  for (const rt::Key& k : {v.YR, v.MN, v.DATE}) {
    EXPECT_EQ(waterKey(v, k), (std::vector<uint32_t>{1, 2})) << k.index;
  }
  v.get(2);
  EXPECT_EQ(v.MONTH.units(), 2);
  EXPECT_EQ(v.WAMT.units(), 2000);

  // A PUT that keeps the date, and one to a free date, are allowed.
  v.get(1);
  v.WAMT = Decimal::fromUnits(1111, 2);
  v.put();
  EXPECT_EQ(errorCode(), 0);
  v.get(2);
  v.MONTH = 4;
  v.put();
  EXPECT_EQ(errorCode(), 0);
  v.get(1);
  EXPECT_EQ(v.WAMT.units(), 1111);

  // The refused ADD left the free slot for the next one.
  setWater(v, 90, 5, 5000);
  v.add();
  EXPECT_EQ(errorCode(), 0);
  EXPECT_EQ(v.pointer(), 3u);
}

TEST_F(KeyedFileTest, DuplicateTellsAnotherRecordsDate) {
  WaterRecordFile w;
  at(w).create();
  setWater(w, 90, 1, 1000);
  w.add();
  setWater(w, 90, 2, 2000);
  w.add();
  w.get(1);
  EXPECT_FALSE(w.duplicate(w.DATE)) << "the current record's own date";
  w.MONTH = 2;
  EXPECT_TRUE(w.duplicate(w.DATE)) << "record 2's date";
  w.MONTH = 3;
  EXPECT_FALSE(w.duplicate(w.DATE));
  EXPECT_EQ(w.pointer(), 1u);
  EXPECT_EQ(w.MONTH.units(), 3);
  // The add form's way: clear, GET(0), then the entered date.
  w.clear();
  w.get(0);
  w.YEARE = 90;
  w.MONTH = 1;
  EXPECT_TRUE(w.duplicate(w.DATE));
}

// ---- OPEN's errors -------------------------------------------------------------------------

struct OpenCase {
  const char* name;
  std::function<void(const std::string& dir)> damage;
  int code;
  const char* text;
};

const OpenCase kOpenCases[] = {
    {"data file missing", [](const std::string& d) { fs::remove(d + "/GAS.DAT"); },
     rt::kFileNotFound, "FILE NOT FOUND"},
    {"nothing there",
     [](const std::string& d) {
       for (const char* n : {"GAS.DAT", "GAS.K01", "GAS.K02", "GAS.K03"}) fs::remove(d + "/" + n);
     },
     rt::kFileNotFound, "FILE NOT FOUND"},
    {"key file missing", [](const std::string& d) { fs::remove(d + "/GAS.K02"); },
     rt::kKeyFileMustBeRebuilt, "KEY FILE MUST BE REBUILT"},
    {"key file of 100 bytes", [](const std::string& d) { fs::resize_file(d + "/GAS.K01", 100); },
     rt::kInvalidKeyFile, "INVALID KEY FILE"},
    {"key file empty", [](const std::string& d) { fs::resize_file(d + "/GAS.K03", 0); },
     rt::kInvalidKeyFile, "INVALID KEY FILE"},
    {"key file signature overwritten",
     [](const std::string& d) { flipByte(d + "/GAS.K02", rt::KeyFileHeader::kSignature.at); },
     rt::kInvalidKeyFile, "INVALID KEY FILE"},
    {"key file of another entry length",
     [](const std::string& d) {
       fs::copy_file(d + "/GAS.K01", d + "/GAS.K03", fs::copy_options::overwrite_existing);
     },
     rt::kDataFileMismatch, "DATA FILE DOES NOT MATCH PROGRAM"},
    {"data file of 10 bytes", [](const std::string& d) { fs::resize_file(d + "/GAS.DAT", 10); },
     rt::kInvalidDataFile, "INVALID DATA FILE"},
    {"data file empty", [](const std::string& d) { fs::resize_file(d + "/GAS.DAT", 0); },
     rt::kInvalidDataFile, "INVALID DATA FILE"},
    {"data file signature overwritten",
     [](const std::string& d) { flipByte(d + "/GAS.DAT", rt::DataHeader::kSignature.at + 1); },
     rt::kInvalidDataFile, "INVALID DATA FILE"},
};

TEST_F(KeyedFileTest, OpenReportsDamagedAndMissingFiles) {
  for (const OpenCase& c : kOpenCases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    makeGas({{91, 1, 100}, {91, 2, 200}});
    c.damage(dir_);
    GasRecordFile g;
    Opened o = openReport(at(g));
    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(o.text, c.text);
    EXPECT_EQ(o.fatal, fatalOnOpen(c.code));
    EXPECT_FALSE(g.isOpen());
  }
}

TEST_F(KeyedFileTest, BuildRestoresAMissingKeyFile) {
  makeGas(kCursorBills);
  fs::remove(path("GAS.K02"));
  {
    GasRecordFile g;
    at(g).open();
    ASSERT_EQ(errorCode(), rt::kKeyFileMustBeRebuilt);
    g.build();
    ASSERT_EQ(errorCode(), 0) << errorText();
    EXPECT_TRUE(g.isOpen());
    EXPECT_EQ(listKey(g, 0), (std::vector<uint32_t>{2, 5, 1, 3, 6, 4}));
    EXPECT_EQ(listKey(g, 1), (std::vector<uint32_t>{4, 5, 1, 3, 6, 2}));
    EXPECT_EQ(listKey(g, 2), (std::vector<uint32_t>{5, 2, 1, 3, 6, 4}));
  }
  GasRecordFile g;
  at(g).open();
  EXPECT_EQ(errorCode(), 0) << errorText();
}

TEST_F(KeyedFileTest, KeysNotClosedCleanlyMustBeRebuilt) {
  makeGas({{91, 1, 100}});
  ASSERT_EQ(inChild([&] {
              GasRecordFile g;
              g.setLocation(rt::Env::posix(), dir_);
              g.open();
              if (errorCode() != 0) return 10;
              addGas(g, {91, 2, 200});
              if (errorCode() != 0) return 11;
              ::_exit(0);  // without closing
            }),
            0);
  GasRecordFile g;
  at(g).open();
  EXPECT_EQ(errorCode(), rt::kKeyFileMustBeRebuilt);
  EXPECT_FALSE(g.isOpen());
  g.build();
  ASSERT_EQ(errorCode(), 0) << errorText();
  EXPECT_EQ(listKey(g, 2), (std::vector<uint32_t>{1, 2}));
  g.get(2);
  EXPECT_EQ(readBill(g), (Bill{91, 2, 200}));
}

// Key files closed cleanly, but from an older state of their data file (put
// back from a copy): they would list the wrong bills, so they are rebuilt.
TEST_F(KeyedFileTest, KeysOfAnOlderDataFileMustBeRebuilt) {
  makeGas({{91, 1, 100}});
  const char* keys[] = {"GAS.K01", "GAS.K02", "GAS.K03"};
  for (const char* k : keys) fs::copy_file(path(k), path(std::string(k) + ".old"));
  {
    GasRecordFile g;
    at(g).open();
    ASSERT_EQ(errorCode(), 0);
    addGas(g, {91, 2, 200});
  }
  for (const char* k : keys)
    fs::copy_file(path(std::string(k) + ".old"), path(k), fs::copy_options::overwrite_existing);
  GasRecordFile g;
  at(g).open();
  EXPECT_EQ(errorCode(), rt::kKeyFileMustBeRebuilt);
  g.build();
  ASSERT_EQ(errorCode(), 0) << errorText();
  EXPECT_EQ(listKey(g, 2), (std::vector<uint32_t>{1, 2}));
}

// OPEN for reading, in each state OPEN would rebuild or refuse: the bills
// as they are stored, read in key order, with no file of the directory
// created or changed (its names, sizes, times and bytes); a store after it
// is refused.
TEST_F(KeyedFileTest, OpenForReadingChangesNoFile) {
  const std::vector<Bill> base = {{91, 3, 100}, {90, 12, 200}, {91, 1, 300}};
  const char* keys[] = {"GAS.K01", "GAS.K02", "GAS.K03"};
  auto addInChild = [&](const std::function<void(GasRecordFile&)>& store) {
    ASSERT_EQ(inChild([&] {
                GasRecordFile g;
                g.setLocation(rt::Env::posix(), dir_);
                g.open();
                if (errorCode() != 0) return 10;
                store(g);
                ::_exit(0);  // without closing
              }),
              0);
  };
  struct Case {
    const char* name;
    std::function<void()> make;
    std::vector<Bill> bills;  // in DATE order
  };
  const Bill added{92, 2, 400};
  const std::vector<Bill> byDate = {{90, 12, 200}, {91, 1, 300}, {91, 3, 100}};
  std::vector<Bill> withAdded = byDate;
  withAdded.push_back(added);
  const Case kCases[] = {
      {"closed cleanly", [] {}, byDate},
      {"a key file missing", [&] { fs::remove(path("GAS.K02")); }, byDate},
      {"every key file missing",
       [&] {
         for (const char* k : keys) fs::remove(path(k));
       },
       byDate},
      {"a key file's header damaged",
       [&] { flipByte(path("GAS.K01"), rt::KeyFileHeader::kSignature.at); }, byDate},
      {"keys not closed cleanly after a store",
       [&] { addInChild([&](GasRecordFile& g) { addGas(g, added); }); }, withAdded},
      {"keys of an older state",
       [&] {
         for (const char* k : keys) fs::copy_file(path(k), path(std::string(k) + ".old"));
         {
           GasRecordFile g;
           at(g).open();
           addGas(g, added);
         }
         for (const char* k : keys) fs::rename(path(std::string(k) + ".old"), path(k));
       },
       withAdded},
      {"an ADD of many records cut short",
       [&] {
         addInChild([&](GasRecordFile& g) {
           g.addAll(40000, [&](size_t i) {
             if (i == 20000) ::_exit(0);
             setGas(g, {93, 1, static_cast<int64_t>(i)});
           });
         });
       },
       byDate},
      {"no data file",
       [&] {
         fs::remove(path("GAS.DAT"));
         fs::remove(path("GAS.K03"));
       },
       {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    makeGas(base);
    c.make();
    const testkit::DirectoryState before = testkit::directoryState(dir_);
    {
      GasRecordFile g;
      at(g).openForReading();
      ASSERT_EQ(errorCode(), 0) << errorText();
      std::vector<Bill> read;
      setKey(g.DATE);
      while (!g.eof()) {
        g.next();
        read.push_back(readBill(g));
      }
      EXPECT_EQ(read, c.bills);
      EXPECT_EQ(g.records(), c.bills.size());
      std::optional<rt::FatalError> store = fatalFrom([&] { addGas(g, {94, 1, 1}); });
      ASSERT_TRUE(store.has_value());
      EXPECT_EQ(store->code, rt::kReadOnly);
    }
    EXPECT_EQ(testkit::directoryState(dir_), before);
  }
}

// OPEN in a child without root's privileges; its exit status is the code.
TEST_F(KeyedFileTest, OpenReportsFileModes) {
  struct Case {
    mode_t mode;
    int code;
    const char* text;
  };
  for (const Case& c : {Case{0444, rt::kReadOnly, "FILE OPENED READ-ONLY"},
                        Case{0000, rt::kAccessDenied, "ACCESS DENIED"}}) {
    SCOPED_TRACE(c.text);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    makeGas({{91, 1, 100}});
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(path("GAS.DAT").c_str(), c.mode), 0);
    int status = inChild([&] {
      if (::chdir(dir_.c_str()) != 0 || !dropRoot()) return 200;
      GasRecordFile g;
      g.setLocation(rt::Env::posix(), ".");
      g.open();
      if (g.isOpen()) return 201;
      if (errorText() != c.text) return 202;
      return errorCode();
    });
    EXPECT_EQ(status, c.code);
  }
}

// OPEN in a child with only `free` file descriptors left: the data file or
// one of its key files cannot be opened.
TEST_F(KeyedFileTest, OpenReportsTooManyOpenFiles) {
  makeGas({{91, 1, 100}});
  for (int free : {0, 1, 3}) {
    SCOPED_TRACE(free);
    int status = inChild([&] {
      rlimit rl{256, 256};
      if (::setrlimit(RLIMIT_NOFILE, &rl) != 0) return 200;
      int null = ::open("/dev/null", O_RDONLY);
      std::vector<int> fds;
      for (int fd; (fd = ::dup(null)) >= 0;) fds.push_back(fd);
      if (errno != EMFILE) return 201;
      for (int i = 0; i < free; ++i) {
        ::close(fds.back());
        fds.pop_back();
      }
      GasRecordFile g;
      g.setLocation(rt::Env::posix(), dir_);
      g.open();
      if (g.isOpen()) return 202;
      if (errorText() != "TOO MANY OPEN FILES") return 203;
      return errorCode();
    });
    EXPECT_EQ(status, rt::kTooManyOpenFiles);
  }
}

// ---- fatal errors ---------------------------------------------------------------------------

TEST_F(KeyedFileTest, DamagedRecordOrKeyPageIsFatal) {
  struct Case {
    const char* name;
    int bills;
    std::function<void(const std::string& dir, GasRecordFile&)> damage;
    std::function<void(GasRecordFile&)> op;
    const char* operation;
    const char* file;
  };
  // Both copies of record n.
  auto damageRecord = [](uint32_t n) {
    return [n](const std::string& dir, GasRecordFile& g) {
      SlotLayout l = slotLayout(g);
      for (int c = 0; c < 2; ++c)
        flipByte(dir + "/GAS.DAT", l.copyAt(n, c) + rt::SlotCopy::kRecordAt);
    };
  };
  // Record 2, the second in DATE order.
  auto damageRecord2 = damageRecord(2);
  // The second leaf of the DATE key: the root is an inner page, its first
  // child the first leaf, whose next-leaf link names the second.
  auto damageSecondLeaf = [](const std::string& dir, GasRecordFile&) {
    std::string k = dir + "/GAS.K03";
    using rt::NodeHeader;
    const rt::KeyHeader h = filetest::keyHeader(k);
    ASSERT_GE(h.height, 2u) << "tree height";
    std::vector<uint8_t> root = filetest::readPage(k, h.root);
    ASSERT_EQ(rt::getField(root.data(), NodeHeader::kType), NodeHeader::kInner) << "inner root";
    std::vector<uint8_t> leaf = filetest::readPage(
        k, static_cast<uint32_t>(rt::getField(root.data(), NodeHeader::kChild0)));
    const uint64_t second = rt::getField(leaf.data(), NodeHeader::kNext);
    ASSERT_NE(second, 0u);
    // The first entry's second component.
    flipByte(k, second * rt::kPageSize + NodeHeader::kSize + rt::KeyEntry::kComponentSize);
  };
  auto readAllDate = [](GasRecordFile& g) {
    setKey(g.DATE);
    for (int i = 0; i < 2000 && !g.eof(); ++i) g.next();
  };
  auto passDate = [](GasRecordFile& g) {
    setKey(g.DATE);
    g.nextWhile([] { return true; });
  };
  auto passInKeyOrder = [](GasRecordFile& g) {
    g.forEachStretchInKeyOrder(g.DATE, -1, [](const int64_t*, size_t) { return true; });
  };
  const Case kCases[] = {
      {"GET of a damaged record", 3, damageRecord2, [](GasRecordFile& g) { g.get(2); },
       "ERROR FROM GET", "GAS.DAT"},
      {"NEXT onto a damaged record", 3, damageRecord2, readAllDate, "ERROR IN NEXT", "GAS.DAT"},
      {"a pass over the records onto a damaged record", 3, damageRecord2,
       [](GasRecordFile& g) { g.forEachRecord([] {}); }, "ERROR IN NEXT", "GAS.DAT"},
      {"NEXT over a damaged key page", 1200, damageSecondLeaf, readAllDate, "ERROR IN EOF",
       "GAS.K03"},
      {"nextWhile onto a damaged record", 3, damageRecord2, passDate, "ERROR IN NEXT", "GAS.DAT"},
      {"nextWhile over a damaged key page", 1200, damageSecondLeaf, passDate, "ERROR IN EOF",
       "GAS.K03"},
      {"a pass in key order onto a damaged record", 3, damageRecord2, passInKeyOrder,
       "ERROR IN NEXT", "GAS.DAT"},
      {"a pass in key order over a damaged key page", 1200, damageSecondLeaf, passInKeyOrder,
       "ERROR IN NEXT", "GAS.K03"},
      {"a pass in key order onto a damaged record, many stretches on", 20000, damageRecord(17777),
       passInKeyOrder, "ERROR IN NEXT", "GAS.DAT"},
      {"a pass read ahead onto a damaged record", 3, damageRecord2,
       [](GasRecordFile& g) { g.forEachRecordReadAhead([] {}); }, "ERROR IN NEXT", "GAS.DAT"},
      {"a pass read ahead onto a damaged record, many stretches on", 40000, damageRecord(37777),
       [](GasRecordFile& g) { g.forEachRecordReadAhead([] {}); }, "ERROR IN NEXT", "GAS.DAT"},
  };
  rt::Env* fast = rt::Env::withoutSyncs();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    {
      GasRecordFile g;
      at(g, fast).create();
      for (int i = 1; i <= c.bills; ++i) addGas(g, {i % 99 + 1, i % 12 + 1, i});
      g.get(2);
      setGas(g, {2 % 99 + 1, 2 % 12 + 1, 2002});  // both copies of record 2 written
      g.put();
      ASSERT_EQ(errorCode(), 0);
      g.close();
      c.damage(dir_, g);
      if (HasFatalFailure()) return;
    }
    GasRecordFile g;
    at(g).open();
    ASSERT_EQ(errorCode(), 0) << errorText();
    std::optional<rt::FatalError> e = fatalFrom([&] { c.op(g); });
    if (!e) {
      ADD_FAILURE() << "no fatal error; error code " << errorCode();
      continue;
    }
    EXPECT_EQ(e->operation, c.operation);
    EXPECT_THAT(e->file, HasSubstr(c.file));
    EXPECT_NE(e->code, 0);
    EXPECT_EQ(e->text, rt::errorTextOf(e->code));
    EXPECT_THAT(e->message(), HasSubstr(c.operation));
    EXPECT_THAT(e->message(), HasSubstr(std::to_string(e->code) + " " + e->text));
  }
}

// ---- torn writes ------------------------------------------------------------------------------

// A store cut short spoils only the copy it was writing: after a rebuild the
// record is as it was before that store.
TEST_F(KeyedFileTest, TornStoreLeavesThePreviousVersion) {
  struct Case {
    const char* name;
    std::function<void(GasRecordFile&)> store;  // on records 1..3 of 90/1..3
    uint32_t record;                            // the record the store wrote
    std::optional<Bill> before;                 // that record before the store
    uint32_t nextAdd;                           // where an ADD goes afterwards
  };
  const Case kCases[] = {
      {"put",
       [](GasRecordFile& g) {
         g.get(2);
         setGas(g, {95, 5, 222});
         g.put();
       },
       2, Bill{90, 2, 2}, 4},
      {"delete",
       [](GasRecordFile& g) {
         g.get(2);
         g.erase();
       },
       2, Bill{90, 2, 2}, 4},
      {"add at the end",
       [](GasRecordFile& g) {
         addGas(g, {95, 4, 4});
       },
       4, std::nullopt, 4},
      {"add into a deleted slot",
       [](GasRecordFile& g) {
         g.get(2);
         g.erase();
         addGas(g, {95, 2, 22});
       },
       2, std::nullopt, 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    makeGas({{90, 1, 1}, {90, 2, 2}, {90, 3, 3}});
    SlotLayout layout{};
    {
      GasRecordFile g;
      layout = slotLayout(g);
    }
    // The store's process ends without closing, as in a crash.
    ASSERT_EQ(inChild([&] {
                GasRecordFile g;
                g.setLocation(rt::Env::posix(), dir_);
                g.open();
                c.store(g);
                ::_exit(errorCode() == 0 ? 0 : 10);
                return 0;
              }),
              0);
    int newest = newestCopy(path("GAS.DAT"), layout, c.record);
    flipByte(path("GAS.DAT"), layout.copyAt(c.record, newest) + rt::SlotCopy::kRecordAt);

    GasRecordFile g;
    at(g).build();
    ASSERT_EQ(errorCode(), 0) << errorText();
    Live want{{1, {90, 1, 1}}, {3, {90, 3, 3}}};
    if (c.record != 2) want[2] = {90, 2, 2};
    if (c.before) want[c.record] = *c.before;
    EXPECT_EQ(readAll(g, 5), want);
    EXPECT_EQ(g.records(), want.size());
    EXPECT_EQ(listKey(g, 2, Dir::kNext, &want), keyOrder(want, 2));
    EXPECT_EQ(addGas(g, {96, 1, 9}), c.nextAdd);
  }
}

// ---- against a model ------------------------------------------------------------------------

// Every key read forward (and with `deep` backward, and from SET(key, key, n)
// of sample records) must be the model's order, every record whole.
void checkAgainst(GasRecordFile& g, const Live& live, bool deep, std::mt19937& rng) {
  ASSERT_EQ(g.records(), live.size());
  // The pass over the records: each live one once, whole, in record order,
  // and the sequence of a key where it was.
  {
    setKey(g.DATE);
    g.next();
    const uint32_t before = g.pointer();
    Live seen;
    bool whole = true;
    g.forEachRecord([&] {
      whole &= !seen.count(g.pointer()) && wholeBill(g) &&
               (seen.empty() || g.pointer() > seen.rbegin()->first);
      seen[g.pointer()] = readBill(g);
    });
    EXPECT_TRUE(whole);
    ASSERT_EQ(seen, live);
    EXPECT_EQ(g.pointer(), 0u);
    seen.clear();
    g.forEachRecordReadAhead([&] {
      whole &= !seen.count(g.pointer()) && wholeBill(g) &&
               (seen.empty() || g.pointer() > seen.rbegin()->first);
      seen[g.pointer()] = readBill(g);
    });
    EXPECT_TRUE(whole);
    ASSERT_EQ(seen, live) << "read ahead";
    EXPECT_EQ(g.pointer(), 0u);
    if (!live.empty()) {
      std::vector<uint32_t> order = keyOrder(live, 2);
      if (order.size() > 1 && order[0] == before && !g.eof()) {
        g.next();
        EXPECT_EQ(g.pointer(), order[1]) << "NEXT after the pass";
      }
    }
  }
  // The pass in each key's order: what NEXTs read, each record whole, and
  // the sequence where it was; from a year on DATE, that year's bills.
  {
    setKey(g.DATE);
    g.next();
    const uint32_t before = g.pointer();
    auto billsOf = [&](const std::vector<uint32_t>& records) {
      std::vector<Bill> out;
      for (uint32_t r : records) out.push_back(live.at(r));
      return out;
    };
    for (int k = 0; k < 3; ++k)
      ASSERT_EQ(stretchBills(g, g.key(k), -1), billsOf(keyOrder(live, k))) << "key " << k;
    for (int year : {0, 50, live.empty() ? 1 : live.rbegin()->second.year}) {
      std::vector<uint32_t> want;
      for (uint32_t r : keyOrder(live, 2))
        if (live.at(r).year == year) want.push_back(r);
      g.clear();
      g.YEARE = year;
      ASSERT_EQ(stretchBills(g, g.DATE, 1), billsOf(want)) << "year " << year;
      EXPECT_EQ(g.YEARE.units(), year) << "the buffer as it was";
    }
    std::vector<uint32_t> order = keyOrder(live, 2);
    if (order.size() > 1 && order[0] == before && !g.eof()) {
      g.next();
      EXPECT_EQ(g.pointer(), order[1]) << "NEXT after the passes";
    }
  }
  for (int k = 0; k < 3; ++k) {
    std::vector<uint32_t> want = keyOrder(live, k);
    ASSERT_EQ(listKey(g, k, Dir::kNext, &live), want) << "key " << k;
    if (!deep) continue;
    ASSERT_EQ(listKey(g, k, Dir::kPrevious, &live),
              std::vector<uint32_t>(want.rbegin(), want.rend()))
        << "key " << k;
    for (int i = 0; i < 20 && !want.empty(); ++i) {
      uint32_t r = want[rng() % want.size()];
      const Bill& b = live.at(r);
      for (Dir d : {Dir::kNext, Dir::kPrevious}) {
        setRecord(g, g.key(k), b.year, b.month, r);
        d == Dir::kNext ? g.next() : g.previous();
        ASSERT_EQ(g.pointer(), r) << "key " << k << " SET on " << r;
      }
    }
  }
}

// The entry of record r in gas key k, as keyOrder sorts them; nullopt when
// the record has no entry there.
std::optional<std::tuple<int, int, uint32_t>> entryOf(const Bill& b, int k, uint32_t r) {
  int c1 = k == 1 ? b.month : b.year;
  int c2 = k == 2 ? b.month : 0;
  if (c1 == 0 && c2 == 0) return std::nullopt;
  return std::tuple<int, int, uint32_t>{c1, c2, r};
}

TEST_F(KeyedFileTest, ManyStoresMatchAModel) {
  rt::Env* fast = rt::Env::withoutSyncs();
  {
    GasRecordFile g;
    at(g, fast).create();
  }
  auto g = std::make_unique<GasRecordFile>();
  at(*g, fast).open();
  ASSERT_EQ(errorCode(), 0);
  Model model;
  std::mt19937 rng(20240601);
  size_t peak = 0;
  // Phases: grow past a tree height of one; delete nearly everything through
  // the keys, so that every leaf empties (first, last and middle ones); grow
  // again on the freed pages.
  enum { kGrow, kShrink, kRegrow } phase = kGrow;
  int phaseOps = 0;
  for (int i = 0;; ++i, ++phaseOps) {
    if (phase == kGrow && phaseOps == 2500) {
      SCOPED_TRACE("built at op " + std::to_string(i));
      g = std::make_unique<GasRecordFile>();
      at(*g, fast).build();
      ASSERT_EQ(errorCode(), 0) << errorText();
      checkAgainst(*g, model.live, true, rng);
      if (HasFatalFailure()) return;
      phase = kShrink;
      phaseOps = 0;
    }
    if (phase == kShrink && (model.live.size() <= 10 || phaseOps == 4000)) {
      phase = kRegrow;
      phaseOps = 0;
    }
    if (phase == kRegrow && phaseOps == 1500) break;

    const int addPercent = phase == kShrink ? 5 : phase == kGrow ? 80 : 70;
    const int roll = static_cast<int>(rng() % 100);
    Bill b{static_cast<int>(rng() % 99 + 1), static_cast<int>(rng() % 12 + 1), i + 1};
    const int shape = static_cast<int>(rng() % 100);
    if (shape < 25) b = {50, 6, i + 1};  // long runs of one value
    if (shape >= 97) b.year = 0;         // not in YR
    if (shape == 96) b.month = 0;        // not in MN

    if (model.live.empty() || roll < addPercent) {
      uint32_t want = model.nextAdd();
      ASSERT_EQ(addGas(*g, b), want) << "op " << i;
      model.add(b);
    } else if (roll < addPercent + 5) {
      uint32_t r = model.pick(rng);
      g->get(r);
      ASSERT_EQ(errorCode(), 0) << "op " << i;
      setGas(*g, b);
      g->put();
      ASSERT_EQ(errorCode(), 0) << "op " << i;
      model.put(r, b);
    } else if (phase == kShrink) {
      // Delete through a key: its first entry, its last, or the first at or
      // after a middle value (YR 50, MN 6, DATE 50/6: the long run).
      const int k = static_cast<int>(rng() % 3);
      const int kind = static_cast<int>(rng() % 3);
      const std::tuple<int, int, uint32_t> middle{k == 1 ? 6 : 50, k == 2 ? 6 : 0, 0};
      std::optional<std::tuple<int, int, uint32_t>> want;
      for (const auto& [r, bill] : model.live) {
        auto e = entryOf(bill, k, r);
        if (!e || (kind == 2 && *e < middle)) continue;
        if (!want || (kind == 1 ? *e > *want : *e < *want)) want = e;
      }
      if (kind == 2) {
        setValue(*g, g->key(k), 50, 6);
      } else {
        setKey(g->key(k));
      }
      kind == 1 ? g->previous() : g->next();
      if (!want) {
        EXPECT_EQ(errorCode(), rt::kRecordNotAvailable) << "op " << i;
        continue;
      }
      const uint32_t target = std::get<2>(*want);
      ASSERT_EQ(g->pointer(), target) << "op " << i << " key " << k << " kind " << kind;
      g->erase();
      ASSERT_EQ(errorCode(), 0);
      model.erase(target);
    } else {
      uint32_t r = model.pick(rng);
      g->get(r);
      g->erase();
      ASSERT_EQ(errorCode(), 0) << "op " << i;
      model.erase(r);
    }
    peak = std::max(peak, model.live.size());

    if (i % 100 == 99) {
      SCOPED_TRACE("op " + std::to_string(i));
      checkAgainst(*g, model.live, i % 500 == 499, rng);
      if (HasFatalFailure()) return;
    }
    if (i % 1000 == 999) {
      SCOPED_TRACE("reopened at op " + std::to_string(i));
      g = std::make_unique<GasRecordFile>();
      at(*g, fast).open();
      ASSERT_EQ(errorCode(), 0) << errorText();
      checkAgainst(*g, model.live, true, rng);
      if (HasFatalFailure()) return;
    }
  }
  EXPECT_GT(peak, 1500u);
  checkAgainst(*g, model.live, true, rng);
  g = std::make_unique<GasRecordFile>();
  at(*g, fast).build();
  ASSERT_EQ(errorCode(), 0) << errorText();
  checkAgainst(*g, model.live, true, rng);
  EXPECT_EQ(readAll(*g, model.end + 1), model.live);
}

// An ADD of many records into keys without entries builds each tree whole:
// into a new file, and into one whose bills were all deleted (its trees'
// freed pages then left behind). Closed and opened again, the keys are
// sound, in order, and take further stores; then another ADD of many puts
// its entries among theirs, splitting leaves and inner pages.
// Bills added one by one in date order fill the DATE key's leaves: its file
// is about the size BUILD makes, not twice it; bills added out of order
// still split leaves in two, and every key reads back in order.
TEST_F(KeyedFileTest, KeysAddedToInOrderKeepTheirLeavesFull) {
  auto dateKeyBytes = [&](bool inOrder) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    GasRecordFile g;
    at(g, rt::Env::withoutSyncs()).create();
    std::vector<Bill> bills;
    for (int i = 0; i < 6000; ++i) bills.push_back({i / 120 + 1, i / 10 % 12 + 1, 100000 + i});
    if (!inOrder) std::shuffle(bills.begin(), bills.end(), std::mt19937(5));
    for (const Bill& b : bills) addGas(g, b);
    EXPECT_EQ(errorCode(), 0) << errorText();
    Live live;
    for (uint32_t r = 1; r <= bills.size(); ++r) live[r] = bills[r - 1];
    for (int k = 0; k < 3; ++k) EXPECT_EQ(listKey(g, k, Dir::kNext, &live), keyOrder(live, k));
    g.close();
    const uintmax_t added = fs::file_size(dir_ + "/GAS.K03");
    at(g, rt::Env::withoutSyncs());
    g.build();
    EXPECT_EQ(errorCode(), 0) << errorText();
    g.close();
    return std::pair{added, fs::file_size(dir_ + "/GAS.K03")};
  };
  // BUILD writes the key anew into the file, which keeps its size when the
  // key takes less: so the file BUILD makes from the bills added in order.
  const auto [inOrder, built] = dateKeyBytes(true);
  EXPECT_LE(inOrder, built + 3 * 4096) << "added in date order";
  const uintmax_t atRandom = dateKeyBytes(false).first;
  EXPECT_GT(atRandom, built * 5 / 4) << "added at random: leaves split in two";
}

TEST_F(KeyedFileTest, AddOfManyBuildsEmptyKeysWholeAndMergesIntoOthers) {
  for (bool emptied : {false, true}) {
    SCOPED_TRACE(emptied ? "bills all deleted" : "a new file");
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    Live live;
    {
      GasRecordFile g;
      at(g, rt::Env::withoutSyncs()).create();
      if (emptied) {
        for (int i = 0; i < 3000; ++i) addGas(g, {i % 99 + 1, i % 12 + 1, 500000 + i});
        for (int i = 0; i < 3000; ++i) {
          setKey(g.DATE);
          g.next();
          g.erase();
        }
        ASSERT_EQ(g.records(), 0u);
      }
      g.addAll(5000, [&](size_t i) {
        setGas(g, {static_cast<int>(i * 7 % 99), static_cast<int>(i % 13), static_cast<int>(i)});
      });
      ASSERT_EQ(errorCode(), 0) << errorText();
      live = readAll(g, 8001);
      ASSERT_EQ(live.size(), 5000u);
    }
    const rt::CheckResult check = rt::checkFiles(GasRecordFile().decl(), rt::Env::posix(), dir_);
    EXPECT_FALSE(check.damaged());
    EXPECT_TRUE(check.findings.empty());
    GasRecordFile g;
    at(g).open();
    ASSERT_EQ(errorCode(), 0) << errorText();
    for (int k = 0; k < 3; ++k) EXPECT_EQ(listKey(g, k, Dir::kNext, &live), keyOrder(live, k));
    const uint32_t added = addGas(g, {50, 6, 999999});
    live[added] = {50, 6, 999999};
    EXPECT_EQ(listKey(g, 2, Dir::kNext, &live), keyOrder(live, 2));
    std::mt19937 rng(emptied ? 7 : 8);
    std::vector<Bill> more;
    for (int i = 0; i < 30000; ++i)
      more.push_back({static_cast<int>(rng() % 100), static_cast<int>(rng() % 13),
                      static_cast<int64_t>(700000 + i)});
    g.addAll(more.size(), [&](size_t i) { setGas(g, more[i]); });
    ASSERT_EQ(errorCode(), 0) << errorText();
    live = readAll(g, 40000);
    ASSERT_EQ(live.size(), 35001u);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(listKey(g, k, Dir::kNext, &live), keyOrder(live, k));
    for (int k = 0; k < 3; ++k) {
      const std::vector<uint32_t> want = keyOrder(live, k);
      EXPECT_EQ(listKey(g, k, Dir::kPrevious, &live),
                std::vector<uint32_t>(want.rbegin(), want.rend()));
    }
    g.close();
    const rt::CheckResult after = rt::checkFiles(g.decl(), rt::Env::posix(), dir_);
    EXPECT_FALSE(after.damaged());
    EXPECT_TRUE(after.findings.empty());
  }
}

// A pass in key order over bills far apart in the data file (each year's
// spread over the whole of it, more than one large read holds) and over
// bills near each other (stored in date order after them): the key's
// order either way, each bill whole; `each` returning false ends it.
TEST_F(KeyedFileTest, PassInKeyOrderOverBillsFarApartAndNear) {
  GasRecordFile g;
  at(g, rt::Env::withoutSyncs()).create();
  Live live;
  auto farBill = [](size_t i) {
    return Bill{static_cast<int>(i % 99 + 1), static_cast<int>(i % 12 + 1),
                static_cast<int64_t>(i + 1)};
  };
  auto nearBill = [](size_t i) {
    return Bill{static_cast<int>(200 + i / 12), static_cast<int>(i % 12 + 1),
                static_cast<int64_t>(900000 + i)};
  };
  constexpr size_t kFar = 40000, kNear = 6000;
  g.addAll(kFar, [&](size_t i) { setGas(g, farBill(i)); });
  g.addAll(kNear, [&](size_t i) { setGas(g, nearBill(i)); });
  ASSERT_EQ(errorCode(), 0) << errorText();
  for (size_t i = 0; i < kFar; ++i) live[static_cast<uint32_t>(i + 1)] = farBill(i);
  for (size_t i = 0; i < kNear; ++i) live[static_cast<uint32_t>(kFar + i + 1)] = nearBill(i);

  std::vector<uint32_t> order;
  bool whole = true;
  auto collect = [&](size_t stopAfter) {
    order.clear();
    whole = true;
    return [&, stopAfter] {
      auto it = live.find(g.pointer());
      whole &= it != live.end() && it->second == readBill(g) && wholeBill(g);
      order.push_back(g.pointer());
      return order.size() < stopAfter;
    };
  };
  auto billsOf = [&](const std::vector<uint32_t>& records) {
    std::vector<Bill> out;
    for (uint32_t r : records) out.push_back(live.at(r));
    return out;
  };
  EXPECT_EQ(stretchBills(g, g.DATE, -1), billsOf(keyOrder(live, 2)));
  // A stretch at a time: the same bills, their fields in declaration
  // order, and the buffer as it was.
  for (int year : {-1, 7, 250}) {
    std::vector<Bill> want, got;
    g.clear();
    if (year >= 0) g.YEARE = year;
    g.forEachStretchInKeyOrder(g.DATE, year >= 0 ? 1 : -1, [&](const int64_t* u, size_t n) {
      for (size_t i = 0; i < n; ++i, u += 5)
        got.push_back({static_cast<int>(u[3]), static_cast<int>(u[4]), u[1]});
      return true;
    });
    for (uint32_t r : keyOrder(live, 2))
      if (year < 0 || live.at(r).year == year) want.push_back(live.at(r));
    EXPECT_EQ(got, want) << "year " << year;
    EXPECT_EQ(g.YEARE.units(), std::max(year, 0));
    EXPECT_EQ(g.AMT.units(), 0);
  }
  // In record order, a stretch read ahead at a time: every bill, whole.
  auto each = collect(SIZE_MAX);
  g.forEachRecordReadAhead([&] { each(); });
  EXPECT_TRUE(whole);
  EXPECT_EQ(order.size(), live.size());
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  EXPECT_EQ(stretchBills(g, g.YR, -1), billsOf(keyOrder(live, 0)));

  // Stopped after a stretch: what came is the start of the key's order.
  const std::vector<uint32_t> date = keyOrder(live, 2);
  const std::vector<Bill> start = stretchBills(g, g.DATE, -1, 4500);
  ASSERT_GE(start.size(), 4500u);
  ASSERT_LT(start.size(), date.size());
  EXPECT_EQ(start, billsOf(std::vector<uint32_t>(date.begin(), date.begin() + start.size())));
}

// ---- killed while storing -------------------------------------------------------------------

struct StoreMsg {
  uint8_t kind;  // kPending before the store, kDone after it returned
  uint8_t op;
  uint16_t pad;
  uint32_t record;
  int32_t year;
  int32_t month;
  int64_t amt;
};
constexpr uint8_t kPending = 1, kDone = 2;
constexpr uint8_t kOpAdd = 0, kOpPut = 1, kOpErase = 2;

void apply(Model& m, const StoreMsg& s) {
  Bill b{s.year, s.month, s.amt};
  if (s.op == kOpAdd) m.add(b);
  if (s.op == kOpPut) m.put(s.record, b);
  if (s.op == kOpErase) m.erase(s.record);
}

// The child: stores bills until killed, telling the parent about each store
// before it starts and after it returned.
[[noreturn]] void storeUntilKilled(const std::string& dir, Model model, uint32_t seed,
                                   int64_t tagBase, int fd) {
  int rc = 0;
  try {
    GasRecordFile g;
    g.setLocation(rt::Env::posix(), dir);
    g.open();
    if (errorCode() != 0) ::_exit(20);
    std::mt19937 rng(seed);
    auto send = [fd](const StoreMsg& m) {
      if (::write(fd, &m, sizeof m) != sizeof m) ::_exit(21);
    };
    for (int64_t i = 0; i < 90000; ++i) {
      StoreMsg m{};
      int roll = static_cast<int>(rng() % 10);
      m.op = model.live.empty() || roll < 6 ? kOpAdd : roll < 8 ? kOpPut : kOpErase;
      m.record = m.op == kOpAdd ? 0 : model.pick(rng);
      m.year = static_cast<int32_t>(rng() % 99 + 1);
      m.month = static_cast<int32_t>(rng() % 12 + 1);
      m.amt = tagBase + i;
      m.kind = kPending;
      send(m);
      Bill b{m.year, m.month, m.amt};
      if (m.op == kOpAdd) {
        setGas(g, b);
        g.add();
        m.record = g.pointer();
      } else {
        g.get(m.record);
        if (errorCode() != 0) ::_exit(22);
        if (m.op == kOpPut) {
          setGas(g, b);
          g.put();
        } else {
          g.erase();
        }
      }
      if (errorCode() != 0) ::_exit(23);
      m.kind = kDone;
      send(m);
      apply(model, m);
    }
    for (;;) ::pause();
  } catch (...) {
    rc = 24;
  }
  ::_exit(rc);
}

TEST_F(KeyedFileTest, StoresThatReturnedSurviveAKill) {
  {
    GasRecordFile g;
    at(g).create();
    ASSERT_EQ(errorCode(), 0);
  }
  Model model;
  std::mt19937 rng(777);
  size_t acknowledged = 0, pendingApplied = 0;
  const int rounds = filetest::soakRounds("HTB_SOAK_ROUNDS", 30);
  filetest::SoakTally tally{"kill test", "rounds"};
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    tally.rounds = round + 1;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    uint32_t seed = rng();
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      // Tags stay within AMT's 7 digits (99 rounds of 100,000 each); a
      // longer run uses them again.
      storeUntilKilled(dir_, model, seed, int64_t{round % 99 + 1} * 100000, fds[1]);
    }
    ::close(fds[1]);
    // The kill comes a random time after the child's first store began, so
    // that the time goes to stores however long its start takes (a loaded
    // machine, a sanitizer).
    std::vector<uint8_t> bytes;
    uint8_t buf[4096];
    if (ssize_t n = ::read(fds[0], buf, sizeof buf); n > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 30000));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
      bytes.insert(bytes.end(), buf, buf + n);
    ::close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "child ended by itself: " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);

    // Apply the stores that returned; keep the one that had not.
    std::optional<StoreMsg> pending;
    for (size_t at = 0; at + sizeof(StoreMsg) <= bytes.size(); at += sizeof(StoreMsg)) {
      StoreMsg m;
      std::memcpy(&m, bytes.data() + at, sizeof m);
      if (m.kind == kPending) {
        pending = m;
        continue;
      }
      ASSERT_TRUE(pending && pending->amt == m.amt);
      if (m.op == kOpAdd) {
        ASSERT_EQ(m.record, model.nextAdd()) << "slot reuse";
      }
      apply(model, m);
      pending.reset();
      ++acknowledged;
    }
    Model withPending = model;
    if (pending) apply(withPending, *pending);

    GasRecordFile g;
    at(g).open();
    if (errorCode() == rt::kKeyFileMustBeRebuilt) g.build();
    ASSERT_EQ(errorCode(), 0) << errorText();
    Live onDisk = readAll(g, withPending.end + 1);
    tally.checked += model.live.size();
    if (onDisk != model.live && onDisk != withPending.live)
      for (const auto& [rec, bill] : model.live)
        tally.lost += !onDisk.count(rec) || onDisk.at(rec) != bill;
    if (onDisk != model.live) {
      ASSERT_TRUE(pending.has_value()) << "a store that returned is missing or changed";
      ASSERT_EQ(onDisk, withPending.live) << "neither before nor after the unfinished store";
      model = withPending;
      ++pendingApplied;
    }
    checkAgainst(g, model.live, false, rng);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(acknowledged, 100u);
  RecordProperty("acknowledged", static_cast<int>(acknowledged));
  RecordProperty("unfinished_applied", static_cast<int>(pendingApplied));
}

}  // namespace
