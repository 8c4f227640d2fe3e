// Report output: the bytes of sections, the checks of their descriptions,
// and paging with header and footer, printed to a file in a temporary
// directory through the printer.
#include "runtime/printing/report.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/printing/printer.h"
#include "runtime/printing/printer_test_support.h"
#include "testkit/files.h"

namespace fs = std::filesystem;

namespace {

using P = rt::PrintPiece;

constexpr rt::DisplayFormat kNum3{"NUM3", 3, 3, 0, false, false};

// ---------------------------------------------------------------------------
// Section descriptions

constexpr P kTwoLinePieces[] = {{1, 1, "Gas"}, {1, 8, "End"}, {2, 2, kNum3, 0}};
constexpr rt::SectionDesc kTwoLine{"LF CR t1 LF CR t2 CR LF CR", {10, 5}, kTwoLinePieces};

// Pieces that end on their line's last column, and pieces side by side.
constexpr P kEdgePieces[] = {{1, 1, "ab"}, {1, 3, kNum3, 0}, {1, 6, "z"}};
constexpr rt::SectionDesc kEdge{"t1", {6}, kEdgePieces};

constexpr rt::SectionDesc kTwelveLines{"t1 t2 t3 t4 t5 t6 t7 t8 t9 t10 t11 t12",
                                       {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}};

static_assert(rt::validSection(kTwoLine));
static_assert(rt::validSection(kEdge));
static_assert(rt::validSection(kTwelveLines));
static_assert(rt::validSection(rt::SectionDesc{"CR LF LF CR FF CR"}));
static_assert(rt::validSection(rt::SectionDesc{""}));

constexpr P kPastWidth[] = {{1, 8, "abcd"}};
constexpr P kFieldPastWidth[] = {{1, 9, kNum3, 0}};
constexpr P kOverlap[] = {{1, 1, "abc"}, {1, 3, kNum3, 0}};
constexpr P kOverlapLater[] = {{1, 5, kNum3, 0}, {1, 1, "abcde"}};
constexpr P kSameColumn[] = {{1, 4, "x"}, {1, 4, "y"}};
constexpr P kNoSuchLine[] = {{3, 1, "x"}};
constexpr P kLineZero[] = {{0, 1, "x"}};
constexpr P kColumnZero[] = {{1, 0, "x"}};
// Overlapping columns on different lines are no overlap.
constexpr P kStacked[] = {{1, 1, "abc"}, {2, 1, kNum3, 0}};

static_assert(!rt::validSection({"t2 LF t1", {5, 5}}));
static_assert(!rt::validSection({"t1", {10}, kPastWidth}));
static_assert(!rt::validSection({"t1", {10}, kOverlap}));
static_assert(!rt::validSection({"t1", {10, 5}}));

struct BadSection {
  const char* what;
  rt::SectionDesc desc;
};

const BadSection kBadSections[] = {
    {"lines out of order", {"t2 LF t1", {5, 5}}},
    {"a line skipped", {"t1 LF t3", {5, 5}}},
    {"a line named twice", {"t1 LF t1", {5, 5}}},
    {"a thirteenth line",
     {"t1 t2 t3 t4 t5 t6 t7 t8 t9 t10 t11 t12 t13", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}}},
    {"an unknown token", {"t1 XX", {5}}},
    {"a lower-case control", {"t1 lf", {5}}},
    {"a line without width", {"t1 LF t2", {5}}},
    {"a width for a line that does not exist", {"t1", {10, 5}}},
    {"a width and no lines", {"CR LF", {3}}},
    {"a text past its line's width", {"t1", {10}, kPastWidth}},
    {"a field past its line's width", {"t1", {10}, kFieldPastWidth}},
    {"a field over a text", {"t1", {10}, kOverlap}},
    {"a text over an earlier field", {"t1", {10}, kOverlapLater}},
    {"two pieces at one column", {"t1", {10}, kSameColumn}},
    {"a piece on a line that does not exist", {"t1 LF t2", {5, 5}, kNoSuchLine}},
    {"a piece on line 0", {"t1", {5}, kLineZero}},
    {"a piece at column 0", {"t1", {5}, kColumnZero}},
};

