/*
 * Runs the program as a child process and collects its exit status and what it wrote. run() saves
 * a key script and hands it to exec(), which forks, points the child's standard streams at files
 * under root_ and lets becomeProgram() replace the child; the parent waits, then reads the files
 * back. Each run truncates out.txt and err.txt, so earlier output survives only in the Outcome
 * already returned.
 */
#include "testkit/program.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "testkit/files.h"

namespace testkit {

namespace fs = std::filesystem;

const char* programUnderTest() {
  if (const char* p = std::getenv("HTB_PROGRAM"); p && *p) return p;
#ifdef HTB_DEFAULT_PROGRAM
  return HTB_DEFAULT_PROGRAM;
#else
  return nullptr;
#endif
}

std::string programForAnyUser() {
  // Never destroyed: the clean-up at exit reads it.
  static const std::string* const copy = [] {
    const char* program = programUnderTest();
    if (!program) return new std::string();
    char tmpl[] = "/tmp/htb-program-XXXXXX";
    if (!::mkdtemp(tmpl)) return new std::string();
    const fs::perms anyone = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec;
    // mkdtemp makes the directory with mode 0700, which another user could not enter.
    fs::permissions(tmpl, anyone);
    std::string to = std::string(tmpl) + "/housetallybook";
    fs::copy_file(program, to);
    fs::permissions(to, anyone);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(fs::path(*copy).parent_path(), ec);
    });
    return new std::string(to);
  }();
  return *copy;
}

void becomeProgram(const std::string& program, const std::vector<std::string>& args,
                   const fs::path& dir, const std::string& searchPath, const ProgramEnv& env,
                   bool unprivileged) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // _exit and not exit: the forked child inherits the exit handler of programForAnyUser(), which
  // would delete the copy the parent still uses.
  if (::chdir(dir.c_str()) != 0) ::_exit(100);
  ::signal(SIGPIPE, SIG_DFL);
  ::setenv("PATH", searchPath.c_str(), 1);
  for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
  // The group goes first, since after setuid the process no longer has the right to change it.
  // When the tests do not run as root, there is nothing to give up and the program starts as the
  // same user.
  if (unprivileged && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
    ::_exit(101);
  ::execv(program.c_str(), argv.data());
  ::_exit(102);
}

// root_ exists already, as scratch_ is built before this body runs; only data_ is still to be
// made.
ProgramTest::ProgramTest() { fs::create_directories(data_); }

Outcome ProgramTest::run(const std::string& script, bool unprivileged) {
  const fs::path keys = root_ / "keys.txt";
  std::ofstream(keys) << script;
  Outcome r =
      unprivileged ? exec({"--replay", "-"}, true, keys) : exec({"--replay", keys.string()});
  r.snaps = parseSnapshots(r.out);
  return r;
}

Outcome ProgramTest::exec(const std::vector<std::string>& args, bool unprivileged,
                          const fs::path& input) {
  const std::string program = unprivileged
                                  ? programForAnyUser()
                                  : std::string(programUnderTest() ? programUnderTest() : "");
  EXPECT_FALSE(program.empty()) << "HTB_PROGRAM names the program under test";
  if (program.empty()) return {};
  const fs::path out = root_ / "out.txt", err = root_ / "err.txt";
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    // Opened before becomeProgram() changes directory and user, so a relative `input` is found
    // from the test's own directory, and a file only root can read still serves.
    const int i = ::open(input.c_str(), O_RDONLY);
    ::dup2(i, 0);
    ::dup2(outFd_ >= 0 ? outFd_ : o, 1);
    ::dup2(e, 2);
    if (deadline_ != 0) ::alarm(deadline_);  // kept across exec
    becomeProgram(program, args, data_, searchPath_, env_, unprivileged);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  Outcome r;
  // A run ended by a signal gives 128 plus its number, as in a shell: SIGALRM is 14, so a run past
  // deadline_ gives 142.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = fileBytes(out);
  r.err = fileBytes(err);
  return r;
}

std::set<std::string> ProgramTest::files() const { return fileNames(data_); }

void expectWritten(const Outcome& o, std::string_view outPart, std::string_view errPart) {
  const std::pair<const std::string&, std::string_view> streams[] = {{o.out, outPart},
                                                                     {o.err, errPart}};
  for (const auto& [written, part] : streams) {
    if (part.empty()) {
      EXPECT_EQ(written, "");
    } else {
      EXPECT_NE(written.find(part), std::string::npos) << "'" << part << "' not in:\n" << written;
    }
  }
}

}  // namespace testkit
