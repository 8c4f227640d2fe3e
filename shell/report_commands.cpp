// housetallybook report and summary: the printed reports without the
// menus, their bytes on standard output or sent to the printer.

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "records/records.h"
#include "reports/procedures.h"
#include "reports/year_summary.h"
#include "runtime/platform/keys.h"
#include "runtime/printing/printer.h"
#include "runtime/windows/console.h"
#include "shell/command_support.h"
#include "shell/commands.h"
#include "shell/registry.h"

namespace cmd {
namespace {

// The screen of a command: nothing shown, no key ever typed. The report
// procedures look at the keyboard between sections; they find nothing.
class NoTerminal : public rt::Terminal {
 public:
  void show(const rt::Screen&) override {}
  int readKey(const rt::Screen&) override { return rt::key::kEsc; }
  bool keyWaiting() override { return false; }
  void beep(int, int) override {}
  void finish(const rt::Screen&) override {}
};

// A printer failure of a command: on standard error, and the status 1.
class FailureOnStderr : public rt::PrinterHost {
 public:
  int keyFd() override { return -1; }
  void check() override {}
  void failed(std::string_view message) override {
    std::fprintf(stderr, "housetallybook: %.*s\n", static_cast<int>(message.size()),
                 message.data());
    failed_ = true;
  }
  bool failedOnce() const { return failed_; }

 private:
  bool failed_ = false;
};

// Writes bytes on standard output, whose failure the program's end
// reports (finishOutput): 0.
int writeOut(const std::string& bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  return 0;
}

// Runs `print` with the console on no terminal, its job captured, or sent
// to the printer with `toPrinter`; writes the captured bytes out.
int runPrinted(bool toPrinter, const std::function<void()>& print) {
  static NoTerminal terminal;
  static FailureOnStderr host;
  rt::Console::install(&terminal);
  rt::setPrinterHost(&host);
  std::string bytes;
  if (!toPrinter) rt::Printer::get().capture(&bytes);
  print();
  rt::Printer::get().endJob();
  rt::Printer::get().capture(nullptr);
  if (host.failedOnce()) return 1;
  return writeOut(bytes);
}

// The YEAR of a report: not 0, as the year prompts take it. 0, or the
// status of the usage error written.
int reportYear(const std::string& text, int* year) {
  if (!parseYear(text, year)) return usageError(notAYear(text), "report");
  if (*year == 0) return usageError("a report's year is 1 to 99, not " + quoted(text), "report");
  return 0;
}

std::string money(const rt::Decimal& d) { return d.rounded(2).toString(); }

// The summary's figures as a JSON object.
std::string summaryJson(int year, const proc::YearSummary& s) {
  auto figures = [](const proc::CostFigures& f) {
    return "{\"yearly\": \"" + money(f.yearly) + "\", \"monthly\": \"" + money(f.monthly) +
           "\", \"daily\": \"" + money(f.daily) + "\"}";
  };
  char y[8];
  std::snprintf(y, sizeof y, "%02d", year);
  std::string json = "{\n  \"year\": \"" + std::string(y) + "\",\n";
  for (size_t u = 0; u < s.utility.size(); ++u)
    json += "  \"" + std::string(proc::kSummaryOrder[u]->label) + "\": " + figures(s.utility[u]) +
            ",\n";
  json += "  \"total\": " + figures(s.grand) + "\n}\n";
  return json;
}

}  // namespace

int printReport(int argc, char** argv) {
  bool toPrinter = false;
  const Option options[] = {{"--print", &toPrinter}};
  std::vector<std::string> args;
  if (int status = parseArguments(argc, argv, "report", options, 2, 2, &args); status >= 0)
    return status;
  const proc::Utility* u = proc::utilityNamed(args[0]);
  if (!u) return usageError("no utility '" + args[0] + "': " + proc::utilityLabels(), "report");
  rt::KeyedFile& file = *u->record.file;
  void (*print)() = u->report;
  int year = 0;
  if (int status = reportYear(args[1], &year)) return status;
  if (int status = lockDirectory()) return status;
  rt::KeyedFile* const files[] = {&file};
  if (int status = openBillFilesForReading(files)) return status;
  GLO.YEAR = year;
  const int status = runPrinted(toPrinter, print);
  file.close();
  return status;
}

int printSummary(int argc, char** argv) {
  bool toPrinter = false, json = false;
  const Option options[] = {{"--print", &toPrinter}, {"--json", &json}};
  std::vector<std::string> args;
  if (int status = parseArguments(argc, argv, "summary", options, 1, 1, &args); status >= 0)
    return status;
  // Any year, 0 too, as the summary's year field takes it.
  int year = 0;
  if (!parseYear(args[0], &year)) return usageError(notAYear(args[0]), "summary");
  if (json && toPrinter) return usageError("--json and --print: one or the other", "summary");
  if (int status = lockDirectory()) return status;
  if (int status = openBillFilesForReading(kBillFiles)) return status;
  GLO.YEAR = year;
  const proc::YearSummary sum = proc::addUpYear(GLO.YEAR);
  const int status = json ? writeOut(summaryJson(year, sum))
                          : runPrinted(toPrinter, [&] { proc::printYearSummary(sum); });
  for (rt::KeyedFile* f : kBillFiles) f->close();
  return status;
}

}  // namespace cmd
