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

// Where a binding applies: the byte or code it names is read in one of
// these forms. kModified and kKeypadModified map a key and modifiers to the
// key's own code for them.
enum Form : uint16_t {
  kControl = 1,           // a C0 control byte or DEL
  kAfterEsc = 2,          // the byte after ESC
  kCsi = 4,               // the final of ESC [ ...
  kSs3 = 8,               // the final of ESC O ...
  kLinux = 16,            // the letter of ESC [ [ x
  kNumbered = 32,         // the number of CSI n ~ (also n ^, n $, n @)
  kCodePoint = 64,        // a code point (modifyOtherKeys, kitty)
  kModified = 128,        // a key with modifiers
  kKeypadModified = 256,  // a keypad operator with modifiers
};

// What a binding's key becomes.
enum class Act : uint8_t {
  kPlain,      // the key as it stands, modifiers ignored
  kKey,        // the key with the sequence's modifiers and the binding's
  kOwnMods,    // the key with the binding's modifiers only
  kKeypad,     // a keypad operator with the sequence's modifiers
  kNumbered,   // the key that CSI's first parameter numbers, modifiers added
  kCodePoint,  // the key a code point parameter reports
};

// Which CSI parameters a binding wants.
enum class Params : uint8_t {
  kAny,
  kAlone,       // `param` alone
  kOtherKeys,   // modifyOtherKeys: 27 ; mods ; code
  kPlainTilde,  // a ~ final without a modifier parameter
};

// Bytes, finals, numbers or codes from..to give key + (x - from). For
// kModified rows `mods` is what must be held; for the others the
// modifiers the key takes.
struct Binding {
  uint16_t forms;
  int from, to;
  Act act;
  int key;
  int mods = 0;
  Params params = Params::kAny;
  int param = 0;
};

