/*
 * Common ground for the benchmarks: running the real program as a child, drawing random bills,
 * timing and averaging, a scratch directory, disk syncs, the printed report and memory measurement
 * in forked children. Each target goes through printVerdict(), which prints it and appends it to
 * g_verdicts, so that a closing list can repeat them from verdicts(). Failed setup or disk calls
 * end the process through die(). A ForkedProbe works once, in order: start() forks a child that
 * waits on a pipe, ask() sends its order and reads its reply, finish() closes the pipes and reaps
 * it.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench.h"

namespace bench {

// Returns the wall time and peak memory of one run. wait4() reports the usage of this child alone,
// where getrusage(RUSAGE_CHILDREN) would give the largest of all children reaped so far. args
// needs at least one element, because the failure message reads args[0].
Run runProgram(const std::string& dir, const std::vector<std::string>& args,
               const std::string& out) {
  std::vector<std::string> all = {HTB_BENCH_PROGRAM, "-C", dir};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of `all`, which must not change from here until the exec.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const double t0 = now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 1);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage ru{};
  ::wait4(pid, &status, 0, &ru);
  const double t = now() - t0;
  // A failed exec arrives here as exit status 127, and a child killed by a signal fails WIFEXITED.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    die("housetallybook " + args[0] + " failed in " + dir);
  return {t, ru.ru_maxrss};
}

// SplitMix64: the state moves by a fixed odd step and the shifts and multiplications scramble a
// copy of it. The sequence depends on the seed alone, so equal seeds give equal bills.
uint64_t Rng::next() {
  uint64_t z = (s_ += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

// One statement for each draw keeps their order fixed; reordering them would change the bills a
// seed produces. Money and volume are whole hundredths, so 12345 stands for 123.45.
Bill makeBill(Rng& rng) {
  Bill b;
  b.cuft = static_cast<int32_t>(rng.between(0, 99999));  // 0.00 .. 999.99
  b.amt = static_cast<int32_t>(rng.between(1, 99999));   // 0.01 .. 999.99
  b.bud = static_cast<int32_t>(rng.between(1, 99999));
  b.year = static_cast<int32_t>(rng.between(1, 99));
  b.month = static_cast<int32_t>(rng.between(1, 12));
  return b;
}

std::vector<Bill> makeBills(size_t n, Rng& rng) {
  std::vector<Bill> v;
  v.reserve(n);
  for (size_t i = 0; i < n; ++i) v.push_back(makeBill(rng));
  return v;
}

double now() {
  using namespace std::chrono;
  // The steady clock never steps back, but its epoch is arbitrary: use differences between two
  // calls, not the value itself.
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Takes a copy, so sorting leaves the caller's samples in order. {4, 1, 3, 2} sorts to 1, 2, 3, 4
// and gives (2 + 3) / 2 = 2.5; no samples give 0.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double mean(const std::vector<double>& v) {
  if (v.empty()) return 0;
  // The 0.0 makes accumulate() add in double; an int 0 would truncate each partial sum.
  return std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}

std::string fmt(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  char buf[512];
  int n = std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  // vsnprintf() returns the length the whole text would have had, so a 600-character result is cut
  // to the 511 that fit before the terminator.
  return std::string(buf, n < 0 ? 0 : std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1));
}

void die(const std::string& what) {
  std::fprintf(stderr, "htb_bench: %s\n", what.c_str());
  std::exit(1);
}

// ---- scratch directory -----------------------------------------------------

Scratch::Scratch() {
  try {
    dir_.emplace("htb-bench", std::vector<std::filesystem::path>{testkit::systemTmp()});
  } catch (const std::runtime_error& e) {
    die(e.what());
  }
  path_ = dir_->path().string();
}

Scratch::~Scratch() { remove(); }

// Runs from the destructor and also from the hook main.cpp sets for fatal file errors. dir_ stays
// set, so a second call reaches its remove() again.
void Scratch::remove() {
  if (dir_) dir_->remove();
  path_.clear();
}

// Makes a single level, and a name already present is fatal, so callers must use distinct names.
std::string Scratch::subdir(const std::string& name) const {
  std::string p = path_ + "/" + name;
  if (::mkdir(p.c_str(), 0755) != 0) die("cannot make " + p + ": " + strerror(errno));
  return p;
}

namespace {
constexpr long kTmpfs = 0x01021994, kRamfs = 0x858458f6;
}  // namespace

std::string Scratch::fsType() const {
  struct statfs st;
  if (::statfs(path_.c_str(), &st) != 0) return "unknown";
  // ext2 and ext3 share ext4's number and are reported as ext4.
  switch (static_cast<long>(st.f_type)) {
    case 0xEF53: return "ext4";
    case 0x58465342: return "xfs";
    case 0x9123683E: return "btrfs";
    case 0x794c7630: return "overlayfs";
    case kTmpfs: return "tmpfs";
    case kRamfs: return "ramfs";
  }
  char hex[32];
  std::snprintf(hex, sizeof hex, "type 0x%lx", static_cast<long>(st.f_type));
  return hex;
}

// A failed statfs() answers false, so guard() in main.cpp does not refuse the directory on that
// account.
bool Scratch::inMemory() const {
  struct statfs st;
  if (::statfs(path_.c_str(), &st) != 0) return false;
  long t = static_cast<long>(st.f_type);
  return t == kTmpfs || t == kRamfs;
}

// ---- files -----------------------------------------------------------------

namespace {

void fsyncPath(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) die("cannot open " + path + ": " + strerror(errno));
  if (::fsync(fd) != 0) die("fsync of " + path + ": " + strerror(errno));
  ::close(fd);
}

}  // namespace

// Files go first, then the directory itself, since syncing a file does not make its name in the
// directory durable. Subdirectories are not entered.
void syncTree(const std::string& dir) {
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.is_regular_file()) fsyncPath(e.path().string(), O_RDONLY);
  fsyncPath(dir, O_RDONLY | O_DIRECTORY);
}

DiskProbe::DiskProbe(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) die("cannot create " + path + ": " + strerror(errno));
  // Allocated and durable first, so that the loop rewrites existing data
  // and its syncs carry no change of size.
  std::vector<char> zeros(4096, 0);
  if (::pwrite(fd_, zeros.data(), zeros.size(), 0) != static_cast<ssize_t>(zeros.size()) ||
      ::fsync(fd_) != 0)
    die("cannot write " + path + ": " + strerror(errno));
}

DiskProbe::~DiskProbe() {
  if (fd_ >= 0) ::close(fd_);
}

// The counter makes each write differ from the last. It is copied to offsets 0, 8, 16 and 24 to
// fill the 32 bytes, which relies on counter_ being 8 bytes wide. The write stays inside the block
// the constructor stored, so the file never grows.
void DiskProbe::writeAndSync() {
  char buf[32];
  ++counter_;
  for (size_t i = 0; i < sizeof buf; i += sizeof counter_) std::memcpy(buf + i, &counter_, 8);
  if (::pwrite(fd_, buf, sizeof buf, 0) != static_cast<ssize_t>(sizeof buf))
    die(std::string("probe pwrite: ") + strerror(errno));
  if (::fdatasync(fd_) != 0) die(std::string("probe fdatasync: ") + strerror(errno));
}

// ---- the report ------------------------------------------------------------

namespace {
std::vector<Verdict> g_verdicts;
std::string g_context;
}  // namespace

// Stays in force until replaced; benchKeys() passes an empty string at its end so that later
// indented labels are not prefixed.
void verdictContext(const std::string& what) { g_context = what; }

void printVerdict(const std::string& label, const std::string& value, const std::string& limit,
                  bool pass) {
  std::printf("  %-50s %12s      target %-10s %s\n", label.c_str(), value.c_str(), limit.c_str(),
              pass ? "PASS" : "MISS");
  // An indented label reads under the line above it; in the list of every
  // verdict it takes that line's words before it.
  const size_t words = label.find_first_not_of(' ');
  // With the context "PgDn, 1,000 bills", the label "  median / floor" is stored as "PgDn, 1,000
  // bills: median / floor". A label without indent, or of spaces alone, is stored unchanged.
  const bool under = words > 0 && words != std::string::npos && !g_context.empty();
  g_verdicts.push_back(
      {under ? g_context + ": " + label.substr(words) : label, value, limit, pass});
}

const std::vector<Verdict>& verdicts() { return g_verdicts; }

bool printTarget(const std::string& label, double value, double limit, const char* unit) {
  // Compares the unrounded value: 1.204 against 1.2 prints as 1.20 and still misses. A NaN misses
  // too.
  const bool pass = value <= limit;
  char v[32], t[48];
  std::snprintf(v, sizeof v, "%.2f%s", value, unit);
  std::snprintf(t, sizeof t, "<= %.2f%s", limit, unit);
  printVerdict(label, v, t, pass);
  return pass;
}

void figure(const std::string& label, double value, const char* unit, const std::string& note) {
  std::printf("  %-50s %12.2f %-4s %s\n", label.c_str(), value, unit, note.c_str());
}

void info(const std::string& text) {
  size_t from = 0;
  // With <=, an empty text still prints one line, and a text ending in a newline prints a blank
  // one after it.
  while (from <= text.size()) {
    size_t nl = text.find('\n', from);
    if (nl == std::string::npos) nl = text.size();
    std::printf("  %s\n", text.substr(from, nl - from).c_str());
    from = nl + 1;
  }
}

std::string commas(uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where the digits left are a multiple of three: in 1234567 before index 1 (six
    // left) and index 4 (three left), giving 1,234,567.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

double mib(long kib) { return static_cast<double>(kib) / 1024.0; }

// ---- peak memory -----------------------------------------------------------

long statusKib(const char* field) {
  // Describes the calling process, so a forked child gets its own numbers. The colon test stops a
  // field from matching a longer name that begins with it; strtol() skips the padding and stops at
  // the unit. An absent field gives -1.
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
      return std::strtol(line.c_str() + n + 1, nullptr, 10);
  return -1;
}

// The order of the three numbers is a contract with parseMemoryReply(): ru_maxrss, VmHWM, then the
// base, all in KiB.
std::string memoryReply(long baseKib) {
  struct rusage ru;
  ::getrusage(RUSAGE_SELF, &ru);
  return std::to_string(ru.ru_maxrss) + " " + std::to_string(statusKib("VmHWM")) + " " +
         std::to_string(baseKib) + "\n";
}

bool parseMemoryReply(const std::string& reply, long* maxrssKib, long* hwmKib, long* baseKib) {
  return std::sscanf(reply.c_str(), "%ld %ld %ld", maxrssKib, hwmKib, baseKib) == 3;
}

namespace {

// Appends until end of file, which a pipe reports once all copies of its write end are closed.
bool readAll(int fd, std::string* out) {
  char buf[512];
  for (;;) {
    const ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) return true;
    out->append(buf, static_cast<size_t>(r));
  }
}

// Closes every descriptor the child inherited but its two pipe ends: the
// pipes of children forked before it would otherwise stay open here.
void closeInherited(int keepA, int keepB) {
  // Descriptors are collected first and closed afterwards, so the listing does not change while it
  // is read. The listing's own descriptor is left to closedir().
  std::vector<int> fds;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (dirent* e = ::readdir(d)) {
      const int fd = std::atoi(e->d_name);
      if (e->d_name[0] != '.' && fd > 2 && fd != keepA && fd != keepB && fd != ::dirfd(d))
        fds.push_back(fd);
    }
    ::closedir(d);
  }
  for (int fd : fds) ::close(fd);
}

}  // namespace

void ForkedProbe::start(Measure measure) {
  int down[2], up[2];
  if (::pipe2(down, O_CLOEXEC) != 0 || ::pipe2(up, O_CLOEXEC) != 0)
    die("pipe: " + std::string(std::strerror(errno)));
  // Without this, a child ending through die() would flush its copy of the parent's pending
  // output, printing it twice.
  std::fflush(nullptr);
  pid_ = ::fork();
  if (pid_ < 0) die("fork: " + std::string(std::strerror(errno)));
  if (pid_ == 0) {
    ::close(down[1]);
    ::close(up[0]);
    closeInherited(down[0], up[1]);
    std::string order;
    // Blocks until the parent closes its end; that close marks the end of the order.
    readAll(down[0], &order);
    if (order.empty()) ::_exit(0);  // the parent gave up
    const std::string result = measure(order);
    const ssize_t ignored = ::write(up[1], result.data(), result.size());
    (void)ignored;
    ::_exit(0);
  }
  ::close(down[0]);
  ::close(up[1]);
  to_ = down[1];
  from_ = up[0];
}

// Good for one order per start(). True means the pipes worked, not that the measurement did: a
// child that died early may leave an empty reply, which parseMemoryReply() rejects.
bool ForkedProbe::ask(const std::string& order, std::string* reply) {
  bool ok = ::write(to_, order.data(), order.size()) == static_cast<ssize_t>(order.size());
  ::close(to_);
  // The write end had to close before the read below, or parent and child would wait for each
  // other forever.
  to_ = -1;
  ok = readAll(from_, reply) && ok;
  finish();
  return ok;
}

// Can be called repeatedly, as each handle is reset to -1. If no order was sent, closing to_ gives
// the child an empty one and it exits, so waitpid() returns.
void ForkedProbe::finish() {
  if (to_ >= 0) ::close(to_);
  if (from_ >= 0) ::close(from_);
  to_ = from_ = -1;
  if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace bench
