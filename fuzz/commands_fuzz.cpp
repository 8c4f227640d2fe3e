// A command that reads the bill files (export, report, summary, trend or
// chart, as HTB_FUZZ_COMMAND names it: 0 to 4), run in-process on the five
// data files made from the input (fuzz/keyed_input.h), without key files.
//
// The input's mode byte names the utility of export and report (bits 1 to
// 3, as the keyed-file target's declaration) and, with kModeReseal, has
// every checksum recomputed first; its operation bytes choose the year
// (one of the bills' years, or any) and the options (export's --year,
// summary's --json, trend all or of the utility, chart of a year or of the
// years, as text or as SVG).
//
// What a sound reading of each data file holds is worked out from the
// documented format by the target's own decoder (fuzz/data_view.h). Then
// the command must end with the fatal report, or with an error status, or
// write exactly what it writes over a directory made afresh by the keyed
// file manager holding those bills and nothing else. A bill whose newest
// copy is damaged may be left out, or read as its older version when a
// single slot of the files is so (the one store a crash cut short).
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "fuzz/bill_files.h"
#include "fuzz/data_view.h"
#include "fuzz/keyed_input.h"
#include "fuzz/reseal.h"
#include "fuzz/scratch_dir.h"
#include "records/records.h"
#include "runtime/printing/printer.h"
#include "runtime/store/env.h"
#include "runtime/store/keyed_file.h"
#include "shell/commands.h"
#include "shell/registry.h"

#ifndef HTB_FUZZ_COMMAND
#error "HTB_FUZZ_COMMAND names the command: 0 export, 1 report, 2 summary, 3 trend, 4 chart"
#endif

namespace {

constexpr const char* kCommandNames[] = {"export", "report", "summary", "trend", "chart"};
// The label of utility w, as the commands take it.
std::string labelOf(int w) { return std::string(kUtilities[static_cast<size_t>(w)].label); }

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", kCommandNames[HTB_FUZZ_COMMAND], what.c_str());
  std::abort();
}

struct Outcome {
  bool fatal = false;
  int status = 0;
  std::string out;  // standard output
};

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) fail("cannot write " + path);
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) fail("cannot write " + path);
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

void emptyDir(const std::string& dir) {
  for (const auto& e : std::filesystem::directory_iterator(dir)) std::filesystem::remove(e.path());
}

// Runs the command in `dir`, its standard output captured; then back in
// the directory the fuzzer started in (its corpus paths are relative).
Outcome run(const std::string& dir, std::vector<std::string> args) {
  static const int home = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (home < 0 || ::chdir(dir.c_str()) != 0) fail("cannot enter " + dir);
  static const int capture = ::memfd_create("stdout", 0);
  if (capture < 0 || ::ftruncate(capture, 0) != 0) fail("memfd_create");
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  ::dup2(capture, STDOUT_FILENO);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  Outcome o;
  try {
    switch (HTB_FUZZ_COMMAND) {
      case 0: o.status = cmd::exportBills(static_cast<int>(argv.size()), argv.data()); break;
      case 1: o.status = cmd::printReport(static_cast<int>(argv.size()), argv.data()); break;
      case 2: o.status = cmd::printSummary(static_cast<int>(argv.size()), argv.data()); break;
      case 3: o.status = cmd::trend(static_cast<int>(argv.size()), argv.data()); break;
      default: o.status = cmd::chart(static_cast<int>(argv.size()), argv.data()); break;
    }
  } catch (const rt::FatalError&) {
    o.fatal = true;
    // The report under way is dropped, as the program's end would.
    std::string dropped;
    rt::Printer::get().capture(&dropped);
    rt::Printer::get().endJob();
    rt::Printer::get().capture(nullptr);
  }
  for (rt::KeyedFile* f : kBillFiles) {
    try {
      f->close();
    } catch (const rt::FatalError&) {
    }
  }
  std::fflush(stdout);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  const off_t size = ::lseek(capture, 0, SEEK_END);
  o.out.resize(static_cast<size_t>(size));
  if (size > 0 && ::pread(capture, o.out.data(), o.out.size(), 0) != size) fail("reading stdout");
  ::lseek(capture, 0, SEEK_SET);
  if (::fchdir(home) != 0) fail("cannot go back to the fuzzer's directory");
  return o;
}

using Records = std::vector<std::pair<uint32_t, std::vector<int64_t>>>;

