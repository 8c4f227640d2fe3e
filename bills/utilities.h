// The five utilities as the program's commands see them, away from the
// screens: each by its label, with its bill list (file, DATE order and
// columns) and its entry form, whose rules a bill brought in from outside
// passes as one typed into the form would.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bills/bill_form.h"
#include "bills/bill_list.h"

namespace proc {

// The entry forms' descriptions (each in its form's procedure file).
const BillForm& gasForm();
const BillForm& electricForm();
const BillForm& phoneForm();
const BillForm& waterForm();
const BillForm& cableForm();

struct Utility {
  std::string_view label;  // "gas", "elec", "phone", "water", "cable"
  BillList list;
  const BillForm& form;
};

// The five, in the order the program opens their files.
std::span<const Utility> utilities();
// The utility of a label; null when there is none.
const Utility* utilityNamed(std::string_view label);
// "gas, elec, phone, water, cable".
std::string utilityLabels();

// The name a column of the list goes by outside the program: "year" and
// "month" for the first two, then the record field's name without its
// prefix, in lower case ("amt" for GAS:AMT).
std::string columnName(const Utility& u, size_t column);

// Why the bill in the form's record buffer would be refused by the form:
// one reason per field refused, as (its record field, reason). A form's
// check of a duplicate date (uniqueDate) is not made here.
struct Refusal {
  const RecordField* field;
  std::string reason;
};
std::vector<Refusal> formRefusals(const BillForm& form);

}  // namespace proc
