// The entry point: the program in a terminal, or with --replay FILE on a
// virtual screen with its keys from FILE (- for standard input).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "runtime/console.h"
#include "runtime/keyed_file.h"
#include "runtime/replay.h"
#include "runtime/tty_terminal.h"
#include "shell/procedures.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: housetallybook [--replay FILE]\n");
  return 2;
}

// The keys of a replay script, or the exit status 2 with the reason.
std::unique_ptr<rt::Terminal> replayFrom(const char* file, int* status) {
  std::string script;
  if (std::strcmp(file, "-") == 0) {
    std::ostringstream all;
    all << std::cin.rdbuf();
    script = all.str();
  } else {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "housetallybook: cannot read %s: %s\n", file, std::strerror(errno));
      *status = 2;
      return nullptr;
    }
    std::ostringstream all;
    all << in.rdbuf();
    script = all.str();
  }
  std::vector<rt::ReplayToken> tokens;
  std::string error;
  if (!rt::parseReplay(script, &tokens, &error)) {
    std::fprintf(stderr, "housetallybook: %s:%s\n", file, error.c_str());
    *status = 2;
    return nullptr;
  }
  return std::make_unique<rt::ReplayTerminal>(std::move(tokens), stdout);
}

}  // namespace

int main(int argc, char** argv) {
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
