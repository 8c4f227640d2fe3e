// Report output: reports of fixed sections sent to the printer, with page
// length, page header and page footer.
//
// A section is fixed text, its lines at their full widths, with the control
// bytes CR, LF and FF where its byte order puts them, and fields laid over
// its blanks. A section's description reads as the layout is written down:
// the byte order ("LF CR t1 LF CR t2 CR LF CR", tN standing for text line
// N), each line's width, and the pieces of the lines: texts and fields at
// their 1-based columns. A field shows one of the values the report is
// given, in its display format.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/base/decimal.h"
#include "runtime/printing/display_format.h"

namespace rt {

inline constexpr int kMaxSectionLines = 12;

// A text, or a field: values[value] in `format`, on line `line` (1-based)
// at column `col`.
struct PrintPiece {
  constexpr PrintPiece(int line, int col, std::string_view text)
      : line(line), col(col), width(static_cast<int>(text.size())), text(text) {}
  constexpr PrintPiece(int line, int col, const DisplayFormat& format, int value)
      : line(line), col(col), width(format.width), format(&format), value(value) {}
  int line, col;
  int width;  // the columns it takes
  std::string_view text = {};
  const DisplayFormat* format = nullptr;
  int value = 0;
};

struct SectionDesc {
  std::string_view order;  // CR, LF, FF and t1..t12, separated by blanks
  std::array<int, kMaxSectionLines> widths = {};
  std::span<const PrintPiece> pieces = {};
};

namespace report_detail {
// The text line a token names (t1 -> 1), 0 when it names none.
constexpr int textLine(std::string_view t) {
  if (t.size() < 2 || t.size() > 3 || t[0] != 't') return 0;
  int n = 0;
  for (size_t i = 1; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return 0;
    n = n * 10 + (t[i] - '0');
  }
  return n;
}
}  // namespace report_detail

// A description is sound: its byte order names only CR, LF, FF and each of
// its text lines once, in order; every line has a width; every piece lies
// inside its line, and no two pieces of a line overlap.
constexpr bool validSection(const SectionDesc& s) {
  int lines = 0;
  std::string_view rest = s.order;
  while (!rest.empty()) {
    const size_t blank = rest.find(' ');
    const std::string_view t = rest.substr(0, blank);
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    if (t == "CR" || t == "LF" || t == "FF") continue;
    if (report_detail::textLine(t) != lines + 1 || lines == kMaxSectionLines) return false;
    if (s.widths[lines] <= 0) return false;
    ++lines;
  }
  for (int i = lines; i < kMaxSectionLines; ++i)
    if (s.widths[i] != 0) return false;
  for (size_t i = 0; i < s.pieces.size(); ++i) {
    const PrintPiece& p = s.pieces[i];
    if (p.line < 1 || p.line > lines || p.col < 1) return false;
    if (p.col + p.width - 1 > s.widths[p.line - 1]) return false;
    for (size_t j = 0; j < i; ++j) {
      const PrintPiece& q = s.pieces[j];
      if (q.line == p.line && q.col < p.col + p.width && p.col < q.col + q.width) return false;
    }
  }
  return true;
}

// A section ready to print: its bytes with blanks where the fields go.
class Section {
 public:
  explicit Section(const SectionDesc& desc);
  // Its line count: the LF bytes of its text.
  int lines() const { return lines_; }
  // The bytes with the fields filled from `values`.
  void fill(std::span<const Decimal> values, std::string* out) const;

 private:
  struct Slot {
    size_t offset;
    const DisplayFormat* format;
    FormatFunction write;
    int value;
  };
  std::string bytes_;
  std::vector<Slot> slots_;
  int lines_ = 0;
};

struct ReportDesc {
  int pageLength;  // body lines a page holds after its header; 0: no paging
  const SectionDesc* header = nullptr;
  const SectionDesc* footer = nullptr;
  int pageValue = -1;  // the value that holds the page number for the header and footer
};

// A report being printed. Opening it starts a page; printing a section
// starts a new page first when the section does not fit on this one;
// closing it ends the page with the footer.
class Report {
 public:
  // `values` are what the fields show; `page` and `line`, when given, are
  // kept up to date with the page and line numbers.
  Report(const ReportDesc& desc, std::span<Decimal> values, int16_t* page = nullptr,
         int16_t* line = nullptr);

  void open();
  void print(const Section& section);
  void close();
  bool isOpen() const { return open_; }

 private:
  void header();
  void footer();
  void send(const Section& section);
  void setLine(int line);

  const ReportDesc& desc_;
  std::span<Decimal> values_;
  int16_t* pageVar_;
  int16_t* lineVar_;
  std::optional<Section> header_, footer_;
  bool open_ = false;
  int page_ = 0, line_ = 1, body_ = 0;
};

// A lone carriage return to the printer, sent before a report is opened.
void sendCarriageReturn();

}  // namespace rt
