/*
 * Checks the bill now in a form's record buffer and collects a reason for each field refused. One
 * pass holds the fields the form does not edit to the record's declared size; a second holds the
 * edited ones to their display format and role. Both read the buffer in place, so it must be
 * filled before the call.
 */
#include "bills/utilities.h"

#include <algorithm>

namespace proc {
namespace {

// "3 digits before the point", "1 digit after the point".
std::string digits(int n, std::string_view where) {
  return std::to_string(n) + (n == 1 ? " digit " : " digits ") + std::string(where) + " the point";
}

}  // namespace

std::vector<Refusal> formRefusals(const BillForm& form) {
  std::vector<Refusal> out;
  const rt::FileDecl& decl = form.file.decl();
  const std::vector<int64_t*>& units = form.file.fieldUnits();
  // units and decl.fields run in parallel: index i is the same field in both.
  for (size_t i = 0; i < units.size(); ++i) {
    const auto edits = [&](const FormField& f) { return f.variable.units == units[i]; };
    if (std::any_of(form.table.begin(), form.table.end(), edits)) continue;
    const rt::FieldDecl& d = decl.fields[i];
    // Units count the smallest place, so five digits and two places give 10000000: 9999999 units
    // (99999.99) pass, 10000000 do not.
    const int64_t limit = rt::pow10(d.digits + d.places);
    if (*units[i] >= limit || *units[i] <= -limit)
      out.push_back(
          {units[i], "more digits than the record holds: at most " + digits(d.digits, "before")});
  }
  for (const FormField& f : form.table) {
    const RecordField& b = f.variable;
    if (!b.units) continue;  // a field that edits no record field
    const rt::DisplayFormat& format = *f.field.format;
    const int64_t units = *b.units;
    // The digits a field takes are those of its format: no more integer
    // digits, no more places.
    const rt::Decimal value = rt::Decimal::fromUnits(units, b.places);
    const rt::Decimal limit = rt::Decimal::fromUnits(rt::pow10(format.digits), 0);
    // Rounding changes the value only if it has more places than the format shows. The else-if
    // chain keeps it to one reason per field.
    if (value.rounded(format.places) != value) {
      out.push_back({b.units, format.places == 0
                                  ? std::string("more decimal places than the form takes: it "
                                                "takes a whole number")
                                  : "more decimal places than the form takes: at most " +
                                        digits(format.places, "after")});
    } else if (value >= limit || value <= -limit) {
      out.push_back(
          {b.units, "more digits than the form takes: at most " + digits(format.digits, "before")});
    } else if (f.role == Role::kYear && units < 0) {
      out.push_back({b.units, "a year is never negative"});
    } else if (f.role == Role::kMonth && !isMonth(b)) {
      // Tested before the required rule, so a zero month gets this reason.
      out.push_back({b.units, "not a month from 1 to 12"});
    } else if (f.field.required && units == 0) {
      out.push_back({b.units, "required: may not be zero"});
    }
  }
  return out;
}

}  // namespace proc
