// The entry forms away from the screens: the rules a bill brought in from
// outside passes as one typed into the form would.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bills/bill_form.h"

namespace proc {

// The entry forms' descriptions (each in its form's procedure file).
const BillForm& gasForm();
const BillForm& electricForm();
const BillForm& phoneForm();
const BillForm& waterForm();
const BillForm& cableForm();

// Why the bill in the form's record buffer would be refused: by the form,
// for a field it edits, or by the record's declaration, for a field it does
// not (more digits than the field holds). One reason per field refused, as
// (the field's units in the buffer, reason). A form's check of a duplicate
// date (uniqueDate) is not made here.
struct Refusal {
  const int64_t* units;
  std::string reason;
};
std::vector<Refusal> formRefusals(const BillForm& form);

}  // namespace proc