TEST(SectionDescription, FaultyDescriptionsAreRefused) {
  for (const BadSection& c : kBadSections) EXPECT_FALSE(rt::validSection(c.desc)) << c.what;
}

TEST(SectionDescription, PiecesOnDifferentLinesMayShareColumns) {
  EXPECT_TRUE(rt::validSection({"t1 LF t2", {5, 5}, kStacked}));
}

// ---------------------------------------------------------------------------
// Section bytes

struct SectionBytes {
  const char* what;
  rt::SectionDesc desc;
  std::vector<rt::Decimal> values;
  std::string bytes;
  int lines;
};

constexpr P kFieldsPieces[] = {{1, 1, kNum3, 1}, {1, 5, kNum3, 0}};

const SectionBytes kSectionBytes[] = {
    {"texts and a field on two lines", kTwoLine, {7}, "\n\rGas    End\n\r   7 \r\n\r", 3},
    {"pieces to the line's last column", kEdge, {123}, "ab123z", 0},
    {"blank lines at their widths", {"t1 CR LF t2 LF", {3, 2}}, {}, "   \r\n  \n", 2},
    {"controls alone; form feeds and returns are no lines",
     {"CR LF LF CR FF CR"},
     {},
     "\r\n\n\r\f\r",
     2},
    {"fields show the values they name", {"t1", {7}, kFieldsPieces}, {45, 6}, "  6  45", 0},
    {"twelve lines", kTwelveLines, {}, std::string(12, ' '), 0},
};

TEST(Section, BytesAndLineCount) {
  for (const SectionBytes& c : kSectionBytes) {
    ASSERT_TRUE(rt::validSection(c.desc)) << c.what;
    const rt::Section s(c.desc);
    std::string out;
    s.fill(c.values, &out);
    EXPECT_EQ(out, c.bytes) << c.what;
    EXPECT_EQ(s.lines(), c.lines) << c.what;
  }
}

// A section is filled afresh each time: new values show, the texts stay.
TEST(Section, FillsTheValuesOfTheMoment) {
  const rt::Section s(kTwoLine);
  std::vector<rt::Decimal> values = {1};
  std::string first, second;
  s.fill(values, &first);
  values[0] = 250;
  s.fill(values, &second);
  EXPECT_EQ(first, "\n\rGas    End\n\r   1 \r\n\r");
  EXPECT_EQ(second, "\n\rGas    End\n\r 250 \r\n\r");
}

// ---------------------------------------------------------------------------
// Reports

enum Value { kPage, kAmount, kValues };

// A header of 8 lines with the page number.
constexpr P kHeaderPieces[] = {{1, 1, "Page"}, {1, 6, kNum3, kPage}, {2, 1, "Amount"}};
constexpr rt::SectionDesc kHeader8{
    "FF CR t1 LF LF CR t2 LF LF LF LF LF LF CR", {8, 6}, kHeaderPieces};
std::string header8(int page) {
  return "\f\rPage " + std::string(page < 10 ? "  " : " ") + std::to_string(page) +
         "\n\n\rAmount\n\n\n\n\n\n\r";
}

// A header of 1 line with the page number.
constexpr P kHeader1Pieces[] = {{1, 1, "Page"}, {1, 6, kNum3, kPage}};
constexpr rt::SectionDesc kHeader1{"t1 CR LF", {8}, kHeader1Pieces};
std::string header1(int page) { return "Page   " + std::to_string(page) + "\r\n"; }

// A footer of 1 line with the page number, ending the page with a form feed.
constexpr P kFooterPieces[] = {{1, 1, "p."}, {1, 4, kNum3, kPage}};
constexpr rt::SectionDesc kFooter1{"t1 CR LF FF", {7}, kFooterPieces};
std::string footer1(int page) { return "p.   " + std::to_string(page) + " \r\n\f"; }
// What a footer sends: a return, the filler, then the footer itself.
std::string footerAfter(int filler, int page) {
  return "\r" + std::string(static_cast<size_t>(filler), '\n') + footer1(page);
}