// A directory holding the bills of `records` (per bill file; only those of
// `files`), stored afresh in record-number order; false when the manager
// refuses one (two water bills of one month).
bool makeModelDir(const std::string& dir, const std::vector<int>& files,
                  const std::vector<Records>& records) {
  emptyDir(dir);
  for (int w : files) {
    std::unique_ptr<rt::KeyedFile> f = fuzz::makeBillFile(w);
    f->setLocation(rt::Env::withoutSyncs(), dir);
    f->create();
    if (rt::errorCode() != 0) fail("cannot create the model's files");
    for (const auto& [rec, units] : records[static_cast<size_t>(w)]) {
      f->clear();
      for (size_t i = 0; i < units.size(); ++i) *f->fieldUnits()[i] = units[i];
      f->add();
      if (rt::errorCode() == rt::kDuplicateKey) return false;
      if (rt::errorCode() != 0) fail("cannot store the model's bills");
    }
    f->close();
  }
  return true;
}

// ---- what the output says of the bills, worked out without the program --

// A value as export writes it: its digits with `places` after the point,
// at least `least` before it, and the sign.
std::string plain(int64_t units, int places, int least) {
  uint64_t mag = units < 0 ? -static_cast<uint64_t>(units) : static_cast<uint64_t>(units);
  std::string digits = std::to_string(mag);
  if (static_cast<int>(digits.size()) < places + least)
    digits.insert(0, static_cast<size_t>(places + least) - digits.size(), '0');
  if (places > 0) digits.insert(digits.size() - static_cast<size_t>(places), 1, '.');
  return units < 0 ? "-" + digits : digits;
}

// The bills of `records` that have an entry in the DATE key (year and
// month not both 0), in its order: year, month, record number.
std::vector<const std::vector<int64_t>*> inDateOrder(const rt::FileDecl& d,
                                                     const Records& records) {
  const size_t y = static_cast<size_t>(d.keys[2].components[0]);
  const size_t m = static_cast<size_t>(d.keys[2].components[1]);
  std::vector<std::pair<std::tuple<int64_t, int64_t, uint32_t>, const std::vector<int64_t>*>> v;
  for (const auto& [rec, units] : records)
    if (units[y] != 0 || units[m] != 0) v.push_back({{units[y], units[m], rec}, &units});
  std::sort(v.begin(), v.end());
  std::vector<const std::vector<int64_t>*> out;
  for (const auto& e : v) out.push_back(e.second);
  return out;
}

// The rows export writes (without its header) for the bills of utility w;
// with year >= 0, those of that year from month 0 on, where it enters the
// key.
std::string csvRows(int w, const Records& records, int year) {
  const rt::FileDecl& d = fuzz::billDecl(w);
  std::vector<size_t> fields;  // the field of each column
  for (const TransferColumn& c : kUtilities[static_cast<size_t>(w)].bill->transfer)
    fields.push_back(static_cast<size_t>(fieldIndex(d, c.field)));
  const size_t y = static_cast<size_t>(d.keys[2].components[0]);
  const size_t m = static_cast<size_t>(d.keys[2].components[1]);
  std::string rows;
  for (const std::vector<int64_t>* units : inDateOrder(d, records)) {
    if (year >= 0 && ((*units)[y] != year || (*units)[m] < 0)) continue;
    for (size_t c = 0; c < fields.size(); ++c) {
      if (c) rows += ',';
      rows += plain((*units)[fields[c]], d.fields[fields[c]].places, c == 0 ? 2 : 1);
    }
    rows += '\n';
  }
  return rows;
}

// The cost of the bills of `year` of utility w, in cents: the sum of the
// fields that count as cost (all of two places).
int64_t yearCost(int w, const Records& records, int year) {
  const rt::FileDecl& d = fuzz::billDecl(w);
  const size_t y = static_cast<size_t>(d.keys[2].components[0]);
  int64_t cents = 0;
  for (const auto& [rec, units] : records) {
    if (units[y] != year) continue;
    for (size_t i = 0; i < d.fields.size(); ++i)
      if (isCostField(d.fields[i].name)) cents += units[i];
  }
  return cents;
}

// trend all --csv, worked out from the bills: a row per year 00 to 99 that
// has a bill in a DATE key, each utility's cost (in the summary's order)
// and their total.
std::string trendAllCsv(const std::vector<Records>& records) {
  constexpr int kSummaryOrder[] = {2, 3, 0, 1, 4};  // phone, water, gas, elec, cable
  std::string csv = "year,phone,water,gas,elec,cable,total\n";
  for (int year = 0; year <= 99; ++year) {
    bool any = false;
    int64_t costs[5] = {}, total = 0;
    for (int i = 0; i < 5; ++i) {
      const int w = kSummaryOrder[i];
      const rt::FileDecl& d = fuzz::billDecl(w);
      for (const std::vector<int64_t>* units : inDateOrder(d, records[static_cast<size_t>(w)])) {
        if ((*units)[static_cast<size_t>(d.keys[2].components[0])] != year) continue;
        any = true;
        for (size_t f = 0; f < d.fields.size(); ++f)
          if (isCostField(d.fields[f].name)) costs[i] += (*units)[f];
      }
      total += costs[i];
    }
    if (!any) continue;
    csv += plain(year, 0, 2);
    for (int64_t c : costs) csv += "," + plain(c, 2, 1);
    csv += "," + plain(total, 2, 1) + "\n";
  }
  return csv;
}

