// A field of a record buffer, as the lists and the forms name it.
#pragma once

#include <cstdint>

#include "runtime/base/decimal.h"

namespace proc {

// A field of a record buffer (which lives for the whole run): where its
// units are, and how many integer digits and places they have.
struct RecordField {
  constexpr RecordField() = default;
  template <int D, int P>
  constexpr RecordField(rt::Dec<D, P>& field)  // NOLINT: implicit, for tables of fields
      : units(&field.units()), digits(D), places(P), bound(true) {}
  int64_t* units = nullptr;
  int digits = 0;
  int places = 0;
  // It names a field. (The compile-time checks of the tables ask this, not
  // whether units is null: under the sanitizers an object's address cannot
  // be compared with null in a constant expression.)
  bool bound = false;
};

}  // namespace proc
