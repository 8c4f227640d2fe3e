#include "bills/bill_form.h"

#include "records/records.h"
#include "runtime/platform/keys.h"
#include "runtime/windows/console.h"
#include "screens/cycle.h"

namespace proc {
namespace {

// The request's message; other requests leave the message as it is.
void requestMessage() {
  switch (GLO.ACTION) {
    case kAdd: GLO.MESSAGE = kAddedMessage; break;
    case kChange: GLO.MESSAGE = kChangedMessage; break;
    case kDelete: GLO.MESSAGE = kDeleteMessage; break;
  }
}

// ADD, PUT or DELETE as the request says.
void store(rt::KeyedFile& file) {
  switch (GLO.ACTION) {
    case kAdd: file.add(); break;
    case kChange: file.put(); break;
    case kDelete: file.erase(); break;
  }
}

}  // namespace

bool isMonth(const RecordField& month) {
  const rt::Decimal m = rt::Decimal::fromUnits(*month.units, month.places);
  return m >= rt::Decimal::fromUnits(1, 0) && m <= rt::Decimal::fromUnits(12, 0);
}

void runBillForm(const BillForm& form) {
  using namespace rt::key;
  rt::Console& con = rt::Console::get();
  const int startField = fieldWith(form.table, Role::kStart);
  const int yearField = fieldWith(form.table, Role::kYear);
  const int monthField = fieldWith(form.table, Role::kMonth);
  const int promptField = fieldWith(form.table, Role::kPrompt);
  const int storeField = fieldWith(form.table, Role::kStore);
  const int deleteField = fieldWith(form.table, Role::kDelete);
  rt::Window w(form.screen);
  const RecordField* year = nullptr;
  const RecordField* month = nullptr;
  for (size_t i = 0; i < form.table.size(); ++i) {
    const RecordField& v = form.table[i].variable;
    if (!v.units) continue;
    const int field = static_cast<int>(i) + 1;
    w.bindNumber(field, v.units, v.places);
    if (field == yearField) year = &v;
    if (field == monthField) month = &v;
  }
  w.hideCursor();
  w.showAll();
  for (;;) {
    GLO.MESSAGE = rt::centred(GLO.MESSAGE.view(), kMessageWidth);
    // A complete run going forward leaves the line as it stands.
    const bool runningOn =
        w.endedField() > startField && w.lastKey() == 0 && w.currentField() > w.endedField();
    if (!runningOn) w.write(form.messageRow, form.messageCol, GLO.MESSAGE.view());
    setHotKeys(w);
    w.accept();
    const int k = w.lastKey();
    if (k == kCtrlEsc) return;
    requestMessage();
    if (k == kCtrlEnter) {
      w.takeAll();
      w.selectEnded();
      w.completeRun();
      continue;
    }
    const int ended = w.endedField();
    if (ended == startField) {
      if (k == kEsc) return;
      if (GLO.ACTION == kDelete) w.select(deleteField);
    } else if (ended == yearField) {
      // The minus key completes a field as negative; a year is never so.
      if (year && *year->units < 0) {
        con.beep();
        w.select(yearField);
      }
    } else if (ended == monthField) {
      if (!month || !isMonth(*month)) {
        con.beep();
        w.select(monthField);
      } else if (form.uniqueDate && form.file.duplicate(*form.uniqueDate)) {
        GLO.MESSAGE = kDuplicateEntry;
        w.select(monthField);
        con.beep();
      }
    } else if (ended == promptField) {
      if (k != kEnter && k != kCtrlEnter && k != 0) {
        con.beep();
        w.select(promptField);
      }
    } else if (ended == storeField) {
      store(form.file);
      if (rt::errorCode() == rt::kDuplicateKey) {
        GLO.MESSAGE = rt::errorText();
        // Back to the field just ended first: a complete run that got here
        // stops, and the year waits for the user.
        w.selectEnded();
        w.select(yearField);
        continue;
      }
      const std::string_view error = rt::errorText();
      if (error.find_first_not_of(' ') != std::string_view::npos) rt::stopWindow(error);
      GLO.ACTION = kNone;
      return;
    } else if (ended == deleteField) {
      if (k == kEnter || k == kCtrlEnter || k == 0) {
        w.select(storeField);
      } else {
        con.beep();
      }
    }
  }
}

}  // namespace proc
