/*
 * Checks that terminal input bytes come out of KeyDecoder as the expected key codes. Two tables
 * drive the first tests: kCases holds sequences split into chunks where a pause matters, and
 * kMeasured holds the bytes of single keys by terminal. feedCase() plays a kCases row into a
 * decoder and drain() collects the keys, but the timeout() after the last byte is left to the
 * test, which looks at pending() before it. The other tests cover a lone Esc, the ESCDELAY
 * variable, which is process-wide and so is put back, and random or overlong input, after which
 * the decoder must still read a plain key.
 */
#include "runtime/platform/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "runtime/platform/keys.h"

namespace rt {
namespace {

using namespace std::string_literals;
using namespace rt::key;

// One row of kCases. DecodesEveryCase plays it three times, each time into a new decoder: as it
// stands, with extra timeouts, and twice in a row. A row must therefore give the same keys when
// repeated, and must not rely on state left by another row.
struct Case {
  const char* what;
  // Fed byte by byte, with timeout() between chunks and after the last one.
  std::vector<std::string> chunks;
  // The keys of the whole row in order, those released by the final timeout() included. An empty
  // list means that the input must be swallowed without a key.
  std::vector<int> keys;
  // The last chunk leaves bytes that only the final timeout() resolves.
  bool held = false;
};

// clang-format off
const Case kCases[] = {
  // Plain bytes.
  {"printable", {"aZ~ "}, {'a', 'Z', '~', ' '}},
  {"DEL and BS are Backspace", {"\x7f\x08"}, {kBackspace, kBackspace}},
  {"Tab, Enter", {"\t\r"}, {kTab, kEnter}},
  {"Ctrl-J is the Ctrl-Enter fallback", {"\n"}, {kCtrlEnter}},
  {"Ctrl-Q is the Ctrl-Esc fallback", {"\x11"}, {kCtrlEsc}},
  {"Ctrl-C is Ctrl-Break", {"\x03"}, {kCtrlBreak}},
  {"other Ctrl letters", {"\x01\x05\x1a"}, {ctrl('A'), ctrl('E'), ctrl('Z')}},
  {"NUL is Ctrl-Space", {"\0"s}, {kCtrlSpace}},
  {"Ctrl-\\ has no code", {"\x1cx"}, {'x'}},

  // Esc and Alt.
  {"lone Esc after the timeout", {"\x1b"}, {kEsc}, true},
  {"Esc, pause, then a letter", {"\x1b", "x"}, {kEsc, 'x'}},
  {"Esc Esc", {"\x1b\x1b"}, {kEsc, kEsc}, true},
  {"Esc then Up", {"\x1b\x1b[A"}, {kEsc, kUp}},
  {"Alt-Enter is Ctrl-Enter", {"\x1b\r"}, {kCtrlEnter}},
  {"Alt+letter", {"\x1bx\x1bQ"}, {alt('X'), alt('Q')}},
  {"Alt+digit has no code", {"\x1b" "1"}, {'1'}},
  {"Alt-Backspace has no code", {"\x1b\x7f"}, {kBackspace}},
  {"ESC [ cut short", {"\x1b["}, {kEsc}, true},
  {"ESC O cut short", {"\x1bO"}, {alt('O')}, true},
  {"ESC P cut short", {"\x1bP"}, {alt('P')}, true},
  {"ESC ] cut short", {"\x1b]"}, {kEsc}, true},
  {"CSI with parameters cut short", {"\x1b[1;5", "A"}, {'A'}},

  // xterm CSI.
  {"arrows", {"\x1b[A\x1b[B\x1b[C\x1b[D"}, {kUp, kDown, kRight, kLeft}},
  {"Home, End", {"\x1b[H\x1b[F\x1b[1~\x1b[4~"}, {kHome, kEnd, kHome, kEnd}},
  {"Ins, Del, PgUp, PgDn", {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~"}, {kIns, kDel, kPgUp, kPgDn}},
  {"Ctrl-Home, Ctrl-End", {"\x1b[1;5H\x1b[1;5F"}, {kCtrlHome, kCtrlEnd}},
  {"Ctrl-PgUp, Ctrl-PgDn", {"\x1b[5;5~\x1b[6;5~"}, {kCtrlPgUp, kCtrlPgDn}},
  {"Ctrl-Left, Ctrl-Right", {"\x1b[1;5D\x1b[1;5C"}, {kCtrlLeft, kCtrlRight}},
  {"modified keys without a code", {"\x1b[1;5A\x1b[1;2B\x1b[3;5~\x1b[1;6H\x1b[5;3~"},
   {kUp, kDown, kDel, kHome, kPgUp}},
  {"Shift-Tab", {"\x1b[Z"}, {kShiftTab}},
  {"F1 to F4", {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~"}, {f(1), f(2), f(3), f(4)}},
  {"F5 to F11", {"\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23;1~"},
   {f(5), f(6), f(7), f(8), f(9), f(10), f(11)}},
  {"F12 is the Ctrl-Esc fallback", {"\x1b[24~"}, {kCtrlEsc}},
  {"modified F keys",
   {"\x1b[1;2P\x1b[1;5Q\x1b[1;3S\x1b[15;5~\x1b[21;3~\x1b[23;2~\x1b[24;2~\x1b[24;5~"},
   {shiftF(1), ctrlF(2), altF(4), ctrlF(5), altF(10), shiftF(11), shiftF(12), ctrlF(12)}},
  {"F key with two modifiers", {"\x1b[1;6P"}, {f(1)}},

  // SS3.
  {"SS3 F1 to F4", {"\x1bOP\x1bOQ\x1bOR\x1bOS"}, {f(1), f(2), f(3), f(4)}},
  {"SS3 arrows, Home, End", {"\x1bOA\x1bOD\x1bOH\x1bOF"}, {kUp, kLeft, kHome, kEnd}},
  // The keypad in application mode.
  {"keypad Enter is Enter, LF still Ctrl-Enter", {"\x1bOM\n\x1bO5M"}, {kEnter, kCtrlEnter, kCtrlEnter}},
  {"keypad * - + / as their characters", {"\x1bOj\x1bOm\x1bOk\x1bOo"}, {'*', '-', '+', '/'}},
  {"keypad digits, point, comma, equals",
   {"\x1bOp\x1bOq\x1bOr\x1bOs\x1bOt\x1bOu\x1bOv\x1bOw\x1bOx\x1bOy\x1bOn\x1bOl\x1bOX"},
   {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '.', ',', '='}},
  {"SS3 with modifiers", {"\x1bO2P\x1bO2k\x1bO1;2m\x1bO5k\x1bO2j"},
   {shiftF(1), kShiftKeypadPlus, kShiftKeypadMinus, '+', '*'}},

  // rxvt.
  {"rxvt Home, End", {"\x1b[7~\x1b[8~"}, {kHome, kEnd}},

  // Sequences two terminals send for different keys.
  {"CSI P is F1 (kitty), never Del (st, keypad in numeric mode)",
   {"\x1b[P\x1b[1;2P\x1b[1;5P\x1b[1P\x1bOP"}, {f(1), shiftF(1), ctrlF(1), f(1), f(1)}},
  {"kitty F1 to F4 with flag 1", {"\x1b[P\x1b[Q\x1b[13~\x1b[S"}, {f(1), f(2), f(3), f(4)}},
  {"st Ins with the keypad in numeric mode", {"\x1b[4h"}, {kIns}},
  {"console keypad / * - + in application mode: F2 to F4, comma",
   {"\x1bOQ\x1bOR\x1bOS\x1bOl"}, {f(2), f(3), f(4), ','}},
  {"other mode settings are no keys", {"\x1b[4l\x1b[2h\x1b[4;1h\x1b[?4h\x1b[h"}, {}},
  {"rxvt Ctrl forms", {"\x1b[5^\x1b[6^\x1b[7^\x1b[8^\x1b[3^"},
   {kCtrlPgUp, kCtrlPgDn, kCtrlHome, kCtrlEnd, kDel}},
  {"rxvt Ctrl arrows", {"\x1bOd\x1bOc\x1bOa"}, {kCtrlLeft, kCtrlRight, kUp}},
  {"rxvt Shift arrows", {"\x1b[b\x1b[d"}, {kDown, kLeft}},
  {"rxvt Shift-F1 is CSI 23~", {"\x1b[23~"}, {shiftF(1)}},
  {"rxvt Shift-F3, Shift-F10", {"\x1b[25~\x1b[34~"}, {shiftF(3), shiftF(10)}},
  {"rxvt Ctrl-F1, Shift-F11, Shift-Ins", {"\x1b[11^\x1b[23$\x1b[2$"},
   {ctrlF(1), shiftF(11), kIns}},

  // Linux console.
  {"console F1 to F5", {"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E"}, {f(1), f(2), f(3), f(4), f(5)}},

  // modifyOtherKeys.
  {"modifyOtherKeys Ctrl-Enter, Ctrl-Esc", {"\x1b[27;5;13~\x1b[27;5;27~"}, {kCtrlEnter, kCtrlEsc}},
  {"modifyOtherKeys Shift-Enter, Shift-Esc", {"\x1b[27;2;13~\x1b[27;2;27~"}, {kShiftEnter, kShiftEsc}},
  {"modifyOtherKeys Alt-Enter", {"\x1b[27;3;13~"}, {kCtrlEnter}},
  {"modifyOtherKeys Backspace", {"\x1b[27;5;127~\x1b[27;5;8~\x1b[27;2;127~"},
   {kCtrlBackspace, kCtrlBackspace, kShiftBackspace}},
  {"modifyOtherKeys Space", {"\x1b[27;2;32~\x1b[27;5;32~"}, {kShiftSpace, kCtrlSpace}},
  {"modifyOtherKeys Shift-Tab", {"\x1b[27;2;9~"}, {kShiftTab}},
  {"modifyOtherKeys letters", {"\x1b[27;5;97~\x1b[27;3;120~\x1b[27;2;97~\x1b[27;6;97~"},
   {ctrl('A'), alt('X'), 'A', 'a'}},
  {"modifyOtherKeys Ctrl-C, Ctrl-J, Ctrl-Q", {"\x1b[27;5;99~\x1b[27;5;106~\x1b[27;5;113~"},
   {kCtrlBreak, kCtrlEnter, kCtrlEsc}},
  {"modifyOtherKeys Shift+symbol", {"\x1b[27;2;33~"}, {'!'}},
  // Ctrl-U, the stand-in for Ctrl-Home (which st sends as Home), comes the
  // same through every form: the byte, modifyOtherKeys, kitty.
  {"Ctrl-U in every form", {"\x15\x1b[27;5;117~\x1b[117;5u\x1b[117;133u"},
   {ctrl('U'), ctrl('U'), ctrl('U'), ctrl('U')}},

  // kitty.
  {"kitty Ctrl-Enter, Ctrl-Esc", {"\x1b[13;5u\x1b[27;5u"}, {kCtrlEnter, kCtrlEsc}},
  {"kitty plain Esc needs no timeout", {"\x1b[27u"}, {kEsc}},
  {"kitty Shift forms", {"\x1b[13;2u\x1b[27;2u\x1b[127;2u\x1b[9;2u\x1b[32;2u"},
   {kShiftEnter, kShiftEsc, kShiftBackspace, kShiftTab, kShiftSpace}},
  {"kitty Ctrl forms", {"\x1b[127;5u\x1b[32;5u"}, {kCtrlBackspace, kCtrlSpace}},
  {"kitty letters", {"\x1b[97;5u\x1b[97;3u\x1b[99;5u\x1b[113;5u\x1b[106;5u"},
   {ctrl('A'), alt('A'), kCtrlBreak, kCtrlEsc, kCtrlEnter}},
  {"kitty lock bits ignored", {"\x1b[13;69u\x1b[13;133u\x1b[97;197u"},
   {kCtrlEnter, kCtrlEnter, ctrl('A')}},
  {"kitty press, repeat, release", {"\x1b[13;5:1u\x1b[13;5:2u\x1b[13;5:3u\x1b[1;1:3A\x1b[5;5:3~"},
   {kCtrlEnter, kCtrlEnter}},
  {"kitty alternate key and text", {"\x1b[97:65;5u\x1b[233;1;233u"}, {ctrl('A'), 130}},
  {"kitty keypad Enter", {"\x1b[57414u\x1b[57414;5u"}, {kEnter, kCtrlEnter}},
  {"kitty keypad * - +", {"\x1b[57411u\x1b[57412u\x1b[57413u\x1b[57412;2u\x1b[57413;2u"},
   {'*', '-', '+', kShiftKeypadMinus, kShiftKeypadPlus}},
  {"kitty keypad digits, point, slash", {"\x1b[57399u\x1b[57408u\x1b[57409u\x1b[57410u"},
   {'0', '9', '.', '/'}},
  {"kitty keypad movement", {"\x1b[57417u\x1b[57420u\x1b[57421;5u\x1b[57424;5u\x1b[57426u"},
   {kLeft, kDown, kCtrlPgUp, kCtrlEnd, kDel}},
  {"kitty keys without a code", {"\x1b[57441u\x1b[57376u\x1b[57427u"}, {}},

  // Terminal replies and unknown sequences.
  {"kitty flags reply", {"a\x1b[?1ub"}, {'a', 'b'}},
  {"device attributes", {"\x1b[?62;22c\x1b[>1;10;0c"}, {}},
  {"cursor position reports", {"\x1b[12;40R\x1b[1;5R"}, {}},
  {"DCS", {"\x1bP1$r0m\x1b\\x"}, {'x'}},
  {"OSC ended by BEL and by ST", {"\x1b]11;rgb:0000/0000/0000\x07\x1b]0;t\x1b\\"}, {}},
  {"APC, PM, SOS", {"\x1b_Gi=1;OK\x1b\\\x1b^x\x1b\\\x1bXabc\x1b\\"}, {}},
  {"unknown CSI", {"\x1b[200~\x1b[1;2;3;4;5;6;7;8x\x1b[ q\x1b[?2026;2$y\x1b[E"}, {}},
  {"string broken off by a new sequence", {"\x1bPabc\x1b[A"}, {kUp}},
  {"string broken off by ESC ESC", {"\x1b]ab\x1b\x1b[A"}, {kUp}},
  {"string cut short", {"\x1b]11;rgb", "x"}, {'x'}},
  {"CSI broken off by a control byte", {"\x1b[1;\ra"}, {kEnter, 'a'}},

  // UTF-8.
  {"characters with a CP437 code", {"\xc3\xa9\xc2\xa3\xe2\x96\x91"}, {130, 156, 176}},
  {"characters without one", {"\xe2\x82\xac\xf0\x9f\x98\x80\xe2\x98\xba"}, {}},
  {"invalid UTF-8", {"\x80\xff\xc0\xaf\xe0\x83\xa9\xed\xa0\x80\xf4\x90\x80\x80"}, {}},
  {"lead byte then ASCII", {"\xc3" "a"}, {'a'}},
  {"character cut short", {"\xe2\x96", "a"}, {'a'}},
  {"character held", {"\xe2\x96"}, {}, true},
};
// clang-format on

// The keys as the terminals measured send them, with the program's modes
// set (keypad application mode, modifyOtherKeys, kitty flag 1): a family's
// every sequence, each fed alone.
struct Measured {
  // Used only in the failure trace, so several rows may share a name.
  const char* terminal;
  // Built from a plain literal, so a NUL byte would end it early; a row that needs one has to use
  // the s suffix, as the NUL row of kCases does.
  std::string bytes;
  // The one key expected. A sequence that gave none, or a second one, fails the test.
  int key;
};

// clang-format off
const Measured kMeasured[] = {
  // tmux 3.3a, by send-keys; "ext": with extended keys on.
  {"tmux", "\r", kEnter},
  {"tmux ext", "\x1b[13;5u", kCtrlEnter},
  {"tmux", "\x1b", kEsc},
  {"tmux ext", "\x1b[27;5u", kCtrlEsc},
  {"tmux", "\x1b[5~", kPgUp},
  {"tmux", "\x1b[6~", kPgDn},
  {"tmux", "\x1b[5;5~", kCtrlPgUp},
  {"tmux", "\x1b[6;5~", kCtrlPgDn},
  {"tmux", "\x1b[1~", kHome},
  {"tmux", "\x1b[4~", kEnd},
  {"tmux", "\x1b[1;5H", kCtrlHome},
  {"tmux", "\x1b[1;5F", kCtrlEnd},
  {"tmux", "\x1b[Z", kShiftTab},
  {"tmux", "\x1bOP", f(1)},
  {"tmux", "\x1b[1;2P", shiftF(1)},
  {"tmux", "\x1b[2~", kIns},
  {"tmux", "\x1b[3~", kDel},
  {"tmux", "\x7f", kBackspace},
  {"tmux", "\x03", kCtrlBreak},
  {"tmux", "\n", kCtrlEnter},  // Ctrl-J
  {"tmux", "\x11", kCtrlEsc},  // Ctrl-Q
  {"tmux", "\x1b[24~", kCtrlEsc},  // F12
  {"tmux ext", "\x1bOM", kEnter},  // keypad Enter
  // Home, End and Shift-F1 as other terminals send them; Alt-Enter.
  {"others", "\x1b[H", kHome},
  {"others", "\x1bOH", kHome},
  {"others", "\x1b[7~", kHome},
  {"others", "\x1b[F", kEnd},
  {"others", "\x1bOF", kEnd},
  {"others", "\x1b[8~", kEnd},
  {"rxvt, Linux console", "\x1b[23~", shiftF(1)},
  {"others", "\x1b\r", kCtrlEnter},
  // kitty 0.26.5.
  {"kitty", "\x1b[P", f(1)},
  {"kitty", "\x1b[1;2P", shiftF(1)},
  {"kitty", "\x1b[H", kHome},
  {"kitty", "\x1b[1;133H", kCtrlHome},  // Ctrl with lock bits
  {"kitty", "\x1b[F", kEnd},
  {"kitty", "\x1b[3~", kDel},
  {"kitty", "\x1b[2~", kIns},
  {"kitty", "\x1b[127;129u", kBackspace},
  {"kitty", "\x1b[57414u", kEnter},  // keypad Enter
  {"kitty", "\x1b[13;5u", kCtrlEnter},
  {"kitty", "\x1b[13;3u", kCtrlEnter},  // Alt-Enter
  {"kitty", "\x1b[27u", kEsc},
  {"kitty", "\x1b[27;5u", kCtrlEsc},
  // alacritty 0.11.0.
  {"alacritty", "\x1bOP", f(1)},
  {"alacritty", "\x1b[1;2P", shiftF(1)},
  {"alacritty", "\x1b[H", kHome},
  {"alacritty", "\x1b[1;5H", kCtrlHome},
  {"alacritty", "\x1b[F", kEnd},
  {"alacritty", "\x1b[3~", kDel},
  {"alacritty", "\x1b[2~", kIns},
  {"alacritty", "\x7f", kBackspace},
  // Keypad Enter: LF, the byte of Ctrl-J, which nothing tells apart from
  // it; the README says to use the main Enter key.
  {"alacritty", "\n", kCtrlEnter},
  {"alacritty", "\r", kEnter},  // Ctrl-Enter, as Enter
  {"alacritty", "\x1b\r", kCtrlEnter},  // Alt-Enter
  {"alacritty", "\x1b", kEsc},  // Esc and Ctrl-Esc
  // rxvt-unicode 9.30.
  {"urxvt", "\x1b[11~", f(1)},
  {"urxvt", "\x1b[23~", shiftF(1)},
  {"urxvt", "\x1b[7~", kHome},
  {"urxvt", "\x1b[7^", kCtrlHome},
  {"urxvt", "\x1b[8~", kEnd},
  {"urxvt", "\x1b[3~", kDel},
  {"urxvt", "\x1b[2~", kIns},
  {"urxvt", "\x7f", kBackspace},
  {"urxvt", "\x1bOM", kEnter},  // keypad Enter
  {"urxvt", "\r", kEnter},  // Ctrl-Enter, as Enter
  {"urxvt", "\x1b\r", kCtrlEnter},  // Alt-Enter
  {"urxvt", "\x1b", kEsc},  // Esc and Ctrl-Esc
  // VTE 0.70.6 (sakura 3.8.6).
  {"VTE", "\x1bOP", f(1)},
  {"VTE", "\x1b[1;2P", shiftF(1)},
  {"VTE", "\x1b[H", kHome},
  {"VTE", "\x1b[1;5H", kCtrlHome},
  {"VTE", "\x1b[F", kEnd},
  {"VTE", "\x1b[3~", kDel},
  {"VTE", "\x1b[2~", kIns},
  {"VTE", "\x7f", kBackspace},
  {"VTE", "\x1bOM", kEnter},  // keypad Enter
  {"VTE", "\r", kEnter},  // Ctrl-Enter, as Enter
  {"VTE", "\x1b\r", kCtrlEnter},  // Alt-Enter
  {"VTE", "\x1b", kEsc},  // Esc and Ctrl-Esc
  // st 0.9.
  {"st", "\x1bOP", f(1)},
  {"st", "\x1b[1;2P", shiftF(1)},
  {"st", "\x1b[H", kHome},  // Home and Ctrl-Home alike
  {"st", "\x1b[4~", kEnd},
  {"st", "\x1b[3~", kDel},
  {"st", "\x1b[2~", kIns},
  {"st", "\x7f", kBackspace},
  {"st", "\r", kEnter},  // keypad Enter, and Ctrl-Enter
  {"st", "\x1b\r", kCtrlEnter},  // Alt-Enter
  {"st", "\x1b", kEsc},  // Esc and Ctrl-Esc
  // tmux 3.3a with extended keys, inside xterm.
  {"tmux in xterm", "\x1bOP", f(1)},
  {"tmux in xterm", "\x1b[1;2P", shiftF(1)},
  {"tmux in xterm", "\x1b[1~", kHome},
  {"tmux in xterm", "\x1b[1;5H", kCtrlHome},
  {"tmux in xterm", "\x1b[4~", kEnd},
  {"tmux in xterm", "\x1b[3~", kDel},
  {"tmux in xterm", "\x1b[2~", kIns},
  {"tmux in xterm", "\x7f", kBackspace},
  {"tmux in xterm", "\x1bOM", kEnter},  // keypad Enter
  {"tmux in xterm", "\x1b[13;5u", kCtrlEnter},
  {"tmux in xterm", "\x1b", kEsc},  // Esc and Ctrl-Esc
};
// clang-format on

std::string hex(const std::string& bytes) {
  // Indexed by a value from 0 to 15. The loop below takes the bytes as unsigned char because a
  // signed one from 0x80 up would be negative, and its shifted value would index before the table.
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    // Puts the space between bytes only, so the text neither begins nor ends with one: ESC [ A
    // gives "1b 5b 41".
    if (!out.empty()) out += ' ';
    // High four bits first, then the low four: 0x1b gives 1 and 11, which are written as "1b".
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Takes out all the keys decoded so far, oldest first, and leaves the decoder's queue empty. It
// does not call timeout(), so bytes still held stay held and their key is missing from the result.
std::vector<int> drain(KeyDecoder& d) {
  std::vector<int> keys;
  while (d.hasKey()) keys.push_back(d.nextKey());
  return keys;
}

// Feeds a case. With `idleTimeouts`, timeout() is also called after every
// byte that leaves nothing held, as a slow typist would cause.
std::vector<int> feedCase(KeyDecoder& d, const Case& c, bool idleTimeouts) {
  // The pause comes before each chunk but the first. The chunks ESC and "x" thus give Esc and then
  // x, where the same two bytes in one chunk would be Alt-X. No pause follows the last chunk, so
  // that the caller can still see whether bytes are held.
  for (size_t i = 0; i < c.chunks.size(); ++i) {
    if (i > 0) d.timeout();
    for (char ch : c.chunks[i]) {
      // A byte such as 0xc3 is negative where char is signed; the cast turns it back into 195.
      d.feed(static_cast<uint8_t>(ch));
      // The check on pending() matters: a timeout in the middle of a sequence would cut it short.
      // After the first byte of ESC [ A it would give a lone Esc, and the other two bytes would be
      // read as typed characters.
      if (idleTimeouts && !d.pending()) d.timeout();
    }
  }
  return drain(d);
}

// Each row goes through three passes. The first compares the keys and checks when they come, the
// second shows that timeouts at rest add nothing, and the third shows that the row leaves the
// decoder as it found it.
TEST(KeyDecoderTest, DecodesEveryCase) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    {
      KeyDecoder d;
      std::vector<int> before = feedCase(d, c, false);
      // Has to come before the timeout() below, which settles whatever is held and would hide the
      // difference between a complete and an incomplete ending.
      EXPECT_EQ(d.pending(), c.held);
      d.timeout();
      EXPECT_FALSE(d.pending());
      // Kept apart from the keys drained earlier, so that a key that came only through the timeout
      // can be told from one that came with its last byte.
      std::vector<int> after = drain(d);
      std::vector<int> all = before;
      all.insert(all.end(), after.begin(), after.end());
      EXPECT_EQ(all, c.keys);
      // A complete sequence needs no timeout.
      if (!c.held) {
        // Catches a key that is right but late. The kitty form of plain Esc, for example, must be
        // out as soon as its final u is fed, unlike the single ESC byte.
        EXPECT_TRUE(after.empty());
      }
    }
    {
      KeyDecoder d;
      // For a row of several sequences, such as the four arrows, this calls timeout() after each
      // finished arrow. None of these calls may add a key or change how the next arrow is read.
      std::vector<int> keys = feedCase(d, c, true);
      d.timeout();
      std::vector<int> rest = drain(d);
      keys.insert(keys.end(), rest.begin(), rest.end());
      EXPECT_EQ(keys, c.keys) << "with timeouts between sequences";
    }
    {
      // Nothing is left over to disturb what follows.
      KeyDecoder d;
      std::vector<int> keys = feedCase(d, c, false);
      // Settles bytes held from the first round. A key that this releases is not drained here but
      // stays queued, and comes out at the front of the second round's result. For the lone Esc
      // row the three drains give nothing, Esc and Esc, which together make the two expected keys.
      d.timeout();
      std::vector<int> more = feedCase(d, c, false);
      d.timeout();
      keys.insert(keys.end(), more.begin(), more.end());
      more = drain(d);
      keys.insert(keys.end(), more.begin(), more.end());
      // The expected list is the row's keys twice over, so a stray key, a lost key or a changed
      // order in either round shows up.
      std::vector<int> twice = c.keys;
      twice.insert(twice.end(), c.keys.begin(), c.keys.end());
      EXPECT_EQ(keys, twice) << "fed twice";
    }
  }
}

// Feeds the bytes of each row without a pause, into a decoder of its own, and expects one key from
// them.
TEST(KeyDecoderTest, KeysAsEachTerminalSendsThem) {
  for (const Measured& m : kMeasured) {
    // The bytes are mostly control sequences, which could upset the terminal that shows a failure,
    // so the trace prints them in hex, as in "tmux: 1b 5b 35 7e".
    SCOPED_TRACE(std::string(m.terminal) + ": " + hex(m.bytes));
    KeyDecoder d;
    for (char ch : m.bytes) d.feed(static_cast<uint8_t>(ch));
    std::vector<int> keys = drain(d);
    // Only a lone Esc waits for the timeout.
    EXPECT_EQ(d.pending(), m.bytes == "\x1b");
    // Called for all rows, although only the lone Esc needs it: for the others it must add no
    // second key.
    d.timeout();
    const std::vector<int> rest = drain(d);
    keys.insert(keys.end(), rest.begin(), rest.end());
    // The braces make a list of one element. With parentheses the key code would be taken as a
    // length, and the result would be that many zeros.
    EXPECT_EQ(keys, std::vector<int>{m.key});
  }
}

// Follows two Esc bytes step by step, with pending() and hasKey() checked in between, because the
// kCases rows compare only the finished lists.
TEST(KeyDecoderTest, LoneEscWaitsForTheTimeout) {
  KeyDecoder d;
  EXPECT_FALSE(d.pending());
  // Asking an empty decoder for a key is allowed and gives 0.
  EXPECT_EQ(d.nextKey(), 0);
  d.feed(0x1b);
  EXPECT_TRUE(d.pending());
  EXPECT_FALSE(d.hasKey());
  d.feed(0x1b);  // the first Esc is settled by the second
  // Still true, but now on account of the second Esc: the first has moved to the key queue and the
  // second has taken its place as the byte held.
  EXPECT_TRUE(d.pending());
  ASSERT_TRUE(d.hasKey());
  EXPECT_EQ(d.nextKey(), kEsc);
  EXPECT_FALSE(d.hasKey());
  d.timeout();
  EXPECT_FALSE(d.pending());
  EXPECT_EQ(d.nextKey(), kEsc);
  EXPECT_FALSE(d.hasKey());
  d.timeout();  // nothing held: no key
  EXPECT_FALSE(d.hasKey());
}

// Changes the variable several times within one process, so it passes only if escDelayMs() follows
// the current environment; a value remembered from the first call would fail at "25".
TEST(KeyDecoderTest, EscDelayFromTheEnvironment) {
  const char* saved = std::getenv("ESCDELAY");
  // Copied before the loop, since setenv() and unsetenv() may invalidate the text that getenv()
  // pointed to. From here on the pointer serves only to tell whether the variable was set.
  std::string savedValue = saved ? saved : "";
  struct Env {
    const char* value;  // nullptr: unset
    int ms;
  };
  // Covers both ends of the accepted range and what lies just outside: 0 and 10000 are taken,
  // while 10001 and -5 fall back to 50. So do "10x", where digits are followed by something else,
  // and a number too long for an integer type.
  const Env kEnvs[] = {
      {nullptr, 50}, {"25", 25},  {"0", 0},   {"10000", 10000}, {"10001", 50},
      {"", 50},      {"abc", 50}, {"-5", 50}, {"10x", 50},      {"99999999999999999999", 50},
  };
  for (const Env& e : kEnvs) {
    SCOPED_TRACE(e.value ? e.value : "(unset)");
    if (e.value) {
      // The last argument lets setenv() replace a value already there; with 0 the value of the row
      // before would stay.
      setenv("ESCDELAY", e.value, 1);
    } else {
      unsetenv("ESCDELAY");
    }
    EXPECT_EQ(KeyDecoder::escDelayMs(), e.ms);
  }
  // An unset variable is unset again rather than set to an empty text, so later tests find the
  // environment as it was.
  if (saved) {
    setenv("ESCDELAY", savedValue.c_str(), 1);
  } else {
    unsetenv("ESCDELAY");
  }
}

// Lists the codes that random input may produce. The first two ranges leave out 127, since that
// byte must come out as kBackspace. Plain function keys stop at f(11) because F12 on its own is
// given as Ctrl-Esc, while the Ctrl, Alt and Shift forms run to 12.
bool isKeyCode(int k) {
  return (k >= 32 && k <= 126) || (k >= 128 && k <= kCtrlSpace) ||
         (k >= ctrl('A') && k <= ctrl('Z')) || (k >= alt('A') && k <= alt('Z')) ||
         (k >= f(1) && k <= f(11)) || (k >= ctrlF(1) && k <= ctrlF(12)) ||
         (k >= altF(1) && k <= altF(12)) || (k >= shiftF(1) && k <= shiftF(12)) || k == kCtrlBreak;
}

// Random input, rich in the bytes that steer the decoder, with timeouts
// between: only key codes come out, and after a timeout the decoder is back
// at rest and reads the next key cleanly.
TEST(KeyDecoderTest, SurvivesRandomInput) {
  // Bytes are drawn from this text with equal chance per position, so repeating one makes it
  // likelier: ESC stands here three times and [ twice, which starts many more sequences than
  // evenly spread bytes would.
  const std::string steering =
      "\x1b\x1b\x1b[[O]P_^X\\;;:0123456789~u^$@?>R\x07\x18\r\xc3\xe2\xf0\x80"s;
  // The fixed seed makes each run draw the same numbers, so a failure in a given round can be
  // repeated.
  std::mt19937 rng(20240607);
  for (int round = 0; round < 2000; ++round) {
    KeyDecoder d;
    // From 0 to 199 bytes. A round of length 0 checks just the closing Ctrl-Enter on a new
    // decoder.
    const int n = static_cast<int>(rng() % 200);
    for (int i = 0; i < n; ++i) {
      // About half the bytes come from the steering text and the rest from the full range 0 to
      // 255, as the cast keeps the low eight bits of the random number.
      uint8_t b = rng() % 2 ? static_cast<uint8_t>(steering[rng() % steering.size()])
                            : static_cast<uint8_t>(rng());
      d.feed(b);
      // Strikes after about one byte in sixteen, whatever the decoder is holding, so sequences,
      // strings and UTF-8 characters also get cut at odd places.
      if (rng() % 16 == 0) d.timeout();
      while (d.hasKey()) {
        int k = d.nextKey();
        ASSERT_TRUE(isKeyCode(k)) << k << " in round " << round;
      }
    }
    // Brings the decoder to rest before the closing check; otherwise an unfinished string could
    // swallow the first bytes of the next sequence.
    d.timeout();
    ASSERT_FALSE(d.pending());
    // Also empties the queue, so that the comparison below sees the closing key alone.
    for (int k : drain(d)) ASSERT_TRUE(isKeyCode(k)) << k;
    // The s suffix is needed here: looping over the bare literal would include its ending NUL,
    // which decodes as Ctrl-Space and would add a second key.
    for (char ch : "\x1b[13;5u"s) d.feed(static_cast<uint8_t>(ch));
    ASSERT_EQ(drain(d), std::vector<int>{kCtrlEnter}) << "round " << round;
  }
}

// Sends one CSI sequence far longer than the parameter storage, to check that excess digits and
// fields neither break the decoder nor give a key.
TEST(KeyDecoderTest, SurvivesEndlessParameters) {
  KeyDecoder d;
  d.feed(0x1b);
  d.feed('[');
  // Each 5000 bytes are 4999 nines and a semicolon, which comes to 20 separators and so 21 fields,
  // where kMaxFields is 4. One run of nines alone is far beyond what an int can hold.
  for (int i = 0; i < 100000; ++i) d.feed(i % 5000 == 4999 ? ';' : '9');
  d.feed('~');
  // The final ~ must end even this sequence at once, with nothing held and no key given.
  EXPECT_FALSE(d.pending());
  EXPECT_FALSE(d.hasKey());
  // A plain letter shows that the decoder is back to reading ordinary input.
  d.feed('a');
  EXPECT_EQ(drain(d), std::vector<int>{'a'});
}

}  // namespace
}  // namespace rt