constexpr P kDetailPieces[] = {{1, 2, kNum3, kAmount}};
constexpr rt::SectionDesc kDetailDesc{"t1 CR LF", {5}, kDetailPieces};
std::string detail(int amount) {
  std::string n = std::to_string(amount);
  return " " + std::string(3 - n.size(), ' ') + n + " \r\n";
}

constexpr P kTotalsPieces[] = {{1, 1, "-----"}, {2, 1, "Total"}};
constexpr rt::SectionDesc kTotalsDesc{"t1 LF CR t2 CR LF", {5, 5}, kTotalsPieces};
const std::string kTotalsBytes = "-----\n\rTotal\r\n";

constexpr P kClosingPieces[] = {{1, 1, "End"}};
constexpr rt::SectionDesc kClosingDesc{"LF CR t1 LF LF LF CR", {3}, kClosingPieces};
const std::string kClosingBytes = "\n\rEnd\n\n\n\r";

constexpr P kBigPieces[] = {{1, 1, "Big"}};
constexpr rt::SectionDesc kBigDesc{"t1 LF LF LF LF LF LF", {3}, kBigPieces};
const std::string kBigBytes = "Big\n\n\n\n\n\n";

// A section with no line of its own.
constexpr P kMarkPieces[] = {{1, 1, "*"}};
constexpr rt::SectionDesc kMark{"t1 CR", {1}, kMarkPieces};
const std::string kMarkBytes = "*\r";

static_assert(rt::validSection(kHeader8) && rt::validSection(kHeader1) &&
              rt::validSection(kFooter1) && rt::validSection(kDetailDesc) &&
              rt::validSection(kTotalsDesc) && rt::validSection(kClosingDesc) &&
              rt::validSection(kBigDesc) && rt::validSection(kMark));

// The fault shown if a print job fails while a report prints (the console
// would show it in the stop window).
class NoFailureHost : public rt::PrinterHost {
 public:
  int keyFd() override { return -1; }
  void check() override {}
  void failed(std::string_view message) override {
    ADD_FAILURE() << "a print job failed while a report printed: " << message;
  }
};

// The printer writes to a file in a fresh temporary directory; the values
// the fields show start at zero.
class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv(rt::kPrinterVariable, out_.c_str(), 1);
    rt::setPrinterHost(&host_);
    values_.assign(kValues, rt::Decimal(0));
  }
  void TearDown() override { rt::setPrinterHost(nullptr); }

  // Prints with a command that appends each job's bytes, then kJobEnd, to
  // the file: what printed() reads shows where the jobs end.
  void markJobEnds() {
    ::setenv(rt::kPrinterVariable,
             ("|cat >> '" + out_.string() + "'; printf '%s' '" + kJobEnd + "' >> '" +
              out_.string() + "'")
                 .c_str(),
             1);
  }
  static constexpr const char* kJobEnd = "<end of job>";

  // What the printer has received; the file is emptied for what follows.
  std::string printed() {
    std::string bytes = testkit::fileBytes(out_);
    fs::remove(out_);
    return bytes;
  }

  printer_test::PrinterScratch scratch_{"report"};
  const fs::path out_ = scratch_.dir() / "out.prn";
  NoFailureHost host_;
  std::vector<rt::Decimal> values_;
  const rt::Section detail_{kDetailDesc}, totals_{kTotalsDesc}, closing_{kClosingDesc},
      big_{kBigDesc}, mark_{kMark};
};

