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
// A window covers rows 3 to 24 from its left column, in 1B. Its frame stands
// on rows 3 to 23 over all its columns but the last, with heading rules on
// rows 6 and 8 and the list rule on row 21; the drop shadow takes the column
// right of the frame (rows 4 to 24) and row 24 from the frame's second
// column. The frame's rectangle is painted rather than the window cleared,
// so that the two corners beside the shadow keep what was there.

// The painted areas: the frame's rectangle, the window's own bands, then
// the shadow.
template <size_t N>
constexpr std::array<rt::Area, N + 3> listAreas(int left, int cols, const rt::Area (&bands)[N]) {
  std::array<rt::Area, N + 3> areas{};
  areas[0] = {3, left, 21, cols - 1, 0x1B};
  for (size_t i = 0; i < N; ++i) areas[i + 1] = bands[i];
  areas[N + 1] = {4, left + cols - 1, 21, 1, 0x08, true};
  areas[N + 2] = {24, left + 1, 1, cols - 2, 0x08, true};
  return areas;
}

constexpr rt::Box listFrame(int left, int cols) {
  return {3, left, 21, cols - 1, 0x1B, {6, 8, 21}};
}

// A column of a list: its first screen column and its display format.
struct Column {
  int col;
  const rt::DisplayFormat* format;
};

// Fields 1 and 2, stops, and 3, the list field, at the list's first row;
// then one display-only field per column, all on the twelve list rows.
template <size_t N>
constexpr std::array<rt::Field, N + 3> listFields(int listCol, int width,
                                                  const Column (&columns)[N]) {
  std::array<rt::Field, N + 3> fields{};
  fields[0] = {.kind = rt::Kind::kStop, .row = 9, .col = listCol};
  fields[1] = {.kind = rt::Kind::kStop, .row = 9, .col = listCol};
  fields[2] = {
      .kind = rt::Kind::kList, .row = 9, .col = listCol, .width = width, .repeat = kPageSize};
  for (size_t i = 0; i < N; ++i)
    fields[i + 3] = {.kind = rt::Kind::kDisplay,
                     .row = 9,
                     .col = columns[i].col,
                     .format = columns[i].format,
                     .repeat = kPageSize};
  return fields;
}

constexpr rt::ScreenDesc listScreen(int left, int cols, std::span<const rt::Area> areas,
                                    std::span<const rt::Box> boxes, std::span<const rt::Text> texts,
                                    std::span<const rt::Field> fields, std::string_view help) {
  return {.window = {{3, 24}, {left, left + cols - 1}},
          .attr = 0x1B,
          .clear = false,
          .areas = areas,
          .boxes = boxes,
          .texts = texts,
          .fields = fields,
          .help = help};
}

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
