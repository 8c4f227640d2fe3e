// housetallybook repair: for each damaged data file a new one holding every
// bill that can still be read (the old file kept beside it), and the key
// files rebuilt from the data.
#include <cstdio>
#include <string>
#include <vector>

#include "records/records.h"
#include "runtime/store/file_check.h"
#include "runtime/store/file_salvage.h"
#include "runtime/store/keyed_file.h"
#include "shell/command_support.h"
#include "shell/commands.h"

namespace cmd {
namespace {

std::string keyFileNames(const rt::KeyedFile& f) {
  std::string names;
  for (size_t k = 0; k < f.decl().keys.size(); ++k)
    names += (k ? ", " : "") + rt::keyFileName(f.decl(), static_cast<int>(k));
  return names;
}

// What the salvage of a data file kept and could not read, in a line or two.
void printSalvage(const std::string& dataName, const rt::SalvageResult& s) {
  std::printf("%s: kept %llu bill%s", dataName.c_str(), static_cast<unsigned long long>(s.kept),
              s.kept == 1 ? "" : "s");
  std::vector<uint32_t> lost = s.lost;
  for (uint32_t i = 0; i < s.lostTail && lost.size() < rt::kRecordsNamed; ++i)
    lost.push_back(s.lostTailFrom + i);
  const size_t lostCount = s.lost.size() + s.lostTail;
  if (lostCount > 0)
    std::printf("; could not read record%s %s", lostCount == 1 ? "" : "s",
                rt::recordNumbers(lost, lostCount).c_str());
  std::printf("; the damaged file is kept as %s\n", s.keptAs.c_str());
  if (!s.earlier.empty())
    std::printf(
        "%s: the last change of record%s %s could not be read: the version before it "
        "was kept\n",
        dataName.c_str(), s.earlier.size() == 1 ? "" : "s",
        rt::recordNumbers(s.earlier, s.earlier.size()).c_str());
}

// Repairs one file; false when it could not be made sound.
bool repairFile(rt::KeyedFile& f) {
  const std::string dataName(f.decl().dataName);
  rt::CheckResult before = rt::checkFiles(f.decl(), rt::Env::posix(), ".");
  if (before.dataMissing) return true;
  if (before.findings.empty()) {
    std::printf("%s: sound\n", dataName.c_str());
    return true;
  }
  for (const rt::Finding& x : before.findings) {
    if (x.damage && (before.dataForeign || before.unreadable)) {
      std::printf("%s: %s; left as it is%s%s\n", x.file.c_str(), x.what.c_str(),
                  x.advice.empty() ? "" : "; ", x.advice.c_str());
    }
  }
  if (before.dataForeign || before.unreadable) return false;
  if (before.dataDamaged) {
    rt::SalvageResult s = rt::salvageDataFile(f.decl(), rt::Env::posix(), ".");
    if (s.error != 0) {
      std::printf("%s: cannot be repaired: %s: %s\n", dataName.c_str(), s.errorFile.c_str(),
                  s.error > 0 ? rt::fileErrorText(s.error).c_str() : "not a file of these bills");
      return false;
    }
    printSalvage(dataName, s);
  }
  // The keys anew from the data.
  bool built = true;
  {
    const rt::FatalHandlerScope caught([](const rt::FatalError& e) { throw e; });
    try {
      f.build();
      f.close();
    } catch (const rt::FatalError& e) {
      std::printf("%s\n", e.message().c_str());
      built = false;
    }
  }
  if (!built) return false;
  std::printf("%s: rebuilt\n", keyFileNames(f).c_str());
  rt::CheckResult after = rt::checkFiles(f.decl(), rt::Env::posix(), ".");
  bool sound = !after.damaged();
  for (const rt::Finding& x : after.findings)
    if (x.damage) std::printf("%s: %s\n", x.file.c_str(), x.what.c_str());
  return sound;
}

}  // namespace

int repair(int argc, char** argv) {
  std::vector<std::string> operands;
  if (int status = parseArguments(argc, argv, "repair", {}, 0, 0, &operands); status >= 0)
    return status;
  if (int status = lockDirectory()) return status;
  if (int status = requireBillFiles()) return status;
  bool sound = true;
  for (rt::KeyedFile* f : kBillFiles) sound &= repairFile(*f);
  std::printf(sound ? "All bill files are sound.\n" : "Some bill files are still damaged.\n");
  return sound ? 0 : 1;
}

}  // namespace cmd
