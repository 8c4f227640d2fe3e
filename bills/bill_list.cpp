#include "bills/bill_list.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "records/records.h"
#include "runtime/base/text.h"
#include "runtime/platform/keys.h"
#include "screens/cycle.h"

namespace proc {
namespace {

// One running bill list: its window, page table and variables.
class ListRun : public CommonSteps {
 public:
  explicit ListRun(const BillList& list)
      : list_(list), file_(list.file), entryAction_(GLO.ACTION), w_(list.screen) {}

  void run() {
    w_.hideCursor();
    barRow_ = 1;
    const rt::Window::Position at = w_.position(kListField);
    area_ = {at.row, at.col, kPageSize, list_.screen.fields[kListField - 1].width};
    step_ = at.height;
    w_.bindList(kListField, &barRow_);
    for (size_t i = 0; i < list_.columns.size(); ++i)
      w_.bindNumber(kFirstColumnField + static_cast<int>(i), &shown_[i],
                    list_.columns[i].field.places);
    hasRecords_ = true;
    file_.cache(list_.key, 0.25);
    firstPage();
    cycle();
    page_.clear();
  }

  static constexpr int kListField = 3;

 private:
  static constexpr int kFirstColumnField = 4;

  // A page-table entry: the columns' values, as the record fields hold
  // them (units at each field's places), and the bill's record number.
  struct Entry {
    std::array<int64_t, kMaxColumns> values{};
    uint32_t record = 0;
  };
  struct Area {
    int row, col, rows, cols;
  };

  void cycle();

  // The list field was reached with nothing listed: the add form at once.
  void emptyList() {
    addForm();
    target_ = file_.pointer();
    firstPage();
    if (page_.empty()) {
      hasRecords_ = false;
      w_.select(1);
    }
  }

  void addForm() {
    file_.clear();
    GLO.ACTION = kAdd;
    file_.get(0);
    list_.form();
  }

 public:
  // ---- the steps the keys take (kWindowSteps, kPageSteps) -------------------

  // Field 1 ended forward: the list is left when it has no bill to show.
  bool leaveWhenEmpty() { return hasRecords_; }
  bool back() {
    w_.selectBeforeEnded();
    return true;
  }
  bool toList() {
    w_.select(kListField);
    return true;
  }
  bool pageKey();

  bool addBill() {
    addForm();
    if (GLO.ACTION == kNone) {
      target_ = file_.pointer();
      findTarget();
    }
    return true;
  }

  bool changeBill() {
    takeRow();
    if (rt::blank(rt::errorText())) {
      GLO.ACTION = kChange;
      list_.form();
      if (GLO.ACTION != kNone) return true;
    }
    // Changed, or the bill could not be read.
    target_ = file_.pointer();
    findTarget();
    return true;
  }

  bool deleteBill() {
    takeRow();
    if (!rt::blank(rt::errorText())) return true;
    GLO.ACTION = kDelete;
    list_.form();
    if (GLO.ACTION != kNone) return true;
    const int bar = barRow_;
    refreshPage();
    barRow_ = bar;
    return true;
  }

  bool scrollDown() {
    positionAfterPage();
    stepForward();
    if (found_) {
      rt::scrollRect(area_.row, area_.col, area_.rows, area_.cols, step_);
      showRow(barRow_, page_.back());
    }
    return true;
  }

  bool scrollUp() {
    positionBeforePage();
    stepBackward();
    if (found_) {
      rt::scrollRect(area_.row, area_.col, area_.rows, area_.cols, -step_);
      showRow(barRow_, page_.front());
    }
    return true;
  }

  bool nextPage() {
    positionAfterPage();
    fillForward();
    return true;
  }

  bool previousPage() {
    positionBeforePage();
    fillBackward();
    return true;
  }

  bool toFirstPage() {
    firstPage();
    barRow_ = 1;
    return true;
  }

  bool toLastPage() {
    lastPage();
    barRow_ = static_cast<int>(page_.size());
    return true;
  }

 private:
  // ---- routines --------------------------------------------------------------

  Entry makeEntry() const {
    Entry e;
    for (size_t i = 0; i < list_.columns.size(); ++i) e.values[i] = *list_.columns[i].field.units;
    e.record = file_.pointer();
    return e;
  }

  // The entry's year and month back into the record buffer: the DATE key's
  // fields, for a SET by key value and record number.
  void restoreKey(const Entry& e) {
    *list_.columns[0].field.units = e.values[0];
    *list_.columns[1].field.units = e.values[1];
  }

  void showRow(int row, const Entry& e) {
    for (size_t i = 0; i < list_.columns.size(); ++i)
      w_.display(kFirstColumnField + static_cast<int>(i),
                 rt::Decimal::fromUnits(e.values[i], list_.columns[i].field.places), row);
  }

  // The bill under the bar into the record buffer; the error text tells
  // whether it was read.
  void takeRow() {
    const size_t at =
        std::clamp<size_t>(static_cast<size_t>(std::max(barRow_, 1)), 1, page_.size());
    file_.get(page_[at - 1].record);
  }

  void stepForward() {
    found_ = false;
    if (file_.eof()) return;
    file_.next();
    found_ = true;
    page_.push_back(makeEntry());
    if (page_.size() > kPageSize) page_.erase(page_.begin());
  }

