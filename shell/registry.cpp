/*
 * Joins each row of kProcedures with its kUtilities record into one table, built on first use,
 * which the label functions walk.
 */
#include "shell/registry.h"

namespace proc {

std::span<const Utility> utilities() {
  static const std::array<Utility, kUtilityCount> kAll = [] {
    auto one = [](size_t i) {
      const UtilityProcedures& p = kProcedures[i];
      return Utility{kUtilities[i], p.label, p.listOf(p.form), p.formOf(), p.report};
    };
    // Utility has reference members, so an array of them cannot be default-made and filled by a
    // loop.
    return [&]<size_t... I>(std::index_sequence<I...>) {
      return std::array<Utility, kUtilityCount>{one(I)...};
    }
    (std::make_index_sequence<kUtilityCount>());
  }();
  return kAll;
}

// The match is exact, case included; the result points into the static table.
const Utility* utilityNamed(std::string_view label) {
  for (const Utility& u : utilities())
    if (u.label == label) return &u;
  return nullptr;
}

std::string utilityLabels() {
  std::string labels;
  for (const Utility& u : utilities()) {
    if (!labels.empty()) labels += ", ";
    labels += u.label;
  }
  return labels;
}

}  // namespace proc
