// SUMYR_RPT: the yearly summary of the five utilities, on the screen or on
// the printer.
#include <optional>
#include <string>

#include "records/formats.h"
#include "records/records.h"
#include "reports/procedures.h"
#include "reports/year_summary.h"
#include "runtime/platform/keys.h"
#include "runtime/printing/report.h"
#include "runtime/windows/console.h"
#include "runtime/windows/screen_manager.h"

namespace proc {
namespace {

using namespace rt::layout;
using rt::Element;
using rt::Field;
using rt::Item;
using rt::Kind;

// The year as two characters, the digits from the left.
constexpr rt::DisplayFormat kYearLeft{"YEAR", 2, 2, 0, false, false, true};

// ---- the prompt: the year and the destination ----
constexpr Element kPromptLayout[] = {
    frame(rows(11, 14), cols(13, 67), 0x30),
    paint(rows(12, 13), cols(14, 66), 0x3F),  // inside
    text(row(12), cols(20, 57), "Please Enter The Year For This Report:", 0x3F),
    paint(row(12), cols(59, 60), 0x34),  // the year
    text(row(13), cols(16, 40), "Enter Report Destination:", 0x3F),
    paint(row(13), cols(51, 64), 0x31),  // the destination
    paint(rows(12, 15), col(68), 0x08),  // shadow, blank
    paint(row(15), cols(14, 68), 0x08),
};
// The columns are screen positions inside the painted strip at 51 to 64: "Screen" takes 51 to 56
// and "Printer" 58 to 64. The wording matters beyond the display, because SUMYR_RPT compares the
// chosen text to decide where the report goes.
constexpr Item kDestinations[] = {{13, 51, "Screen"}, {13, 58, "Printer"}};
// Fields are numbered from 1 in this order, so the year entry is 2 and the destination menu is 3.
// SUMYR_RPT binds and selects them by those numbers; a field inserted earlier would shift them.
constexpr Field kPromptFields[] = {
    stop(row(12), col(58)),
    entry(row(12), col(59), fmt::NUM2),  // 0 is accepted here
    menu(row(13), col(51), kDestinations, kNoWrap),
    stop(row(12), col(61)),
};
constexpr rt::ScreenDesc kPrompt{.window = {rows(11, 15), cols(13, 68)},
                                 .attr = 0x30,
                                 .clear = false,
                                 .layout = kPromptLayout,
                                 .fields = kPromptFields,
                                 .help = "summary"};
// Checked at compile time, so that a reordered field list cannot silently put the year binding on
// the menu or the menu binding on the entry.
static_assert(rt::validScreen(kPrompt) &&
              rt::kindsAre(kPrompt, {Kind::kStop, Kind::kEntry, Kind::kMenu, Kind::kStop}));

// ---- the progress window, and the printing window in the same frame ----
constexpr Element kRedWindow[] = {
    frame(rows(7, 19), cols(23, 58), rules(9, 17), 0x4B),
    text(row(8), cols(31, 50), "Summary Calculations", 0x4F).on(cols(31, 50)),
    text(row(18), cols(31, 50), "Summary Calculations", 0x4F).on(cols(31, 50)),
    shadow(rows(8, 20), col(59)),
    shadow(row(20), cols(24, 58)),
};
constexpr Element kProgressRows[] = {
    text(row(12), cols(28, 49), "Processing Totals For:", 0x47).on(cols(28, 49)),
    text(row(12), cols(51, 52), "19", 0x4E).on(cols(51, 54)),  // and the year
    text(row(13), cols(26, 35), "Compiling:", 0x47).on(cols(26, 35)),
    paint(row(13), cols(37, 56), 0x4E),  // the utility
    paint(row(14), cols(29, 53), 0x0A),  // the bar
};
constexpr auto kProgressLayout = joined(kRedWindow, kProgressRows);
// Neither red window takes input. What changes in the progress window is written by row and
// column, so it needs no display fields.
constexpr Field kStopOnly[] = {stop(row(8), col(24))};
constexpr rt::ScreenDesc kProgress{.window = {rows(7, 20), cols(23, 59)},
                                   .attr = 0x4B,
                                   .clear = false,
                                   .layout = kProgressLayout,
                                   .fields = kStopOnly};
static_assert(rt::validScreen(kProgress));
// The literal "19" stands in columns 51 and 52, so the two year digits follow at 53 and 54, inside
// the strip coloured for both.
constexpr int kYearRow = 12, kYearCol = 53;
constexpr int kUtilityRow = 13, kUtilityCol = 37, kUtilityWidth = 20;
// The width covers the whole painted strip, columns 29 to 53. The length is one less, so the last
// cell stays blank even when the bar is full.
constexpr int kBarRow = 14, kBarCol = 29, kBarWidth = 25, kBarLength = 24;

constexpr Element kPrintingRows[] = {
    text(row(12), cols(33, 48), "Printing Summary", 0x4E).on(cols(33, 48)),
    text(row(14), cols(34, 48), "Please Wait....", 0xCE).on(cols(34, 48)),  // blinking
};
// Built on the same frame and the same window rectangle as the progress window, so opening it over
// that one covers it exactly.
constexpr auto kPrintingLayout = joined(kRedWindow, kPrintingRows);
constexpr rt::ScreenDesc kPrinting{.window = {rows(7, 20), cols(23, 59)},
                                   .attr = 0x4B,
                                   .clear = false,
                                   .layout = kPrintingLayout,
                                   .fields = kStopOnly};
static_assert(rt::validScreen(kPrinting));

// ---- the summary window ----
constexpr Element kSummaryLayout[] = {
    frame(rows(6, 20), cols(18, 62), rules(8, 18), 0x71),
    text(row(7), cols(29, 49), "Yearly Summary For 19", 0x7F).on(cols(29, 51)),  // and the year
    // Headings and names: dark grey where they stand, the window's colour
    // between them.
    text(row(9), cols(21, 27), "Utility", 0x78).on(cols(21, 27)),
    text(row(9), cols(32, 59), "Yearly      Monthly    Daily", 0x78).on(cols(32, 59)),
    text(row(10), cols(32, 58), "Total         Avg       Avg", 0x78).on(cols(32, 58)),
    text(row(11), cols(21, 26), "Phone:", 0x78).on(cols(21, 26)),
    text(row(12), cols(21, 26), "Water:", 0x78).on(cols(21, 26)),
    text(row(13), cols(21, 24), "Gas:", 0x78).on(cols(21, 24)),
    text(row(14), cols(21, 29), "Electric:", 0x78).on(cols(21, 29)),
    text(row(15), cols(21, 26), "Cable:", 0x78).on(cols(21, 26)),
    paint(rows(11, 15), cols(31, 38), 0x74),  // yearly
    paint(rows(11, 15), cols(43, 49), 0x74),  // monthly
    paint(rows(11, 15), cols(54, 59), 0x74),  // daily
    fill(row(16), cols(21, 59), 223, 0x75),
    text(row(17), cols(21, 27), "Totals:", 0x78).on(cols(21, 27)),
    paint(row(17), cols(31, 38), 0x74),
    paint(row(17), cols(42, 49), 0x74),
    paint(row(17), cols(54, 59), 0x74),
    text(row(19), cols(28, 52), "Press Any Key To Continue", 0x7E).on(cols(28, 52)),
    shadow(rows(7, 20), col(63)),
    shadow(row(21), cols(19, 63)),
};
// Fields 2 to 4: a utility's figures, one row per utility; 5 to 7 the grand figures.
constexpr Field kSummaryFields[] = {
    stop(row(7), col(19)),
    display(rows(11, 15), col(31), fmt::MONEY8),
    display(rows(11, 15), col(43), fmt::MONEY7),
    display(rows(11, 15), col(54), fmt::MONEY6),
    display(row(17), col(31), fmt::MONEY8),
    display(row(17), col(42), fmt::MONEY8),
    display(row(17), col(54), fmt::MONEY6),
};
// The rectangle is one row and one column larger than the frame, because the shadow at row 21 and
// column 63 belongs to the window too.
constexpr rt::ScreenDesc kSummary{.window = {rows(6, 21), cols(18, 63)},
                                  .attr = 0x71,
                                  .clear = false,
                                  .layout = kSummaryLayout,
                                  .fields = kSummaryFields};
static_assert(rt::validScreen(kSummary) &&
              rt::kindsAre(kSummary, {Kind::kStop, Kind::kDisplay, Kind::kDisplay, Kind::kDisplay,
                                      Kind::kDisplay, Kind::kDisplay, Kind::kDisplay}));

// clang-format off

// ---- the printed summary: one section, no header, footer or paging ----
enum Value {
  // Indexes into the values array that printYearSummary fills. The year is 0 and each block takes
  // three places: phone starts at 1, water at 4, gas at 7, electric at 10, cable at 13 and the
  // grand totals at 16, which makes kValues 19. The even spacing is what lets the utilities be
  // filled in a loop.
  kYear,
  kPhone, kWater = kPhone + 3, kGas = kWater + 3, kElectric = kGas + 3, kCable = kElectric + 3,
  kGrand = kCable + 3,  // each: yearly, monthly, daily
  kValues = kGrand + 3
};
using P = rt::PrintPiece;
using fmt::MONEY9;
constexpr P figureRow(int line, int col, int value) { return {line, col, MONEY9, value}; }
constexpr P kPrintedPieces[] = {
    {1, 31, "YEARLY SUMMARY REPORT"},
    {2, 36, "For: 19"}, {2, 43, kYearLeft, kYear},
    {3, 33, "Yearly"}, {3, 48, "Monthly"}, {3, 65, "Daily"},
    {4, 13, "Utility"}, {4, 33, "Totals"}, {4, 49, "Totals"}, {4, 64, "Totals"},
    {5, 13, "------------"}, {5, 30, "---------"}, {5, 46, "---------"}, {5, 61, "---------"},
    {6, 13, "Phone"},    figureRow(6, 30, kPhone), figureRow(6, 46, kPhone + 1), figureRow(6, 61, kPhone + 2),
    {7, 13, "Water"},    figureRow(7, 30, kWater), figureRow(7, 46, kWater + 1), figureRow(7, 61, kWater + 2),
    {8, 13, "Gas"},      figureRow(8, 30, kGas),   figureRow(8, 46, kGas + 1),   figureRow(8, 61, kGas + 2),
    {9, 13, "Electric"}, figureRow(9, 30, kElectric), figureRow(9, 46, kElectric + 1), figureRow(9, 61, kElectric + 2),
    {10, 13, "Cable"},   figureRow(10, 30, kCable), figureRow(10, 46, kCable + 1), figureRow(10, 61, kCable + 2),
    {11, 13, "------------"}, {11, 30, "---------"}, {11, 46, "---------"}, {11, 61, "---------"},
    {12, 13, "Grand Totals"}, figureRow(12, 30, kGrand), figureRow(12, 46, kGrand + 1), figureRow(12, 61, kGrand + 2),
};
// The twelve numbers are the last column used on each print line: the title starts at 31 and is 21
// characters long, ending at 51; the year ends at 44; the "Daily" heading ends at 69. Moving or
// lengthening a piece at the right edge means changing its number as well.
constexpr rt::SectionDesc kPrinted{
    "LF LF LF LF LF LF CR t1 LF CR t2 LF LF LF CR t3 LF CR t4 LF CR t5 LF CR t6 LF CR t7 "
    "LF CR t8 LF CR t9 LF CR t10 LF CR t11 LF CR t12 CR LF LF LF LF LF CR",
    {51, 44, 69, 69, 69, 69, 69, 69, 69, 69, 69, 69}, kPrintedPieces};
static_assert(rt::validSection(kPrinted));
constexpr rt::ReportDesc kPrintedReport{0};

// clang-format on

// The progress window as the adding-up goes.
class Progress : public SummaryProgress {
 public:
  // Only a reference is kept, so the window must outlive this object.
  explicit Progress(rt::Window& w) : w_(w) {}
  // The year is written only for index 0, so the utilities have to be reported starting from the
  // first. The name is padded to the full 20 columns so that a short one wipes out the longer one
  // before it.
  void utility(int index) override {
    if (index == 0) w_.write(kYearRow, kYearCol, rt::formatDecimal(GLO.YEAR, kYearLeft));
    bar(0);
    std::string name(kSummaryUtilities[index]);
    name.resize(kUtilityWidth, ' ');
    w_.write(kUtilityRow, kUtilityCol, name);
  }
  // Two cells per bill, so twelve bills fill the 24 cells; further bills leave the bar full.
  void bill(int count) override {
    bar(2 * count);
    // A tick per bill, so that the bar visibly grows.
    rt::Console::get().pauseTick();
  }

