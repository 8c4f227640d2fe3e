// Reading the bills of one year from a bill file, in the order of a key
// that begins with the year (year and month, or the year alone).
#pragma once

#include <functional>

#include "records/records.h"

namespace proc {

// How a scan finds the year's bills: by the key, from the year on, as the
// program reads them; or from the file's start, skipping the bills of other
// years, as an unkeyed reading would. The bills they give are the same.
enum class YearReading { kByKey, kWholeFile };

class YearScan {
 public:
  // Positions before the year's first bill. `yearField` is the record
  // buffer's year field, the key's first component.
  YearScan(const rt::Key& key, D3_0& yearField, rt::Decimal year,
           YearReading reading = YearReading::kByKey);
  // Reads the year's next bill into the record buffer; false when no bill
  // of the year is left.
  bool next();
  // Reads the year's bills into the record buffer one after another,
  // calling `each` after each, while it returns true; false when it said
  // no. The same bills as next() gives, read as a run of NEXTs.
  template <class Each>
  bool forEach(Each&& each);

 private:
  rt::KeyedFile& file_;
  D3_0& field_;
  rt::Decimal year_;
  bool wholeFile_;
};

template <class Each>
bool YearScan::forEach(Each&& each) {
  bool stopped = false;
  file_.nextWhile([&] {
    if (field_.value() == year_) return !(stopped = !each());
    // Past the year: no bill of it follows in the key.
    return wholeFile_;
  });
  return !stopped;
}

}  // namespace proc
