// The keyed file's side of the benchmarks, written as the program's
// procedures use the file.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench.h"
#include "runtime/store/keyed_file.h"

namespace bench {

namespace {

// Reads the error code the last file operation left, so it must directly follow the call it names.
void check(const char* what, const std::string& dir) {
  if (rt::errorCode() != 0)
    die(std::string(what) + " " + dir + "/GAS.DAT: " + std::to_string(rt::errorCode()) + " " +
        std::string(rt::errorText()));
}

// SET(DATE, DATE) at year/month.
void setDate(GasFile& gas, int year, int month) {
  // Clearing first keeps values of an earlier bill out of the position being set.
  gas.clear();
  gas.YEARE = year;
  gas.MONTH = month;
  gas.set(gas.DATE, gas.DATE);
}

}  // namespace

void loadBuffer(GasFile& gas, const Bill& b) {
  gas.CUFT = rt::Decimal::fromUnits(b.cuft, 2);
  gas.AMT = rt::Decimal::fromUnits(b.amt, 2);
  gas.BUD = rt::Decimal::fromUnits(b.bud, 2);
  gas.YEARE = b.year;
  gas.MONTH = b.month;
}

// The bills are added without syncs and made durable once by syncTree(), after the file is closed;
// the returned time includes that sync.
double writeGasFile(const std::string& dir, const std::vector<Bill>& bills) {
  double t0 = now();
  {
    GasFile gas;
    gas.setLocation(rt::Env::withoutSyncs(), dir);
    gas.create();
    check("CREATE", dir);
    for (const Bill& b : bills) {
      loadBuffer(gas, b);
      gas.add();
      check("ADD", dir);
    }
    gas.close();
  }
  syncTree(dir);
  return now() - t0;
}

void openGas(GasFile& gas, const std::string& dir) {
  gas.setLocation(rt::Env::posix(), dir);
  gas.open();
  check("OPEN", dir);
}

int64_t yearPass(GasFile& gas, int year) {
  rt::Decimal sum = 0;
  const std::vector<CostField> cost = costFields(gas);
  // Month 0 sorts before months 1 to 12, so the pass starts at the year's first bill.
  setDate(gas, year, 0);
  for (;;) {
    if (gas.eof()) break;
    gas.next();
    // The first bill of another year ends the pass before it is added.
    if (gas.YEARE != year) break;
    sum = sum + billCost(cost);
  }
  return sum.unitsAt(2);
}

// Gives the same sum as yearPass(), in hundredths, with the loop inside nextWhile(); returning
// false stops it.
int64_t yearRun(GasFile& gas, int year) {
  rt::Decimal sum = 0;
  const std::vector<CostField> cost = costFields(gas);
  setDate(gas, year, 0);
  gas.nextWhile([&] {
    if (gas.YEARE != year) return false;
    sum = sum + billCost(cost);
    return true;
  });
  return sum.unitsAt(2);
}

int nextSteps(GasFile& gas, int year, int month, int steps) {
  setDate(gas, year, month);
  int wraps = 0;
  for (int i = 0; i < steps; ++i) {
    if (gas.eof()) {
      // Going back to the start of the DATE order lets all `steps` reads happen even when the file
      // is shorter.
      gas.set(gas.DATE);
      ++wraps;
    }
    gas.next();
    benchmark::DoNotOptimize(gas.AMT.units());
  }
  return wraps;
}

}  // namespace bench
