// Damaged, crafted and restored files: none may corrupt memory, show a list
// built from the wrong keys, or lose a stored bill without a word.
//
// Crafted key pages carry valid checksums, so that what is tested is the
// structure behind them: counts, page numbers, order and links.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "runtime/store/file_check.h"
#include "runtime/store/file_salvage.h"
#include "testkit/scratch_dir.h"
#include "testkit/store/fault_env.h"
#include "testkit/store/gas_file.h"

namespace {

using namespace filetest;
using ::testing::HasSubstr;

std::vector<GasBill> manyBills(int n) {
  std::vector<GasBill> v;
  for (int i = 1; i <= n; ++i) v.push_back({i % 99 + 1, i % 12 + 1, i * 10});
  return v;
}

class DamagedFilesTest : public ::testing::Test {
 protected:
  // A gas file of `bills`, closed cleanly.
  void makeGas(const std::vector<GasBill>& bills) {
    GasRecordFile g;
    g.setLocation(rt::Env::withoutSyncs(), dir_.path());
    g.create();
    ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
    for (const GasBill& b : bills) storeGas(g, b);
  }
  GasRecordFile& at(GasRecordFile& g) {
    g.setLocation(rt::Env::posix(), dir_.path());
    return g;
  }
  // OPEN, and BUILD when the keys must be rebuilt; the bills in DATE order.
  std::vector<GasBill> reopenAndList() {
    GasRecordFile g;
    at(g).open();
    if (rt::errorCode() == rt::kKeyFileMustBeRebuilt) g.build();
    EXPECT_EQ(rt::errorCode(), 0) << rt::errorText();
    return gasByDate(g);
  }

