// The program on a virtual screen, its keys read from a script.
//
// Script: `<Name>` is a named key (case-insensitive), `<dump>` asks for a
// snapshot when the program next waits for a key, `<lt>` is the character
// <; every other character but blanks and line breaks is typed as itself.
// `<Ctrl-A>` to `<Ctrl-Z>` are the keys the keyboard gives for them, so
// `<Ctrl-C>` is Ctrl-Break and `<Ctrl-J>` Ctrl-Enter, as in a terminal.
//
// The script is read as its keys are taken, a buffer at a time: the memory
// it takes does not grow with its length.
//
// Snapshot, exactly:
//   @screen beeps=N cursor=hidden        (or cursor=ROW,COL, 1-based)
//   25 lines of 80 characters            each cell's glyph in UTF-8
//   @attrs
//   25 lines of 160 hexadecimal digits   each cell's attribute, upper case
//   @end
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/platform/terminal.h"

namespace rt {

struct ReplayToken {
  int key;  // a key code, or kDumpToken
  int line, col;
};
inline constexpr int kDumpToken = -1;

// A script's tokens, read one at a time from a descriptor or from text.
class ReplayScript {
 public:
  // Reads `fd`, named `name` in messages, from where it stands; closes it
  // at the end when `owned`.
  ReplayScript(int fd, std::string name, bool owned);
  // Reads `text`, which must outlive it; its messages name no file.
  explicit ReplayScript(std::string_view text);
  ~ReplayScript();
  ReplayScript(const ReplayScript&) = delete;
  ReplayScript& operator=(const ReplayScript&) = delete;

  // The next token into *token; false at the script's end, or at an error
  // (error() then says what), and from then on.
  bool next(ReplayToken* token);
  // Why next() stopped early: "NAME:LINE:COL: what" (without a name,
  // "LINE:COL: what") for a script that is wrong, "cannot read NAME:
  // reason" for a read that failed; empty while there is none.
  const std::string& error() const { return error_; }
  // From the start again (a descriptor's, where it stood at first): false
  // when it cannot go back, as a pipe cannot.
  bool rewind();
  // Reads the first bytes now, where none are held: false, with error(),
  // when they cannot be read.
  bool prime();

 private:
  // Bytes held to take, read when there are none: false at the end or on
  // a read error (error_ set).
  bool fill();
  // The next byte of the script into *c; false as fill().
  bool get(unsigned char* c);
  // The token of a <name> whose '<' was just read, and of a character
  // whose first byte is c; false at an error.
  bool nameToken(ReplayToken* token);
  bool characterToken(unsigned char c, ReplayToken* token);
  // Stops at an error of the script at (line, col), unless a read error
  // came first; false.
  bool fail(int line, int col, const std::string& what);

  int fd_ = -1;
  bool owned_ = false;
  std::string name_;
  long long start_ = -1;         // where fd_ stood at first; -1: unknown
  std::string_view text_;        // the text read, without a descriptor
  std::unique_ptr<char[]> buf_;  // what was read from fd_ ...
  std::string_view pending_;     // ... and not yet taken
  bool ended_ = false;           // the end, or an error, was reached
  int line_ = 1, col_ = 1;       // of the next byte
  std::string error_;
};

// The script of `file` (- for standard input) to be read as the keys are
// taken. A regular file is read through once first, so that a script that
// is wrong is refused before anything runs; a pipe's script is checked as
// it comes. Null with *error as ReplayScript::error() says it when the
// file cannot be opened or read, or its script is wrong.
std::unique_ptr<ReplayScript> openReplay(const std::string& file, std::string* error);

// Reads a whole script held in memory. On an error returns false with
// *error as "LINE:COL: what".
bool parseReplay(std::string_view script, std::vector<ReplayToken>* tokens, std::string* error);

std::string snapshot(const Screen& screen, int beeps);

// Exit status when the program waits for a key and the script has none.
inline constexpr int kReplayExhausted = 124;
// Exit status when a snapshot cannot be written (the reason goes to
// standard error). It ends the program at once, wherever it is written:
// even on the way out of a fatal error, whose files are already marked so
// that they are rebuilt.
inline constexpr int kReplayWriteFailed = 2;
// Exit status when the script, read as the program goes, turns out wrong
// or cannot be read on (a pipe's: a regular file is checked first). The
// reason goes to standard error, and the program ends there, as above.
inline constexpr int kReplayScriptFailed = 2;

class ReplayTerminal : public Terminal {
 public:
  // Ignores SIGPIPE from here on, so that a reader of `out` gone is a
  // write error.
  ReplayTerminal(std::unique_ptr<ReplayScript> script, std::FILE* out);
  void show(const Screen&) override {}
  // Writes the snapshots the script asks for; when the keys have run out,
  // writes the last snapshot and ends the program with status 124.
  int readKey(const Screen& screen) override;
  // Looks one token ahead: a script from a pipe waits here for its writer.
  bool keyWaiting() override;
  void beep(int hertz, int hundredths) override;
  void finish(const Screen& screen) override;

 private:
  // Writes the snapshot of `screen`; ends the program when it cannot.
  void write(const Screen& screen);

  // The token after the ones taken, read ahead into ahead_; false at the
  // script's end. Ends the program when the script fails.
  bool peek();

  std::unique_ptr<ReplayScript> script_;
  ReplayToken ahead_{};
  bool haveAhead_ = false;
  std::FILE* out_;
  int beeps_ = 0;
  bool finished_ = false;
};

}  // namespace rt
