// The entry point: the program in a terminal, or with --replay FILE on a
// virtual screen with its keys from FILE (- for standard input), or one of
// its subcommands; -C DIR first works in DIR.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "runtime/platform/replay.h"
#include "runtime/platform/tty_terminal.h"
#include "runtime/store/keyed_file.h"
#include "runtime/windows/console.h"
#include "shell/command_support.h"
#include "shell/procedures.h"

namespace {

// Bad usage of the program's own arguments: what was wrong and where to
// look, status 2.
int usageError(const std::string& what) {
  std::fprintf(stderr, "housetallybook: %s\nRun 'housetallybook --help' for the commands.\n",
               what.c_str());
  return 2;
}

// The keys of a replay script, or the exit status 2 with the reason.
std::unique_ptr<rt::Terminal> replayFrom(const char* file, int* status) {
  std::string error;
  std::unique_ptr<rt::ReplayScript> script = rt::openReplay(file, &error);
  if (!script) {
    std::fprintf(stderr, "housetallybook: %s\n", error.c_str());
    *status = 2;
    return nullptr;
  }
  return std::make_unique<rt::ReplayTerminal>(std::move(script), stdout);
}

}  // namespace

int main(int argc, char** argv) {
  rt::setDataDamageAdvice(
      "Run 'housetallybook repair' here to recover the bills that can be read.");
  // -C DIR: the data directory, before anything else on the line; the
  // names after it are taken from there.
  while (argc >= 2 && std::strcmp(argv[1], "-C") == 0) {
    if (argc < 3) return usageError("option '-C' needs a directory");
    if (::chdir(argv[2]) != 0) {
      std::fprintf(stderr, "housetallybook: cannot change to %s: %s\n", argv[2],
                   std::strerror(errno));
      return 1;
    }
    argc -= 2;
    argv += 2;
  }
  cmd::protectBillFiles();
  const std::string first = argc >= 2 ? argv[1] : "";
  if (const cmd::Command* c = cmd::commandNamed(first)) {
    cmd::takeStandardOutput();
    return cmd::finishOutput(c->run(argc - 2, argv + 2));
  }
  const bool help = first == "--help" || first == "-h";
  // Past its arguments (none; the file of --replay), the first one left.
  const int most = first == "--replay" ? 3 : 2;
  if ((help || first == "--version" || first == "--replay") && argc > most)
    return usageError("unexpected argument '" + std::string(argv[most]) + "'");
  if (help || first == "--version") {
    cmd::takeStandardOutput();
    if (help)
      std::fputs(cmd::programUsage().c_str(), stdout);
    else
      std::printf("housetallybook %s\n", HTB_VERSION);
    return cmd::finishOutput(0);
  }
  std::unique_ptr<rt::Terminal> terminal;
  if (first == "--replay") {
    if (argc < 3) return usageError("option '--replay' needs a file");
    int status = 0;
    terminal = replayFrom(argv[2], &status);
    if (!terminal) return status;
  } else if (argc == 1) {
    try {
      terminal = std::make_unique<rt::TtyTerminal>();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "housetallybook: %s\n", e.what());
      return 1;
    }
  } else if (first.size() > 1 && first[0] == '-') {
    return usageError("unknown option '" + first + "'");
  } else {
    return usageError("unknown command '" + first + "'");
  }
  rt::Console::install(terminal.get());
  // An error no procedure handles: the terminal first, then the report.
  rt::setBeforeFatalReport([] { rt::Console::get().finishTerminal(); });
  proc::UTIL();
  rt::Console::get().finishTerminal();
  return 0;
}
