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

using rt::Area;
using rt::Field;
using rt::Item;
using rt::Kind;
using rt::Text;

// The year as two characters, the digits from the left.
constexpr rt::DisplayFormat kYearLeft{"YEAR", 2, 2, 0, false, false, true};

// clang-format off

// ---- the prompt: the year and the destination ----
constexpr Area kPromptAreas[] = {
    {11, 13, 4, 55, 0x30},  // the frame's rectangle
    {12, 14, 2, 53, 0x3F},  // inside
    {12, 59, 1, 2, 0x34},   // the year
    {13, 51, 1, 14, 0x31},  // the destination
    {12, 68, 4, 1, 0x08}, {15, 14, 1, 55, 0x08},  // shadow
};
constexpr rt::Box kPromptBoxes[] = {{11, 13, 4, 55, 0x30}};
constexpr Text kPromptTexts[] = {
    {12, 20, "Please Enter The Year For This Report:"},
    {13, 16, "Enter Report Destination:"},
};
constexpr Item kDestinations[] = {{13, 51, "Screen"}, {13, 58, "Printer"}};
constexpr Field kPromptFields[] = {
    {Kind::kStop, 12, 58},
    {.kind = Kind::kEntry, .row = 12, .col = 59, .format = &fmt::NUM2},
    {.kind = Kind::kMenu, .row = 13, .col = 51, .items = kDestinations, .wrap = false},
    {Kind::kStop, 12, 61},
};
constexpr rt::ScreenDesc kPrompt{.window = {rt::rows(11, 15), rt::cols(13, 68)}, .attr = 0x30,
                                 .clear = false, .areas = kPromptAreas, .boxes = kPromptBoxes,
                                 .texts = kPromptTexts, .fields = kPromptFields,
                                 .help = "summary"};

// ---- the progress window, and the printing window in the same frame ----
constexpr rt::Box kRedBoxes[] = {{7, 23, 13, 36, 0x4B, {9, 17}}};
constexpr Area kProgressAreas[] = {
    {7, 23, 13, 36, 0x4B},
    {8, 31, 1, 20, 0x4F}, {18, 31, 1, 20, 0x4F},  // the titles
    {12, 28, 1, 22, 0x47}, {12, 51, 1, 4, 0x4E},  // the year
    {13, 26, 1, 10, 0x47}, {13, 37, 1, 20, 0x4E},  // the utility
    {14, 29, 1, 25, 0x0A},                         // the bar
    {8, 59, 13, 1, 0x08, true}, {20, 24, 1, 35, 0x08, true},  // shadow
};
constexpr Text kProgressTexts[] = {
    {8, 31, "Summary Calculations"}, {18, 31, "Summary Calculations"},
    {12, 28, "Processing Totals For:"}, {12, 51, "19"},
    {13, 26, "Compiling:"},
};
constexpr Field kStopOnly[] = {{Kind::kStop, 8, 24}};
constexpr rt::ScreenDesc kProgress{.window = {rt::rows(7, 20), rt::cols(23, 59)}, .attr = 0x4B,
                                   .clear = false, .areas = kProgressAreas, .boxes = kRedBoxes,
                                   .texts = kProgressTexts, .fields = kStopOnly};
constexpr int kYearRow = 12, kYearCol = 53;
constexpr int kUtilityRow = 13, kUtilityCol = 37, kUtilityWidth = 20;
constexpr int kBarRow = 14, kBarCol = 29, kBarWidth = 25, kBarLength = 24;

constexpr Area kPrintingAreas[] = {
    {7, 23, 13, 36, 0x4B},
    {8, 31, 1, 20, 0x4F}, {18, 31, 1, 20, 0x4F},
    {12, 33, 1, 16, 0x4E}, {14, 34, 1, 15, 0xCE},  // blinking
    {8, 59, 13, 1, 0x08, true}, {20, 24, 1, 35, 0x08, true},
};
constexpr Text kPrintingTexts[] = {
    {8, 31, "Summary Calculations"}, {18, 31, "Summary Calculations"},
    {12, 33, "Printing Summary"}, {14, 34, "Please Wait...."},
};
constexpr rt::ScreenDesc kPrinting{.window = {rt::rows(7, 20), rt::cols(23, 59)}, .attr = 0x4B,
                                   .clear = false, .areas = kPrintingAreas, .boxes = kRedBoxes,
                                   .texts = kPrintingTexts, .fields = kStopOnly};

