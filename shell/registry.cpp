#include "shell/registry.h"

#include <cctype>

namespace proc {

std::span<const Utility> utilities() {
  static const std::array<Utility, kUtilityCount> kAll = [] {
    auto one = [](size_t i) {
      const UtilityProcedures& p = kProcedures[i];
      return Utility{kUtilities[i], p.label, p.listOf(p.form), p.formOf(), p.report};
    };
    return [&]<size_t... I>(std::index_sequence<I...>) {
      return std::array<Utility, kUtilityCount>{one(I)...};
    }
    (std::make_index_sequence<kUtilityCount>());
  }();
  return kAll;
}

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

std::string columnName(const Utility& u, size_t column) {
  if (column == 0) return "year";
  if (column == 1) return "month";
  const rt::KeyedFile& file = u.list.file;
  const std::vector<int64_t*>& fields = file.fieldUnits();
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i] != u.list.columns[column].field.units) continue;
    std::string_view name = file.decl().fields[i].name;
    name.remove_prefix(name.find(':') + 1);
    std::string lower;
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
  }
  return {};
}

}  // namespace proc
