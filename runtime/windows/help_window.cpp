// The help window: a topic's text from the help file, scrolled in a framed
// window, or a message when there is no help. Lines longer than the window
// are wrapped at blanks (continuation lines keep the line's indent); tabs
// stand for blanks up to the next multiple of 8 columns; characters with
// no code page 437 form, and bytes that are not UTF-8, show as '?'.
#include "runtime/windows/help_window.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/platform/cp437.h"
#include "runtime/platform/keys.h"
#include "runtime/windows/console.h"
#include "runtime/windows/help.h"

namespace rt {
namespace {

// The topic window: a double frame on rows 3 to 22, columns 6 to 75, white
// on blue, with the title on the top edge, the text on rows 4 to 19 between
// one-column margins, a rule on row 20 and the keys on row 21.
constexpr int kTop = 3, kLeft = 6, kRows = 20, kCols = 70;
constexpr int kTextTop = kTop + 1, kTextRows = kRows - 4;
constexpr int kTextLeft = kLeft + 2, kTextWidth = kCols - 4;
constexpr int kRuleRow = kTop + kRows - 3, kKeysRow = kTop + kRows - 2;
constexpr uint8_t kAttr = 0x1F;       // white on blue
constexpr uint8_t kTitleAttr = 0x1E;  // yellow on blue: title, keys, scroll marks
constexpr std::string_view kTitlePrefix = "Help: ";
constexpr std::string_view kKeys = "Esc Return   PgUp PgDn Home End Up Down Scroll";
// Shown on the right edge when there is more text above or below.
constexpr uint8_t kMoreAbove = 0x18, kMoreBelow = 0x19;

// The message window: five rows by 46 columns, centred.
constexpr int kMsgTop = 10, kMsgRows = 5, kMsgCols = 46, kMsgLeft = (80 - kMsgCols) / 2 + 1;
constexpr std::string_view kMsgTitle = " Help ";
constexpr std::string_view kMsgPrompt = "Press any key to go on";
constexpr std::string_view kNoHelpFile = "No help is available";
constexpr std::string_view kFileNotFound = "Help file cannot be found";
constexpr std::string_view kNoTopic = "No help for this topic can be found";

constexpr int kTabStop = 8;

// A line of the file as code page 437, tabs expanded.
std::string toCp437(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    char32_t u = 0;
    const size_t n = decodeUtf8(utf8, i, &u);
    i += n == 0 ? 1 : n;
    if (n != 0 && u == '\t') {
      out.append(kTabStop - out.size() % kTabStop, ' ');
      continue;
    }
    const int c = n == 0 || u < 0x20 ? -1 : unicodeToCp437(u);
    out.push_back(c < 0 ? '?' : static_cast<char>(c));
  }
  return out;
}

// A line cut into pieces of at most `width`, at blanks where it can be;
// a word longer than a whole piece is cut. Continuation pieces take the
// line's indent while it is under half the width. Each piece is taken off
// the front of a view, so a line of any length costs time in proportion.
std::vector<std::string> wrapped(std::string_view line, size_t width) {
  line = line.substr(0, line.find_last_not_of(' ') + 1);
  const size_t indent = line.find_first_not_of(' ');
  const size_t hang = indent != std::string_view::npos && indent < width / 2 ? indent : 0;
  std::vector<std::string> out;
  // What is left to place: `lead` blanks (the hang), then `rest`.
  size_t lead = 0;
  std::string_view rest = line;
  while (lead + rest.size() > width) {
    const size_t start = rest.find_first_not_of(' ');
    const size_t blank = rest.rfind(' ', width - lead);
    std::string piece(lead, ' ');
    size_t take;
    if (blank == std::string_view::npos || blank <= start) {
      take = width - lead;
      piece.append(rest.substr(0, take));
    } else {
      take = blank;
      const std::string_view words = rest.substr(0, take);
      piece.append(words.substr(0, words.find_last_not_of(' ') + 1));
    }
    out.push_back(std::move(piece));
    rest.remove_prefix(take);
    const size_t next = rest.find_first_not_of(' ');
    if (next == std::string_view::npos) return out;
    rest.remove_prefix(next);
    lead = hang;
  }
  std::string last(lead, ' ');
  last.append(rest);
  out.push_back(std::move(last));
  return out;
}

void drawFrame(Screen& s, int top, int left, int rows, int cols, uint8_t attr) {
  s.fill(top, left, rows, cols, ' ', attr);
  s.frame(top, left, rows, cols, attr);
}

// Puts back the screen (characters, colours and cursor) as it stood when
// the window was made, however the window is left.
class ScreenKeeper {
 public:
  ScreenKeeper() : saved_(Console::get().screen()) {}
  ~ScreenKeeper() {
    Console::get().screen() = saved_;
    Console::get().refresh();
  }
  ScreenKeeper(const ScreenKeeper&) = delete;
  ScreenKeeper& operator=(const ScreenKeeper&) = delete;

