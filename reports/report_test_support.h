// Running the reports in-process for tests: the five files in a scratch
// directory, the printer a file there, and the scripted terminal, which
// keeps the screens at each key read and each clock tick.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "records/records.h"
#include "runtime/printing/printer.h"
#include "runtime/windows/console.h"
#include "testkit/files.h"
#include "testkit/scratch_dir.h"
#include "testkit/scripted_terminal.h"

namespace report_test {

namespace fs = std::filesystem;

inline rt::KeyedFile* const kFiles[] = {&GAS, &ELE, &PHO, &WAT, &CAB};

inline rt::Decimal cents(int64_t n) { return rt::Decimal::fromUnits(n, 2); }

class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::Console::install(&terminal_);
    printer_ = dir_ / "printer.bin";
    ::setenv(rt::kPrinterVariable, printer_.c_str(), 1);
    for (rt::KeyedFile* f : kFiles) {
      f->setLocation(rt::Env::posix(), dir_.path());
      f->create();
      ASSERT_EQ(rt::errorCode(), 0);
    }
    GLO.YEAR = 0;
    GLO.ACTION = kNone;
    // What lies under the windows: varied characters and colours, no blank.
    rt::Screen& s = screen();
    for (int r = 1; r <= rt::kRows; ++r)
      for (int c = 1; c <= rt::kCols; ++c)
        s.at(r, c) = rt::Cell{static_cast<uint8_t>('a' + (r * 3 + c) % 26),
                              static_cast<uint8_t>(r * 11 + c)};
    under_ = s;
  }
  void TearDown() override {
    for (rt::KeyedFile* f : kFiles) f->close();
    ::unsetenv(rt::kPrinterVariable);
  }

  static rt::Screen& screen() { return rt::Console::get().screen(); }

  // What the printer has received, and a fresh start for it.
  std::string takePrinted() {
    std::string all = testkit::fileBytes(printer_);
    fs::remove(printer_);
    return all;
  }

  // Runs a procedure on the keys; every key must be read.
  void run(void (*procedure)(), const std::vector<int>& keys) {
    terminal_.script(keys);
    EXPECT_NO_THROW(procedure());
    EXPECT_TRUE(terminal_.keys.empty()) << terminal_.keys.size() << " keys left unread";
  }

  rt::FatalHandlerScope fatal_{
      [](const rt::FatalError& e) { throw std::runtime_error(e.message()); }};
  testkit::ScriptedTerminal terminal_;
  testkit::ScratchDir dir_{"reports"};
  fs::path printer_;
  rt::Screen under_;
};

}  // namespace report_test
