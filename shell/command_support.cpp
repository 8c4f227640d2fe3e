#include "shell/command_support.h"

#include <cstdio>
#include <string>

#include "runtime/store/directory_lock.h"
#include "runtime/store/env.h"
#include "runtime/store/keyed_file.h"

namespace cmd {
namespace {

struct Usage {
  std::string_view command;
  std::string_view line;
  std::string_view help;  // what the command does, after the line
};
constexpr Usage kUsages[] = {
    {"check", "usage: housetallybook check",
     "Reads every bill file and key file of this directory, changing nothing, and\n"
     "prints a line for each problem. Status 0: all sound; 1: something is damaged.\n"},
    {"repair", "usage: housetallybook repair",
     "Writes a new data file for each damaged one, with every bill that can still be\n"
     "read; keeps the old file as NAME.damaged; rebuilds the key files. Status 0 when\n"
     "every file is sound afterwards.\n"},
};

}  // namespace

std::string_view usageOf(std::string_view command) {
  for (const Usage& u : kUsages)
    if (u.command == command) return u.line;
  return "";
}

bool helpAsked(int argc, char** argv, std::string_view command) {
  for (int i = 0; i < argc; ++i) {
    if (std::string_view(argv[i]) != "--help") continue;
    for (const Usage& u : kUsages) {
      if (u.command != command) continue;
      std::printf("%.*s\n\n%.*s", static_cast<int>(u.line.size()), u.line.data(),
                  static_cast<int>(u.help.size()), u.help.data());
    }
    return true;
  }
  return false;
}

int usageError(std::string_view what, std::string_view command) {
  std::fprintf(stderr, "housetallybook %.*s: unexpected argument '%.*s'\n%.*s\n",
               static_cast<int>(command.size()), command.data(), static_cast<int>(what.size()),
               what.data(), static_cast<int>(usageOf(command).size()), usageOf(command).data());
  return 2;
}

int lockDirectory() {
  static rt::DirectoryLock* lock = new rt::DirectoryLock;  // held until the program ends
  int code = lock->acquire(rt::Env::posix(), ".");
  if (code == 0) return 0;
  if (code == rt::kAccessDenied) {
    std::fprintf(stderr, "housetallybook: another copy of the program is using this directory\n");
  } else {
    std::fprintf(stderr, "housetallybook: cannot lock this directory: %d %s\n", code,
                 std::string(rt::errorTextOf(code)).c_str());
  }
  return 1;
}

}  // namespace cmd