 private:
  Screen saved_;
};

void showMessage(std::string_view message) {
  Console& con = Console::get();
  Screen& s = con.screen();
  ScreenKeeper keeper;
  drawFrame(s, kMsgTop, kMsgLeft, kMsgRows, kMsgCols, kAttr);
  s.write(kMsgTop, kMsgLeft + 2, kMsgTitle, kTitleAttr);
  s.write(kMsgTop + 1, kMsgLeft + 2, centred(message, kMsgCols - 4), kAttr);
  s.write(kMsgTop + 3, kMsgLeft + 2, centred(kMsgPrompt, kMsgCols - 4), kTitleAttr);
  s.hideCursor();
  con.readKey();
}

void drawText(Screen& s, const std::vector<std::string>& lines, size_t first) {
  s.fill(kTextTop, kLeft + 1, kTextRows, kCols - 2, ' ', kAttr);
  for (int r = 0; r < kTextRows && first + r < lines.size(); ++r)
    s.write(kTextTop + r, kTextLeft, lines[first + r], kAttr);
  const int right = kLeft + kCols - 1;
  const bool above = first > 0, below = first + kTextRows < lines.size();
  s.at(kTextTop, right) = Cell{above ? kMoreAbove : uint8_t{0xBA}, above ? kTitleAttr : kAttr};
  s.at(kTextTop + kTextRows - 1, right) =
      Cell{below ? kMoreBelow : uint8_t{0xBA}, below ? kTitleAttr : kAttr};
}

void showTopic(const HelpTopic& topic) {
  std::vector<std::string> lines;
  for (const std::string& line : topic.lines)
    for (std::string& piece : wrapped(toCp437(line), kTextWidth)) lines.push_back(std::move(piece));
  const size_t last = lines.size() > kTextRows ? lines.size() - kTextRows : 0;

  Console& con = Console::get();
  Screen& s = con.screen();
  ScreenKeeper keeper;
  drawFrame(s, kTop, kLeft, kRows, kCols, kAttr);
  s.fill(kRuleRow, kLeft + 1, 1, kCols - 2, 0xC4, kAttr);
  s.at(kRuleRow, kLeft).ch = 0xC7;
  s.at(kRuleRow, kLeft + kCols - 1).ch = 0xB6;
  std::string title(1, ' ');
  title.append(kTitlePrefix);
  title.append(toCp437(topic.title));
  title.resize(std::min<size_t>(title.size(), kCols - 5));
  title.push_back(' ');
  s.write(kTop, kLeft + 2, title, kTitleAttr);
  s.write(kKeysRow, kTextLeft, centred(kKeys, kTextWidth), kTitleAttr);
  s.hideCursor();

  size_t first = 0;
  for (;;) {
    drawText(s, lines, first);
    const int k = con.readKey();
    switch (k) {
      case key::kEsc:
      case key::kEnter:
      case key::kCtrlEsc:
      case key::kCtrlEnter:
      case key::f(1):
      case key::shiftF(1): return;
      case key::kUp: first -= first > 0 ? 1 : 0; break;
      case key::kDown: first = std::min(first + 1, last); break;
      case key::kPgUp: first -= std::min<size_t>(first, kTextRows); break;
      case key::kPgDn: first = std::min(first + kTextRows, last); break;
      case key::kHome:
      case key::kCtrlHome:
      case key::kCtrlPgUp: first = 0; break;
      case key::kEnd:
      case key::kCtrlEnd:
      case key::kCtrlPgDn: first = last; break;
      default: con.beep();
    }
  }
}

}  // namespace

void showHelp(HelpFile& file, std::string_view topic) {
  if (file.name().empty()) return showMessage(kNoHelpFile);
  if (!file.found()) return showMessage(kFileNotFound);
  const HelpTopic* t = file.topic(topic);
  if (!t) return showMessage(kNoTopic);
  showTopic(*t);
}

void showHelp(std::string_view topic) { showHelp(programHelpFile(), topic); }

}  // namespace rt
