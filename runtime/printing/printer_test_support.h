// For tests of what reaches the printer: a fresh temporary directory, and
// the printer setting put back as it was when the test ends (a print job
// left open ended first).
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "runtime/printing/printer.h"
#include "testkit/scratch_dir.h"

namespace printer_test {

class PrinterScratch {
 public:
  explicit PrinterScratch(const std::string& tag) : dir_(tag) {
    if (const char* old = std::getenv(rt::kPrinterVariable)) oldPrinter_ = old;
  }
  ~PrinterScratch() {
    rt::Printer::get().endJob();
    if (oldPrinter_)
      ::setenv(rt::kPrinterVariable, oldPrinter_->c_str(), 1);
    else
      ::unsetenv(rt::kPrinterVariable);
  }
  PrinterScratch(const PrinterScratch&) = delete;
  PrinterScratch& operator=(const PrinterScratch&) = delete;

  const std::filesystem::path& dir() const { return dir_.path(); }

 private:
  testkit::ScratchDir dir_;
  std::optional<std::string> oldPrinter_;
};

}  // namespace printer_test