// The first binding that matches wins.
//
// Sequences that two terminals send for different keys, each read as the
// program's own modes make it likely (tty_terminal.cpp asks for keypad
// application mode, modifyOtherKeys 2 and kitty flag 1), and never as a key
// that deletes or stores where a harmless one was meant:
// - CSI P (no parameters) is F1: kitty sends it so with flag 1. st sends it
//   for Del only with the keypad in numeric mode; in application mode, as the
//   program sets it, st's Del is CSI 3~.
// - CSI 4h is Ins: st with the keypad in numeric mode, no other key anywhere.
// - LF is Ctrl-J, the Ctrl-Enter fallback. alacritty 0.11 sends it for keypad
//   Enter too, in both keypad modes, and speaks neither protocol: the bytes
//   are the same and no query tells the keys apart (README, terminal notes).
// - CR is Enter; alacritty, urxvt, VTE and st send it for Ctrl-Enter too.
// - BS is Backspace; xterm and VTE send it for Ctrl-Backspace too.
// - CSI 23~ is Shift-F1 (rxvt, Linux console) and F11 elsewhere: the program
//   reads no F11, and help changes nothing.
// - CSI 24~ is F12, the Ctrl-Esc fallback; rxvt and the console send it for
//   Shift-F2, which the program does not read. Ctrl-Esc stores nothing.
// - CSI 25~ to 34~ are Shift-F3 to Shift-F10 (rxvt, console), F13 to F20
//   elsewhere: the program reads none of them.
// - ESC O P to S are F1 to F4, as every terminal sends them. The Linux
//   console in keypad application mode sends them for Num Lock and keypad
//   / * -: F2 to F4 do nothing, where - would sign and complete a number.
// - ESC O l is the keypad comma (xterm), which the console sends for keypad
//   +: a comma changes no field, where + would complete it.
// - CSI R is a cursor position report, never F3 (xterm's modified F3, F3 of
//   kitty before 0.27): the program reads no F3.
// clang-format off
constexpr Binding kBindings[] = {
    {kControl, 0x00, 0x00, Act::kPlain, key::kCtrlSpace},
    {kControl, 0x03, 0x03, Act::kPlain, key::kCtrlBreak},
    {kControl, 0x08, 0x08, Act::kPlain, key::kBackspace},
    {kControl, 0x09, 0x09, Act::kPlain, key::kTab},
    {kControl, 0x0a, 0x0a, Act::kPlain, key::kCtrlEnter},  // Ctrl-J: the Ctrl-Enter fallback
    {kControl, 0x0d, 0x0d, Act::kPlain, key::kEnter},
    {kControl, 0x11, 0x11, Act::kPlain, key::kCtrlEsc},  // Ctrl-Q: the Ctrl-Esc fallback
    {kControl, 0x1b, 0x1b, Act::kPlain, key::kEsc},
    {kControl, 0x7f, 0x7f, Act::kPlain, key::kBackspace},
    {kControl, 0x01, 0x1a, Act::kPlain, key::ctrl('A')},
    {kAfterEsc, 0x0d, 0x0d, Act::kPlain, key::kCtrlEnter},  // Alt-Enter: the Ctrl-Enter fallback
    {kAfterEsc, 'a', 'z', Act::kPlain, key::alt('A')},
    {kAfterEsc, 'A', 'Z', Act::kPlain, key::alt('A')},
    // Cursor keys, xterm and SS3 forms.
    {kCsi | kSs3, 'A', 'A', Act::kKey, key::kUp},
    {kCsi | kSs3, 'B', 'B', Act::kKey, key::kDown},
    {kCsi | kSs3, 'C', 'C', Act::kKey, key::kRight},
    {kCsi | kSs3, 'D', 'D', Act::kKey, key::kLeft},
    {kCsi | kSs3, 'H', 'H', Act::kKey, key::kHome},
    {kCsi | kSs3, 'F', 'F', Act::kKey, key::kEnd},
    // F1 and F2; CSI P and CSI Q as kitty sends them with flag 1.
    {kCsi | kSs3, 'P', 'Q', Act::kKey, key::f(1)},
    {kSs3, 'R', 'S', Act::kKey, key::f(3)},
    // CSI R is a cursor position report: no binding, no key.
    {kCsi, 'S', 'S', Act::kKey, key::f(4)},
    {kCsi, 'Z', 'Z', Act::kPlain, key::kShiftTab},
    // st sends Ins as CSI 4h with the keypad in numeric mode.
    {kCsi, 'h', 'h', Act::kPlain, key::kIns, 0, Params::kAlone, 4},
    // rxvt: Shift+arrows as CSI a to d, Ctrl+arrows as SS3 a to d.
    {kCsi, 'a', 'a', Act::kOwnMods, key::kUp, kShift},
    {kCsi, 'b', 'b', Act::kOwnMods, key::kDown, kShift},
    {kCsi, 'c', 'c', Act::kOwnMods, key::kRight, kShift},
    {kCsi, 'd', 'd', Act::kOwnMods, key::kLeft, kShift},
    {kSs3, 'a', 'a', Act::kOwnMods, key::kUp, kCtrl},
    {kSs3, 'b', 'b', Act::kOwnMods, key::kDown, kCtrl},
    {kSs3, 'c', 'c', Act::kOwnMods, key::kRight, kCtrl},
    {kSs3, 'd', 'd', Act::kOwnMods, key::kLeft, kCtrl},
    {kCsi, '~', '~', Act::kCodePoint, 0, 0, Params::kOtherKeys},
    {kCsi, '~', '~', Act::kNumbered, 0},
    // rxvt: Ctrl, Shift and Ctrl+Shift forms of the numbered keys.
    {kCsi, '^', '^', Act::kNumbered, 0, kCtrl},
    {kCsi, '$', '$', Act::kNumbered, 0, kShift},
    {kCsi, '@', '@', Act::kNumbered, 0, kCtrl | kShift},
    {kCsi, 'u', 'u', Act::kCodePoint, 0},  // kitty
    // The keypad in application mode.
    {kSs3, 'j', 'j', Act::kKeypad, '*'},
    {kSs3, 'k', 'k', Act::kKeypad, '+'},
    {kSs3, 'm', 'm', Act::kKeypad, '-'},
    {kSs3, 'o', 'o', Act::kKeypad, '/'},
    {kSs3, 'M', 'M', Act::kKey, key::kEnter},
    {kSs3, 'l', 'l', Act::kPlain, ','},
    {kSs3, 'n', 'n', Act::kPlain, '.'},
    {kSs3, 'X', 'X', Act::kPlain, '='},
    {kSs3, 'p', 'y', Act::kPlain, '0'},
    // ESC [ [ A to ESC [ [ E: F1 to F5.
    {kLinux, 'A', 'E', Act::kKey, key::f(1)},
    // CSI n ~.
    {kNumbered, 1, 1, Act::kKey, key::kHome},
    {kNumbered, 7, 7, Act::kKey, key::kHome},
    {kNumbered, 4, 4, Act::kKey, key::kEnd},
    {kNumbered, 8, 8, Act::kKey, key::kEnd},
    {kNumbered, 2, 2, Act::kKey, key::kIns},
    {kNumbered, 3, 3, Act::kKey, key::kDel},
    {kNumbered, 5, 5, Act::kKey, key::kPgUp},
    {kNumbered, 6, 6, Act::kKey, key::kPgDn},
    {kNumbered, 11, 15, Act::kKey, key::f(1)},
    {kNumbered, 17, 21, Act::kKey, key::f(6)},
    // rxvt and the Linux console send Shift-F1 as CSI 23~.
    {kNumbered, 23, 23, Act::kPlain, key::shiftF(1), 0, Params::kPlainTilde},
    {kNumbered, 23, 24, Act::kKey, key::f(11)},
    // F13 to F20: Shift-F3 to Shift-F10 on rxvt and the Linux console.
    {kNumbered, 25, 26, Act::kKey, key::f(3), kShift},
    {kNumbered, 28, 29, Act::kKey, key::f(5), kShift},
    {kNumbered, 31, 34, Act::kKey, key::f(7), kShift},
    // Keys reported by code point, and kitty's keypad (57399 is keypad 0).
    {kCodePoint, 27, 27, Act::kKey, key::kEsc},
    {kCodePoint, 13, 13, Act::kKey, key::kEnter},
    {kCodePoint, 9, 9, Act::kKey, key::kTab},
    {kCodePoint, 8, 8, Act::kKey, key::kBackspace},
    {kCodePoint, 127, 127, Act::kKey, key::kBackspace},
    {kCodePoint, 32, 32, Act::kKey, ' '},
    {kCodePoint, 57399, 57408, Act::kPlain, '0'},
    {kCodePoint, 57409, 57409, Act::kPlain, '.'},
    {kCodePoint, 57410, 57410, Act::kKeypad, '/'},
    {kCodePoint, 57411, 57411, Act::kKeypad, '*'},
    {kCodePoint, 57412, 57412, Act::kKeypad, '-'},
    {kCodePoint, 57413, 57413, Act::kKeypad, '+'},
    {kCodePoint, 57414, 57414, Act::kKey, key::kEnter},
    {kCodePoint, 57415, 57415, Act::kPlain, '='},
    {kCodePoint, 57416, 57416, Act::kPlain, ','},
    {kCodePoint, 57417, 57417, Act::kKey, key::kLeft},
    {kCodePoint, 57418, 57418, Act::kKey, key::kRight},
    {kCodePoint, 57419, 57419, Act::kKey, key::kUp},
    {kCodePoint, 57420, 57420, Act::kKey, key::kDown},
    {kCodePoint, 57421, 57421, Act::kKey, key::kPgUp},
    {kCodePoint, 57422, 57422, Act::kKey, key::kPgDn},
    {kCodePoint, 57423, 57423, Act::kKey, key::kHome},
    {kCodePoint, 57424, 57424, Act::kKey, key::kEnd},
    {kCodePoint, 57425, 57425, Act::kKey, key::kIns},
    {kCodePoint, 57426, 57426, Act::kKey, key::kDel},
    // Keys with modifiers that have codes of their own. A modified key
    // without one is the plain key.
    {kModified, key::kEsc, key::kEsc, Act::kPlain, key::kShiftEsc, kShift},
    {kModified, key::kEnter, key::kEnter, Act::kPlain, key::kShiftEnter, kShift},
    {kModified, key::kBackspace, key::kBackspace, Act::kPlain, key::kShiftBackspace, kShift},
    {kModified, key::kTab, key::kTab, Act::kPlain, key::kShiftTab, kShift},
    {kModified, ' ', ' ', Act::kPlain, key::kShiftSpace, kShift},
    {kModified, key::kEsc, key::kEsc, Act::kPlain, key::kCtrlEsc, kCtrl},
    {kModified, key::kEnter, key::kEnter, Act::kPlain, key::kCtrlEnter, kCtrl},
    {kModified, key::kBackspace, key::kBackspace, Act::kPlain, key::kCtrlBackspace, kCtrl},
    {kModified, ' ', ' ', Act::kPlain, key::kCtrlSpace, kCtrl},
    {kModified, key::kHome, key::kHome, Act::kPlain, key::kCtrlHome, kCtrl},
    {kModified, key::kEnd, key::kEnd, Act::kPlain, key::kCtrlEnd, kCtrl},
    {kModified, key::kPgUp, key::kPgUp, Act::kPlain, key::kCtrlPgUp, kCtrl},
    {kModified, key::kPgDn, key::kPgDn, Act::kPlain, key::kCtrlPgDn, kCtrl},
    {kModified, key::kLeft, key::kLeft, Act::kPlain, key::kCtrlLeft, kCtrl},
    {kModified, key::kRight, key::kRight, Act::kPlain, key::kCtrlRight, kCtrl},
    {kModified, key::kEnter, key::kEnter, Act::kPlain, key::kCtrlEnter, kAlt},  // the Ctrl-Enter fallback
    {kModified, key::f(1), key::f(12), Act::kPlain, key::shiftF(1), kShift},
    {kModified, key::f(1), key::f(12), Act::kPlain, key::ctrlF(1), kCtrl},
    {kModified, key::f(1), key::f(12), Act::kPlain, key::altF(1), kAlt},
    // Plain F12 is the Ctrl-Esc fallback; nothing in the program reads F12.
    {kModified, key::f(12), key::f(12), Act::kPlain, key::kCtrlEsc},
    // The keypad operators are their characters, as the keypad sends them
    // outside application mode, so that they type in text fields too;
    // Shift with minus or plus has a code of its own.
    {kKeypadModified, '-', '-', Act::kPlain, key::kShiftKeypadMinus, kShift},
    {kKeypadModified, '+', '+', Act::kPlain, key::kShiftKeypadPlus, kShift},
};
// clang-format on

