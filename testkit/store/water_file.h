// A water file for the store's tests, declared as the program declares its
// own (WATER.DAT, 18-byte records, keys by year, month and a date that
// refuses duplicates).
#pragma once

#include "runtime/store/file_decl.h"
#include "runtime/store/keyed_file.h"

namespace filetest {

inline constexpr rt::FieldDecl kWaterFields[] = {{"WAT:YEARE", 3, 0}, {"WAT:MONTH", 3, 0},
                                                 {"WAT:WAMT", 5, 2},  {"WAT:CUFT", 3, 0},
                                                 {"WAT:SAMT", 5, 2},  {"WAT:TAMT", 5, 2}};
inline constexpr rt::KeyDecl kWaterKeys[] = {
    {"WAT:YR", {0}, 1, true}, {"WAT:MN", {1}, 1, true}, {"WAT:DATE", {0, 1}, 2, false}};
inline constexpr rt::FileDecl kWaterDecl{"WATER.DAT", "WAT", kWaterFields, kWaterKeys};

struct WaterRecordFile : rt::KeyedFile {
  rt::Dec<3, 0> YEARE;
  rt::Dec<3, 0> MONTH;
  rt::Dec<5, 2> WAMT;
  rt::Dec<3, 0> CUFT;
  rt::Dec<5, 2> SAMT;
  rt::Dec<5, 2> TAMT;
  const rt::Key YR{this, 0}, MN{this, 1}, DATE{this, 2};
  WaterRecordFile() : KeyedFile(kWaterDecl) { bind({YEARE, MONTH, WAMT, CUFT, SAMT, TAMT}); }
};

}  // namespace filetest
