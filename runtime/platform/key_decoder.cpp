#include "runtime/platform/key_decoder.h"

#include <cstdlib>

#include "runtime/platform/cp437.h"
#include "runtime/platform/keys.h"

namespace rt {
namespace {

constexpr uint8_t kEscByte = 0x1b;
constexpr int kNone = -1;
constexpr int kShift = 1;
constexpr int kAlt = 2;
constexpr int kCtrl = 4;
// Parameters are clamped here: no key needs more, and it keeps long digit
// runs from overflowing.
constexpr int kParamMax = 9'999'999;

bool isLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
int upper(int c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

// A C0 control byte (or DEL), as typed with the Ctrl key or as the key that
// sends it.
int controlKey(int b) {
  switch (b) {
    case 0x00: return key::kCtrlSpace;
    case 0x03: return key::kCtrlBreak;
    case 0x08: return key::kBackspace;
    case 0x09: return key::kTab;
    case 0x0a: return key::kCtrlEnter;  // Ctrl-J: the Ctrl-Enter fallback
    case 0x0d: return key::kEnter;
    case 0x11: return key::kCtrlEsc;  // Ctrl-Q: the Ctrl-Esc fallback
    case 0x1b: return key::kEsc;
    case 0x7f: return key::kBackspace;
  }
  if (b >= 0x01 && b <= 0x1a) return key::ctrl(static_cast<char>('A' + b - 1));
  return kNone;
}

// A key with modifiers: its own code when the key table has one, else the
// plain key.
int modified(int k, int mods) {
  if (mods == kShift) {
    switch (k) {
      case key::kEsc: return key::kShiftEsc;
      case key::kEnter: return key::kShiftEnter;
      case key::kBackspace: return key::kShiftBackspace;
      case key::kTab: return key::kShiftTab;
      case ' ': return key::kShiftSpace;
    }
  } else if (mods == kCtrl) {
    switch (k) {
      case key::kEsc: return key::kCtrlEsc;
      case key::kEnter: return key::kCtrlEnter;
      case key::kBackspace: return key::kCtrlBackspace;
      case ' ': return key::kCtrlSpace;
      case key::kHome: return key::kCtrlHome;
      case key::kEnd: return key::kCtrlEnd;
      case key::kPgUp: return key::kCtrlPgUp;
      case key::kPgDn: return key::kCtrlPgDn;
      case key::kLeft: return key::kCtrlLeft;
      case key::kRight: return key::kCtrlRight;
    }
  } else if (mods == kAlt) {
    if (k == key::kEnter) return key::kCtrlEnter;  // Alt-Enter: the Ctrl-Enter fallback
  }
  return k;
}

// A keypad operator (+ - * /) as its character, the same as the keypad
// sends outside application mode, so that it types in text fields too;
// Shift with minus or plus has a code of its own.
int keypadOperator(char c, int mods) {
  if (mods == kShift && c == '-') return key::kShiftKeypadMinus;
  if (mods == kShift && c == '+') return key::kShiftKeypadPlus;
  return c;
}

// Function key n (1..12) with modifiers.
int functionKey(int n, int mods) {
  switch (mods) {
    case kShift: return key::shiftF(n);
    case kCtrl: return key::ctrlF(n);
    case kAlt: return key::altF(n);
  }
  // Plain F12 is the Ctrl-Esc fallback; nothing in the program reads F12.
  return n == 12 ? key::kCtrlEsc : key::f(n);
}

// The number of a CSI n ~ sequence (also n ^, n $, n @ from rxvt).
// `plainTilde`: a ~ final with no modifier parameter.
int numberedKey(int n, int mods, bool plainTilde) {
  switch (n) {
    case 1:
    case 7: return modified(key::kHome, mods);
    case 4:
    case 8: return modified(key::kEnd, mods);
    case 2: return modified(key::kIns, mods);
    case 3: return modified(key::kDel, mods);
    case 5: return modified(key::kPgUp, mods);
    case 6: return modified(key::kPgDn, mods);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return functionKey(n - 10, mods);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return functionKey(n - 11, mods);
    // rxvt and the Linux console send Shift-F1 as CSI 23~.
    case 23: return plainTilde ? key::shiftF(1) : functionKey(11, mods);
    case 24: return functionKey(12, mods);
    // F13 to F20: Shift-F3 to Shift-F10 on rxvt and the Linux console.
    case 25:
    case 26: return functionKey(n - 22, mods | kShift);
    case 28:
    case 29: return functionKey(n - 23, mods | kShift);
    case 31:
    case 32:
    case 33:
    case 34: return functionKey(n - 24, mods | kShift);
  }
  return kNone;
}

// A key reported by its Unicode code point (modifyOtherKeys, kitty), or by
// one of kitty's keypad codes.
int codePointKey(int code, int mods) {
  switch (code) {
    case 27: return modified(key::kEsc, mods);
    case 13: return modified(key::kEnter, mods);
    case 9: return modified(key::kTab, mods);
    case 8:
    case 127: return modified(key::kBackspace, mods);
    case 32: return modified(' ', mods);
  }
  if (code < 0) return kNone;
  if (code < 32) return controlKey(code);
  if (isLetter(code)) {
    // Ctrl+letter goes through the control byte so that Ctrl+C, Ctrl+J and
    // Ctrl+Q mean what they mean without the protocols.
    if (mods == kCtrl) return controlKey(upper(code) - '@');
    if (mods == kAlt) return key::alt(static_cast<char>(upper(code)));
    if (mods == kShift) return upper(code);
    return code;
  }
  if (code < 127) return code;
  // kitty's keypad: 57399 is keypad 0.
  if (code >= 57399 && code <= 57408) return '0' + (code - 57399);
  switch (code) {
    case 57409: return '.';
    case 57410: return keypadOperator('/', mods);
    case 57411: return keypadOperator('*', mods);
    case 57412: return keypadOperator('-', mods);
    case 57413: return keypadOperator('+', mods);
    case 57414: return modified(key::kEnter, mods);
    case 57415: return '=';
    case 57416: return ',';
    case 57417: return modified(key::kLeft, mods);
    case 57418: return modified(key::kRight, mods);
    case 57419: return modified(key::kUp, mods);
    case 57420: return modified(key::kDown, mods);
    case 57421: return modified(key::kPgUp, mods);
    case 57422: return modified(key::kPgDn, mods);
    case 57423: return modified(key::kHome, mods);
    case 57424: return modified(key::kEnd, mods);
    case 57425: return modified(key::kIns, mods);
    case 57426: return modified(key::kDel, mods);
  }
  if (code > 0x10ffff) return kNone;
  int c = unicodeToCp437(static_cast<char32_t>(code));
  return c >= 128 && c <= 255 ? c : kNone;
}

}  // namespace

void KeyDecoder::feed(uint8_t byte) {
  while (step(byte)) {
  }
}

bool KeyDecoder::step(uint8_t b) {
  switch (state_) {
    case State::kGround: break;
    case State::kEsc: return stepEsc(b);
    case State::kCsi:
    case State::kSs3:
    case State::kLinuxFn: return stepSequence(b);
    case State::kString:
    case State::kStringEsc: return stepString(b);
    case State::kUtf8: return stepUtf8(b);
  }
  if (b == kEscByte) {
    state_ = State::kEsc;
  } else if (b < 0x20 || b == 0x7f) {
    emit(controlKey(b));
  } else if (b < 0x7f) {
    emit(b);
  } else if (b >= 0xc2 && b <= 0xf4) {
    utf8Len_ = b < 0xe0 ? 2 : b < 0xf0 ? 3 : 4;
    utf8Need_ = utf8Len_ - 1;
    cp_ = b & (0x7f >> utf8Len_);
    state_ = State::kUtf8;
  }
  // Other bytes from 0x80 up begin no UTF-8 character: dropped.
  return false;
}

bool KeyDecoder::stepEsc(uint8_t b) {
  switch (b) {
    case '[': startSequence(State::kCsi); return false;
    case 'O': startSequence(State::kSs3); return false;
    case 'P':  // DCS
    case 'X':  // SOS
    case ']':  // OSC
    case '^':  // PM
    case '_':  // APC
      state_ = State::kString;
      stringIntro_ = b;
      stringEmpty_ = true;
      return false;
    case kEscByte: emit(key::kEsc); return false;  // the second ESC starts anew
    case 0x0d:
      emit(key::kCtrlEnter);
      state_ = State::kGround;
      return false;
  }
  state_ = State::kGround;
  if (isLetter(b)) {
    emit(key::alt(static_cast<char>(upper(b))));
    return false;
  }
  return true;
}

void KeyDecoder::startSequence(State s) {
  state_ = s;
  for (auto& field : params_) {
    for (int& p : field) p = -1;
  }
  field_ = 0;
  sub_ = 0;
  seqLen_ = 0;
  private_ = false;
  intermediate_ = false;
  malformed_ = false;
}

bool KeyDecoder::stepSequence(uint8_t b) {
  if (b == kEscByte) {  // the sequence is broken off: a new one begins
    state_ = State::kEsc;
    return false;
  }
  if (b < 0x20 || b > 0x7e) {
    state_ = State::kGround;
    return true;
  }
  if (state_ == State::kLinuxFn) {
    // ESC [ [ A to ESC [ [ E: F1 to F5.
    if (b >= 'A' && b <= 'E') emit(functionKey(b - 'A' + 1, 0));
    if (b >= 0x40) state_ = State::kGround;
    return false;
  }
  const bool first = seqLen_ == 0;
  ++seqLen_;
  if (state_ == State::kCsi && first && b == '[') {
    state_ = State::kLinuxFn;
  } else if (b >= '0' && b <= '9') {
    if (intermediate_) malformed_ = true;
    if (field_ < kMaxFields && sub_ < kMaxSubs) {
      int& p = params_[field_][sub_];
      p = p < 0 ? b - '0' : p * 10 + (b - '0');
      if (p > kParamMax) p = kParamMax;
    }
  } else if (b == ';') {
    if (intermediate_) malformed_ = true;
    ++field_;
    sub_ = 0;
  } else if (b == ':') {
    if (intermediate_) malformed_ = true;
    ++sub_;
  } else if (b >= 0x3c && b <= 0x3f) {  // < = > ?: a private marker
    if (first) {
      private_ = true;
    } else {
      malformed_ = true;
    }
  } else if (b <= 0x2f) {
    // rxvt sends Shift+key as CSI n $; in a sequence without a private
    // marker '$' is taken as that final, not as an intermediate byte.
    if (b == '$' && state_ == State::kCsi && !private_ && !intermediate_) {
      finishCsi(b);
    } else if (state_ == State::kSs3) {
      state_ = State::kGround;
      return true;
    } else {
      intermediate_ = true;
    }
  } else if (state_ == State::kCsi) {
    finishCsi(b);
  } else {
    finishSs3(b);
  }
  return false;
}

int KeyDecoder::param(int field, int sub) const {
  if (field > field_ || field >= kMaxFields || sub >= kMaxSubs) return -1;
  return params_[field][sub];
}

int KeyDecoder::mods(int field) const {
  int m = param(field);
  return m < 1 ? 0 : (m - 1) & (kShift | kAlt | kCtrl);
}

void KeyDecoder::finishCsi(uint8_t final) {
  state_ = State::kGround;
  // Replies (private marker), unknown forms and key release events give no key.
  if (private_ || intermediate_ || malformed_ || param(1, 1) == 3) return;
  const int p0 = param(0);
  const int m = mods(1);
  switch (final) {
    case 'A': emit(modified(key::kUp, m)); return;
    case 'B': emit(modified(key::kDown, m)); return;
    case 'C': emit(modified(key::kRight, m)); return;
    case 'D': emit(modified(key::kLeft, m)); return;
    case 'H': emit(modified(key::kHome, m)); return;
    case 'F': emit(modified(key::kEnd, m)); return;
    // CSI P without parameters is Del (st outside keypad application
    // mode); with them it is a modified F1 (CSI 1;2P).
    case 'P': emit(p0 < 0 && field_ == 0 ? key::kDel : functionKey(1, m)); return;
    case 'Q': emit(functionKey(2, m)); return;
    case 'S': emit(functionKey(4, m)); return;
    case 'R': return;  // a cursor position report
    case 'Z': emit(key::kShiftTab); return;
    // st sends Ins as CSI 4h outside keypad application mode.
    case 'h':
      if (p0 == 4 && field_ == 0) emit(key::kIns);
      return;
    // rxvt: Shift+arrows.
    case 'a': emit(modified(key::kUp, kShift)); return;
    case 'b': emit(modified(key::kDown, kShift)); return;
    case 'c': emit(modified(key::kRight, kShift)); return;
    case 'd': emit(modified(key::kLeft, kShift)); return;
    case '~':
      if (p0 == 27 && field_ >= 2) {  // modifyOtherKeys: CSI 27 ; mods ; code ~
        emit(codePointKey(param(2), m));
      } else {
        emit(numberedKey(p0, m, param(1) < 0));
      }
      return;
    // rxvt: Ctrl, Shift and Ctrl+Shift forms of the numbered keys.
    case '^': emit(numberedKey(p0, m | kCtrl, false)); return;
    case '$': emit(numberedKey(p0, m | kShift, false)); return;
    case '@': emit(numberedKey(p0, m | kCtrl | kShift, false)); return;
    case 'u': emit(codePointKey(p0, m)); return;  // kitty
  }
}

void KeyDecoder::finishSs3(uint8_t final) {
  state_ = State::kGround;
  if (private_ || malformed_) return;
  // Modifiers as ESC O 2 P or ESC O 1 ; 2 P.
  const int m = mods(field_ >= 1 ? 1 : 0);
  int k = kNone;
  switch (final) {
    case 'A': k = modified(key::kUp, m); break;
    case 'B': k = modified(key::kDown, m); break;
    case 'C': k = modified(key::kRight, m); break;
    case 'D': k = modified(key::kLeft, m); break;
    case 'H': k = modified(key::kHome, m); break;
    case 'F': k = modified(key::kEnd, m); break;
    case 'P':
    case 'Q':
    case 'R':
    case 'S': k = functionKey(final - 'P' + 1, m); break;
    // The keypad in application mode.
    case 'j': k = keypadOperator('*', m); break;
    case 'k': k = keypadOperator('+', m); break;
    case 'm': k = keypadOperator('-', m); break;
    case 'o': k = keypadOperator('/', m); break;
    case 'M': k = modified(key::kEnter, m); break;
    case 'l': k = ','; break;
    case 'n': k = '.'; break;
    case 'X': k = '='; break;
    // rxvt: Ctrl+arrows.
    case 'a': k = modified(key::kUp, kCtrl); break;
    case 'b': k = modified(key::kDown, kCtrl); break;
    case 'c': k = modified(key::kRight, kCtrl); break;
    case 'd': k = modified(key::kLeft, kCtrl); break;
    default:
      if (final >= 'p' && final <= 'y') k = '0' + (final - 'p');
  }
  emit(k);
}

bool KeyDecoder::stepString(uint8_t b) {
  if (state_ == State::kStringEsc) {
    // ESC \ ends the string. ESC and anything else ends it too and begins a
    // new sequence: a second ESC begins it afresh, any other byte is handled
    // as the byte after that ESC.
    if (b == '\\') {
      state_ = State::kGround;
      return false;
    }
    state_ = State::kEsc;
    return b != kEscByte;
  }
  if (b == 0x07 || b == 0x18 || b == 0x1a) {  // BEL ends it; CAN and SUB cancel it
    state_ = State::kGround;
  } else if (b == kEscByte) {
    state_ = State::kStringEsc;
  } else {
    stringEmpty_ = false;
  }
  return false;
}

bool KeyDecoder::stepUtf8(uint8_t b) {
  if ((b & 0xc0) != 0x80) {  // not a continuation byte: the character is dropped
    state_ = State::kGround;
    return true;
  }
  cp_ = (cp_ << 6) | (b & 0x3f);
  if (--utf8Need_ > 0) return false;
  state_ = State::kGround;
  // Overlong forms, surrogates and code points past U+10FFFF are dropped.
  if (utf8Len_ == 3 && (cp_ < 0x800 || (cp_ >= 0xd800 && cp_ <= 0xdfff))) return false;
  if (utf8Len_ == 4 && (cp_ < 0x10000 || cp_ > 0x10ffff)) return false;
  int c = unicodeToCp437(static_cast<char32_t>(cp_));
  if (c >= 128 && c <= 255) emit(c);
  return false;
}

void KeyDecoder::timeout() {
  switch (state_) {
    case State::kGround: break;
    case State::kEsc: emit(key::kEsc); break;
    case State::kCsi:
      if (seqLen_ == 0) emit(key::kEsc);  // ESC [: Alt+[ has no code
      break;
    case State::kSs3:
      if (seqLen_ == 0) emit(key::alt('O'));
      break;
    case State::kString:
      if (stringEmpty_)
        emit(isLetter(stringIntro_) ? key::alt(static_cast<char>(stringIntro_)) : key::kEsc);
      break;
    case State::kLinuxFn:
    case State::kStringEsc:
    case State::kUtf8: break;  // the bytes so far are dropped
  }
  state_ = State::kGround;
}

bool KeyDecoder::pending() const { return state_ != State::kGround; }

bool KeyDecoder::hasKey() const { return !keys_.empty(); }

int KeyDecoder::nextKey() {
  if (keys_.empty()) return 0;
  int k = keys_.front();
  keys_.pop_front();
  return k;
}

void KeyDecoder::emit(int key) {
  if (key != kNone) keys_.push_back(key);
}

int KeyDecoder::escDelayMs() {
  constexpr int kDefault = 50;
  const char* s = std::getenv("ESCDELAY");
  if (s == nullptr || *s == '\0') return kDefault;
  int ms = 0;
  for (; *s != '\0'; ++s) {
    if (*s < '0' || *s > '9') return kDefault;
    ms = ms * 10 + (*s - '0');
    if (ms > 10000) return kDefault;
  }
  return ms;
}

}  // namespace rt
