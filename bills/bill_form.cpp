#include "bills/bill_form.h"

#include "records/records.h"
#include "runtime/windows/console.h"
#include "runtime/platform/keys.h"
#include "screens/cycle.h"

namespace proc {
namespace {

constexpr int kMessageWidth = 30;

bool isMonth(const BillField& month) {
  const rt::Decimal m = rt::Decimal::fromUnits(*month.units, month.places);
  return m >= rt::Decimal::fromUnits(1, 0) && m <= rt::Decimal::fromUnits(12, 0);
}

// The request's message; other requests leave the message as it is.
void requestMessage() {
  switch (GLO.ACTION) {
    case 1: GLO.MESSAGE = kAddedMessage; break;
    case 2: GLO.MESSAGE = kChangedMessage; break;
    case 3: GLO.MESSAGE = kDeleteMessage; break;
  }
}

// ADD, PUT or DELETE as the request says.
void store(rt::KeyedFile& file) {
  switch (GLO.ACTION) {
    case 1: file.add(); break;
    case 2: file.put(); break;
    case 3: file.erase(); break;
  }
}

}  // namespace

void runBillForm(const BillForm& form) {
  using namespace rt::key;
  rt::Console& con = rt::Console::get();
  rt::Window w(form.screen);
  const BillField* year = nullptr;
  const BillField* month = nullptr;
  for (const BillField& f : form.fields) {
    w.bindNumber(f.field, f.units, f.places);
    if (f.field == form.yearField) year = &f;
    if (f.field == form.monthField) month = &f;
  }
  w.hideCursor();
  w.showAll();
  for (;;) {
    GLO.MESSAGE = rt::centred(GLO.MESSAGE.view(), kMessageWidth);
    // A complete run going forward leaves the line as it stands.
    const bool runningOn =
        w.endedField() > 1 && w.lastKey() == 0 && w.currentField() > w.endedField();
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
    if (ended == 1) {
      if (k == kEsc) return;
      if (GLO.ACTION == 3) w.select(form.deleteField);
    } else if (ended == form.yearField) {
      // The minus key completes a field as negative; a year is never so.
      if (year && *year->units < 0) {
        con.beep();
        w.select(form.yearField);
      }
    } else if (ended == form.monthField) {
      if (!month || !isMonth(*month)) {
        con.beep();
        w.select(form.monthField);
      } else if (form.uniqueDate && form.file.duplicate(*form.uniqueDate)) {
        GLO.MESSAGE = kDuplicateEntry;
        w.select(form.monthField);
        con.beep();
      }
    } else if (ended == form.promptField) {
      if (k != kEnter && k != kCtrlEnter && k != 0) {
        con.beep();
        w.select(form.promptField);
      }
    } else if (ended == form.storeField) {
      store(form.file);
      if (rt::errorCode() == rt::kDuplicateKey) {
        GLO.MESSAGE = rt::errorText();
        // Back to the field just ended first: a complete run that got here
        // stops, and the year waits for the user.
        w.selectEnded();
        w.select(form.yearField);
        continue;
      }
      const std::string_view error = rt::errorText();
      if (error.find_first_not_of(' ') != std::string_view::npos) rt::stopWindow(error);
      GLO.ACTION = 0;
      return;
    } else if (ended == form.deleteField) {
      if (k == kEnter || k == kCtrlEnter || k == 0) {
        w.select(form.storeField);
      } else {
        con.beep();
      }
    }
  }
}

}  // namespace proc
