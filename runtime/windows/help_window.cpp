// The help window: a topic's text from the help file, scrolled in a framed
// window, or a message when there is no help. Lines longer than the window
// are wrapped at blanks (continuation lines keep the line's indent); tabs
// stand for blanks up to the next multiple of 8 columns; characters with
// no code page 437 form, and bytes that are not UTF-8, show as '?'.
#include "runtime/windows/help_window.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/platform/cp437.h"
#include "runtime/platform/keys.h"
#include "runtime/windows/console.h"
#include "runtime/windows/help.h"
#include "runtime/windows/key_table.h"
#include "runtime/windows/screen_desc.h"
#include "runtime/windows/window.h"

namespace rt {
namespace {

using namespace layout;

// The topic window: a double frame on rows 3 to 22, columns 6 to 75, white
// on blue, with the title on the top edge, the text on rows 4 to 19 between
// one-column margins, a rule on row 20 and the keys on row 21.
constexpr Rect kTopicRect{rows(3, 22), cols(6, 75)};
constexpr Rows kTextRows = rows(4, 19);
constexpr Cols kTextCols = cols(8, 73);
constexpr int kRuleRow = 20, kKeysRow = 21;
constexpr uint8_t kAttr = 0x1F;       // white on blue
constexpr uint8_t kTitleAttr = 0x1E;  // yellow on blue: title, keys, scroll marks
constexpr std::string_view kTitlePrefix = "Help: ";
constexpr std::string_view kKeys = "Esc Return   PgUp PgDn Home End Up Down Scroll";
// Shown on the right edge when there is more text above or below.
constexpr uint8_t kMoreAbove = 0x18, kMoreBelow = 0x19;

// The message window: five rows by 46 columns, centred, its text between
// two-column margins.
constexpr Rect kMessageRect{rows(10, 14), cols(18, 63)};
constexpr Cols kMessageCols = cols(20, 61);
constexpr std::string_view kMsgTitle = " Help ";
constexpr std::string_view kMsgPrompt = "Press any key to go on";
constexpr std::string_view kNoHelpFile = "No help is available";
constexpr std::string_view kFileNotFound = "Help file cannot be found";
constexpr std::string_view kNoTopic = "No help for this topic can be found";

// The column a text starts at, centred in `c`, an odd spare blank on the
// left.
constexpr Cols centredIn(Cols c, std::string_view text) {
  return col(c.first + (c.count() - static_cast<int>(text.size()) + 1) / 2);
}

// A window's table: its elements, with the title (or message) it is opened
// with as its parameter.
template <size_t N>
struct HelpTable {
  Rect at;
  std::array<Element, N> layout;