// The page and line numbers the report keeps, after each step.
struct Position {
  int page, line;
  bool operator==(const Position&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Position& p) {
  return os << "page " << p.page << " line " << p.line;
}

// Page length 18 with an 8-line header: twelve 1-line details, the 2-line
// totals and the 4-line closing fill the page exactly, and stay on it.
TEST_F(ReportTest, SectionsThatFillThePageExactlyStayOnIt) {
  const rt::ReportDesc desc{18, &kHeader8, &kFooter1, kPage};
  int16_t page = -1, line = -1;
  rt::Report report(desc, values_, &page, &line);
  std::string expected = header8(1);
  for (int i = 1; i <= 12; ++i) {
    values_[kAmount] = i;
    report.print(detail_);
    expected += detail(i);
  }
  report.print(totals_);
  report.print(closing_);
  EXPECT_EQ((Position{page, line}), (Position{1, 27}));
  report.close();
  expected += kTotalsBytes + kClosingBytes + footerAfter(0, 1);
  EXPECT_EQ(printed(), expected);
  EXPECT_EQ((Position{page, line}), (Position{1, 28}));
}

// One detail more and the closing goes to page 2: the footer fills the
// first page's 3 spare lines, a new header (page 2) comes, and the last
// footer fills 14.
TEST_F(ReportTest, ASectionThatDoesNotFitGoesToTheNextPage) {
  const rt::ReportDesc desc{18, &kHeader8, &kFooter1, kPage};
  int16_t page = -1, line = -1;
  rt::Report report(desc, values_, &page, &line);
  std::vector<Position> seen;
  report.open();
  seen.push_back({page, line});
  std::string expected = header8(1);
  for (int i = 1; i <= 13; ++i) {
    values_[kAmount] = 100 + i;
    report.print(detail_);
    seen.push_back({page, line});
    expected += detail(100 + i);
  }
  report.print(totals_);
  seen.push_back({page, line});
  report.print(closing_);
  seen.push_back({page, line});
  report.close();
  seen.push_back({page, line});
  expected += kTotalsBytes + footerAfter(3, 1) + header8(2) + kClosingBytes + footerAfter(14, 2);
  EXPECT_EQ(printed(), expected);

  std::vector<Position> want = {{1, 9}};
  for (int i = 1; i <= 13; ++i) want.push_back({1, 9 + i});
  want.push_back({1, 24});
  want.push_back({2, 13});
  want.push_back({2, 28});
  EXPECT_EQ(seen, want);
  EXPECT_EQ(values_[kPage], rt::Decimal(2));
}

// A series of sections printed and the bytes they make, for paging's edges.
struct PagingCase {
  const char* what;
  rt::ReportDesc desc;
  std::vector<char> sections;  // d: detail, b: big (6 lines), m: mark (0 lines)
  std::string bytes;
  Position end;  // after close()
};

std::vector<PagingCase> pagingCases() {
  const std::string d = detail(0);
  return {
      {"a section larger than the page: the next break sends no footer",
       {4, &kHeader1, &kFooter1, kPage},
       {'d', 'b', 'd'},
       header1(1) + d + footerAfter(3, 1) + header1(2) + kBigBytes + header1(3) + d +
           footerAfter(3, 3),
       {3, 7}},
      {"a section larger than the page at the top of a page still breaks",
       {4, &kHeader1, &kFooter1, kPage},
       {'b'},
       header1(1) + footerAfter(4, 1) + header1(2) + kBigBytes + footerAfter(0, 2),
       {2, 9}},
      {"closing past the page's length: the footer has no filler",
       {4, &kHeader1, &kFooter1, kPage},
       {'d', 'b'},
       header1(1) + d + footerAfter(3, 1) + header1(2) + kBigBytes + footerAfter(0, 2),
       {2, 9}},
      {"a section of no lines on a full page stays on it",
       {2, &kHeader1, &kFooter1, kPage},
       {'d', 'd', 'm'},
       header1(1) + d + d + kMarkBytes + footerAfter(0, 1),
       {1, 5}},
      {"a section of no lines after an overfull page starts a page",
       {4, &kHeader1, &kFooter1, kPage},
       {'d', 'b', 'm', 'd'},
       header1(1) + d + footerAfter(3, 1) + header1(2) + kBigBytes + header1(3) + kMarkBytes + d +
           footerAfter(3, 3),
       {3, 7}},
      {"no footer: nothing at all ends a page",
       {2, &kHeader1, nullptr, kPage},
       {'d', 'd', 'd'},
       header1(1) + d + d + header1(2) + d,
       {2, 3}},
      {"a footer without header: the footer's lines count on the page",
       {2, nullptr, &kFooter1, kPage},
       {'d', 'd', 'd', 'd', 'd'},
       d + d + footerAfter(0, 0) + d + d + d + footerAfter(0, 0),
       {0, 8}},
      {"no paging: one page however long, the footer without filler",
       {0, &kHeader1, &kFooter1, kPage},
       {'b', 'b', 'b', 'd'},
       header1(1) + kBigBytes + kBigBytes + kBigBytes + d + footerAfter(0, 1),
       {1, 22}},
      {"no header, no footer, no paging: the sections alone",
       {0},
       {'d', 'b'},
       d + kBigBytes,
       {0, 8}},
  };
}

TEST_F(ReportTest, PagingEdges) {
  for (const PagingCase& c : pagingCases()) {
    SCOPED_TRACE(c.what);
    values_.assign(kValues, rt::Decimal(0));
    int16_t page = -1, line = -1;
    rt::Report report(c.desc, values_, &page, &line);
    for (char s : c.sections) report.print(s == 'd' ? detail_ : s == 'b' ? big_ : mark_);
    report.close();
    EXPECT_EQ(printed(), c.bytes);
    EXPECT_EQ((Position{page, line}), c.end);
  }
}

// Opening twice prints one header and keeps the count; printing opens a
// report not yet open; closing ends the printer's job; a closed report
// opens afresh from page 1.
TEST_F(ReportTest, OpenPrintCloseAndOpenAgain) {
  markJobEnds();
  const rt::ReportDesc desc{3, &kHeader1, &kFooter1, kPage};
  int16_t page = -1, line = -1;
  rt::Report report(desc, values_, &page, &line);
  EXPECT_FALSE(report.isOpen());
  report.open();
  report.print(detail_);
  report.open();
  EXPECT_TRUE(report.isOpen());
  EXPECT_EQ((Position{page, line}), (Position{1, 3}));
  report.print(detail_);
  report.print(detail_);
  report.print(detail_);  // page 2
  EXPECT_EQ(testkit::fileBytes(out_).find(kJobEnd), std::string::npos) << "the job has ended";
  report.close();
  EXPECT_FALSE(report.isOpen());
  const std::string d = detail(0);
  EXPECT_EQ(printed(), header1(1) + d + d + d + footerAfter(0, 1) + header1(2) + d +
                           footerAfter(2, 2) + kJobEnd);

  report.print(detail_);
  EXPECT_TRUE(report.isOpen());
  EXPECT_EQ((Position{page, line}), (Position{1, 3}));
  report.close();
  EXPECT_EQ(printed(), header1(1) + d + footerAfter(2, 1) + kJobEnd);
}

// Without a page value the header's fields show what the values hold, and
// the page count goes on in the page variable alone.
TEST_F(ReportTest, WithoutAPageValueTheValuesAreLeftAlone) {
  const rt::ReportDesc desc{1, &kHeader1, nullptr, -1};
  values_[kPage] = 42;
  int16_t page = -1;
  rt::Report report(desc, values_, &page);
  report.print(detail_);
  report.print(detail_);
  report.close();
  EXPECT_EQ(printed(), "Page  42\r\n" + detail(0) + "Page  42\r\n" + detail(0));
  EXPECT_EQ(values_[kPage], rt::Decimal(42));
  EXPECT_EQ(page, 2);
}

// The page number goes into the value the description names, wherever it is.
TEST_F(ReportTest, ThePageValueMayBeAnyValue) {
  static constexpr P pieces[] = {{1, 1, kNum3, kAmount}};
  static constexpr rt::SectionDesc header{"t1 CR LF", {3}, pieces};
  const rt::ReportDesc desc{1, &header, nullptr, kAmount};
  rt::Report report(desc, values_);
  report.print(mark_);
  report.print(big_);
  report.close();
  EXPECT_EQ(printed(), "  1\r\n" + kMarkBytes + "  2\r\n" + kBigBytes);
}

// A lone return goes to the printer, in the job a report then joins.
TEST_F(ReportTest, CarriageReturnBeforeAReport) {
  markJobEnds();
  rt::sendCarriageReturn();
  const rt::ReportDesc desc{0};
  rt::Report report(desc, values_);
  values_[kAmount] = 9;
  report.print(detail_);
  report.close();
  EXPECT_EQ(printed(), "\r" + detail(9) + kJobEnd);
}

}  // namespace
