// housetallybook check: every bill file and key file of the directory read
// and checked against each other; nothing is changed.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "records/records.h"
#include "runtime/store/directory_lock.h"
#include "runtime/store/file_check.h"
#include "runtime/store/keyed_file.h"
#include "shell/command_support.h"
#include "shell/commands.h"

namespace cmd {

int check(int argc, char** argv) {
  std::vector<std::string> operands;
  if (int status = parseArguments(argc, argv, "check", {}, 0, 0, &operands); status >= 0)
    return status;
  if (int status = lockDirectory()) return status;
  if (int status = requireBillFiles()) return status;
  int problems = 0, mendable = 0;
  for (rt::KeyedFile* f : kBillFiles) {
    rt::CheckResult r = rt::checkFiles(f->decl(), rt::Env::posix(), ".");
    for (const rt::Finding& x : r.findings) {
      std::printf("%s: %s%s%s\n", x.file.c_str(), x.what.c_str(), x.advice.empty() ? "" : "; ",
                  x.advice.c_str());
      problems += x.damage;
    }
    // Repair leaves alone a file of another layout and one it cannot read.
    if (!r.dataForeign && !r.unreadable)
      for (const rt::Finding& x : r.findings) mendable += x.damage;
  }
  if (problems == 0) {
    std::printf("All bill files are sound.\n");
    return 0;
  }
  const char* plural = problems == 1 ? "" : "s";
  if (mendable == 0) {
    std::printf("%d problem%s found; 'housetallybook repair' cannot mend %s.\n", problems, plural,
                problems == 1 ? "it" : "them");
  } else {
    std::printf("%d problem%s found. 'housetallybook repair' recovers the readable bills.\n",
                problems, plural);
  }
  return 1;
}

}  // namespace cmd
