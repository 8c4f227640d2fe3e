// Key codes: every key the program reads is one number.
#pragma once

#include <string_view>

namespace rt::key {

// A printable character is its code page 437 code, 32 to 255.
inline constexpr int kEsc = 256;
inline constexpr int kEnter = 257;
inline constexpr int kBackspace = 258;
inline constexpr int kTab = 259;
inline constexpr int kKeypadStar = 260;
inline constexpr int kHome = 261;
inline constexpr int kUp = 262;
inline constexpr int kPgUp = 263;
inline constexpr int kKeypadMinus = 264;
inline constexpr int kLeft = 265;
inline constexpr int kRight = 266;
inline constexpr int kKeypadPlus = 267;
inline constexpr int kEnd = 268;
inline constexpr int kDown = 269;
inline constexpr int kPgDn = 270;
inline constexpr int kIns = 271;
inline constexpr int kDel = 272;
inline constexpr int kShiftEsc = 273;
inline constexpr int kShiftEnter = 274;
inline constexpr int kShiftBackspace = 275;
inline constexpr int kShiftTab = 276;
inline constexpr int kShiftKeypadMinus = 277;
inline constexpr int kShiftKeypadPlus = 278;
inline constexpr int kCtrlEsc = 279;
inline constexpr int kCtrlEnter = 280;
inline constexpr int kCtrlBackspace = 281;
inline constexpr int kCtrlPrtSc = 282;
inline constexpr int kCtrlHome = 283;
inline constexpr int kCtrlPgUp = 284;
inline constexpr int kCtrlLeft = 285;
inline constexpr int kCtrlRight = 286;
inline constexpr int kCtrlEnd = 287;
inline constexpr int kCtrlPgDn = 288;
inline constexpr int kShiftSpace = 289;
inline constexpr int kCtrlSpace = 290;
// Ctrl+letter: 512 + the upper-case letter ('A'..'Z').
constexpr int ctrl(char letter) { return 512 + letter; }
// Alt+letter: 1024 + the upper-case letter.
constexpr int alt(char letter) { return 1024 + letter; }
// F1..F12 and their Ctrl, Alt and Shift forms: n is 1..12.
constexpr int f(int n) { return 2048 + n; }
constexpr int ctrlF(int n) { return 2560 + n; }
constexpr int altF(int n) { return 3072 + n; }
constexpr int shiftF(int n) { return 3584 + n; }

// Ctrl-Break is not a key the procedures see: the platform takes it and
// opens the stop window at the program's next decision.
inline constexpr int kCtrlBreak = 4096;

// The names of the keys, as a replay script writes them between < and >
// (compared without regard to case). F1 to F12 with their Shift-, Ctrl- and
// Alt- forms, Ctrl-A to Ctrl-Z and Alt-A to Alt-Z are named by rule
// (`f1`, `shift-f1`, `ctrl-a`, `alt-a`).
struct KeyName {
  std::string_view name;
  int code;
};
inline constexpr KeyName kNames[] = {
    {"esc", kEsc},
    {"enter", kEnter},
    {"backspace", kBackspace},
    {"tab", kTab},
    {"shift-tab", kShiftTab},
    {"home", kHome},
    {"end", kEnd},
    {"up", kUp},
    {"down", kDown},
    {"left", kLeft},
    {"right", kRight},
    {"pgup", kPgUp},
    {"pgdn", kPgDn},
    {"ins", kIns},
    {"del", kDel},
    {"space", ' '},
    {"shift-esc", kShiftEsc},
    {"shift-enter", kShiftEnter},
    {"shift-backspace", kShiftBackspace},
    {"shift-space", kShiftSpace},
    {"ctrl-space", kCtrlSpace},
    {"ctrl-esc", kCtrlEsc},
    {"ctrl-enter", kCtrlEnter},
    {"ctrl-backspace", kCtrlBackspace},
    {"ctrl-home", kCtrlHome},
    {"ctrl-end", kCtrlEnd},
    {"ctrl-pgup", kCtrlPgUp},
    {"ctrl-pgdn", kCtrlPgDn},
    {"ctrl-left", kCtrlLeft},
    {"ctrl-right", kCtrlRight},
    {"kp-star", kKeypadStar},
    {"kp-minus", kKeypadMinus},
    {"kp-plus", kKeypadPlus},
    {"shift-kp-minus", kShiftKeypadMinus},
    {"shift-kp-plus", kShiftKeypadPlus},
    {"ctrl-break", kCtrlBreak},
};

// The F keys and their forms, named by rule: the prefix and 1 to 12.
struct KeyFamily {
  std::string_view prefix;
  int (*code)(int n);
};
inline constexpr KeyFamily kFunctionKeys[] = {
    {"f", f}, {"shift-f", shiftF}, {"ctrl-f", ctrlF}, {"alt-f", altF}};

// Whether `code` is a key the program can be handed: a character, a key
// the table names, or one named by rule (F keys, Ctrl- and Alt-letters).
// Ctrl-PrtSc has a code, but no terminal sends it and no script names it.
constexpr bool isKey(int code) {
  if (code >= 32 && code <= 255) return true;
  for (const KeyName& n : kNames)
    if (n.code == code) return true;
  for (const KeyFamily& family : kFunctionKeys)
    for (int n = 1; n <= 12; ++n)
      if (family.code(n) == code) return true;
  return (code >= ctrl('A') && code <= ctrl('Z')) || (code >= alt('A') && code <= alt('Z'));
}

}  // namespace rt::key
