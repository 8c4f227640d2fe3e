#include "bills/bill_form.h"

#include "records/records.h"
#include "runtime/platform/keys.h"
#include "runtime/windows/console.h"
#include "runtime/windows/stop_window.h"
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

namespace {

// A form on the screen: its window, with the record fields bound to their
// entry fields, and what each role's field asks when it ends.
class FormRun {
 public:
  explicit FormRun(const BillForm& form) : form_(form), w_(form.screen) {
    for (size_t i = 0; i < form.table.size(); ++i) {
      const RecordField& v = form.table[i].variable;
      if (v.units) w_.bindNumber(static_cast<int>(i) + 1, v.units, v.places);
    }
    w_.hideCursor();
    w_.showAll();
  }

  // Runs the form until it is left or has stored the request.
  void run() {
    using namespace rt::key;
    for (;;) {
      GLO.MESSAGE = rt::centred(GLO.MESSAGE.view(), kMessageWidth);
      // A complete run going forward leaves the line as it stands.
      const bool runningOn = w_.endedField() > field(Role::kStart) && w_.lastKey() == 0 &&
                             w_.currentField() > w_.endedField();
      if (!runningOn) w_.write(form_.messageRow, form_.messageCol, GLO.MESSAGE.view());
      setHotKeys(w_);
      w_.accept();
      const int k = w_.lastKey();
      if (k == kCtrlEsc) return;
      requestMessage();
      if (k == kCtrlEnter) {
        w_.takeAll();
        w_.selectEnded();
        w_.completeRun();
        continue;
      }
      const int ended = w_.endedField();
      if (ended >= 1 && ended <= static_cast<int>(form_.table.size()) &&
          !fieldEnded(form_.table[static_cast<size_t>(ended - 1)], k))
        return;
    }
  }

 private:
  int field(Role role) const { return fieldWith(form_.table, role); }
  // A key that takes a pause or the accept prompt (0: a complete run).
  static bool accepts(int k) {
    using namespace rt::key;
    return k == kEnter || k == kCtrlEnter || k == 0;
  }
  void refuse(Role role) {
    rt::Console::get().beep();
    w_.select(field(role));
  }

  // What the field of `f` asks when it ends with key k; false when the form
  // is done.
  bool fieldEnded(const FormField& f, int k) {
    switch (f.role) {
      case Role::kStart:
        if (k == rt::key::kEsc) return false;
        if (GLO.ACTION == kDelete) w_.select(field(Role::kDelete));
        return true;
      case Role::kYear:
        // The minus key completes a field as negative; a year is never so.
        if (*f.variable.units < 0) refuse(Role::kYear);
        return true;
      case Role::kMonth:
        if (!isMonth(f.variable)) {
          refuse(Role::kMonth);
        } else if (form_.uniqueDate && form_.file.duplicate(*form_.uniqueDate)) {
          GLO.MESSAGE = kDuplicateEntry;
          refuse(Role::kMonth);
        }
        return true;
      case Role::kPrompt:
        if (!accepts(k)) refuse(Role::kPrompt);
        return true;
      case Role::kStore: return !stored();
      case Role::kDelete:
        if (accepts(k)) {
          w_.select(field(Role::kStore));
        } else {
          rt::Console::get().beep();
        }
        return true;
      case Role::kValue: return true;
    }
    return true;
  }

  // Stores the request: true once done; false when a duplicate date sends
  // the user back to the year.
  bool stored() {
    store(form_.file);
    if (rt::errorCode() == rt::kDuplicateKey) {
      GLO.MESSAGE = rt::errorText();
      // Back to the field just ended first: a complete run that got here
      // stops, and the year waits for the user.
      w_.selectEnded();
      w_.select(field(Role::kYear));
      return false;
    }
    const std::string_view error = rt::errorText();
    if (error.find_first_not_of(' ') != std::string_view::npos) rt::stopWindow(error);
    GLO.ACTION = kNone;
    return true;
  }

  const BillForm& form_;
  rt::Window w_;
};

}  // namespace

void runBillForm(const BillForm& form) { FormRun(form).run(); }

}  // namespace proc