// What a CSI sequence held besides its final.
struct Seen {
  int p0 = kNone;           // the first parameter
  int fields = 0;           // the parameters after the first
  bool plainTilde = false;  // a ~ final without a modifier parameter
  int thirdParam = kNone;
};

bool matches(const Binding& b, int form, int x, const Seen& s) {
  if ((b.forms & form) == 0 || x < b.from || x > b.to) return false;
  switch (b.params) {
    case Params::kAny: return true;
    case Params::kAlone: return s.p0 == b.param && s.fields == 0;
    case Params::kOtherKeys: return s.p0 == 27 && s.fields >= 2;
    case Params::kPlainTilde: return s.plainTilde;
  }
  return false;
}

// The key `k` with modifiers in the forms kModified or kKeypadModified.
int modified(int form, int k, int mods) {
  for (const Binding& b : kBindings)
    if ((b.forms & form) != 0 && k >= b.from && k <= b.to && b.mods == mods)
      return b.key + (k - b.from);
  return mods == 0 ? k : modified(form, k, 0);
}

int codePointKey(int code, int mods);

// The key that `x` read in `form` gives; kNone when no binding names it.
int bound(int form, int x, int mods, const Seen& s = {}) {
  for (const Binding& b : kBindings) {
    if (!matches(b, form, x, s)) continue;
    const int k = b.key + (x - b.from);
    switch (b.act) {
      case Act::kPlain: return k;
      case Act::kKey: return modified(kModified, k, mods | b.mods);
      case Act::kOwnMods: return modified(kModified, k, b.mods);
      case Act::kKeypad: return modified(kKeypadModified, k, mods);
      case Act::kNumbered: return bound(kNumbered, s.p0, mods | b.mods, s);
      case Act::kCodePoint:
        return codePointKey(b.params == Params::kOtherKeys ? s.thirdParam : s.p0, mods);
    }
  }
  return kNone;
}

int controlKey(int b) { return bound(kControl, b, 0); }

// A key reported by its Unicode code point (modifyOtherKeys, kitty), or by
// one of kitty's keypad codes.
int codePointKey(int code, int mods) {
  if (const int k = bound(kCodePoint, code, mods); k != kNone) return k;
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
  }
  state_ = State::kGround;
  if (const int k = bound(kAfterEsc, b, 0); k != kNone) {
    emit(k);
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
    emit(bound(kLinux, b, 0));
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
  const Seen seen{param(0), field_, final == '~' && param(1) < 0, param(2)};
  emit(bound(kCsi, final, mods(1), seen));
}

void KeyDecoder::finishSs3(uint8_t final) {
  state_ = State::kGround;
  if (private_ || malformed_) return;
  // Modifiers as ESC O 2 P or ESC O 1 ; 2 P.
  emit(bound(kSs3, final, mods(field_ >= 1 ? 1 : 0)));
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