// ---- the summary window ----
constexpr Area kSummaryAreas[] = {
    {6, 18, 15, 45, 0x71},
    {7, 29, 1, 23, 0x7F},   // the title and year
    // Headings and names: dark grey where they stand, the window's colour
    // between them.
    {9, 21, 1, 7, 0x78}, {9, 32, 1, 28, 0x78}, {10, 32, 1, 27, 0x78},
    {11, 21, 1, 6, 0x78}, {12, 21, 1, 6, 0x78}, {13, 21, 1, 4, 0x78}, {14, 21, 1, 9, 0x78},
    {15, 21, 1, 6, 0x78}, {17, 21, 1, 7, 0x78},
    {11, 31, 5, 8, 0x74}, {11, 43, 5, 7, 0x74}, {11, 54, 5, 6, 0x74},
    {16, 21, 1, 39, 0x75, false, 223},
    {17, 31, 1, 8, 0x74}, {17, 42, 1, 8, 0x74}, {17, 54, 1, 6, 0x74},
    {19, 28, 1, 25, 0x7E},
    {7, 63, 14, 1, 0x08, true}, {21, 19, 1, 45, 0x08, true},  // shadow
};
constexpr rt::Box kSummaryBoxes[] = {{6, 18, 15, 45, 0x71, {8, 18}}};
constexpr Text kSummaryTexts[] = {
    {7, 29, "Yearly Summary For 19"},
    {9, 21, "Utility"}, {9, 32, "Yearly      Monthly    Daily"},
    {10, 32, "Total         Avg       Avg"},
    {11, 21, "Phone:"}, {12, 21, "Water:"}, {13, 21, "Gas:"}, {14, 21, "Electric:"},
    {15, 21, "Cable:"},
    {17, 21, "Totals:"},
    {19, 28, "Press Any Key To Continue"},
};
// Fields 2 to 4: a utility's figures, one row per utility; 5 to 7 the grand figures.
constexpr Field kSummaryFields[] = {
    {Kind::kStop, 7, 19},
    {.kind = Kind::kDisplay, .row = 11, .col = 31, .format = &fmt::MONEY8, .repeat = 5},
    {.kind = Kind::kDisplay, .row = 11, .col = 43, .format = &fmt::MONEY7, .repeat = 5},
    {.kind = Kind::kDisplay, .row = 11, .col = 54, .format = &fmt::MONEY6, .repeat = 5},
    {.kind = Kind::kDisplay, .row = 17, .col = 31, .format = &fmt::MONEY8},
    {.kind = Kind::kDisplay, .row = 17, .col = 42, .format = &fmt::MONEY8},
    {.kind = Kind::kDisplay, .row = 17, .col = 54, .format = &fmt::MONEY6},
};
constexpr rt::ScreenDesc kSummary{.window = {rt::rows(6, 21), rt::cols(18, 63)}, .attr = 0x71,
                                  .clear = false, .areas = kSummaryAreas,
                                  .boxes = kSummaryBoxes, .texts = kSummaryTexts,
                                  .fields = kSummaryFields};

// ---- the printed summary: one section, no header, footer or paging ----
enum Value {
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
  explicit Progress(rt::Window& w) : w_(w) {}
  void utility(int index) override {
    if (index == 0) w_.write(kYearRow, kYearCol, rt::formatDecimal(GLO.YEAR, kYearLeft));
    bar(0);
    std::string name(kSummaryUtilities[index]);
    name.resize(kUtilityWidth, ' ');
    w_.write(kUtilityRow, kUtilityCol, name);
  }
  void bill(int count) override {
    bar(2 * count);
    // A tick per bill, so that the bar visibly grows.
    rt::Console::get().pauseTick();
  }

 private:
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
  FixedString<7> destination;
  std::optional<rt::Window> prompt(std::in_place, kPrompt);
  prompt->bindNumber(2, GLO.YEAR);
  prompt->bindMenu(3, destination.text);
  prompt->hideCursor();
  prompt->showAll();
  for (;;) {
    prompt->select(2);
    prompt->accept();
    if (prompt->lastKey() == kEsc) return;
    prompt->select(3);
    prompt->accept();
    if (prompt->lastKey() != kEsc) break;
  }
  prompt.reset();

  rt::Window progressWindow(kProgress);
  progressWindow.hideCursor();
  Progress progress(progressWindow);
  const YearSummary sum = addUpYear(GLO.YEAR, &progress);

  if (destination.view() == "Screen ") {
    rt::Window w(kSummary);
    w.hideCursor();
    w.write(7, 50, rt::formatDecimal(GLO.YEAR, kYearLeft));
    for (int u = 0; u < 5; ++u) {
      w.display(2, sum.utility[u].yearly, u + 1);
      w.display(3, sum.utility[u].monthly, u + 1);
      w.display(4, sum.utility[u].daily, u + 1);
    }
    w.display(5, sum.grand.yearly);
    w.display(6, sum.grand.monthly);
    w.display(7, sum.grand.daily);
    rt::Console::get().beep();
    rt::Console::get().readKey();
    return;
  }

  rt::Decimal values[kValues];
  values[kYear] = GLO.YEAR;
  for (int u = 0; u < 5; ++u) {
    values[kPhone + 3 * u] = sum.utility[u].yearly;
    values[kPhone + 3 * u + 1] = sum.utility[u].monthly;
    values[kPhone + 3 * u + 2] = sum.utility[u].daily;
  }
  values[kGrand] = sum.grand.yearly;
  values[kGrand + 1] = sum.grand.monthly;
  values[kGrand + 2] = sum.grand.daily;
  rt::Window printing(kPrinting);
  printing.hideCursor();
  const rt::Section section(kPrinted);
  rt::Report report(kPrintedReport, values);
  report.open();
  report.print(section);
  report.close();
  rt::Console::get().beep();
}

}  // namespace proc
