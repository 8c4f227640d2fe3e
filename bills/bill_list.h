// The bill list engine: one engine for the five bill lists, each given by
// its parameter set (file, key, columns, window, entry form).
//
// A list shows its file's bills twelve to a page in the order of the DATE
// key, with a bar over one of them; Enter, Ins and Del hand the bill under
// the bar to the entry form. Only the page is held in memory, in the running
// list's page table; the record buffer is used only to read and hand over.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "bills/record_field.h"
#include "runtime/store/keyed_file.h"
#include "runtime/windows/screen_manager.h"

namespace proc {

// The entry form a list runs: it reads GLO.ACTION and the record buffer,
// and sets GLO.ACTION to kNone when it has stored the request.
using Form = void (*)();

// The bills a page holds: the list rows of every window.
inline constexpr int kPageSize = 12;
// The most columns a list shows (the phone list's eight).
inline constexpr int kMaxColumns = 8;

// ---- the common design of the list windows -----------------------------
//
// A window covers rows 3 to 24 over its columns, in 1B. Its frame stands on
// rows 3 to 23 over all its columns but the last, with heading rules on rows
// 6 and 8 and the list rule on row 21, and a divider down from the first
// heading rule to the second at each divider column; the drop shadow takes
// the column right of the frame (rows 4 to 24) and row 24 from the frame's
// second column. The frame's rectangle is painted rather than the window
// cleared, so that the two corners beside the shadow keep what was there.

inline constexpr rt::Rows kWindowRows{3, 24};
inline constexpr rt::Rows kListRows{9, 9 + kPageSize - 1};

// The window's elements: the frame and its dividers, the window's own rows
// (title, headings, hints), then the shadow.
template <size_t D, size_t N>
constexpr std::array<rt::Element, 1 + 3 * D + N + 2> listLayout(rt::Cols window,
                                                                const int (&dividers)[D],
                                                                const rt::Element (&own)[N]) {
  using namespace rt::layout;
  const int right = window.last;
  std::array<rt::Element, 1 + 3 * D + N + 2> all{};
  size_t i = 0;
  all[i++] = frame(rows(3, 23), cols(window.first, right - 1), rules(6, 8, 21), 0x1B);
  for (int d : dividers) {
    all[i++] = text(row(6), col(d), "\xC2", 0x1B);
    all[i++] = text(row(7), col(d), "\xB3", 0x1B);
    all[i++] = text(row(8), col(d), "\xC1", 0x1B);
  }
  for (const rt::Element& e : own) all[i++] = e;
  all[i++] = shadow(rows(4, 24), col(right));
  all[i++] = shadow(row(24), cols(window.first + 1, right));
  return all;
}

// A column of a list, as its layout gives it: the screen columns it takes
// on the list rows, its display format, and the record field it shows.
struct Column {
  rt::Cols cols;
  const rt::DisplayFormat* format;
  RecordField field;
};

// Fields 1 and 2, stops, and 3, the list field, over the list columns of
// the list rows; then one display-only field per column, on the same rows.
template <size_t N>
constexpr std::array<rt::Field, N + 3> listFields(rt::Cols list, const Column (&columns)[N]) {
  std::array<rt::Field, N + 3> fields{};
  const int top = kListRows.first;
  fields[0] = {.kind = rt::Kind::kStop, .row = top, .col = list.first};
  fields[1] = {.kind = rt::Kind::kStop, .row = top, .col = list.first};
  fields[2] = {.kind = rt::Kind::kList,
               .row = top,
               .col = list.first,
               .width = list.count(),
               .repeat = kPageSize};
  for (size_t i = 0; i < N; ++i)
    fields[i + 3] = {.kind = rt::Kind::kDisplay,
                     .row = top,
                     .col = columns[i].cols.first,
                     .format = columns[i].format,
                     .repeat = kPageSize};
  return fields;
}

constexpr rt::ScreenDesc listScreen(rt::Cols window, std::span<const rt::Element> layout,
                                    std::span<const rt::Field> fields, std::string_view help) {
  return {.window = {kWindowRows, window},
          .attr = 0x1B,
          .clear = false,
          .layout = layout,
          .fields = fields,
          .help = help};
}

// Whether a list's window is sound, with the fields runBillList takes (two
// stops, the list field, a display field per column), and its columns fit:
// each as wide as its format, on a record field, left to right inside the
// list field, at most kMaxColumns, the first two the year and the month
// (the DATE key's fields, whole numbers).
template <size_t N>
constexpr bool listFits(const rt::ScreenDesc& screen, const Column (&columns)[N]) {
  using rt::Kind;
  if (!rt::validScreen(screen) || N < 2 || N > kMaxColumns) return false;
  if (screen.fields.size() != N + 3) return false;
  for (size_t i = 0; i < screen.fields.size(); ++i)
    if (screen.fields[i].kind != (i < 2 ? Kind::kStop : i == 2 ? Kind::kList : Kind::kDisplay))
      return false;
  const rt::Field& list = screen.fields[2];
  int left = list.col;
  for (const Column& c : columns) {
    if (!rt::hasFormat(c.format) || c.cols.count() != c.format->width || !c.field.bound)
      return false;
    if (c.cols.first < left || c.cols.last > list.col + list.width - 1) return false;
    left = c.cols.last + 1;
  }
  return columns[0].field.places == 0 && columns[1].field.places == 0;
}

struct BillList {
  rt::KeyedFile& file;
  rt::Key key;  // the DATE key, which orders the list
  // The columns, left to right, shown by display fields 4 onward of the
  // window; the first two are the year and the month, the DATE key's
  // fields.
  std::span<const Column> columns;
  // Fields 1 and 2 stops, 3 the list field on the twelve list rows, then one
  // display-only field per column on the same rows.
  const rt::ScreenDesc& screen;
  Form form;
};

// Runs a bill list until Esc or Ctrl-Esc, or until the add form that an
// empty list offers is left without a bill.
void runBillList(const BillList& list);

}  // namespace proc
