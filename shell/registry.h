// The procedures' part of the registry of the five utilities: for each, in
// the order of kUtilities (records/records.h), its bill list, entry form,
// report and year prompt, and the items that run them on the menus. The
// menus keep their items as their layouts draw them; what an item runs is
// found here by its text, and checked at compile time.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "bills/bill_form.h"
#include "bills/bill_list.h"
#include "bills/cable.h"
#include "bills/elect.h"
#include "bills/gas.h"
#include "bills/phone.h"
#include "bills/procedures.h"
#include "bills/utilities.h"
#include "bills/water.h"
#include "records/records.h"
#include "reports/procedures.h"
#include "runtime/windows/screen_manager.h"
#include "shell/menu.h"

namespace proc {

struct UtilityProcedures {
  std::string_view label;  // its records' label
  Procedure list, form, report, yearPrompt;
  BillList (*listOf)(Form form);  // its list's parameters, run with `form`
  const BillForm& (*formOf)();    // its form's description
  std::string_view inputItem;     // its item on the utility selection menu
  std::string_view reportItem;    // its item on the reports menu
};

// clang-format off
inline constexpr UtilityProcedures kProcedures[] = {
    // label  list      form        report     year prompt  list's and form's descriptions
    {"gas",   GAS_LIST, UPD_GAS,   GAS_RPT,   PICK_GYEAR, gas_list::params,      gasForm,
     "Gas",      "Print Gas Report"},
    {"elec",  ELECT,    UPD_ELE,   ELECT_RPT, PICK_EYEAR, electric_list::params, electricForm,
     "Electric", "Print Electric Report"},
    {"phone", PHONE,    UPD_PHONE, TELE_RPT,  PICK_TYEAR, phone_list::params,    phoneForm,
     "Phone",    "Print Telephone Report"},
    {"water", WATER,    UPD_WATER, WATER_RPT, PICK_WYEAR, water_list::params,    waterForm,
     "Water",    "Print Water Report"},
    {"cable", CABLE,    UPD_CABLE, CABLE_RPT, PICK_CYEAR, cable_list::params,    cableForm,
     "Cable",    "Print Cable Report"},
};
// clang-format on

// Row for row the utilities of kUtilities.
constexpr bool proceduresFit() {
  if (std::size(kProcedures) != kUtilityCount) return false;
  for (size_t i = 0; i < kUtilityCount; ++i)
    if (kProcedures[i].label != kUtilities[i].label) return false;
  return true;
}
static_assert(proceduresFit());

// The procedures of a menu's items but its last (which returns): for an
// item whose text is a utility's `item`, that utility's `run`; for the
// others, in turn, those of `others`. Any item left without one, a utility
// with no item or with two, and a procedure of `others` left over make
// `fits` false.
template <size_t N>
struct MenuActions {
  std::array<Procedure, N> actions{};
  bool fits = false;
};
template <size_t N>
constexpr MenuActions<N> menuActions(std::span<const rt::Item> items,
                                     std::string_view UtilityProcedures::*item,
                                     Procedure UtilityProcedures::*run,
                                     std::span<const Procedure> others = {}) {
  MenuActions<N> m;
  if (items.size() != N + 1) return m;
  std::array<int, kUtilityCount> found{};
  size_t other = 0;
  for (size_t i = 0; i < N; ++i) {
    bool named = false;
    for (size_t u = 0; u < kUtilityCount; ++u) {
      if (kProcedures[u].*item != items[i].text) continue;
      m.actions[i] = kProcedures[u].*run;
      ++found[u];
      named = true;
    }
    if (!named) {
      if (other == others.size()) return m;
      m.actions[i] = others[other++];
    }
  }
  for (int n : found)
    if (n != 1) return m;
  m.fits = other == others.size();
  return m;
}

// A utility as the program's commands see it, away from the screens: its
// records, its bill list (file, DATE order and columns), its entry form,
// whose rules a bill brought in from outside passes as one typed into the
// form would, and its report.
struct Utility {
  const UtilityRecord& record;
  std::string_view label;  // "gas", "elec", "phone", "water", "cable"
  BillList list;
  const BillForm& form;
  Procedure report;
};

// The five, in the order the program opens their files.
std::span<const Utility> utilities();
// The utility of a label; null when there is none.
const Utility* utilityNamed(std::string_view label);
// "gas, elec, phone, water, cable".
std::string utilityLabels();

}  // namespace proc