  ThrowingFatalHandler fatal_;
  testkit::ScratchDir dir_{"damaged"};
};

// ---- crafted key pages -------------------------------------------------------------

// A change to one page of a key file, its checksum made right.
using Craft = std::function<void(const std::string& keyFile)>;

using Page = std::vector<uint8_t>;
using rt::NodeHeader;
// Where a tree page's entries begin, and the length of an entry of GAS.K03
// (year and month) and of GAS.K01 (the year).
constexpr uint32_t kFirstEntry = NodeHeader::kSize;
constexpr uint32_t kDateEntry = rt::KeyEntry::length(2), kYearEntry = rt::KeyEntry::length(1);
uint32_t nextLeaf(const Page& p) {
  return static_cast<uint32_t>(rt::getField(p.data(), NodeHeader::kNext));
}
Craft onPage(std::function<uint32_t(const std::string&)> which,
             std::function<void(Page&, uint32_t no)> change) {
  return [=](const std::string& k) {
    uint32_t no = which(k);
    Page p = readPage(k, no);
    change(p, no);
    writeSealedPage(k, no, p);
  };
}
uint32_t rootPage(const std::string& k) { return keyHeader(k).root; }
uint32_t lastLeaf(const std::string& k) {
  uint32_t no = firstLeaf(k);
  for (uint32_t next; (next = nextLeaf(readPage(k, no))) != 0;) no = next;
  return no;
}
uint32_t secondLeaf(const std::string& k) { return nextLeaf(readPage(k, firstLeaf(k))); }
// The key value of an inner page's first separator, every byte `v`.
void fillFirstSeparator(Page& p, uint8_t v) {
  std::fill_n(p.begin() + kFirstEntry, rt::KeyEntry::valueSize(kDateEntry), v);
}
void setCount(Page& p, uint16_t n) { rt::putField(p.data(), NodeHeader::kCount, n); }

void readForward(GasRecordFile& g) { (void)gasByDate(g); }
void readBackward(GasRecordFile& g) {
  g.set(g.DATE);
  for (int i = 0; i < 5000 && !g.bof(); ++i) g.previous();
}
void readYearsForward(GasRecordFile& g) {
  g.set(g.YR);
  for (int i = 0; i < 5000 && !g.eof(); ++i) g.next();
}
void addOne(GasRecordFile& g) { storeGas(g, {1, 1, 123}); }
void addLate(GasRecordFile& g) { storeGas(g, {99, 12, 123}); }
// SET(key, key) at a year and month: where a list starts its page.
void setAtDate(GasRecordFile& g, int year, int month) {
  g.clear();
  g.YEARE = year;
  g.MONTH = month;
  g.set(g.DATE, g.DATE);
  g.next();
}

TEST_F(DamagedFilesTest, CraftedKeyPagesAreDamageNeverUndefinedBehaviour) {
  struct Case {
    const char* name;
    const char* keyFile;
    Craft craft;
    std::function<void(GasRecordFile&)> op;
    int added = 0;  // bills the op stored before it met the damage
  };
  const Case kCases[] = {
      {"leaf count 400 past the capacity, read from the end", "GAS.K03",
       onPage(lastLeaf, [](Page& p, uint32_t) { setCount(p, 400); }), readBackward},
      {"leaf count 2000, then a bill added", "GAS.K01",
       onPage(firstLeaf, [](Page& p, uint32_t) { setCount(p, 2000); }), addOne, 1},
      {"leaf count 600, then a bill added", "GAS.K01",
       onPage(firstLeaf, [](Page& p, uint32_t) { setCount(p, 600); }), addOne, 1},
      {"internal count past the capacity", "GAS.K03",
       onPage(rootPage, [](Page& p, uint32_t) { setCount(p, 1000); }), addLate, 1},
      {"child page outside the file", "GAS.K03",
       onPage(rootPage,
              [](Page& p, uint32_t) { rt::putField(p.data(), rt::NodeHeader::kChild0, 99999); }),
       readForward},
      {"child page 0", "GAS.K03",
       onPage(rootPage,
              [](Page& p, uint32_t) { rt::putField(p.data(), rt::NodeHeader::kChild0, 0); }),
       addOne, 1},
      {"leaf entries out of order", "GAS.K03",
       onPage(firstLeaf,
              [](Page& p, uint32_t) {
                std::swap_ranges(p.begin() + kFirstEntry, p.begin() + kFirstEntry + kDateEntry,
                                 p.begin() + kFirstEntry + kDateEntry);
              }),
       readForward},
      {"a leaf linked to itself", "GAS.K03",
       onPage(firstLeaf,
              [](Page& p, uint32_t no) { rt::putField(p.data(), NodeHeader::kNext, no); }),
       readForward},
      {"leaves linked in a loop", "GAS.K03",
       [](const std::string& k) {
         // The second leaf's next link goes back to the first.
         onPage(secondLeaf, [&](Page& p, uint32_t) {
           rt::putField(p.data(), NodeHeader::kNext, firstLeaf(k));
         })(k);
       },
       readForward},
      {"separator below its child's entries", "GAS.K03",
       onPage(rootPage, [](Page& p, uint32_t) { fillFirstSeparator(p, 0); }),
       [](GasRecordFile& g) { setAtDate(g, 1, 1); }},
      {"separator above its child's entries", "GAS.K03",
       onPage(rootPage, [](Page& p, uint32_t) { fillFirstSeparator(p, 0xff); }),
       [](GasRecordFile& g) { setAtDate(g, 99, 12); }},
      {"an inner page where a leaf belongs", "GAS.K01",
       onPage(firstLeaf,
              [](Page& p, uint32_t) {
                rt::putField(p.data(), NodeHeader::kType, NodeHeader::kInner);
              }),
       readYearsForward},
      {"a free page where a leaf belongs", "GAS.K01",
       onPage(
           firstLeaf,
           [](Page& p, uint32_t) { rt::putField(p.data(), NodeHeader::kType, NodeHeader::kFree); }),
       readYearsForward},
      {"entry naming a record past the file's end", "GAS.K01",
       onPage(firstLeaf,
              [](Page& p, uint32_t) {
                rt::KeyEntry::setRecord(p.data() + kFirstEntry, kYearEntry, 70000);
              }),
       readYearsForward},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    dir_.clear();
    makeGas(manyBills(1200));
    c.craft(dir_ / c.keyFile);
    {
      GasRecordFile g;
      at(g).open();
      ASSERT_EQ(rt::errorCode(), 0) << "the damage is inside a page: OPEN does not read it";
      std::optional<rt::FatalError> e = fatalFrom([&] { c.op(g); });
      ASSERT_TRUE(e) << "no fatal error " << rt::errorCode() << " " << g.records();
      EXPECT_EQ(e->file, c.keyFile);
      EXPECT_EQ(e->code, rt::kInvalidKeyFile);
      EXPECT_EQ(e->text, "INVALID KEY FILE");
    }
    // The damaged key file was marked: the next start rebuilds it and every
    // bill is there.
    GasRecordFile g;
    at(g).open();
    EXPECT_EQ(rt::errorCode(), rt::kKeyFileMustBeRebuilt);
    EXPECT_EQ(reopenAndList().size(), 1200u + c.added);
  }
}

// A header whose tree fields do not fit the file is found at OPEN: the code
// of a damaged key file, the file left as it is (never rebuilt by itself).
TEST_F(DamagedFilesTest, KeyHeaderThatDoesNotFitItsFileIsDamagedAtOpen) {
  struct Case {
    const char* name;
    size_t at;
    uint32_t value;
  };
  const Case kCases[] = {
      {"root past the page count", 52, 5000},
      {"root 0", 52, 0},
      {"page count past the file's size", 56, 100000},
      {"free page past the page count", 60, 77777},
      {"height 1000", 72, 1000},
      {"height 0", 72, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    dir_.clear();
    makeGas(manyBills(30));
    std::string k = dir_ / "GAS.K02";
    std::vector<uint8_t> h = readPage(k, 0);
    rt::put32(h.data() + c.at, c.value);
    writeSealedPage(k, 0, h);
    for (int round = 0; round < 2; ++round) {
      GasRecordFile g;
      at(g).open();
      EXPECT_EQ(rt::errorCode(), rt::kInvalidKeyFile);
      EXPECT_EQ(rt::errorText(), "INVALID KEY FILE");
      EXPECT_FALSE(g.isOpen());
    }
  }
}

// One flipped byte in a leaf, found while the program runs: that session
// ends with the fatal report, and the next start rebuilds the keys.
TEST_F(DamagedFilesTest, KeyPageFoundDamagedIsRebuiltAtTheNextStart) {
  makeGas(manyBills(1200));
  flipByte(dir_ / "GAS.K03",
           uint64_t{secondLeaf(dir_ / "GAS.K03")} * kPage + kFirstEntry + 2 * kDateEntry);
  {
    GasRecordFile g;
    at(g).open();
    ASSERT_EQ(rt::errorCode(), 0);
    std::optional<rt::FatalError> e = fatalFrom([&] { readForward(g); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message(), "ERROR IN EOF: GAS.K03: 38 INVALID KEY FILE");
  }
  GasRecordFile g;
  at(g).open();
  EXPECT_EQ(rt::errorCode(), rt::kKeyFileMustBeRebuilt);
  g.build();
  ASSERT_EQ(rt::errorCode(), 0);
  EXPECT_EQ(gasByDate(g), [] {
    std::vector<GasBill> v = manyBills(1200);
    std::stable_sort(v.begin(), v.end(), [](const GasBill& a, const GasBill& b) {
      return std::pair(a.year, a.month) < std::pair(b.year, b.month);
    });
    return v;
  }());
}

// ---- key files of another history -------------------------------------------------

// Copies of GAS.DAT put back out of order: the key files never match a data
// file they were not built from, whatever the sessions counted.
TEST_F(DamagedFilesTest, KeyFilesOfAnotherHistoryAreRebuilt) {
  const std::string dat = dir_ / "GAS.DAT";
  auto saveAs = [&](const std::string& name) {
    fs::copy_file(dat, dir_ / name, fs::copy_options::overwrite_existing);
  };
  auto restore = [&](const std::string& name) {
    fs::copy_file(dir_ / name, dat, fs::copy_options::overwrite_existing);
  };
  auto session = [&](const GasBill& b) {
    GasRecordFile g;
    at(g).open();
    if (rt::errorCode() == rt::kKeyFileMustBeRebuilt) g.build();
    ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
    storeGas(g, b);
  };
  auto openCode = [&] {
    GasRecordFile g;
    at(g).open();
    return rt::errorCode();
  };

  makeGas({{91, 1, 5000}});
  saveAs("old.bak");
  session({95, 7, 7700});
  saveAs("new.bak");
  // The old backup, one bill added to it: as many sessions as the new one.
  restore("old.bak");
  EXPECT_EQ(openCode(), rt::kKeyFileMustBeRebuilt);
  session({93, 3, 300});
  restore("new.bak");
  EXPECT_EQ(openCode(), rt::kKeyFileMustBeRebuilt);
  EXPECT_EQ(reopenAndList(), (std::vector<GasBill>{{91, 1, 5000}, {95, 7, 7700}}));

  // A copy taken while the program ran, after a store: the key files of
  // that session's close do not match it either.
  {
    GasRecordFile g;
    at(g).open();
    ASSERT_EQ(rt::errorCode(), 0);
    storeGas(g, {96, 1, 100});
    saveAs("running.bak");
    storeGas(g, {96, 2, 200});
  }
  restore("running.bak");
  EXPECT_EQ(openCode(), rt::kKeyFileMustBeRebuilt);
  EXPECT_EQ(reopenAndList(), (std::vector<GasBill>{{91, 1, 5000}, {95, 7, 7700}, {96, 1, 100}}));

  // The same state put back is the same file: its keys stay.
  saveAs("same.bak");
  restore("same.bak");
  EXPECT_EQ(openCode(), 0);
}

// ---- damaged data files ----------------------------------------------------------------

TEST_F(DamagedFilesTest, DataFileShorterThanStoredIsDamaged) {
  struct Case {
    const char* name;
    bool keysStale;  // the keys must be rebuilt as well
  };
  for (const Case& c : {Case{"keys sound", false}, Case{"keys deleted", true}}) {
    SCOPED_TRACE(c.name);
    dir_.clear();
    makeGas(manyBills(8));
    fs::resize_file(dir_ / "GAS.DAT", gasRecordByte(4, 0, 4));  // inside the 4th bill
    if (c.keysStale) fs::remove(dir_ / "GAS.K02");
    GasRecordFile g;
    std::optional<rt::FatalError> e = fatalFrom([&] {
      at(g).open();
      if (rt::errorCode() == rt::kKeyFileMustBeRebuilt) g.build();
    });
    ASSERT_TRUE(e) << "open code " << rt::errorCode();
    EXPECT_EQ(e->file, "GAS.DAT");
    EXPECT_EQ(e->code, rt::kInvalidDataFile);
    EXPECT_FALSE(g.isOpen());
  }
}

// The last bill of a cleanly closed file, damaged: a rebuild does not take
// it for a store cut short and drop it.
TEST_F(DamagedFilesTest, LastStoredBillDamagedIsNotDroppedByARebuild) {
  makeGas(manyBills(5));
  flipByte(dir_ / "GAS.DAT", gasRecordByte(5, 0, 0));
  fs::remove(dir_ / "GAS.K01");
  GasRecordFile g;
  at(g).open();
  ASSERT_EQ(rt::errorCode(), rt::kKeyFileMustBeRebuilt);
  std::optional<rt::FatalError> e = fatalFrom([&] { g.build(); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->message(), "ERROR IN BUILD: GAS.DAT: 36 INVALID DATA FILE");
}

// ---- a damaged copy of a bill -------------------------------------------------------

// Record 2 holds 90/2 at $5.00. It is changed once, in a session that closes
// cleanly or that a crash ends, and then one byte of one of its two copies
// is damaged. A copy that fails its checksum is the store a crash cut short
// only when the session crashed and the copy is its last store's; anything
// else is damage: no read shows the other copy as the bill, check reports
// it, a rebuild keeps it, and repair keeps the copy that can be read.
enum class Change { kPut, kDelete, kReuse };

// Record 2 after the change, or before it: its bill, or none when deleted.
std::optional<GasBill> secondAfter(Change c) {
  if (c == Change::kPut) return GasBill{90, 2, 7700};
  if (c == Change::kReuse) return GasBill{91, 2, 7700};
  return std::nullopt;
}
std::optional<GasBill> secondBefore(Change c) {
  if (c == Change::kReuse) return std::nullopt;  // deleted, then its slot reused
  return GasBill{90, 2, 500};
}

TEST_F(DamagedFilesTest, DamagedCopyIsNeverReadAsTheBill) {
  struct Case {
    const char* name;
    Change change;
    bool crash;       // the session ends without closing
    bool current;     // the copy written last is damaged, else the one before it
    bool storeAfter;  // the session changes record 1 after it
    bool cutShort;    // expected: the store a crash cut short, no damage
  };
  const Case kCases[] = {
      {"clean, current, put", Change::kPut, false, true, false, false},
      {"clean, current, delete", Change::kDelete, false, true, false, false},
      {"clean, current, reused slot", Change::kReuse, false, true, false, false},
      {"clean, previous, put", Change::kPut, false, false, false, false},
      {"clean, previous, delete", Change::kDelete, false, false, false, false},
      {"clean, previous, reused slot", Change::kReuse, false, false, false, false},
      {"crash, current, last store: put", Change::kPut, true, true, false, true},
      {"crash, current, last store: delete", Change::kDelete, true, true, false, true},
      {"crash, current, last store: reused slot", Change::kReuse, true, true, false, true},
      {"crash, current, a store after: put", Change::kPut, true, true, true, false},
      {"crash, current, a store after: delete", Change::kDelete, true, true, true, false},
      {"crash, current, a store after: reused slot", Change::kReuse, true, true, true, false},
      {"crash, previous, put", Change::kPut, true, false, false, false},
      {"crash, previous, delete", Change::kDelete, true, false, false, false},
      {"crash, previous, reused slot", Change::kReuse, true, false, false, false},
  };
  const std::string dat = dir_ / "GAS.DAT";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    dir_.clear();
    makeGas({{90, 1, 100}, {90, 2, 500}, {90, 3, 300}});
    auto session = [&] {
      GasRecordFile g;
      at(g).open();
      g.get(2);
      if (c.change == Change::kPut) {
        g.AMT = rt::Decimal::fromUnits(7700, 2);
        g.CUFT = rt::Decimal::fromUnits(7700, 2);
        g.put();
      } else {
        g.erase();
        if (c.change == Change::kReuse) storeGas(g, {91, 2, 7700});
      }
      if (c.storeAfter) {
        g.get(1);
        g.AMT = rt::Decimal::fromUnits(1100, 2);
        g.put();
      }
      if (c.crash) ::_exit(rt::errorCode());
    };
    if (c.crash) {
      ASSERT_EQ(inChild([&] {
                  session();
                  return 1;
                }),
                0);
    } else {
      session();
    }
    SlotLayout layout{};
    {
      GasRecordFile g;
      layout = slotLayout(g);
    }
    const int newest = newestCopy(dat, layout, 2);
    flipByte(dat, layout.copyAt(2, c.current ? newest : 1 - newest) + rt::SlotCopy::kRecordAt + 4);

    // The version of record 2 that survives, and the bills as they should
    // be listed with it.
    const std::optional<GasBill> kept = c.current ? secondBefore(c.change) : secondAfter(c.change);
    std::vector<GasBill> want{{90, 1, c.storeAfter ? 1100 : 100}};
    if (kept) want.push_back(*kept);
    want.push_back({90, 3, 300});
    std::sort(want.begin(), want.end(), [](const GasBill& a, const GasBill& b) {
      return std::tie(a.year, a.month) < std::tie(b.year, b.month);
    });

    const GasRecordFile decl;
    rt::CheckResult r = rt::checkFiles(decl.decl(), rt::Env::posix(), dir_.path());
    std::string findings;
    for (const rt::Finding& f : r.findings) findings += f.file + ": " + f.what + "\n";
    SCOPED_TRACE(findings);
    EXPECT_EQ(r.damaged(), !c.cutShort);
    if (c.cutShort) {
      EXPECT_THAT(findings, HasSubstr("GAS.DAT: record 2: a change that a crash cut short: the "
                                      "next start undoes it; no damage"));
    } else {
      std::string line = std::string("GAS.DAT: record 2: a copy is damaged, ") +
                         (c.current ? "its last change; repair keeps the version before it: "
                                    : "an earlier version; repair keeps the last: ");
      if (kept) {
        line += "GAS:CUFT " + std::to_string(kept->cents % 100000 / 100) + ".00, GAS:AMT " +
                std::to_string(kept->cents / 100) + ".00";
      } else {
        line += "deleted";
      }
      EXPECT_THAT(findings, HasSubstr(line));
    }

    // A start reads the bills: the version kept when the crash cut the store
    // short; else it ends in the fatal report, or lists the bills as they
    // are when record 2 is not among them. Never the other copy.
    {
      GasRecordFile g;
      std::vector<GasBill> listed;
      std::optional<rt::FatalError> e = fatalFrom([&] {
        at(g).open();
        if (rt::errorCode() == rt::kKeyFileMustBeRebuilt) g.build();
        listed = gasByDate(g);
      });
      if (c.cutShort) {
        EXPECT_FALSE(e) << e->message();
        EXPECT_EQ(listed, want);
      } else if (e) {
        EXPECT_EQ(e->file, "GAS.DAT");
        EXPECT_EQ(e->code, rt::kInvalidDataFile);
      } else {
        EXPECT_FALSE(secondAfter(c.change)) << "record 2 read from its other copy";
        EXPECT_EQ(listed.size(), 2u);
      }
    }
    if (c.cutShort) {
      r = rt::checkFiles(decl.decl(), rt::Env::posix(), dir_.path());
      EXPECT_FALSE(r.damaged());
      EXPECT_TRUE(r.findings.empty()) << r.findings.front().what;
      continue;
    }

    // A rebuild (a key file gone) keeps the evidence: it stops, and the
    // damage is still there for check and repair.
    fs::remove(dir_ / "GAS.K03");
    {
      GasRecordFile g;
      std::optional<rt::FatalError> e = fatalFrom([&] {
        at(g).open();
        ASSERT_EQ(rt::errorCode(), rt::kKeyFileMustBeRebuilt);
        g.build();
      });
      ASSERT_TRUE(e);
      EXPECT_EQ(e->message(), "ERROR IN BUILD: GAS.DAT: 36 INVALID DATA FILE");
    }
    EXPECT_TRUE(rt::checkFiles(decl.decl(), rt::Env::posix(), dir_.path()).dataDamaged);

    // Repair keeps the copy that can be read, and says when that took the
    // bill back to its version before the damaged change.
    rt::SalvageResult s = rt::salvageDataFile(decl.decl(), rt::Env::posix(), dir_.path());
    ASSERT_EQ(s.error, 0);
    EXPECT_EQ(s.earlier, c.current ? std::vector<uint32_t>{2} : std::vector<uint32_t>{});
    EXPECT_TRUE(s.lost.empty());
    EXPECT_EQ(reopenAndList(), want);
  }
}

// A header claiming far more bills than the file held (a crafted state copy,
// found by the fuzzer): salvage writes the bills it can read, counts the
// rest as lost, and does not write a slot for each of them.
TEST_F(DamagedFilesTest, SalvageOfAHeaderClaimingMillionsOfBillsStaysSmall) {
  makeGas(manyBills(8));
  const std::string dat = dir_ / "GAS.DAT";
  // The current state copy: the valid one, larger generation.
  using rt::StateCopy;
  rt::DataState state[2];
  std::vector<uint8_t> st[2];
  for (int c = 0; c < 2; ++c) {
    st[c] = readFile(dat, StateCopy::at(c), StateCopy::kSize);
    rt::readMembers(StateCopy::kTable, st[c].data(), &state[c]);
  }
  const int copy = state[1].gen > state[0].gen ? 1 : 0;
  constexpr uint32_t kClaimed = 5242880;
  state[copy].end = kClaimed;    // the logical end
  state[copy].slots = kClaimed;  // the slots held
  rt::writeMembers(StateCopy::kTable, state[copy], st[copy].data());
  rt::putField(st[copy].data(), StateCopy::kCrc,
               rt::numberedCrc(st[copy].data(), StateCopy::kCrc.at, static_cast<uint32_t>(copy)));
  writeFile(dat, StateCopy::at(copy), st[copy]);

  GasRecordFile g;
  rt::SalvageResult r = rt::salvageDataFile(g.decl(), rt::Env::posix(), dir_.path());
  ASSERT_EQ(r.error, 0) << r.errorFile;
  EXPECT_EQ(r.kept, 8u);
  EXPECT_TRUE(r.lost.empty());
  EXPECT_EQ(r.lostTailFrom, 9u);
  EXPECT_EQ(r.lostTail, kClaimed - 8);
  EXPECT_LE(fs::file_size(dat), gasCopyAt(9, 0));
  EXPECT_EQ(reopenAndList().size(), 8u);
}

// ---- closing ------------------------------------------------------------------------------

// A key file counts as clean only once its clean header is on disk: after a
// close nothing of any file waits for a sync.
TEST_F(DamagedFilesTest, CloseLeavesNothingUnsynced) {
  makeGas(manyBills(3));
  testkit::FaultEnv env;
  {
    GasRecordFile g;
    g.setLocation(&env, dir_.path());
    g.open();
    ASSERT_EQ(rt::errorCode(), 0);
    storeGas(g, {97, 1, 1});
    g.close();
  }
  const std::map<std::string, int> unsynced = env.unsyncedWrites();
  ASSERT_EQ(unsynced.size(), 4u);
  for (const auto& [name, n] : unsynced) EXPECT_EQ(n, 0) << name;
}

}  // namespace
