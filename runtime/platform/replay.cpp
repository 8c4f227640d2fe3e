#include "runtime/platform/replay.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "runtime/base/text.h"
#include "runtime/platform/cp437.h"
#include "runtime/platform/key_decoder.h"
#include "runtime/platform/keys.h"

namespace rt {
namespace {

// Bytes read from a script file at a time.
constexpr size_t kReadSize = 64 * 1024;
// The longest name kept of a <...>: longer than any key's.
constexpr size_t kNameKept = 40;

// The script's own names, besides the keys'.
constexpr key::KeyName kScriptNames[] = {
    {"lt", '<'},
    {"dump", kDumpToken},
};

// Ctrl and a letter (lower case) as the keyboard gives it: the terminal
// sends its control byte, and the decoder reads that as the program's key
// (Ctrl-C is Ctrl-Break, Ctrl-J Ctrl-Enter, Ctrl-Q Ctrl-Esc and so on).
int ctrlLetter(char letter) {
  static const auto keys = [] {
    std::array<int, 26> k{};
    for (int i = 0; i < 26; ++i) {
      KeyDecoder decoder;
      decoder.feed(static_cast<uint8_t>(i + 1));
      k[static_cast<size_t>(i)] = decoder.nextKey();
    }
    return k;
  }();
  return keys[static_cast<size_t>(letter - 'a')];
}

// The key a name stands for; 0 when it names none.
int keyNamed(std::string_view text) {
  const std::string name = lowered(text);
  using Names = std::span<const key::KeyName>;
  for (Names names : {Names(key::kNames), Names(kScriptNames)})
    for (const key::KeyName& n : names)
      if (n.name == name) return n.code;
  // F1..F12 with their Shift-, Ctrl- and Alt- forms.
  for (const key::KeyFamily& p : key::kFunctionKeys) {
    if (name.size() <= p.prefix.size() || name.compare(0, p.prefix.size(), p.prefix) != 0) continue;
    std::string_view digits = std::string_view(name).substr(p.prefix.size());
    if (digits.size() > 2 || digits[0] == '0') continue;
    int n = 0;
    for (char c : digits) n = std::isdigit(static_cast<unsigned char>(c)) ? n * 10 + (c - '0') : 99;
    if (n >= 1 && n <= 12) return p.code(n);
  }
  // Ctrl-A..Ctrl-Z, as the keyboard's control byte reads, and Alt-A..Alt-Z.
  if (name.size() == 6 && name[5] >= 'a' && name[5] <= 'z' && name.compare(0, 5, "ctrl-") == 0)
    return ctrlLetter(name[5]);
  if (name.size() == 5 && name[4] >= 'a' && name[4] <= 'z' && name.compare(0, 4, "alt-") == 0)
    return key::alt(static_cast<char>(name[4] - 'a' + 'A'));
  return 0;
}

}  // namespace

ReplayScript::ReplayScript(int fd, std::string name, bool owned)
    : fd_(fd), owned_(owned), name_(std::move(name)), buf_(new char[kReadSize]) {
  start_ = ::lseek(fd_, 0, SEEK_CUR);  // -1 for a pipe
}

ReplayScript::ReplayScript(std::string_view text) : text_(text), pending_(text) {}

ReplayScript::~ReplayScript() {
  if (owned_ && fd_ >= 0) ::close(fd_);
}

bool ReplayScript::fill() {
  if (!pending_.empty()) return true;
  if (ended_ || fd_ < 0) {
    ended_ = true;
    return false;
  }
  for (;;) {
    const ssize_t n = ::read(fd_, buf_.get(), kReadSize);
    if (n > 0) {
      pending_ = std::string_view(buf_.get(), static_cast<size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    ended_ = true;
    if (n < 0) error_ = "cannot read " + name_ + ": " + std::strerror(errno);
    return false;
  }
}

bool ReplayScript::get(unsigned char* c) {
  if (!fill()) return false;
  *c = static_cast<unsigned char>(pending_.front());
  pending_.remove_prefix(1);
  return true;
}

bool ReplayScript::prime() { return fill() || error_.empty(); }

bool ReplayScript::fail(int line, int col, const std::string& what) {
  ended_ = true;
  pending_ = {};
  // A read that failed on the way is the reason, not what it cut short.
  if (error_.empty())
    error_ = (name_.empty() ? "" : name_ + ":") + std::to_string(line) + ":" + std::to_string(col) +
             ": " + what;
  return false;
}

bool ReplayScript::rewind() {
  if (fd_ >= 0) {
    if (start_ < 0 || ::lseek(fd_, start_, SEEK_SET) != start_) return false;
    pending_ = {};
  } else {
    pending_ = text_;
  }
  ended_ = false;
  error_.clear();
  line_ = col_ = 1;
  return true;
}

bool ReplayScript::next(ReplayToken* token) {
  if (!error_.empty()) return false;
  unsigned char c;
  while (get(&c)) {
    if (c == '\n') {
      ++line_;
      col_ = 1;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r') {
      ++col_;
      continue;
    }
    return c == '<' ? nameToken(token) : characterToken(c, token);
  }
  return false;
}

bool ReplayScript::nameToken(ReplayToken* token) {
  // The name up to '>', kept as far as a name can go (a longer one names no
  // key, and is shown cut short).
  std::string name;
  size_t length = 0;
  for (unsigned char c;;) {
    if (!get(&c) || c == '<' || c == '\n')
      return fail(line_, col_, "'<' without its '>' (type < as <lt>)");
    if (c == '>') break;
    if (length++ < kNameKept) name += static_cast<char>(c);
  }
  const int k = length <= kNameKept ? keyNamed(name) : 0;
  if (k == 0)
    return fail(line_, col_, "unknown key name <" + name + (length > kNameKept ? "...>" : ">"));
  *token = {k, line_, col_};
  col_ += static_cast<int>(length + 2);
  return true;
}

bool ReplayScript::characterToken(unsigned char c, ReplayToken* token) {
  // As many bytes as the first says it takes (decodeUtf8 judges them).
  char bytes[4] = {static_cast<char>(c)};
  const size_t want = c < 0x80         ? 1
                      : (c >> 5) == 6  ? 2
                      : (c >> 4) == 14 ? 3
                      : (c >> 3) == 30 ? 4
                                       : 1;
  size_t got = 1;
  while (got < want && get(&c)) bytes[got++] = static_cast<char>(c);
  char32_t u = 0;
  if (decodeUtf8(std::string_view(bytes, got), 0, &u) == 0) return fail(line_, col_, "not UTF-8");
  const int code = unicodeToCp437(u);
  if (code < 32) return fail(line_, col_, "not a character the program can type");
  *token = {code, line_, col_};
  ++col_;
  return true;
}

std::unique_ptr<ReplayScript> openReplay(const std::string& file, std::string* error) {
  const bool standardInput = file == "-";
  const int fd = standardInput ? STDIN_FILENO : ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot read " + file + ": " + std::strerror(errno);
    return nullptr;
  }
  auto script = std::make_unique<ReplayScript>(fd, file, !standardInput);
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // Through once, so that nothing runs on a script that is wrong, then
    // back to its start.
    ReplayToken token;
    while (script->next(&token)) {
    }
    if (!script->error().empty()) {
      *error = script->error();
      return nullptr;
    }
    if (!script->rewind()) {
      *error = "cannot read " + file + ": " + std::strerror(errno);
      return nullptr;
    }
  } else if (!script->prime()) {
    // A directory, say: nothing runs either.
    *error = script->error();
    return nullptr;
  }
  return script;
}

bool parseReplay(std::string_view script, std::vector<ReplayToken>* tokens, std::string* error) {
  tokens->clear();
  ReplayScript reader(script);
  ReplayToken token;
  while (reader.next(&token)) tokens->push_back(token);
  if (reader.error().empty()) return true;
  *error = reader.error();
  return false;
}

std::string snapshot(const Screen& s, int beeps) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "@screen beeps=" + std::to_string(beeps) + " cursor=";
  out += s.cursorShown() ? std::to_string(s.cursorRow()) + "," + std::to_string(s.cursorCol())
                         : std::string("hidden");
  out += '\n';
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) appendUtf8(out, cp437ToUnicode(s.at(r, c).ch));
    out += '\n';
  }
  out += "@attrs\n";
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      out += kHex[s.at(r, c).attr >> 4];
      out += kHex[s.at(r, c).attr & 15];
    }
    out += '\n';
  }
  out += "@end\n";
  return out;
}

