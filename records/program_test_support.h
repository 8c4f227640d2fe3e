// The program itself run on a data directory whose bill files the test
// opens too: for the tests of the bills, the reports and the shell.
#pragma once

#include <gtest/gtest.h>

#include "records/file_test_support.h"
#include "records/records.h"
#include "testkit/program.h"

namespace filetest {

// Two gas bills of years the form's two digits cannot name (-1 and 100), as
// a file written by another program may hold, stored in the gas file of
// `data` (which must not be open elsewhere in this process).
inline void addGasBillsOutsideTheYears(const std::string& data) {
  GasFile g;
  g.setLocation(rt::Env::posix(), data);
  g.open();
  ASSERT_EQ(rt::errorCode(), 0);
  for (int year : {-1, 100}) {
    g.clear();
    g.YEARE = year;
    g.MONTH = 1;
    g.AMT = rt::Decimal(5);
    g.add();
    ASSERT_EQ(rt::errorCode(), 0);
  }
}

// A fatal error of a file the test itself opened is thrown, and fails the
// test, instead of ending the test binary.
class ProgramFilesTest : public testkit::ProgramTest {
 protected:
  // The five files as a first run leaves them, and two water bills in them:
  // June and July 91.
  void firstRun() {
    ASSERT_EQ(run("<Esc>").status, 0);
    WaterFile w;
    w.setLocation(rt::Env::posix(), data_.string());
    w.open();
    ASSERT_EQ(rt::errorCode(), 0);
    w.YEARE = 91;
    w.MONTH = 6;
    w.add();
    w.YEARE = 91;
    w.MONTH = 7;
    w.add();
    ASSERT_EQ(rt::errorCode(), 0);
  }

  ThrowingFatalHandler fatal_;
};

}  // namespace filetest
