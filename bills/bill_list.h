// The bill list engine: one engine for the five bill lists, each given by
// its parameter set (file, key, columns, window, entry form).
//
// A list shows its file's bills twelve to a page in the order of the DATE
// key, with a bar over one of them; Enter, Ins and Del hand the bill under
// the bar to the entry form. Only the page is held in memory, in the running
// list's page table; the record buffer is used only to read and hand over.
#pragma once

#include <span>

#include "runtime/keyed_file.h"
#include "runtime/screen_manager.h"

namespace proc {

// The entry form a list runs: it reads GLO.ACTION and the record buffer,
// and sets GLO.ACTION to 0 when it has stored the request.
using Form = void (*)();

// The bills a page holds: the list rows of every window.
inline constexpr int kPageSize = 12;
// The most columns a list shows (the phone list's eight).
inline constexpr int kMaxColumns = 8;

struct BillList {
  rt::KeyedFile& file;
  rt::Key key;  // the DATE key, which orders the list
  // The record fields shown, left to right, by display fields 4 onward of
  // the window; the first two are the year and the month, the DATE key's
  // fields.
  std::span<const rt::FieldRef> columns;
  // Fields 1 and 2 stops, 3 the list field on the twelve list rows, then one
  // display-only field per column on the same rows.
  const rt::ScreenDesc& screen;
  Form form;
};

// Runs a bill list until Esc or Ctrl-Esc, or until the add form that an
// empty list offers is left without a bill.
void runBillList(const BillList& list);

}  // namespace proc