ReplayTerminal::ReplayTerminal(std::unique_ptr<ReplayScript> script, std::FILE* out)
    : script_(std::move(script)), out_(out) {
  // A reader of the snapshots that has gone is a write error to report,
  // not a signal that ends the program.
  ::signal(SIGPIPE, SIG_IGN);
}

void ReplayTerminal::write(const Screen& screen) {
  const std::string s = snapshot(screen, beeps_);
  // Cleared first so that an older error is not reported as the reason; a failure that sets no
  // errno is reported as EIO.
  errno = 0;
  if (std::fwrite(s.data(), 1, s.size(), out_) == s.size() && std::fflush(out_) == 0) return;
  const int err = errno != 0 ? errno : EIO;
  // Set before std::exit, so a finish() reached on the way out does not try the write again.
  finished_ = true;
  std::fprintf(stderr, "housetallybook: cannot write the snapshot: %s\n", std::strerror(err));
  // The files close as the program's objects go.
  std::exit(kReplayWriteFailed);
}

bool ReplayTerminal::peek() {
  if (haveAhead_) return true;
  haveAhead_ = script_->next(&ahead_);
  if (!haveAhead_ && !script_->error().empty()) {
    finished_ = true;  // no last snapshot: the script did not end
    std::fprintf(stderr, "housetallybook: %s\n", script_->error().c_str());
    std::exit(kReplayScriptFailed);
  }
  return haveAhead_;
}

int ReplayTerminal::readKey(const Screen& screen) {
  while (peek() && ahead_.key == kDumpToken) {
    haveAhead_ = false;
    write(screen);
  }
  if (!peek()) {
    finish(screen);
    std::exit(kReplayExhausted);
  }
  haveAhead_ = false;
  return ahead_.key;
}

bool ReplayTerminal::keyWaiting() { return peek() && ahead_.key != kDumpToken; }

void ReplayTerminal::beep(int, int) { ++beeps_; }

void ReplayTerminal::finish(const Screen& screen) {
  if (finished_) return;
  // Set ahead of the write, so a second call does nothing.
  finished_ = true;
  write(screen);
}

}  // namespace rt
