#include "bills/bill_form.h"

#include "records/records.h"
#include "runtime/base/text.h"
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
class FormRun : public CommonSteps {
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
  void run();

  // ---- the steps the keys take (kSteps, kRoleSteps) -------------------------

  // Ctrl-Enter: what the fields show taken, and the form completed from
  // the field that ended.
  bool runOn() {
    requestMessage();
    w_.takeAll();
    w_.selectEnded();
    w_.completeRun();
    return true;
  }
  // Another key: what the field that ended asks, by its role.
  bool fieldEnded();

  bool start() {
    if (GLO.ACTION == kDelete) w_.select(field(Role::kDelete));
    return true;
  }
  // The minus key completes a field as negative; a year is never so.
  bool checkYear() {
    if (*variable(Role::kYear).units < 0) refuse(Role::kYear);
    return true;
  }
  bool checkMonth() {
    if (!isMonth(variable(Role::kMonth))) {
      refuse(Role::kMonth);
    } else if (form_.uniqueDate && form_.file.duplicate(*form_.uniqueDate)) {
      GLO.MESSAGE = kDuplicateEntry;
      refuse(Role::kMonth);
    }
    return true;
  }
  bool refusePrompt() {
    refuse(Role::kPrompt);
    return true;
  }
  bool toStore() {
    w_.select(field(Role::kStore));
    return true;
  }
  bool beep() {
    rt::Console::get().beep();
    return true;
  }
  bool storeRequest() { return !stored(); }

 private:
  int field(Role role) const { return fieldWith(form_.table, role); }
  const RecordField& variable(Role role) const {
    return form_.table[static_cast<size_t>(field(role) - 1)].variable;
  }
  void refuse(Role role) {
    rt::Console::get().beep();
    w_.select(field(role));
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
    if (!rt::blank(error)) rt::stopWindow(error);
    GLO.ACTION = kNone;
    return true;
  }

  const BillForm& form_;
  rt::Window w_;
};

// The form's hot keys, whichever field ended; every other key goes to that
// field.
constexpr KeyStep<FormRun> kSteps[] = {
    {kAnyField, rt::key::kCtrlEsc, &FormRun::leave},
    {kAnyField, rt::key::kCtrlEnter, &FormRun::runOn},
    {kAnyField, kAnyKey, &FormRun::fieldEnded},
};

// What a field asks when it ends, by its role; false when the form is done.
// Enter, Ctrl-Enter or a complete run (no key) take a pause or the accept
// prompt.
constexpr KeyStep<FormRun, Role> kRoleSteps[] = {
    {Role::kStart, rt::key::kEsc, &FormRun::leave},
    {Role::kStart, kAnyKey, &FormRun::start},
    {Role::kYear, kAnyKey, &FormRun::checkYear},
    {Role::kMonth, kAnyKey, &FormRun::checkMonth},
    {Role::kPrompt, rt::key::kEnter, &FormRun::stay},
    {Role::kPrompt, rt::key::kCtrlEnter, &FormRun::stay},
    {Role::kPrompt, kNoKey, &FormRun::stay},
    {Role::kPrompt, kAnyKey, &FormRun::refusePrompt},
    {Role::kStore, kAnyKey, &FormRun::storeRequest},
    {Role::kDelete, rt::key::kEnter, &FormRun::toStore},
    {Role::kDelete, rt::key::kCtrlEnter, &FormRun::toStore},
    {Role::kDelete, kNoKey, &FormRun::toStore},
    {Role::kDelete, kAnyKey, &FormRun::beep},
    {Role::kValue, kAnyKey, &FormRun::stay},
};

void FormRun::run() {
  for (;;) {
    GLO.MESSAGE = rt::centred(GLO.MESSAGE.view(), kMessageWidth);
    // A complete run going forward leaves the line as it stands.
    const bool runningOn = w_.endedField() > field(Role::kStart) && w_.lastKey() == kNoKey &&
                           w_.currentField() > w_.endedField();
    if (!runningOn) w_.write(form_.messageRow, form_.messageCol, GLO.MESSAGE.view());
    setHotKeys(w_);
    w_.accept();
    if (!takeStep(kSteps, *this, w_.endedField(), w_.lastKey())) return;
  }
}

bool FormRun::fieldEnded() {
  requestMessage();
  const int ended = w_.endedField();
  if (ended < 1 || ended > static_cast<int>(form_.table.size())) return true;
  return takeStep(kRoleSteps, *this, form_.table[static_cast<size_t>(ended - 1)].role,
                  w_.lastKey());
}

}  // namespace

void runBillForm(const BillForm& form) { FormRun(form).run(); }

}  // namespace proc
