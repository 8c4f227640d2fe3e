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

int usage() {
  std::fputs(cmd::programUsage().c_str(), stderr);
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
  // -C DIR: the data directory, before anything else on the line.
  if (argc >= 2 && std::strcmp(argv[1], "-C") == 0) {
    if (argc < 3) return usage();
    if (::chdir(argv[2]) != 0) {
      std::fprintf(stderr, "housetallybook: cannot change to %s: %s\n", argv[2],
                   std::strerror(errno));
      return 1;
    }
    argc -= 2;
    argv += 2;
  }
  cmd::protectBillFiles();
  if (argc >= 2) {
    if (const cmd::Command* c = cmd::commandNamed(argv[1])) return c->run(argc - 2, argv + 2);
  }
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(cmd::programUsage().c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("housetallybook %s\n", HTB_VERSION);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  std::unique_ptr<rt::Terminal> terminal;
  if (argc == 3 && std::strcmp(argv[1], "--replay") == 0) {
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
  } else {
    return usage();
  }
  rt::Console::install(terminal.get());
  // An error no procedure handles: the terminal first, then the report.
  rt::setBeforeFatalReport([] { rt::Console::get().finishTerminal(); });
  proc::UTIL();
  rt::Console::get().finishTerminal();
  return 0;
}
