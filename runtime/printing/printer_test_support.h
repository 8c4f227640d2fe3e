// For tests of what reaches the printer: a fresh temporary directory, and
// the printer setting put back as it was when the test ends (a print job
// left open ended first).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "runtime/printing/printer.h"

namespace printer_test {

class PrinterScratch {
 public:
  explicit PrinterScratch(const std::string& prefix) {
    const char* tmp = std::getenv("HTB_TEST_TMP");
    const std::filesystem::path base =
        tmp ? std::filesystem::path(tmp) : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(base);
    std::string pattern = (base / (prefix + "XXXXXX")).string();
    EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    if (const char* old = std::getenv(rt::kPrinterVariable)) oldPrinter_ = old;
  }
  ~PrinterScratch() {
    if (rt::Printer::get().jobOpen()) rt::Printer::get().endJob();
    if (oldPrinter_)
      ::setenv(rt::kPrinterVariable, oldPrinter_->c_str(), 1);
    else
      ::unsetenv(rt::kPrinterVariable);
    std::filesystem::remove_all(dir_);
  }
  PrinterScratch(const PrinterScratch&) = delete;
  PrinterScratch& operator=(const PrinterScratch&) = delete;

  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  std::optional<std::string> oldPrinter_;
};

}  // namespace printer_test
