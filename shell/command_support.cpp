#include "shell/command_support.h"

#include <cstdio>
#include <string>

#include "runtime/directory_lock.h"
#include "runtime/env.h"
#include "runtime/keyed_file.h"

namespace cmd {
namespace {

struct Usage {
  std::string_view command;
  std::string_view line;
};
constexpr Usage kUsages[] = {
    {"check", "usage: housetallybook check"},
    {"repair", "usage: housetallybook repair"},
};

}  // namespace

std::string_view usageOf(std::string_view command) {
  for (const Usage& u : kUsages)
    if (u.command == command) return u.line;
  return "";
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
