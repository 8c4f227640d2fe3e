// The program itself under test: where it is, the defaults every test runs
// it with (its data directory as the current directory, a PATH with no help
// file), and a fixture that runs it on a virtual screen (--replay) and
// reads back its snapshots.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testkit/scratch_dir.h"
#include "testkit/snapshot.h"

namespace testkit {

// The program under test: $HTB_PROGRAM, or the one built beside the tests;
// nullptr when neither names one.
const char* programUnderTest();

// A copy of the program that any user can run: the build tree may lie in a
// directory only its owner can enter (a clone in a private 0700 directory).
// Made once per test binary, in a fresh world-readable directory of /tmp;
// empty when there is no program.
std::string programForAnyUser();

// The PATH the program runs with unless a test gives one: the help file is
// looked for along PATH, so it is found only where the test puts it.
inline constexpr const char* kNoSearchPath = "/nonexistent";

// Variables set for the program (HOUSETALLYBOOK_PRINTER, for one).
using ProgramEnv = std::vector<std::pair<std::string, std::string>>;

// Run in a child just forked: changes to `dir`, sets PATH to `searchPath`
// and the variables of `env`, gives up root when `unprivileged` (once in
// `dir`, so that the program need not reach it from /: file modes then
// apply), and becomes `program` with `args`, SIGPIPE at its default as a
// shell starts a program. Never returns; the child ends
// with status 100 when it cannot enter `dir`, 101 when it cannot give up
// root, 102 when the program cannot be started.
[[noreturn]] void becomeProgram(const std::string& program, const std::vector<std::string>& args,
                                const std::filesystem::path& dir,
                                const std::string& searchPath = kNoSearchPath,
                                const ProgramEnv& env = {}, bool unprivileged = false);

// How a run of the program ended, what it wrote, and its snapshots.
struct Outcome {
  int status = 0;
  std::string out, err;
  std::vector<Snapshot> snaps;
};

// Checks what a run wrote: each stream holds its part, or is empty when
// the part is "".
void expectWritten(const Outcome& o, std::string_view outPart, std::string_view errPart);

// Runs the program under test in a data directory of its own, in a scratch
// directory that holds the keys and the program's output too.
class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest();

  // Runs the program in the data directory with the keys of `script`;
  // `unprivileged` drops root first, so that file modes apply. The keys then
  // come on standard input, opened before root is given up.
  Outcome run(const std::string& script, bool unprivileged = false);
  // Runs the program in the data directory with `args` (and `input` on
  // standard input).
  Outcome exec(const std::vector<std::string>& args, bool unprivileged = false,
               const std::filesystem::path& input = "/dev/null");

  // The names of the files in the data directory.
  std::set<std::string> files() const;

  ScratchDir scratch_{"program"};
  std::filesystem::path root_ = scratch_.path(), data_ = root_ / "data";
  std::string searchPath_ = kNoSearchPath;
  ProgramEnv env_;
  // Seconds a run may take before SIGALRM ends it (status 142), so that a
  // program that would wait for ever fails the test instead; 0: no limit.
  unsigned deadline_ = 0;
  // When >= 0, the descriptor exec() gives the program as its standard
  // output (/dev/full, a pipe whose reader has gone); what it writes there
  // is not kept.
  int outFd_ = -1;
};

}  // namespace testkit