  void stepBackward() {
    found_ = false;
    if (file_.bof()) return;
    file_.previous();
    found_ = true;
    page_.insert(page_.begin(), makeEntry());
    if (page_.size() > kPageSize) page_.pop_back();
  }

  // Reads the last shown bill again, so that the next NEXT reads the one
  // after it and EOF tells whether there is one.
  void positionAfterPage() {
    const Entry e = page_.back();
    restoreKey(e);
    file_.set(list_.key, list_.key, e.record);
    file_.next();
  }

  void positionBeforePage() {
    const Entry e = page_.front();
    restoreKey(e);
    file_.set(list_.key, list_.key, e.record);
    file_.previous();
  }

  void showPage() {
    int kept = barRow_;
    for (size_t k = 0; k < page_.size(); ++k) {
      showRow(static_cast<int>(k) + 1, page_[k]);
      if (page_[k].record == target_) kept = static_cast<int>(k) + 1;
    }
    barRow_ = kept;
    target_ = 0;
    file_.clear();
  }

  void blankArea() { rt::blankRect(area_.row, area_.col, area_.rows, area_.cols); }

  void firstPage() {
    blankArea();
    page_.clear();
    file_.set(list_.key);
    for (int i = 0; i < kPageSize; ++i) {
      stepForward();
      if (!found_) break;
    }
    barRow_ = 1;
    showPage();
  }

  void lastPage() {
    const int bar = barRow_;
    blankArea();
    page_.clear();
    file_.set(list_.key);
    for (int i = 0; i < kPageSize; ++i) {
      stepBackward();
      if (!found_) break;
    }
    barRow_ = bar;
    showPage();
  }

  void fillForward() {
    const size_t start = page_.size();
    for (int i = 0; i < kPageSize; ++i) {
      stepForward();
      if (found_) continue;
      if (start == 0) {
        lastPage();
        return;
      }
      break;
    }
    showPage();
  }

  void fillBackward() {
    for (int i = 0; i < kPageSize; ++i) {
      stepBackward();
      if (!found_) break;
    }
    showPage();
  }

  // A page from the target bill on (record number 0: from the first bill
  // at or after the key value in the record buffer).
  void findTarget() {
    file_.set(list_.key, list_.key, target_);
    if (target_ == 0) {
      file_.next();
      target_ = file_.pointer();
      file_.skip(-1);
    }
    page_.clear();
    fillForward();
  }

  // The page again from its top bill (or the one after it, when that bill
  // is gone).
  void refreshPage() {
    const Entry e = page_.front();
    restoreKey(e);
    file_.set(list_.key, list_.key, e.record);
    page_.clear();
    fillForward();
  }

  const BillList& list_;
  rt::KeyedFile& file_;
  const int16_t entryAction_;
  rt::Window w_;
  std::vector<Entry> page_;  // at most kPageSize entries between steps
  int barRow_ = 1;
  uint32_t target_ = 0;
  bool found_ = false;
  bool hasRecords_ = true;
  // The display-only fields' variables: what a row was last shown with.
  std::array<int64_t, kMaxColumns> shown_{};
  Area area_{};
  int step_ = 1;  // the list field's height: the lines one bill scrolls by
};

// The window's fields: the two stops before the list, and the list field.
constexpr KeyStep<ListRun> kWindowSteps[] = {
    {kAnyField, rt::key::kCtrlEsc, &ListRun::leave},
    {1, rt::key::kEsc, &ListRun::leave},
    {1, kAnyKey, &ListRun::leaveWhenEmpty},
    {2, rt::key::kEsc, &ListRun::back},
    {2, kAnyKey, &ListRun::toList},
    {ListRun::kListField, kAnyKey, &ListRun::pageKey},
};

// The list field's keys on a page of bills. Backspace, characters, Tab or
// Right on the last row do nothing.
constexpr KeyStep<ListRun> kPageSteps[] = {
    {kAnyField, rt::key::kIns, &ListRun::addBill},
    {kAnyField, rt::key::kEnter, &ListRun::changeBill},
    {kAnyField, rt::key::kCtrlEnter, &ListRun::changeBill},
    {kAnyField, rt::key::kDel, &ListRun::deleteBill},
    {kAnyField, rt::key::kDown, &ListRun::scrollDown},
    {kAnyField, rt::key::kUp, &ListRun::scrollUp},
    {kAnyField, rt::key::kPgDn, &ListRun::nextPage},
    {kAnyField, rt::key::kPgUp, &ListRun::previousPage},
    {kAnyField, rt::key::kCtrlPgUp, &ListRun::toFirstPage},
    {kAnyField, rt::key::kCtrlPgDn, &ListRun::toLastPage},
};

void ListRun::cycle() {
  do {
    GLO.ACTION = entryAction_;
    setHotKeys(w_);
    w_.accept();
  } while (takeStep(kWindowSteps, *this, w_.endedField(), w_.lastKey()));
}

// A key of the list field: the add form at once when nothing is listed.
bool ListRun::pageKey() {
  if (page_.empty()) {
    emptyList();
    return true;
  }
  return takeStep(kPageSteps, *this, kListField, w_.lastKey());
}

}  // namespace

void runBillList(const BillList& list) {
  ListRun run(list);
  run.run();
}

}  // namespace proc
