#include "reports/year_scan.h"

namespace proc {

YearScan::YearScan(const rt::Key& key, D3_0& yearField, rt::Decimal year, YearReading reading)
    : file_(*key.file),
      field_(yearField),
      year_(year),
      wholeFile_(reading == YearReading::kWholeFile) {
  if (wholeFile_) {
    rt::SET(key);
    return;
  }
  // The bills of a year stand together in the key: start at the year with
  // the lowest values after it.
  file_.clear(-1);
  field_ = year;
  rt::SET(key, key);
}

bool YearScan::next() {
  for (;;) {
    if (file_.eof()) return false;
    file_.next();
    if (field_.value() == year_) return true;
    // Past the year: no bill of it follows in the key.
    if (!wholeFile_) return false;
  }
}

}  // namespace proc
