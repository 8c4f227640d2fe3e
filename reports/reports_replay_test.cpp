// The five utility reports and the yearly summary, printed by the program
// itself through --replay into a printer file of a temporary directory. The
// bytes expected are built here, line by line, from the printed layouts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "records/program_test_support.h"
#include "testkit/files.h"

namespace {

namespace fs = std::filesystem;
using testkit::fileBytes;
using testkit::Outcome;
using testkit::Snapshot;

const std::string CR = "\r", LF = "\n", FF = "\f";

// ---- text lines and figures as the printer gets them ----

struct At {
  int col;  // 1-based
  std::string text;
};

// A line of `width` blanks with the texts written over it.
std::string line(int width, std::initializer_list<At> pieces) {
  std::string s(static_cast<size_t>(width), ' ');
  for (const At& p : pieces) {
    if (p.col < 1 || p.col - 1 + p.text.size() > s.size()) {
      ADD_FAILURE() << "'" << p.text << "' at column " << p.col << " overruns a line of " << width;
      continue;
    }
    s.replace(static_cast<size_t>(p.col - 1), p.text.size(), p.text);
  }
  return s;
}

std::string times(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// a / b rounded half away from zero, for a >= 0.
long long divRound(long long a, long long b) { return (2 * a + b) / (2 * b); }

// A figure of `units` hundredths (or tenths...: 10^-places) with `digits`
// integer positions, right-aligned in the width its shape takes; too many
// integer digits fill the width with asterisks.
std::string figure(long long units, int places, int digits, bool dollar, bool comma) {
  const int width = digits + (comma ? (digits - 1) / 3 : 0) + (places ? places + 1 : 0) + dollar;
  long long scale = 1;
  for (int i = 0; i < places; ++i) scale *= 10;
  const std::string whole = std::to_string(units / scale);
  if (static_cast<int>(whole.size()) > digits) return std::string(static_cast<size_t>(width), '*');
  std::string grouped;
  for (size_t i = 0; i < whole.size(); ++i) {
    if (comma && i > 0 && (whole.size() - i) % 3 == 0) grouped += ',';
    grouped += whole[i];
  }
  std::string s(dollar ? "$" : "");
  s.append(grouped);
  if (places) {
    const std::string frac = std::to_string(units % scale);
    s.push_back('.');
    s.append(static_cast<size_t>(places) - frac.size(), '0');
    s.append(frac);
  }
  s.insert(0, static_cast<size_t>(width) - s.size(), ' ');
  return s;
}

std::string num2(long long n) { return figure(n, 0, 2, false, false); }
std::string num3(long long n) { return figure(n, 0, 3, false, false); }
std::string money5(long long cents) { return figure(cents, 2, 1, true, false); }
std::string money7(long long cents) { return figure(cents, 2, 3, true, false); }
std::string money8(long long cents) { return figure(cents, 2, 4, true, false); }
std::string money9(long long cents) { return figure(cents, 2, 4, true, true); }
std::string dec5_2(long long units) { return figure(units, 2, 2, false, false); }
std::string dec6_1(long long units) { return figure(units, 1, 4, false, false); }
std::string dec6_2(long long units) { return figure(units, 2, 3, false, false); }
std::string dec8_2(long long units) { return figure(units, 2, 4, false, true); }
std::string dec9_1(long long units) { return figure(units, 1, 6, false, true); }

TEST(ReportFigures, ShapesOfTheDisplayFormats) {
  // The helpers above against the shapes the reports are laid out with.
  EXPECT_EQ(num2(91), "91");
  EXPECT_EQ(num2(5), " 5");
  EXPECT_EQ(num2(100), "**");
  EXPECT_EQ(money5(999), "$9.99");
  EXPECT_EQ(money5(1000), "*****");
  EXPECT_EQ(money7(500), "  $5.00");
  EXPECT_EQ(money7(0), "  $0.00");
  EXPECT_EQ(money9(123450), "$1,234.50");
  EXPECT_EQ(money9(1000000), "*********");
  EXPECT_EQ(dec8_2(999999), "9,999.99");
  EXPECT_EQ(dec9_1(9999999), "999,999.9");
  EXPECT_EQ(dec6_1(12345), "1234.5");
  EXPECT_EQ(divRound(126, 12), 11);  // 10.5
  EXPECT_EQ(divRound(125, 12), 10);
}

// ---- the five utilities ----

// A bill: its date and up to six figures, each in the units of its field
// (cents for amounts, tenths of kWh, hundredths of cubic feet...).
struct Bill {
  int year, month;
  std::array<long long, 6> v{};
};
using Sums = std::array<long long, 6>;

rt::Decimal units(long long n, int places) { return rt::Decimal::fromUnits(n, places); }

// Adds the bills to a bill file of the data directory.
template <typename File, typename Fill>
void store(const fs::path& data, const std::vector<Bill>& bills, Fill fill) {
  File f;
  f.setLocation(rt::Env::posix(), data.string());
  f.open();
  ASSERT_EQ(rt::errorCode(), 0);
  for (const Bill& b : bills) {
    fill(f, b);
    f.add();
    ASSERT_EQ(rt::errorCode(), 0) << b.year << "/" << b.month;
  }
  f.close();
}

struct Layout {
  const char* name;
  int item;        // its place in the reports menu, from 0
  int pageLength;  // body lines a page holds
  bool groupHeader;
  bool byMonth;                     // false: a year's bills print in the order added
  std::array<long long, 6> limits;  // test figures stay below these; 0: no such field
  long long (*cost)(const Bill&);   // what a bill adds to the year's cost
  std::string (*header)(int year, int page);
  std::string (*detail)(const Bill&);
  std::string (*totals)(const Sums&);  // null: in the closing section
  std::string (*closing)(int year, const Sums&, long long cost);
  std::string (*footer)(int page);
  void (*store)(const fs::path&, const std::vector<Bill>&);
};

// The closing line of the monthly average, the same in the five reports.
std::string monthly(long long cost) {
  return line(55, {{27, "Average Monthly Cost:"}, {49, money7(divRound(cost, 12))}});
}
// The page footer of all but the phone report.
std::string pageFooter(int page) {
  return LF + CR + line(44, {{37, "PAGE"}, {42, num3(page)}}) + CR + LF + CR + FF + CR;
}
const std::string kDash7 = "-------", kUnder7 = "_______", kUnder9 = "_________";

// clang-format off

const Layout kPhone{
    .name = "phone", .item = 0, .pageLength = 18, .groupHeader = true, .byMonth = true,
    .limits = {13000, 13000, 13000, 13000, 13000, 13000},
    .cost = [](const Bill& b) { return b.v[0] + b.v[1] + b.v[2] + b.v[3] + b.v[4] + b.v[5]; },
    .header = [](int year, int) {
      return LF + CR + line(52, {{29, "Telephone Report For '"}, {51, num2(year)}}) +
             LF + CR + line(52, {{29, std::string(24, '_')}}) +
             LF + LF + LF + CR + line(73, {{7, "Month"}, {15, "Line 1"}, {25, "Line 1"},
                                           {36, "Line 1"}, {47, "Line 2"}, {57, "Line 2"},
                                           {68, "Line 2"}}) +
             LF + CR + line(76, {{15, "Local"}, {25, "In State"}, {36, "Out State"},
                                 {47, "Local"}, {57, "In State"}, {68, "Out State"}}) +
             LF + CR + line(74, {{7, "-----"}, {15, kDash7}, {25, kDash7}, {36, kDash7},
                                 {47, kDash7}, {57, kDash7}, {68, kDash7}}) +
             CR + LF + CR;
    },
    .detail = [](const Bill& b) {
      return line(74, {{8, num2(b.month)}, {15, money7(b.v[0])}, {25, money7(b.v[1])},
                       {36, money7(b.v[2])}, {47, money7(b.v[3])}, {57, money7(b.v[4])},
                       {68, money7(b.v[5])}}) + CR + LF + CR;
    },
    .totals = [](const Sums& s) {
      return line(74, {{15, kDash7}, {25, kDash7}, {36, kDash7}, {47, kDash7}, {57, kDash7},
                       {68, kDash7}}) +
             LF + CR + line(74, {{13, money9(s[0])}, {23, money9(s[1])}, {34, money9(s[2])},
                                 {45, money9(s[3])}, {55, money9(s[4])}, {66, money9(s[5])}}) +
             CR + LF + CR;
    },
    .closing = [](int year, const Sums&, long long cost) {
      return LF + CR + line(62, {{20, "Total Cost For Phone For '"}, {46, num2(year)}, {49, "Was:"},
                                 {54, money9(cost)}}) +
             LF + CR + line(59, {{22, "That's"}, {29, money7(divRound(cost, 365))},
                                 {37, "A Day For This Service!"}}) +
             LF + CR + monthly(cost) + CR + LF + CR;
    },
    .footer = [](int) { return CR + LF + LF + CR + FF + CR; },
    .store = [](const fs::path& data, const std::vector<Bill>& bills) {
      store<PhoneFile>(data, bills, [](PhoneFile& f, const Bill& b) {
        f.YEARE = b.year, f.MONTH = b.month;
        f.AMTL1 = units(b.v[0], 2), f.L1LDIN = units(b.v[1], 2), f.L1LDOUT = units(b.v[2], 2);
        f.AMTL2 = units(b.v[3], 2), f.L2LDIN = units(b.v[4], 2), f.L2LDOUT = units(b.v[5], 2);
      });
    }};

const Layout kWater{
    .name = "water", .item = 1, .pageLength = 54, .groupHeader = true, .byMonth = true,
    .limits = {25000, 80, 25000, 8000, 0, 0},  // the trash total keeps to three digits
    .cost = [](const Bill& b) { return b.v[0] + b.v[2] + b.v[3]; },  // the water used is no cost
    .header = [](int year, int) {
      return LF + CR + line(50, {{31, "Water Report For '"}, {49, num2(year)}}) +
             LF + CR + line(50, {{31, std::string(20, '_')}}) +
             LF + LF + LF + CR + line(68, {{13, "Month"}, {24, "Water"}, {35, "Cubic"},
                                           {50, "Sewer"}, {64, "Trash"}}) +
             LF + CR + line(38, {{35, "Feet"}}) +
             LF + CR + line(68, {{13, "-----"}, {22, kDash7}, {35, "-----"}, {48, kDash7},
                                 {62, kDash7}}) +
             CR + LF + CR;
    },
    .detail = [](const Bill& b) {
      return line(68, {{13, num2(b.month)}, {22, money7(b.v[0])}, {36, num2(b.v[1])},
                       {48, money7(b.v[2])}, {62, money7(b.v[3])}}) + CR + LF + CR;
    },
    .totals = [](const Sums& s) {
      return line(68, {{20, "---------"}, {35, "---"}, {46, "---------"}, {62, kDash7}}) +
             LF + CR + line(68, {{20, money9(s[0])}, {35, num3(s[1])}, {46, money9(s[2])},
                                 {62, money7(s[3])}}) +
             CR + LF + CR;
    },
    .closing = [](int year, const Sums&, long long cost) {
      return LF + LF + CR + line(68, {{14, "Total Cost For Water/Sewer/Trash For '"},
                                      {52, num2(year)}, {55, "Was:"}, {60, money9(cost)}}) +
             LF + CR + line(58, {{23, "That's"}, {30, money5(divRound(cost, 365))},
                                 {36, "a Day For This Service!"}}) +
             LF + CR + monthly(cost) + CR + LF + CR;
    },
    .footer = pageFooter,
    .store = [](const fs::path& data, const std::vector<Bill>& bills) {
      store<WaterFile>(data, bills, [](WaterFile& f, const Bill& b) {
        f.YEARE = b.year, f.MONTH = b.month;
        f.WAMT = units(b.v[0], 2), f.CUFT = units(b.v[1], 0);
        f.SAMT = units(b.v[2], 2), f.TAMT = units(b.v[3], 2);
      });
    }};

const Layout kGas{
    .name = "gas", .item = 2, .pageLength = 54, .groupHeader = true, .byMonth = true,
    .limits = {60000, 60000, 60000, 0, 0, 0},  // amount, budget, hundredths of cubic feet
    .cost = [](const Bill& b) { return b.v[0]; },  // the budget is no cost
    .header = [](int year, int) {
      return LF + CR + line(53, {{28, "Natural Gas Report For '"}, {52, num2(year)}}) +
             LF + CR + line(53, {{28, std::string(26, '_')}}) +
             LF + LF + LF + CR + line(60, {{22, "Month"}, {31, "Cost"}, {43, "Budget"},
                                           {56, "Cubic"}}) +
             LF + CR + line(59, {{31, "Amount"}, {43, "Amount"}, {56, "Feet"}}) +
             LF + CR + line(61, {{22, "_____"}, {31, kUnder7}, {43, kUnder7}, {56, "______"}}) +
             CR + LF + CR;
    },
    .detail = [](const Bill& b) {
      return line(61, {{23, num2(b.month)}, {31, money7(b.v[0])}, {43, money7(b.v[1])},
                       {56, dec6_2(b.v[2])}}) + CR + LF + CR;
    },
    .totals = [](const Sums& s) {
      return line(61, {{29, kUnder9}, {41, kUnder9}, {54, "________"}}) +
             LF + CR + line(61, {{29, money9(s[0])}, {41, money9(s[1])}, {54, dec8_2(s[2])}}) +
             CR + LF + CR;
    },
    .closing = [](int year, const Sums& s, long long cost) {
      return LF + CR + line(61, {{21, "Total Cost For Gas For '"}, {45, num2(year)}, {48, "Was:"},
                                 {53, money9(cost)}}) +
             LF + CR + line(59, {{22, "That's"}, {29, money7(divRound(s[0], 365))},
                                 {37, "A Day For This Service!"}}) +
             LF + CR + line(55, {{27, "The Budget Was"}, {42, money7(divRound(s[1], 365))},
                                 {50, "A Day."}}) +
             LF + CR + monthly(cost) + CR + LF + CR;
    },
    .footer = pageFooter,
    .store = [](const fs::path& data, const std::vector<Bill>& bills) {
      store<GasFile>(data, bills, [](GasFile& f, const Bill& b) {
        f.YEARE = b.year, f.MONTH = b.month;
        f.AMT = units(b.v[0], 2), f.BUD = units(b.v[1], 2), f.CUFT = units(b.v[2], 2);
      });
    }};

const Layout kElectric{
    .name = "electric", .item = 3, .pageLength = 55, .groupHeader = false, .byMonth = true,
    .limits = {60000, 99999, 9999, 0, 0, 0},  // amount, tenths of kWh, hundredths of load
    .cost = [](const Bill& b) { return b.v[0]; },
    .header = [](int year, int) {
      return LF + CR + line(52, {{30, "Electric Report For '"}, {51, num2(year)}}) +
             LF + CR + line(52, {{30, std::string(23, '_')}}) +
             LF + LF + LF + CR + line(61, {{20, "Month"}, {32, "Amount"}, {47, "KWHours"},
                                           {58, "Load"}}) +
             LF + CR + line(61, {{20, "_____"}, {31, kUnder7}, {47, kUnder7}, {58, "____"}}) +
             CR + LF + CR;
    },
    .detail = [](const Bill& b) {
      return line(62, {{21, num2(b.month)}, {31, money7(b.v[0])}, {47, dec6_1(b.v[1])},
                       {58, dec5_2(b.v[2])}}) + CR + LF + CR;
    },
    .totals = nullptr,
    .closing = [](int year, const Sums& s, long long cost) {
      return line(55, {{31, kUnder9}, {47, kUnder9}}) +
             LF + CR + line(55, {{31, money9(s[0])}, {47, dec9_1(s[1])}}) +
             LF + LF + LF + CR + line(65, {{17, "Total Cost For Electricity For '"},
                                           {49, num2(year)}, {52, "Was:"}, {57, money9(cost)}}) +
             LF + CR + line(59, {{22, "That's"}, {29, money7(divRound(cost, 365))},
                                 {37, "A Day For This Service!"}}) +
             LF + CR + monthly(cost) +
             LF + CR + line(56, {{25, "Average KWH Per Day Was :"},
                                 {51, dec6_2(divRound(s[1] * 10, 365))}}) +
             CR + LF + CR;
    },
    .footer = pageFooter,
    .store = [](const fs::path& data, const std::vector<Bill>& bills) {
      store<ElectricFile>(data, bills, [](ElectricFile& f, const Bill& b) {
        f.YEARE = b.year, f.MONTH = b.month;
        f.AMT = units(b.v[0], 2), f.KW = units(b.v[1], 1), f.LOAD = units(b.v[2], 2);
      });
    }};

const Layout kCable{
    .name = "cable", .item = 4, .pageLength = 55, .groupHeader = true, .byMonth = false,
    .limits = {25000, 25000, 25000, 0, 0, 0},
    .cost = [](const Bill& b) { return b.v[0] + b.v[1] + b.v[2]; },
    .header = [](int year, int) {
      return LF + CR + line(50, {{31, "Cable Report For '"}, {49, num2(year)}}) +
             LF + CR + line(50, {{31, std::string(20, '_')}}) +
             LF + LF + CR + line(59, {{22, "Month"}, {31, "Basic"}, {42, "Premium"},
                                      {53, "Premium"}}) +
             LF + CR + line(55, {{31, "Service"}, {42, "# 1"}, {53, "# 2"}}) +
             LF + CR + line(59, {{22, "_____"}, {31, kUnder7}, {42, kUnder7}, {53, kUnder7}}) +
             CR + LF + CR;
    },
    .detail = [](const Bill& b) {
      return line(59, {{23, num2(b.month)}, {31, money7(b.v[0])}, {42, money7(b.v[1])},
                       {53, money7(b.v[2])}}) + CR + LF + CR;
    },
    .totals = [](const Sums& s) {
      return line(59, {{29, kUnder9}, {40, kUnder9}, {51, kUnder9}}) +
             LF + CR + line(59, {{29, money9(s[0])}, {40, money9(s[1])}, {51, money9(s[2])}}) +
             CR + LF + CR;
    },
    .closing = [](int year, const Sums&, long long cost) {
      return LF + LF + CR + line(63, {{18, "Total Cost For Cable TV For '"}, {47, num2(year)},
                                      {50, "was:"}, {55, money9(cost)}}) +
             LF + CR + line(59, {{22, "That's"}, {29, money7(divRound(cost, 365))},
                                 {37, "A Day For This Service!"}}) +
             LF + CR + monthly(cost) + CR + LF + CR;
    },
    .footer = pageFooter,
    .store = [](const fs::path& data, const std::vector<Bill>& bills) {
      store<CableFile>(data, bills, [](CableFile& f, const Bill& b) {
        f.YEARE = b.year, f.MN = b.month;
        f.BAMT = units(b.v[0], 2), f.PAMT1 = units(b.v[1], 2), f.PAMT2 = units(b.v[2], 2);
      });
    }};

// clang-format on

const Layout* const kLayouts[] = {&kPhone, &kWater, &kGas, &kElectric, &kCable};

// Bills on the dates given, their figures varied but inside the layout's limits.
std::vector<Bill> makeBills(const Layout& u, const std::vector<std::pair<int, int>>& dates) {
  std::vector<Bill> bills;
  long long seq = 0;
  for (auto [year, month] : dates) {
    Bill b{year, month, {}};
    for (size_t k = 0; k < b.v.size(); ++k)
      if (u.limits[k])
        b.v[k] = (++seq * 3719 + static_cast<long long>(k) * 1531 + 250) % u.limits[k];
    bills.push_back(b);
  }
  return bills;
}

// The bills of `year` in the order the report lists them.
std::vector<Bill> printOrder(const Layout& u, const std::vector<Bill>& bills, int year) {
  std::vector<Bill> out;
  for (const Bill& b : bills)
    if (b.year == year) out.push_back(b);
  if (u.byMonth)
    std::stable_sort(out.begin(), out.end(),
                     [](const Bill& a, const Bill& b) { return a.month < b.month; });
  return out;
}

// The pages of a report: a new page when a section does not fit.
struct Paper {
  Paper(const Layout& layout, int y) : u(layout), year(y) {}
  const Layout& u;
  int year;
  std::string out;
  int page = 0, body = 0;

  static int lines(const std::string& s) {
    return static_cast<int>(std::count(s.begin(), s.end(), '\n'));
  }
  void header() {
    out += u.header(year, ++page);
    body = 0;
  }
  void footer() {
    const int filler = body <= u.pageLength ? u.pageLength - body : 0;
    const std::string f = u.footer(page);
    out += CR + std::string(static_cast<size_t>(filler), '\n') + f;
    body += filler + lines(f);
  }
  void section(const std::string& s) {
    if (body + lines(s) > u.pageLength) {
      if (body <= u.pageLength) footer();
      header();
    }
    out += s;
    body += lines(s);
  }
};

// The whole report of `year` over the bills in their printed order.
std::string expectedReport(const Layout& u, int year, const std::vector<Bill>& printed) {
  Paper p{u, year};
  p.out = CR;
  p.header();
  if (u.groupHeader) p.section(CR);
  Sums sums{};
  long long cost = 0;
  for (const Bill& b : printed) {
    p.section(u.detail(b));
    for (size_t k = 0; k < sums.size(); ++k) sums[k] += b.v[k];
    cost += u.cost(b);
  }
  if (u.totals) p.section(u.totals(sums));
  p.section(u.closing(year, sums, cost));
  p.footer();
  return p.out;
}

// Twelve bills of 91 among bills of 90 and 92, added out of date order;
// unless `oneAMonth`, two of them of May.
std::vector<std::pair<int, int>> yearAmongOthers(bool oneAMonth) {
  return {{92, 1}, {90, 12}, {91, 7}, {91, 2}, {92, 3}, {91, 11},
          {91, 5}, {90, 6},  {91, 1}, {91, 9}, {91, 3}, {91, oneAMonth ? 12 : 5},
          {92, 2}, {91, 10}, {91, 4}, {91, 8}, {90, 1}, {91, 6},
          {92, 12}};
}

// ---- the program ----

class ReportsTest : public filetest::ProgramFilesTest {
 protected:
  void SetUp() override {
    ProgramFilesTest::SetUp();
    printer_ = root_ / "printer.txt";
    usePrinter(printer_.string());
  }
  void usePrinter(const std::string& setting) {
    env_.clear();
    env_.push_back({"HOUSETALLYBOOK_PRINTER", setting});
  }
  // The bill files as a first run leaves them.
  void createFiles() { ASSERT_EQ(run("<Esc>").status, 0); }
  // For the next case of a table: new empty files, nothing printed yet.
  void freshFiles() {
    fs::remove_all(data_);
    fs::create_directories(data_);
    fs::remove(printer_);
    createFiles();
  }

  std::string printed() const { return fileBytes(printer_); }

  fs::path printer_;
};

// From the main menu to a report's year prompt, the year typed and Enter.
std::string reportKeys(const Layout& u, const std::string& year) {
  return "<Down><Enter>" + times("<Down>", u.item) + "<Enter>" + year + "<Enter>";
}
// The report printed, then out of the prompt and the two menus.
const std::string kThenOut = "<dump><Esc><Esc><Esc>";

bool shows(const Snapshot& s, const std::string& text) {
  for (int r = 1; r <= 25; ++r)
    if (s.row(r).find(text) != std::string::npos) return true;
  return false;
}
bool yearPromptShown(const Snapshot& s, const std::string& year) {
  return s.text(12, 20, 38) == "Please Enter The Year For This Report:" &&
         s.text(12, 59, 2) == year;
}

TEST_F(ReportsTest, EachReportPrintsTheBillsOfItsYear) {
  for (const Layout* u : kLayouts) {
    SCOPED_TRACE(u->name);
    freshFiles();
    // Water refuses two bills of a month.
    const std::vector<Bill> bills = makeBills(*u, yearAmongOthers(u == &kWater));
    u->store(data_, bills);

    Outcome r = run(reportKeys(*u, "91") + kThenOut);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<Bill> listed = printOrder(*u, bills, 91);
    ASSERT_EQ(listed.size(), 12u);
    EXPECT_EQ(printed(), expectedReport(*u, 91, listed));
    ASSERT_EQ(r.snaps.size(), 2u);
    EXPECT_TRUE(yearPromptShown(r.snaps[0], "91"));  // waiting for the next year
  }
}

TEST_F(ReportsTest, AYearWithoutBillsPrintsZeroTotals) {
  for (const Layout* u : kLayouts) {
    SCOPED_TRACE(u->name);
    freshFiles();
    u->store(data_, makeBills(*u, {{6, 1}, {50, 2}, {4, 3}}));
    Outcome r = run(reportKeys(*u, "5") + kThenOut);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(printed(), expectedReport(*u, 5, {}));
  }
  // The last one, spelled out: the cable report's closing section.
  EXPECT_NE(printed().find(line(63, {{18, "Total Cost For Cable TV For ' 5 was:     $0.00"}})),
            std::string::npos);
}

// Twelve phone bills fill the page of 18 lines exactly; a thirteenth
// moves the closing section to a second page with its own header.
TEST_F(ReportsTest, PhoneReportPages) {
  createFiles();
  std::vector<std::pair<int, int>> dates;
  for (int m = 1; m <= 12; ++m) dates.push_back({91, m});
  dates.push_back({92, 7});  // 92 has thirteen: two of July
  for (int m = 1; m <= 12; ++m) dates.push_back({92, m});
  const std::vector<Bill> bills = makeBills(kPhone, dates);
  kPhone.store(data_, bills);

  auto report = [&](int year) {
    const std::vector<Bill> listed = printOrder(kPhone, bills, year);
    std::string details;
    Sums s{};
    long long cost = 0;
    for (const Bill& b : listed) {
      details += kPhone.detail(b);
      for (size_t k = 0; k < 6; ++k) s[k] += b.v[k];
      cost += kPhone.cost(b);
    }
    return std::make_tuple(listed.size(), details + kPhone.totals(s),
                           kPhone.closing(year, s, cost));
  };
  const std::string footer = CR + LF + LF + CR + FF + CR;

  Outcome one = run(reportKeys(kPhone, "91") + kThenOut);
  EXPECT_EQ(one.status, 0);
  auto [n91, body91, closing91] = report(91);
  ASSERT_EQ(n91, 12u);
  EXPECT_EQ(printed(), CR + kPhone.header(91, 1) + CR + body91 + closing91 + CR + footer);

  fs::remove(printer_);
  Outcome two = run(reportKeys(kPhone, "92") + kThenOut);
  EXPECT_EQ(two.status, 0);
  auto [n92, body92, closing92] = report(92);
  ASSERT_EQ(n92, 13u);
  EXPECT_EQ(printed(), CR + kPhone.header(92, 1) + CR + body92 + CR + times(LF, 3) + footer +
                           kPhone.header(92, 2) + closing92 + CR + times(LF, 14) + footer);
}

// The cable report lists a year's bills as they were added; the gas report,
// for the same additions, by month.
TEST_F(ReportsTest, CableKeepsTheOrderAddedGasSortsByMonth) {
  createFiles();
  const std::vector<std::pair<int, int>> dates = {{91, 3}, {90, 5}, {91, 1}, {92, 1}, {91, 2}};
  const std::vector<Bill> cable = makeBills(kCable, dates), gas = makeBills(kGas, dates);
  kCable.store(data_, cable);
  kGas.store(data_, gas);

  EXPECT_EQ(run(reportKeys(kCable, "91") + kThenOut).status, 0);
  EXPECT_EQ(printed(), expectedReport(kCable, 91, {cable[0], cable[2], cable[4]}));
  fs::remove(printer_);
  EXPECT_EQ(run(reportKeys(kGas, "91") + kThenOut).status, 0);
  EXPECT_EQ(printed(), expectedReport(kGas, 91, {gas[2], gas[4], gas[0]}));
}

// Ctrl-Esc typed ahead stops a report at its first keyboard check: the page
// still ends with its footer and form feed, and the prompt waits again.
TEST_F(ReportsTest, CtrlEscTypedAheadEndsThePageAndStops) {
  for (const Layout* u : kLayouts) {
    SCOPED_TRACE(u->name);
    freshFiles();
    const std::vector<Bill> bills = makeBills(*u, {{91, 4}, {91, 5}, {91, 6}});
    u->store(data_, bills);
    Outcome r = run(reportKeys(*u, "91") + "<Ctrl-Esc>" + kThenOut);
    EXPECT_EQ(r.status, 0) << r.err;

    // The first check follows the group header; without one, the first bill.
    Paper p{*u, 91};
    p.out = CR;
    p.header();
    p.section(u->groupHeader ? CR : u->detail(bills[0]));
    p.footer();
    EXPECT_EQ(printed(), p.out);
    // Spelled out for the phone: the footer's filler is the whole page.
    if (u == &kPhone) {
      EXPECT_EQ(printed(),
                CR + kPhone.header(91, 1) + CR + CR + times(LF, 18) + CR + LF + LF + CR + FF + CR);
    }
    ASSERT_EQ(r.snaps.size(), 2u);
    EXPECT_TRUE(yearPromptShown(r.snaps[0], "91"));
  }
}

// Keys other than Ctrl-Esc typed during a report are swallowed, Esc too: the
// whole report prints, and the prompt still waits for the next year.
TEST_F(ReportsTest, OtherKeysTypedAheadAreSwallowed) {
  for (const Layout* u : {&kGas, &kElectric}) {
    SCOPED_TRACE(u->name);
    freshFiles();
    const std::vector<Bill> bills = makeBills(*u, {{91, 4}, {91, 5}, {91, 6}});
    u->store(data_, bills);
    Outcome r = run(reportKeys(*u, "91") + "xyz<Esc>" + kThenOut);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(printed(), expectedReport(*u, 91, bills));
    ASSERT_EQ(r.snaps.size(), 2u);
    EXPECT_TRUE(yearPromptShown(r.snaps[0], "91"));
  }
}

// Figures too large for their formats print as asterisks; what is computed
// from them keeps the true value. Each case also names lines it must print.
TEST_F(ReportsTest, ClosingFiguresFromTrueTotals) {
  auto monthsOf91 = [](std::array<long long, 6> v) {
    std::vector<Bill> bills;
    for (int m = 1; m <= 12; ++m) bills.push_back({91, m, v});
    return bills;
  };
  struct Case {
    const char* what;
    const Layout& u;
    std::vector<Bill> bills;
    std::vector<std::string> lines;
  } cases[] = {
      {"water: 12 x 912.50 = 10,950.00, 30.00 a day, trash 1,350.00",
       kWater,
       monthsOf91({50000, 150, 30000, 11250, 0, 0}),
       {line(68, {{13, " 1"}, {22, "$500.00"}, {36, "**"}, {48, "$300.00"}, {62, "$112.50"}}),
        line(68, {{20, "$6,000.00"}, {35, "***"}, {46, "$3,600.00"}, {62, "*******"}}),
        line(68, {{14, "Total Cost For Water/Sewer/Trash For '91 Was: *********"}}),
        line(58, {{23, "That's ***** a Day For This Service!"}}),
        line(55, {{27, "Average Monthly Cost:"}, {49, "$912.50"}})}},
      {"gas: one bill of 12,000.00, 32.88 a day",
       kGas,
       {{91, 6, {1200000, 36500, 1, 0, 0, 0}}},
       {line(61, {{23, " 6"}, {31, "*******"}, {43, "$365.00"}, {56, "  0.01"}}),
        line(61, {{29, "*********"}, {41, "  $365.00"}, {54, "    0.01"}}),
        line(59, {{22, "That's  $32.88 A Day For This Service!"}}),
        line(55, {{27, "The Budget Was   $1.00 A Day."}}),
        line(55, {{27, "Average Monthly Cost:"}, {49, "*******"}})}},
      {"cable: three columns that fit, a total that does not",
       kCable,
       monthsOf91({40000, 30000, 20000, 0, 0, 0}),
       {line(59, {{29, "$4,800.00"}, {40, "$3,600.00"}, {51, "$2,400.00"}}),
        line(63, {{18, "Total Cost For Cable TV For '91 was: *********"}}),
        line(59, {{22, "That's  $29.59 A Day For This Service!"}}),
        line(55, {{27, "Average Monthly Cost:"}, {49, "$900.00"}})}},
      {"electric: kWh a day from the year's total",
       kElectric,
       {{91, 1, {10, 99999, 999, 0, 0, 0}}, {91, 2, {20, 99999, 0, 0, 0, 0}}},
       {line(62, {{21, " 1"}, {31, "  $0.10"}, {47, "9999.9"}, {58, " 9.99"}}),
        line(55, {{31, "    $0.30"}, {47, " 19,999.8"}}),
        line(56, {{25, "Average KWH Per Day Was :"}, {51, " 54.79"}})}},
      {"phone: 1.26 a year is 0.105 a month, rounded up",
       kPhone,
       {{91, 3, {90, 0, 0, 0, 0, 36}}},
       {line(62, {{20, "Total Cost For Phone For '91 Was:     $1.26"}}),
        line(59, {{22, "That's   $0.00 A Day For This Service!"}}),
        line(55, {{27, "Average Monthly Cost:"}, {49, "  $0.11"}})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    freshFiles();
    c.u.store(data_, c.bills);
    EXPECT_EQ(run(reportKeys(c.u, "91") + kThenOut).status, 0);
    const std::string out = printed();
    EXPECT_EQ(out, expectedReport(c.u, 91, c.bills));
    for (const std::string& l : c.lines)
      EXPECT_NE(out.find(l), std::string::npos) << "'" << l << "'";
  }
}

// ---- the yearly summary ----

// The summary's prompt, from the main menu.
const std::string kSummaryPrompt = "<Down><Enter>" + times("<Down>", 5) + "<Enter>";
// The prompt, the year typed and Enter: the destination menu is next.
std::string summaryKeys(const std::string& year) { return kSummaryPrompt + year + "<Enter>"; }

// The reports menu waits, no prompt over it.
bool inReportsMenu(const Snapshot& s) {
  return s.text(4, 35, 12) == "Reports Menu" && s.text(17, 28, 25) == "Print Grand Totals Report" &&
         !shows(s, "Please Enter The Year");
}

// The printed summary of the five yearly totals (cents), the year shown as
// two characters from the left.
std::string expectedSummary(const std::string& year, const std::array<long long, 5>& yearly) {
  auto row = [](const std::string& name, long long y) {
    return line(69, {{13, name},
                     {30, money9(y)},
                     {46, money9(divRound(y, 12))},
                     {61, money9(divRound(y, 365))}});
  };
  const std::string rule =
      line(69, {{13, "------------"}, {30, "---------"}, {46, "---------"}, {61, "---------"}});
  long long grand = 0;
  for (long long y : yearly) grand += y;
  const std::string rows[] = {
      line(69, {{13, "Utility"}, {33, "Totals"}, {49, "Totals"}, {64, "Totals"}}),
      rule,
      row("Phone", yearly[0]),
      row("Water", yearly[1]),
      row("Gas", yearly[2]),
      row("Electric", yearly[3]),
      row("Cable", yearly[4]),
      rule,
      row("Grand Totals", grand),
  };
  std::string out = times(LF, 6) + CR + line(51, {{31, "YEARLY SUMMARY REPORT"}}) + LF + CR +
                    line(44, {{36, "For: 19"}, {43, year}}) + times(LF, 3) + CR +
                    line(69, {{33, "Yearly"}, {48, "Monthly"}, {65, "Daily"}});
  for (const std::string& r : rows) out += LF + CR + r;
  return out + CR + times(LF, 5) + CR;
}

class PrintedSummaryTest : public ReportsTest {
 protected:
  // Three bills of `year` for each utility, among bills of other years;
  // returns the five yearly totals.
  std::array<long long, 5> storeYear(int year) {
    std::array<long long, 5> yearly{};
    for (size_t i = 0; i < 5; ++i) {
      const Layout& u = *kLayouts[i];
      const std::vector<Bill> bills =
          makeBills(u, {{year, 2}, {year + 1, 2}, {year, 1}, {year + 50, 1}, {year, 3}});
      u.store(data_, bills);
      for (const Bill& b : bills)
        if (b.year == year) yearly[i] += u.cost(b);
    }
    return yearly;
  }
};

TEST_F(PrintedSummaryTest, OnPaper) {
  struct Case {
    int year;
    const char* typed;
    const char* shown;
  } cases[] = {{91, "91", "91"}, {5, "5", "5 "}, {0, "0", "0 "}};  // year 0 is a year too
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    freshFiles();
    std::array<long long, 5> yearly = storeYear(c.year);
    // A bill whose year is 0 has no entry in a key of the year alone, and
    // the cable bills are added up through theirs. (The forms never store
    // a year 0.)
    if (c.year == 0) yearly[4] = 0;
    Outcome r = run(summaryKeys(c.typed) + "<Right><Enter><dump><Esc><Esc>");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(printed(), expectedSummary(c.shown, yearly));
    ASSERT_EQ(r.snaps.size(), 2u);
    EXPECT_TRUE(inReportsMenu(r.snaps[0]));
  }
}

// Esc in the year leaves without printing. Esc in the destination goes back
// to the year; Enter there goes on with the destination last chosen.
TEST_F(PrintedSummaryTest, EscBacksFromTheDestinationToTheYear) {
  createFiles();
  const std::array<long long, 5> yearly = storeYear(91);
  Outcome left = run(kSummaryPrompt + "<Esc><dump><Esc><Esc>");
  EXPECT_EQ(left.status, 0) << left.err;
  EXPECT_FALSE(fs::exists(printer_));
  ASSERT_EQ(left.snaps.size(), 2u);
  EXPECT_TRUE(inReportsMenu(left.snaps[0]));

  Outcome r = run(summaryKeys("91") + "<Right><Esc><dump><Enter><dump><Esc><Esc>");
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.snaps.size(), 3u);
  EXPECT_EQ(r.snaps[0].text(12, 20, 38), "Please Enter The Year For This Report:");
  EXPECT_EQ(r.snaps[0].text(12, 59, 2), "91");
  EXPECT_EQ(printed(), expectedSummary("91", yearly));
  EXPECT_TRUE(inReportsMenu(r.snaps[1]));
}

// On the screen the summary prints nothing; any key ends it.
TEST_F(PrintedSummaryTest, OnTheScreenNothingIsPrinted) {
  createFiles();
  const std::array<long long, 5> yearly = storeYear(91);
  Outcome r = run(summaryKeys("91") + "<Enter><dump>x<dump><Esc><Esc>");
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.snaps.size(), 3u);
  const Snapshot& s = r.snaps[0];
  EXPECT_EQ(s.text(7, 29, 23), "Yearly Summary For 1991");
  EXPECT_EQ(s.text(11, 31, 8), money8(yearly[0]));
  EXPECT_EQ(s.text(15, 31, 8), money8(yearly[4]));
  EXPECT_EQ(s.text(19, 28, 25), "Press Any Key To Continue");
  EXPECT_TRUE(inReportsMenu(r.snaps[1]));
  EXPECT_FALSE(fs::exists(printer_));
}

// A printer that keeps the summary waiting (a command that does not end, a
// pipe no one has open for reading): a Ctrl-Break opens its window over the
// printing window at once, and Esc ends the program with status 0.
TEST_F(PrintedSummaryTest, CtrlBreakAndEscWhileThePrinterWaits) {
  const fs::path fifo = root_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& setting : {std::string("|/bin/sleep 25"), fifo.string()}) {
    SCOPED_TRACE(setting);
    freshFiles();
    storeYear(91);
    usePrinter(setting);
    const auto start = std::chrono::steady_clock::now();
    Outcome r = run(summaryKeys("91") + "<Right><Enter><Ctrl-Break><dump><Esc>");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.snaps.size(), 2u);
    EXPECT_EQ(r.snaps[0].text(11, 35, 10), "Ctrl-Break");
    EXPECT_EQ(r.snaps[0].text(8, 31, 20), "Summary Calculations");
  }
}