// What the output says that the bills do not: empty when it agrees.
// export: its rows; report: the year's cost when it is printed (not
// asterisks, not below 0); summary --json: each utility's yearly cost and
// the total; trend all: every year's.
std::string disagreement(const std::string& out, const std::vector<int>& files,
                         const std::vector<Records>& records, int year, bool yearOption,
                         bool json) {
  switch (HTB_FUZZ_COMMAND) {
    case 0: {
      const int w = files[0];
      const size_t header = out.find('\n');
      const std::string rows = csvRows(w, records[static_cast<size_t>(w)], yearOption ? year : -1);
      if (header == std::string::npos || out.substr(header + 1) != rows)
        return "the bills' rows are\n" + rows;
      return "";
    }
    case 1: {
      const int64_t cost = yearCost(files[0], records[static_cast<size_t>(files[0])], year);
      // "Total Cost For Gas For '92 Was:  $1,234.56" ("was:" for cable)
      const size_t total = out.find("Total Cost For");
      const size_t was = total == std::string::npos ? total : out.find("as:", total);
      if (was == std::string::npos) return "no year's cost in the report";
      size_t at = out.find_first_not_of(' ', was + 3);
      std::string figure;
      for (; at < out.size() && out[at] != ' ' && out[at] != '\r' && out[at] != '\n'; ++at)
        if (out[at] != '$' && out[at] != ',') figure += out[at];
      if (cost < 0 || figure.find('*') != std::string::npos) return "";
      if (figure != plain(cost, 2, 1)) return "the year's cost is " + plain(cost, 2, 1);
      return "";
    }
    case 4: return "";  // the model's directory draws the chart of the bills
    case 3: {
      if (files.size() == 1) return "";
      const std::string want = trendAllCsv(records);
      if (out != want) return "trend all is\n" + want;
      return "";
    }
    default: {
      if (!json) return "";
      int64_t total = 0;
      for (int w : files) {
        const int64_t cost = yearCost(w, records[static_cast<size_t>(w)], year);
        total += cost;
        const std::string want =
            "\"" + labelOf(w) + "\": {\"yearly\": \"" + plain(cost, 2, 1) + "\"";
        if (out.find(want) == std::string::npos) return "no " + want;
      }
      const std::string want = "\"total\": {\"yearly\": \"" + plain(total, 2, 1) + "\"";
      if (out.find(want) == std::string::npos) return "no " + want;
      return "";
    }
  }
}

