// The bill entry forms: one procedure for the five utilities' forms, each
// told by its screen and the fields of its file it edits.
#pragma once

#include <span>

#include "runtime/store/keyed_file.h"
#include "runtime/windows/screen_manager.h"

namespace proc {

// An entry field of a form and the record field it edits (a field of a
// record buffer, which lives for the whole run).
struct BillField {
  template <int D, int P>
  constexpr BillField(int f, rt::Dec<D, P>& variable)
      : field(f), units(&variable.units()), places(P) {}
  int field;
  int64_t* units;
  int places;
};

struct BillForm {
  const rt::ScreenDesc& screen;
  rt::KeyedFile& file;
  std::span<const BillField> fields;  // the entry fields, year and month among them
  int yearField;                      // refused when negative; where a refused store goes back
  int monthField;                     // checked for 1 to 12 when it completes
  int promptField;                    // the accept prompt
  int storeField;                     // the stop at which the form stores
  int deleteField;                    // the pause at which a delete waits
  int messageRow, messageCol;         // the message line, 30 characters
  // The key that may hold a year and month once only, checked after the
  // month (the water form); null when none is.
  const rt::Key* uniqueDate = nullptr;
};

// Runs a form on the bill in its file's record buffer: adds, changes or
// deletes it as GLO.ACTION asks (1, 2, 3) and sets GLO.ACTION to 0 once it
// has; leaves GLO.ACTION as it was when the user leaves without storing.
void runBillForm(const BillForm& form);

// The messages of the forms.
inline constexpr std::string_view kAddedMessage = "Record will be Added";
inline constexpr std::string_view kChangedMessage = "Record will be Changed";
inline constexpr std::string_view kDeleteMessage = "Press Enter to Delete";
inline constexpr std::string_view kDuplicateEntry = "CREATES DUPLICATE ENTRY";
inline constexpr std::string_view kAcceptPrompt = "ENTER To Accept Or ESC To Edit";

}  // namespace proc