// Enter in the window goes on waiting, and the summary is printed whole once
// the printer takes it: the command ends, or a reader opens the pipe, only
// once the window has shown.
TEST_F(PrintedSummaryTest, EnterAfterCtrlBreakGoesOnWaitingForThePrinter) {
  const fs::path fifo = root_ / "fifo", out = root_ / "out.txt", ended = root_ / "ended";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto windowShown = [&] { return fileBytes(out).find("Ctrl-Break") != std::string::npos; };
  const std::string command = "|/bin/cat > '" + printer_.string() +
                              "'; i=0; until /bin/grep -q Ctrl-Break '" + out.string() +
                              "' || [ $i -ge 500 ]; do /bin/sleep 0.01; i=$((i+1)); done; : > '" +
                              ended.string() + "'";
  for (const bool toPipe : {false, true}) {
    SCOPED_TRACE(toPipe ? "a pipe" : "a command");
    freshFiles();
    const std::array<long long, 5> yearly = storeYear(91);
    fs::remove(out);
    fs::remove(ended);
    usePrinter(toPipe ? fifo.string() : command);
    // The pipe's reader: it opens the pipe once the window shows.
    std::atomic<bool> read{false};
    std::string got;
    std::thread reader;
    if (toPipe)
      reader = std::thread([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!windowShown() && std::chrono::steady_clock::now() < until)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (windowShown()) got = fileBytes(fifo);
        read = true;
      });
    Outcome r = run(summaryKeys("91") + "<Right><Enter><Ctrl-Break><dump><Enter><dump><Esc><Esc>");
    // A reader still waiting for a writer is let go.
    while (toPipe && !read) {
      const int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (w >= 0) ::close(w);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (reader.joinable()) reader.join();
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.snaps.size(), 3u);
    EXPECT_EQ(r.snaps[0].text(11, 35, 10), "Ctrl-Break");
    EXPECT_EQ(r.snaps[0].text(8, 31, 20), "Summary Calculations");
    EXPECT_TRUE(inReportsMenu(r.snaps[1]));
    EXPECT_EQ(toPipe ? got : printed(), expectedSummary("91", yearly));
    if (!toPipe) {
      EXPECT_TRUE(fs::exists(ended)) << "the job did not wait for the command";
    }
  }
}