  constexpr ScreenDesc screen() const {
    return {.window = at, .attr = kAttr, .clear = false, .layout = layout};
  }
};

// The topic window, with its title on the top edge.
constexpr HelpTable<3> topicTable(std::string_view heading) {
  return {kTopicRect,
          {frame(kTopicRect.rows, kTopicRect.cols, rules(kRuleRow), kAttr),
           title(row(kTopicRect.top()), col(kTextCols.first), heading, kTitleAttr),
           text(row(kKeysRow), centredIn(kTextCols, kKeys), kKeys, kTitleAttr).on(kTextCols)}};
}
// The longest title the top edge takes, and the shortest a topic has.
constexpr int kHeadingMax = kTextCols.count();
constexpr std::string_view kLongestHeading =
    " Help: A title as long as the top edge of the frame takes, no more";
static_assert(kLongestHeading.size() == kHeadingMax);
static_assert(validScreen(topicTable(kLongestHeading).screen()) &&
              validScreen(topicTable(" Help: x ").screen()));

// The message window, with the message centred on its second row and the
// prompt on its fourth.
constexpr HelpTable<4> messageTable(std::string_view message) {
  return {kMessageRect,
          {frame(kMessageRect.rows, kMessageRect.cols, kAttr),
           title(row(kMessageRect.top()), col(kMessageCols.first), kMsgTitle, kTitleAttr),
           text(row(kMessageRect.top() + 1), centredIn(kMessageCols, message), message, kAttr),
           text(row(kMessageRect.top() + 3), centredIn(kMessageCols, kMsgPrompt), kMsgPrompt,
                kTitleAttr)
               .on(kMessageCols)}};
}
static_assert(validScreen(messageTable(kNoHelpFile).screen()) &&
              validScreen(messageTable(kFileNotFound).screen()) &&
              validScreen(messageTable(kNoTopic).screen()));

// What a key does in the topic window.
enum class HelpKey : uint8_t { kClose, kUp, kDown, kPageUp, kPageDown, kTop, kBottom, kOther };
constexpr KeyBinding<HelpKey> kHelpKeys[] = {
    {key::kEsc, key::kEsc, HelpKey::kClose},
    {key::kEnter, key::kEnter, HelpKey::kClose},
    {key::kCtrlEsc, key::kCtrlEsc, HelpKey::kClose},
    {key::kCtrlEnter, key::kCtrlEnter, HelpKey::kClose},
    {key::f(1), key::f(1), HelpKey::kClose},
    {key::shiftF(1), key::shiftF(1), HelpKey::kClose},
    {key::kUp, key::kUp, HelpKey::kUp},
    {key::kDown, key::kDown, HelpKey::kDown},
    {key::kPgUp, key::kPgUp, HelpKey::kPageUp},
    {key::kPgDn, key::kPgDn, HelpKey::kPageDown},
    {key::kHome, key::kHome, HelpKey::kTop},
    {key::kCtrlHome, key::kCtrlHome, HelpKey::kTop},
    {key::kCtrlPgUp, key::kCtrlPgUp, HelpKey::kTop},
    {key::kEnd, key::kEnd, HelpKey::kBottom},
    {key::kCtrlEnd, key::kCtrlEnd, HelpKey::kBottom},
    {key::kCtrlPgDn, key::kCtrlPgDn, HelpKey::kBottom},
};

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

// Shows the screen once the window over it is closed, however it is left.
struct RefreshAfter {
  RefreshAfter() = default;
  RefreshAfter(const RefreshAfter&) = delete;
  RefreshAfter& operator=(const RefreshAfter&) = delete;
  ~RefreshAfter() { Console::get().refresh(); }
};

void showMessage(std::string_view message) {
  const HelpTable<4> table = messageTable(message);
  const ScreenDesc screen = table.screen();
  RefreshAfter refresh;
  Window w(screen);
  w.hideCursor();
  Console::get().readKey();
}

// The topic's lines from `first` on the text rows, and the marks on the
// right edge where there is more above or below.
void drawText(Screen& s, const std::vector<std::string>& lines, size_t first) {
  const size_t shown = static_cast<size_t>(kTextRows.count());
  s.fill(kTextRows.first, kTopicRect.left() + 1, kTextRows.count(), kTopicRect.width() - 2, ' ',
         kAttr);
  for (size_t r = 0; r < shown && first + r < lines.size(); ++r)
    s.write(kTextRows.first + static_cast<int>(r), kTextCols.first, lines[first + r], kAttr);
  const int right = kTopicRect.cols.last;
  const bool above = first > 0, below = first + shown < lines.size();
  s.at(kTextRows.first, right) =
      Cell{above ? kMoreAbove : uint8_t{0xBA}, above ? kTitleAttr : kAttr};
  s.at(kTextRows.last, right) =
      Cell{below ? kMoreBelow : uint8_t{0xBA}, below ? kTitleAttr : kAttr};
}

// " Help: " and the topic's title, cut to what the top edge takes.
std::string headingOf(const HelpTopic& topic) {
  std::string heading(1, ' ');
  heading.append(kTitlePrefix);
  heading.append(toCp437(topic.title));
  heading.resize(std::min<size_t>(heading.size(), kHeadingMax - 1));
  heading.push_back(' ');
  return heading;
}

void showTopic(const HelpTopic& topic) {
  const size_t page = static_cast<size_t>(kTextRows.count());
  std::vector<std::string> lines;
  for (const std::string& line : topic.lines)
    for (std::string& piece : wrapped(toCp437(line), static_cast<size_t>(kTextCols.count())))
      lines.push_back(std::move(piece));
  const size_t last = lines.size() > page ? lines.size() - page : 0;

  Console& con = Console::get();
  const std::string heading = headingOf(topic);
  const HelpTable<3> table = topicTable(heading);
  const ScreenDesc screen = table.screen();
  RefreshAfter refresh;
  Window w(screen);
  w.hideCursor();

  size_t first = 0;
  for (;;) {
    drawText(con.screen(), lines, first);
    switch (actionOf<HelpKey>(kHelpKeys, con.readKey(), HelpKey::kOther)) {
      case HelpKey::kClose: return;
      case HelpKey::kUp: first -= first > 0 ? 1 : 0; break;
      case HelpKey::kDown: first = std::min(first + 1, last); break;
      case HelpKey::kPageUp: first -= std::min(first, page); break;
      case HelpKey::kPageDown: first = std::min(first + page, last); break;
      case HelpKey::kTop: first = 0; break;
      case HelpKey::kBottom: first = last; break;
      case HelpKey::kOther: con.beep(); break;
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
