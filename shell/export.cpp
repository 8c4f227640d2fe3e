// housetallybook export: a utility's bills as CSV, in the order of its DATE
// key, with the columns of its transfer table (records/records.h).

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/printing/out_file.h"
#include "runtime/store/fatal.h"
#include "shell/command_support.h"
#include "shell/commands.h"
#include "shell/csv.h"
#include "shell/registry.h"

namespace cmd {
namespace {

// A value as plain decimal digits with all its places, "-3.10"; the year
// with two digits at least, as it is entered.
void appendValue(std::string* out, int64_t units, int places, int leastDigits) {
  char buf[32];
  char* end = buf + sizeof buf;
  char* p = end;
  uint64_t mag = units < 0 ? -static_cast<uint64_t>(units) : static_cast<uint64_t>(units);
  for (int i = 0; i < places; ++i, mag /= 10) *--p = static_cast<char>('0' + mag % 10);
  if (places > 0) *--p = '.';
  int digits = 0;
  do {
    *--p = static_cast<char>('0' + mag % 10);
    mag /= 10;
    ++digits;
  } while (mag > 0 || digits < leastDigits);
  if (units < 0) *--p = '-';
  out->append(p, static_cast<size_t>(end - p));
}

// The header and a row per bill of `year` (all when negative), in the
// order of the DATE key: 0 or the errno of a write.
int writeCsv(const proc::Utility& u, int year, rt::OutFile& out) {
  rt::KeyedFile& file = *u.record.file;
  const rt::Key& date = *u.record.date;
  const std::vector<TransferField> columns = transferFields(u.record);
  std::string text;
  for (size_t c = 0; c < columns.size(); ++c) {
    if (c) text += ',';
    appendCsvField(&text, columns[c].name);
  }
  text += '\n';
  int64_t* const yearUnits = columns[0].units;
  if (year >= 0) {
    file.clear();
    *yearUnits = year;
    file.set(date, date);
  } else {
    file.set(date);
  }
  int err = 0;
  while (err == 0 && !file.eof()) {
    file.next();
    if (year >= 0 && *yearUnits != year) break;
    for (size_t c = 0; c < columns.size(); ++c) {
      if (c) text += ',';
      appendValue(&text, *columns[c].units, columns[c].decl->places, c == 0 ? 2 : 1);
    }
    text += '\n';
    if (text.size() >= (1u << 20)) {
      err = out.write(text);
      text.clear();
    }
  }
  return err != 0 ? err : out.write(text);
}

}  // namespace

int exportBills(int argc, char** argv) {
  std::string yearText, outFile;
  const Option options[] = {{"--year", nullptr, &yearText}, {"-o", nullptr, &outFile}};
  std::vector<std::string> args;
  if (int status = parseArguments(argc, argv, "export", options, 1, 1, &args); status >= 0)
    return status;
  const proc::Utility* u = proc::utilityNamed(args[0]);
  if (!u) return usageError("no utility '" + args[0] + "': " + proc::utilityLabels(), "export");
  int year = -1;
  if (!yearText.empty() && !parseYear(yearText, &year))
    return usageError(notAYear(yearText), "export");
  // The output first: what it refuses leaves every file as it was. Until
  // it is finished, returning drops the part written.
  rt::OutFile out;
  std::string why;
  if (!out.open(outFile, &why)) {
    std::fprintf(stderr, "housetallybook: %s\n", why.c_str());
    return 1;
  }
  if (int status = lockDirectory()) return status;
  rt::KeyedFile& file = *u->record.file;
  rt::KeyedFile* const files[] = {&file};
  if (int status = openBillFilesForReading(files)) return status;

  // A fatal file error ends the program where it stands: the part written
  // goes with it.
  rt::OnFatal dropPart([&] { out.abandon(); });
  if (int status = finishOutFile(out, writeCsv(*u, year, out))) return status;
  file.close();
  return 0;
}

}  // namespace cmd