// ---- the printer ----

// A printer that fails stops the program with a window saying so; Enter goes
// on to the year prompt.
TEST_F(ReportsTest, AFailingPrinterIsReported) {
  struct Case {
    std::string setting;
    const char* reason;
  } cases[] = {
      {"|/bin/false", "status 1"},
      {"|exit 3", "status 3"},
      {"|echo out of paper >&2; exit 2", "out of paper"},
      {"|", "cannot be started: no command follows '|'"},
      {"|   ", "cannot be started: no command follows '|'"},
      {(root_ / "missing" / "printer.txt").string(), "No such file or directory"},
      {"GAS.DAT", "refusing to write over GAS.DAT, a bill file"},
      {(data_ / "GAS.K02").string(), "refusing to write over GAS.K02, a key file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    freshFiles();
    kGas.store(data_, makeBills(kGas, {{91, 1}, {91, 2}}));
    usePrinter(c.setting);
    const auto files = testkit::fileContents(data_);
    Outcome r = run(reportKeys(kGas, "91") + "<dump><Enter>" + kThenOut);
    EXPECT_TRUE(testkit::fileContents(data_) == files) << "a bill file was changed";
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.snaps.size(), 3u);
    EXPECT_TRUE(shows(r.snaps[0], "PRINTER")) << r.out;
    EXPECT_TRUE(shows(r.snaps[0], c.reason)) << r.out;
    EXPECT_TRUE(shows(r.snaps[0], "Press Esc to quit program, Enter to continue"));
    EXPECT_FALSE(shows(r.snaps[1], "PRINTER"));
    EXPECT_TRUE(yearPromptShown(r.snaps[1], "91"));
  }
}

