// The program on a virtual screen, its keys read from a script.
//
// Script: `<Name>` is a named key (case-insensitive), `<dump>` asks for a
// snapshot when the program next waits for a key, `<lt>` is the character
// <; every other character but blanks and line breaks is typed as itself.
//
// Snapshot, exactly:
//   @screen beeps=N cursor=hidden        (or cursor=ROW,COL, 1-based)
//   25 lines of 80 characters            each cell's glyph in UTF-8
//   @attrs
//   25 lines of 160 hexadecimal digits   each cell's attribute, upper case
//   @end
#pragma once

#include <cstdio>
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

// Reads a script. On an error returns false with *error as "LINE:COL: what".
bool parseReplay(std::string_view script, std::vector<ReplayToken>* tokens, std::string* error);

std::string snapshot(const Screen& screen, int beeps);

// Exit status when the program waits for a key and the script has none.
inline constexpr int kReplayExhausted = 124;
// Exit status when a snapshot cannot be written (the reason goes to
// standard error). It ends the program at once, wherever it is written:
// even on the way out of a fatal error, whose files are already marked so
// that they are rebuilt.
inline constexpr int kReplayWriteFailed = 2;

class ReplayTerminal : public Terminal {
 public:
  // Ignores SIGPIPE from here on, so that a reader of `out` gone is a
  // write error.
  ReplayTerminal(std::vector<ReplayToken> tokens, std::FILE* out);
  void show(const Screen&) override {}
  // Writes the snapshots the script asks for; when the keys have run out,
  // writes the last snapshot and ends the program with status 124.
  int readKey(const Screen& screen) override;
  bool keyWaiting() override;
  void beep(int hertz, int hundredths) override;
  void finish(const Screen& screen) override;

 private:
  // Writes the snapshot of `screen`; ends the program when it cannot.
  void write(const Screen& screen);

  std::vector<ReplayToken> tokens_;
  size_t next_ = 0;
  std::FILE* out_;
  int beeps_ = 0;
  bool finished_ = false;
};

}  // namespace rt
