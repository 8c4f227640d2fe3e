// The bill entry forms: one procedure for the five utilities' forms, each
// told by its screen and the fields of its file it edits.
#pragma once

#include <array>
#include <span>

#include "bills/record_field.h"
#include "runtime/store/keyed_file.h"
#include "runtime/windows/screen_manager.h"

namespace proc {

// What a field of a form is for. The form finds its fields by role, never by
// their numbers.
enum class Role {
  kValue,   // an entry field of the bill with nothing asked of it but its value
  kStart,   // the stop the form opens at, on the message line; the first field
  kYear,    // the year: refused when negative; where a refused store goes back
  kMonth,   // the month: checked for 1 to 12 when it completes
  kPrompt,  // the accept prompt
  kStore,   // the stop at which the form stores
  kDelete,  // the pause at which a delete waits
};

// A row of a form's field table: the window's field, what it is for, and,
// for an entry field, the record field it edits.
struct FormField {
  Role role;
  rt::Field field;
  RecordField variable = {};
};

// The window's fields of a form's table, in the table's order.
template <size_t N>
constexpr std::array<rt::Field, N> windowFields(const FormField (&table)[N]) {
  std::array<rt::Field, N> fields{};
  for (size_t i = 0; i < N; ++i) fields[i] = table[i].field;
  return fields;
}

// The number of the field that has the role (fields count from 1); 0 when
// none has it.
constexpr int fieldWith(std::span<const FormField> table, Role role) {
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i].role == role) return static_cast<int>(i) + 1;
  return 0;
}

// Whether a form's table gives each role but kValue to one field only, to
// a field of the kind the role needs, and kStart to the first field.
constexpr bool rolesFit(std::span<const FormField> table) {
  using rt::Kind;
  struct Need {
    Role role;
    Kind kind;
  };
  constexpr Need kNeeds[] = {{Role::kStart, Kind::kStop},  {Role::kYear, Kind::kEntry},
                             {Role::kMonth, Kind::kEntry}, {Role::kPrompt, Kind::kPause},
                             {Role::kStore, Kind::kStop},  {Role::kDelete, Kind::kPause}};
  if (table.empty() || table[0].role != Role::kStart) return false;
  for (const FormField& f : table)
    if (f.role == Role::kValue && f.field.kind != Kind::kEntry) return false;
  for (const Need& need : kNeeds) {
    int count = 0;
    for (const FormField& f : table) {
      if (f.role != need.role) continue;
      if (f.field.kind != need.kind) return false;
      ++count;
    }
    if (count != 1) return false;
  }
  return true;
}

// Whether each entry field of a form's table edits a record field, no two
// entry fields the same one, and no other field has one.
constexpr bool variablesFit(std::span<const FormField> table) {
  for (size_t i = 0; i < table.size(); ++i) {
    const bool entry = table[i].field.kind == rt::Kind::kEntry;
    if (entry != table[i].variable.bound) return false;
    for (size_t j = 0; j < i; ++j)
      if (entry && table[j].variable.bound && table[j].variable.units == table[i].variable.units)
        return false;
  }
  return true;
}

// The width of a form's message line.
inline constexpr int kMessageWidth = 30;

struct BillForm {
  const rt::ScreenDesc& screen;      // its fields: windowFields(table)
  std::span<const FormField> table;  // the fields with their roles and record fields
  rt::KeyedFile& file;
  int messageRow, messageCol;  // the message line, kMessageWidth characters
  // The key that may hold a year and month once only, checked after the
  // month (the water form); null when none is.
  const rt::Key* uniqueDate = nullptr;
};

// Whether a form is sound: its window (validScreen), its roles (rolesFit),
// its record fields (variablesFit), the window's fields those of its table,
// and its message line inside the window, clear of everything else shown
// there.
constexpr bool formFits(const BillForm& form) {
  const rt::ScreenDesc& s = form.screen;
  if (!rt::validScreen(s) || !rolesFit(form.table) || !variablesFit(form.table) ||
      s.fields.size() != form.table.size())
    return false;
  for (size_t i = 0; i < s.fields.size(); ++i) {
    const rt::Field &a = s.fields[i], &b = form.table[i].field;
    if (a.kind != b.kind || a.row != b.row || a.col != b.col) return false;
  }
  const rt::Rect line{{form.messageRow, form.messageRow},
                      {form.messageCol, form.messageCol + kMessageWidth - 1}};
  bool clear = s.window.contains(line);
  rt::screen_detail::eachShown(s, [&](const rt::Rect& r) { clear = clear && !r.overlaps(line); });
  return clear;
}

// Runs a form on the bill in its file's record buffer: adds, changes or
// deletes it as GLO.ACTION asks (kAdd, kChange, kDelete) and sets GLO.ACTION
// to kNone once it has; leaves GLO.ACTION as it was when the user leaves
// without storing.
void runBillForm(const BillForm& form);

// Whether the field holds a month, 1 to 12: what the form asks of its
// month when the field completes.
bool isMonth(const RecordField& month);

// The messages of the forms.
inline constexpr std::string_view kAddedMessage = "Record will be Added";
inline constexpr std::string_view kChangedMessage = "Record will be Changed";
inline constexpr std::string_view kDeleteMessage = "Press Enter to Delete";
inline constexpr std::string_view kDuplicateEntry = "CREATES DUPLICATE ENTRY";
inline constexpr std::string_view kAcceptPrompt = "ENTER To Accept Or ESC To Edit";

}  // namespace proc