// A command receives each report as one job, its bytes unchanged.
TEST_F(ReportsTest, APrinterCommandReceivesTheReport) {
  createFiles();
  const std::vector<Bill> bills = makeBills(kWater, {{91, 1}, {90, 2}, {91, 2}});
  kWater.store(data_, bills);
  const fs::path sink = root_ / "sink.txt";
  usePrinter("|/bin/cat >> '" + sink.string() + "'");
  Outcome r = run(reportKeys(kWater, "91") + "<dump>90<Enter>" + kThenOut);
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.snaps.size(), 3u);
  EXPECT_TRUE(yearPromptShown(r.snaps[1], "90"));
  EXPECT_EQ(fileBytes(sink), expectedReport(kWater, 91, printOrder(kWater, bills, 91)) +
                                 expectedReport(kWater, 90, printOrder(kWater, bills, 90)));
}

// Without HOUSETALLYBOOK_PRINTER the bytes go to PRN.TXT in the data directory.
TEST_F(ReportsTest, ThePrinterFileByDefault) {
  createFiles();
  const std::vector<Bill> bills = makeBills(kCable, {{91, 8}});
  kCable.store(data_, bills);
  env_.clear();
  EXPECT_EQ(run(reportKeys(kCable, "91") + kThenOut).status, 0);
  EXPECT_EQ(fileBytes(data_ / "PRN.TXT"), expectedReport(kCable, 91, bills));
}

}  // namespace
