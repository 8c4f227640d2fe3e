/*
 * Turns a key script into tokens and plays them to the program as its keyboard, writing the screen
 * as text where the script asks. parseReplay checks the whole script before anything is played,
 * and the resulting tokens go to a ReplayTerminal, which walks them with next_ and never goes
 * back. Dump tokens are used up inside readKey and do not reach the caller as keys. Snapshots
 * carry the running beep count, and finished_ keeps the closing snapshot from being written twice.
 */
#include "runtime/platform/replay.h"

#include <signal.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "runtime/platform/cp437.h"
#include "runtime/platform/keys.h"

namespace rt {
namespace {

// The script's own names, besides the keys'.
constexpr key::KeyName kScriptNames[] = {
    {"lt", '<'},
    {"dump", kDumpToken},
};

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The key a name stands for; 0 when it names none.
int keyNamed(std::string_view text) {
  // Only the script's side is lowered, so a table name holding a capital could never match.
  const std::string name = lower(text);
  using Names = std::span<const key::KeyName>;
  for (Names names : {Names(key::kNames), Names(kScriptNames)})
    for (const key::KeyName& n : names)
      if (n.name == name) return n.code;
  // F1..F12 with their Shift-, Ctrl- and Alt- forms.
  struct Prefix {
    std::string_view text;
    int (*code)(int);
  } fkeys[] = {
      {"f", key::f}, {"shift-f", key::shiftF}, {"ctrl-f", key::ctrlF}, {"alt-f", key::altF}};
  for (const Prefix& p : fkeys) {
    if (name.size() <= p.text.size() || name.compare(0, p.text.size(), p.text) != 0) continue;
    std::string_view digits = std::string_view(name).substr(p.text.size());
    if (digits.size() > 2 || digits[0] == '0') continue;
    int n = 0;
    // A character that is no digit sets n to 99, and a digit after it only makes n larger (x1
    // gives 991), so the range check below refuses both.
    for (char c : digits) n = std::isdigit(static_cast<unsigned char>(c)) ? n * 10 + (c - '0') : 99;
    if (n >= 1 && n <= 12) return p.code(n);
  }
  // Ctrl-A..Ctrl-Z and Alt-A..Alt-Z.
  if (name.size() == 6 && name[5] >= 'a' && name[5] <= 'z') {
    char letter = static_cast<char>(name[5] - 'a' + 'A');
    if (name.compare(0, 5, "ctrl-") == 0) return key::ctrl(letter);
  }
  if (name.size() == 5 && name[4] >= 'a' && name[4] <= 'z' && name.compare(0, 4, "alt-") == 0)
    return key::alt(static_cast<char>(name[4] - 'a' + 'A'));
  return 0;
}

}  // namespace

bool parseReplay(std::string_view script, std::vector<ReplayToken>* tokens, std::string* error) {
  tokens->clear();
  int line = 1, col = 1;
  auto fail = [&](int l, int c, const std::string& what) {
    *error = std::to_string(l) + ":" + std::to_string(c) + ": " + what;
    return false;
  };
  for (size_t i = 0; i < script.size();) {
    const char c = script[i];
    if (c == '\n') {
      ++line;
      col = 1;
      ++i;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r') {
      ++col;
      ++i;
      continue;
    }
    if (c == '<') {
      size_t close = script.find('>', i + 1);
      // A second < or a line break before the > means the name was never closed: in "<Esc <Enter>"
      // stop is 5 and close is 11, so the error points at the first <.
      size_t stop = script.find_first_of("<\n", i + 1);
      if (close == std::string_view::npos || (stop != std::string_view::npos && stop < close))
        return fail(line, col, "'<' without its '>' (type < as <lt>)");
      std::string_view name = script.substr(i + 1, close - i - 1);
      int k = keyNamed(name);
      if (k == 0) return fail(line, col, "unknown key name <" + std::string(name) + ">");
      tokens->push_back({k, line, col});
      col += static_cast<int>(close - i + 1);
      i = close + 1;
      continue;
    }
    char32_t u = 0;
    // n counts bytes while col counts characters: é moves i by two and col by one.
    size_t n = decodeUtf8(script, i, &u);
    if (n == 0) return fail(line, col, "not UTF-8");
    int code = unicodeToCp437(u);
    if (code < 32) return fail(line, col, "not a character the program can type");
    tokens->push_back({code, line, col});
    ++col;
    i += n;
  }
  return true;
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

ReplayTerminal::ReplayTerminal(std::vector<ReplayToken> tokens, std::FILE* out)
    : tokens_(std::move(tokens)), out_(out) {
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

int ReplayTerminal::readKey(const Screen& screen) {
  while (next_ < tokens_.size() && tokens_[next_].key == kDumpToken) {
    write(screen);
    ++next_;
  }
  // A script ending in <dump> gives two snapshots of this screen, one from the loop above and one
  // from finish().
  if (next_ == tokens_.size()) {
    finish(screen);
    std::exit(kReplayExhausted);
  }
  return tokens_[next_++].key;
}

bool ReplayTerminal::keyWaiting() {
  // A dump at the head counts as no key, so it stays in place until readKey writes it with the
  // screen then showing.
  return next_ < tokens_.size() && tokens_[next_].key != kDumpToken;
}

void ReplayTerminal::beep(int, int) { ++beeps_; }

void ReplayTerminal::finish(const Screen& screen) {
  if (finished_) return;
  // Set ahead of the write, so a second call does nothing.
  finished_ = true;
  write(screen);
}

}  // namespace rt