std::string shown(const Outcome& o) {
  return "status " + std::to_string(o.status) + ", output:\n" + o.out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static rt::FatalHandlerScope fatal([](const rt::FatalError& e) { throw e; });
  // The commands' files, in the current directory, without syncs.
  for (rt::KeyedFile* f : kBillFiles) f->setLocation(rt::Env::withoutSyncs(), ".");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string crafted = fuzz::scratchDir() + "/crafted";
  static const std::string model = fuzz::scratchDir() + "/model";
  static const bool made =
      std::filesystem::create_directories(crafted) && std::filesystem::create_directories(model);
  (void)made;

  fuzz::FilesInput in = fuzz::decodeFilesInput(data, size, fuzz::kBillKinds);
  if (in.mode & fuzz::kModeReseal)
    for (int w = 0; w < fuzz::kBillKinds; ++w)
      if (in.files[static_cast<size_t>(w)])
        fuzz::resealChecksums(&*in.files[static_cast<size_t>(w)],
                              fuzz::recordBytes(fuzz::billDecl(w)), {});
  emptyDir(crafted);
  for (int w = 0; w < fuzz::kBillKinds; ++w)
    if (in.files[static_cast<size_t>(w)])
      writeFile(crafted + "/" + std::string(fuzz::billDecl(w).dataName),
                *in.files[static_cast<size_t>(w)]);

  // What the files hold, read by the format.
  const int utility = fuzz::declarationOfMode(in.mode);
  std::vector<int> files;
  const bool all = HTB_FUZZ_COMMAND == 3 && (in.ops.size() > 1 ? in.ops[1] : 0) & 1;
  if (HTB_FUZZ_COMMAND == 2 || all) {
    for (int w = 0; w < fuzz::kBillKinds; ++w) files.push_back(w);
  } else {
    files.push_back(utility);
  }
  std::vector<fuzz::DataView> views(fuzz::kBillKinds);
  size_t newerDamaged = 0;
  std::set<int> years;
  for (int w : files) {
    fuzz::DataView& v = views[static_cast<size_t>(w)];
    v = fuzz::readDataFile(fuzz::billDecl(w), in.files[static_cast<size_t>(w)]
                                                  ? &*in.files[static_cast<size_t>(w)]
                                                  : nullptr);
    if (!v.headerSound) v.slots.clear();  // nothing can be read of it
    newerDamaged += v.newerDamaged;
    const rt::KeyDecl& date = fuzz::billDecl(w).keys[2];
    for (const auto& [rec, units] : v.records(true))
      years.insert(static_cast<int>(units[static_cast<size_t>(date.components[0])]));
  }

  // The command line.
  const uint8_t pick = in.ops.size() > 0 ? in.ops[0] : 0;
  const uint8_t options = in.ops.size() > 1 ? in.ops[1] : 0;
  std::vector<int> inRange;
  for (int y : years)
    if (y >= 1 && y <= 99) inRange.push_back(y);
  const int year = pick < 200 && !inRange.empty() ? inRange[pick % inRange.size()] : 1 + pick % 99;
  char yy[8];
  std::snprintf(yy, sizeof yy, "%02d", year);
  std::vector<std::string> args;
  switch (HTB_FUZZ_COMMAND) {
    case 0:
      args = {labelOf(utility)};
      if (options & 1) args.insert(args.end(), {"--year", yy});
      break;
    case 1: args = {labelOf(utility), yy}; break;
    case 3: args = {all ? "all" : labelOf(utility), "--csv"}; break;
    case 4: {
      // A year beside the one before it, or the years; the use of those
      // that have one.
      char before[8];
      std::snprintf(before, sizeof before, "%02d", year - 1);
      args = {labelOf(utility), "--color=never"};
      if (options & 1) args.insert(args.end(), {yy, "--vs", before});
      if (options & 2) args.insert(args.end(), {"--svg", "-"});
      if (options & 4 && utility != 2 && utility != 4) args.insert(args.end(), {"--of", "use"});
      break;
    }
    default:
      args = {yy};
      if (options & 1) args.push_back("--json");
      break;
  }

  const Outcome got = run(crafted, args);
  if (got.fatal || got.status != 0) return 0;

  // The readings that may be shown: bills whose newest copy is damaged
  // left out, or (but for several such) read as their older version.
  std::vector<bool> readings = {false};
  if (newerDamaged == 1) readings.push_back(true);
  std::string wanted;
  for (bool older : readings) {
    std::vector<Records> records(fuzz::kBillKinds);
    for (int w : files)
      records[static_cast<size_t>(w)] = views[static_cast<size_t>(w)].records(older);
    if (!makeModelDir(model, files, records)) return 0;  // a sound reading the manager cannot store
    const Outcome want = run(model, args);
    // A reading without a single bill: trend and chart say so, with status 1.
    bool anyBill = false;
    for (int w : files)
      anyBill |= !inDateOrder(fuzz::billDecl(w), records[static_cast<size_t>(w)]).empty();
    if (HTB_FUZZ_COMMAND >= 3 && !anyBill && !want.fatal && want.status == 1) {
      wanted += "\n-- a sound reading has no bills";
      continue;
    }
    if (want.fatal || want.status != 0) fail("the model's own directory failed: " + shown(want));
    const std::string differs =
        disagreement(got.out, files, records, year, options & 1, options & 1);
    if (want.out == got.out && differs.empty()) return 0;
    wanted += "\n-- a sound reading gives " + shown(want);
    if (!differs.empty()) wanted += "\n-- and by the bills: " + differs;
  }
  std::string damaged;
  for (int w : files)
    for (size_t i = 0; i < views[static_cast<size_t>(w)].slots.size(); ++i)
      if (views[static_cast<size_t>(w)].slots[i].newerDamaged)
        damaged += " " + std::string(fuzz::billDecl(w).dataName) + ":" + std::to_string(i + 1);
  if (!damaged.empty()) wanted += "\n-- records whose newest copy is damaged:" + damaged;
  fail("the output is not what the files hold: got " + shown(got) + wanted);
}
