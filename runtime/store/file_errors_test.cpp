/*
 * Compares the text errorTextOf gives for a table of numeric codes with the exact wording
 * expected, code 0 giving an empty text.
 */
#include "runtime/store/file_errors.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

TEST(ErrorTextTest, EachCodeHasItsText) {
  const std::pair<int, const char*> kTexts[] = {
      {0, ""},
      {2, "FILE NOT FOUND"},
      {4, "TOO MANY OPEN FILES"},
      {5, "ACCESS DENIED"},
      {27, "DATA FILE DOES NOT MATCH PROGRAM"},
      {33, "RECORD NOT AVAILABLE"},
      {35, "RECORD NOT FOUND"},
      {36, "INVALID DATA FILE"},
      {38, "INVALID KEY FILE"},
      {40, "CREATES DUPLICATE KEY"},
      {42, "INVALID KEY DECLARATION"},
      {46, "KEY FILE MUST BE REBUILT"},
      {47, "INVALID RECORD DECLARATION"},
      {67, "FILE OPENED READ-ONLY"},
  };
  // A mismatch does not stop the loop, so one run reports every wrong row, the streamed code
  // telling which; string_view compares characters, not pointers.
  for (const auto& [code, text] : kTexts) EXPECT_EQ(rt::errorTextOf(code), text) << code;
}

}  // namespace