 private:
  // Redraws the whole strip: 3 bills give 6 filled cells and 19 blanks, and a length of 0 clears
  // it. The length must not be negative, since the cast to size_t would turn it into an enormous
  // count.
  void bar(int length) {
    std::string text(static_cast<size_t>(std::min(length, kBarLength)), '\xB2');
    text.resize(kBarWidth, ' ');
    w_.write(kBarRow, kBarCol, text);
  }
  rt::Window& w_;
};

}  // namespace

void SUMYR_RPT() {
  using rt::key::kEsc;
  // Seven characters hold the longer choice, "Printer".
  FixedString<7> destination;
  // Held in an optional so that the prompt can be closed before the function ends.
  std::optional<rt::Window> prompt(std::in_place, kPrompt);
  prompt->bindNumber(2, GLO.YEAR);
  prompt->bindMenu(3, destination.text);
  prompt->hideCursor();
  prompt->showAll();
  // Esc at the year abandons the report, while Esc at the destination goes back to the year. Any
  // other key that ends the menu goes on to the calculation.
  for (;;) {
    prompt->select(2);
    prompt->accept();
    if (prompt->lastKey() == kEsc) return;
    prompt->select(3);
    prompt->accept();
    if (prompt->lastKey() != kEsc) break;
  }
  // Closes the prompt before the progress window opens.
  prompt.reset();

  rt::Window progressWindow(kProgress);
  progressWindow.hideCursor();
  Progress progress(progressWindow);
  const YearSummary sum = addUpYear(GLO.YEAR, &progress);

  // The comparison covers all seven characters, hence the trailing space after the six letters.
  // Anything else goes to the printer.
  if (destination.view() == "Screen ") {
    rt::Window w(kSummary);
    w.hideCursor();
    w.write(7, 50, rt::formatDecimal(GLO.YEAR, kYearLeft));
    for (int u = 0; u < 5; ++u) {
      // The last argument picks the row within the field, counted from 1: u = 0 lands on screen
      // row 11, phone, and u = 4 on row 15, cable.
      w.display(2, sum.utility[u].yearly, u + 1);
      w.display(3, sum.utility[u].monthly, u + 1);
      w.display(4, sum.utility[u].daily, u + 1);
    }
    w.display(5, sum.grand.yearly);
    w.display(6, sum.grand.monthly);
    w.display(7, sum.grand.daily);
    rt::Console::get().beep();
    // Holds the summary on the screen; the window goes away when the block is left.
    rt::Console::get().readKey();
    return;
  }

  rt::Window printing(kPrinting);
  printing.hideCursor();
  printYearSummary(sum);
  rt::Console::get().beep();
}

// The heading year comes from GLO.YEAR and not from the sum, so the global must still hold the
// year the figures were added up for.
void printYearSummary(const YearSummary& sum) {
  rt::Decimal values[kValues];
  values[kYear] = GLO.YEAR;
  for (int u = 0; u < 5; ++u) {
    // Relies on sum.utility being in the order of the Value blocks: u = 3 gives 1 + 9 = 10, which
    // is kElectric.
    values[kPhone + 3 * u] = sum.utility[u].yearly;
    values[kPhone + 3 * u + 1] = sum.utility[u].monthly;
    values[kPhone + 3 * u + 2] = sum.utility[u].daily;
  }
  values[kGrand] = sum.grand.yearly;
  values[kGrand + 1] = sum.grand.monthly;
  values[kGrand + 2] = sum.grand.daily;
  const rt::Section section(kPrinted);
  rt::Report report(kPrintedReport, values);
  report.open();
  report.print(section);
  report.close();
}

}  // namespace proc
