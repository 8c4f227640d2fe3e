// The program itself run on a data directory whose bill files the test
// opens too: for the tests of the bills, the reports and the shell.
#pragma once

#include <gtest/gtest.h>

#include "records/file_test_support.h"
#include "records/records.h"
#include "testkit/program.h"

namespace filetest {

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
