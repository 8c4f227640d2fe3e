// Terminal input bytes to key codes (runtime/keys.h).
//
// A pure state machine: the terminal feeds it every byte it reads and tells
// it when no byte came within the lone-Esc delay; it never reads a clock.
//
// The sequences it knows and the keys they give, the fallbacks among them,
// are one table (kBindings in key_decoder.cpp) that it looks keys up in.
//
// It understands the xterm, rxvt and Linux console key sequences, xterm's
// modifyOtherKeys form (CSI 27 ; mods ; code ~) and the kitty keyboard
// protocol (CSI code ; mods u), and swallows terminal replies (CSI with a
// private marker, CSI ... R, DCS, OSC, APC, PM, SOS).
//
// Choices where the sequences leave room:
// - The same key gives the same code whatever protocol carried it: Ctrl+C
//   is Ctrl-Break, Ctrl+J Ctrl-Enter, Ctrl+Q Ctrl-Esc, Ctrl+H Backspace,
//   Ctrl+I Tab, Ctrl+M Enter, Alt+Enter Ctrl-Enter, Ctrl+Space (also NUL)
//   Ctrl-Space.
// - A modified key without a code of its own is the plain key (Ctrl-Up is
//   Up, Ctrl+Shift+Home is Home). Only Shift, Alt and Ctrl count; other
//   modifier and lock bits are ignored.
// - F12 is the Ctrl-Esc fallback, so plain F12 gives Ctrl-Esc and never
//   key::f(12); the program tests no F12. Shift/Ctrl/Alt-F12 keep their codes.
// - CSI 23~ is Shift-F1 (rxvt, Linux console), so xterm's plain F11 reads
//   as Shift-F1; CSI 23;m~ is F11 with modifiers. CSI 25~ to 34~ are
//   Shift-F3 to Shift-F10 (rxvt, Linux console).
// - CSI <params> R is a cursor position report and is swallowed, which also
//   swallows xterm's modified F3 (CSI 1;m R).
// - The keypad, which the terminal is asked to put in application mode so
//   that keypad Enter is not LF (Ctrl-J, the Ctrl-Enter fallback): ESC O M
//   (and kitty's 57414) is Enter, ESC O p to y the digits, ESC O n the
//   point, and the operators ESC O k, m, j, o (kitty 57410 to 57413) are
//   the characters + - * /, as outside application mode; Shift with keypad
//   minus or plus gives Shift-keypad minus or plus.
// - CSI P (no parameters) is F1, as kitty sends it with the keyboard
//   protocol, never Del (st's Del outside keypad application mode, which the
//   program never leaves it in); CSI 4h is Ins. The other sequences that two
//   terminals send for different keys are listed by kBindings.
// - ESC followed by a letter is Alt+letter, except ESC O, ESC P and ESC X,
//   which begin sequences (Alt+Shift+O/P/X only come through when nothing
//   follows them before the timeout). ESC followed by any other byte that
//   begins no sequence is that byte's key (Alt without a code is dropped).
// - Cut short by timeout(): ESC alone is Esc; an introducer with nothing
//   after it is Alt+letter when it is a letter (ESC O, ESC P, ESC X) and Esc
//   otherwise (ESC [, ESC ], ESC ^, ESC _); anything longer (a sequence with
//   parameters, a string, part of a UTF-8 character) is dropped.
// - A string (DCS, OSC, ...) ends at BEL or ESC \; ESC followed by anything
//   else ends it too and begins a new sequence, so a broken reply cannot eat
//   the keys after it. A byte below 0x20 (other than ESC) inside a CSI or
//   SS3 sequence drops the sequence and is decoded on its own.
#pragma once

#include <cstdint>
#include <deque>

namespace rt {

class KeyDecoder {
 public:
  // Feeds one byte read from the terminal.
  void feed(uint8_t byte);
  // No further byte arrived within the lone-Esc delay after the last one:
  // a pending lone Esc (or an incomplete sequence) is resolved now.
  void timeout();
  // True when bytes are held that a timeout() would resolve (the caller
  // then waits at most escDelayMs() for more input before calling timeout()).
  bool pending() const;
  // Decoded keys, oldest first; empty() when none.
  bool hasKey() const;
  int nextKey();  // pops the oldest key code; 0 when there is none
  // The lone-Esc delay: 50 ms, or the ESCDELAY environment variable (ms) when set and valid
  // (a whole number from 0 to 10000).
  static int escDelayMs();

 private:
  enum class State { kGround, kEsc, kCsi, kSs3, kLinuxFn, kString, kStringEsc, kUtf8 };
  static constexpr int kMaxFields = 4;
  static constexpr int kMaxSubs = 3;

  // Handles one byte; true when the byte ended a sequence it does not
  // belong to and must be handled again in the new state.
  bool step(uint8_t b);
  bool stepEsc(uint8_t b);
  bool stepSequence(uint8_t b);
  bool stepString(uint8_t b);
  bool stepUtf8(uint8_t b);
  void startSequence(State s);
  void finishCsi(uint8_t final);
  void finishSs3(uint8_t final);
  // Parameter `field`, sub-parameter `sub`; -1 when absent.
  int param(int field, int sub = 0) const;
  // The Shift/Alt/Ctrl bits of a modifier parameter (1 + bits).
  int mods(int field) const;
  void emit(int key);

  State state_ = State::kGround;
  std::deque<int> keys_;
  // CSI and SS3 sequences.
  int params_[kMaxFields][kMaxSubs] = {};
  int field_ = 0;
  int sub_ = 0;
  int seqLen_ = 0;  // bytes after the introducer
  bool private_ = false;
  bool intermediate_ = false;
  bool malformed_ = false;
  // Strings.
  uint8_t stringIntro_ = 0;
  bool stringEmpty_ = true;
  // UTF-8.
  uint32_t cp_ = 0;
  int utf8Need_ = 0;
  int utf8Len_ = 0;
};

}  // namespace rt
