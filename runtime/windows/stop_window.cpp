#include "runtime/windows/stop_window.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "runtime/platform/keys.h"
#include "runtime/windows/console.h"
#include "runtime/windows/key_table.h"
#include "runtime/windows/screen_desc.h"
#include "runtime/windows/window.h"

namespace rt {
namespace {

using namespace layout;

// The stop window, white on red: a double frame around the message's lines
// and, a blank row below them, the prompt, each centred between two-column
// margins. It stands at row 10, 54 columns wide from column 13, for one
// line; the wide one 72 columns from column 5, for up to three lines,
// rising a row for the third.
constexpr uint8_t kStopAttr = 0x4F;
constexpr int kStopTop = 10, kStopLeft = 13, kStopCols = 54;
constexpr int kWideLeft = 5, kWideCols = 72;
constexpr int kLinesMax = 3;
constexpr int kStopMessageMax = 46;
constexpr std::string_view kStopPrompt = "Press Esc to quit program, Enter to continue";

// The window's table for its run-time size: its corner, its width and the
// message's lines, each centred to the width between the margins.
struct StopTable {
  Rect at;
  std::array<Element, kLinesMax + 2> layout{};
  size_t elements = 0;

  constexpr ScreenDesc screen() const {
    return {.window = at,
            .attr = kStopAttr,
            .clear = false,
            .layout = std::span<const Element>(layout.data(), elements)};
  }
};

constexpr StopTable stopTable(int top, int left, int width,
                              std::span<const std::string_view> lines) {
  const int n = std::min(static_cast<int>(lines.size()), kLinesMax);
  const Cols inside = cols(left + 2, left + width - 3);
  StopTable t{.at = {rows(top, top + n + 3), cols(left, left + width - 1)}};
  t.layout[t.elements++] = frame(t.at.rows, t.at.cols, kStopAttr);
  for (int i = 0; i < n; ++i)
    t.layout[t.elements++] = text(row(top + 1 + i), inside, lines[i], kStopAttr);
  const int spare = inside.count() - static_cast<int>(kStopPrompt.size());
  t.layout[t.elements++] =
      text(row(top + n + 2), col(inside.first + (spare + 1) / 2), kStopPrompt, kStopAttr);
  return t;
}

// The table is sound for every size it takes: a centred line fills the
// width between the margins whatever the message, so one of x's stands for
// all of them.
constexpr bool soundFor(int top, int left, int width, int lineCount) {
  std::array<char, 80> xs{};
  xs.fill('x');
  std::array<std::string_view, kLinesMax> lines{};
  lines.fill(std::string_view(xs.data(), static_cast<size_t>(width - 4)));
  const StopTable t =
      stopTable(top, left, width, std::span(lines.data(), static_cast<size_t>(lineCount)));
  return validScreen(t.screen());
}
static_assert(soundFor(kStopTop, kStopLeft, kStopCols, 1));
static_assert(soundFor(kStopTop, kWideLeft, kWideCols, 1) &&
              soundFor(kStopTop, kWideLeft, kWideCols, 2) &&
              soundFor(kStopTop - 1, kWideLeft, kWideCols, 3));

// What a key does in the stop window.
enum class StopKey : uint8_t { kQuit, kGoOn, kOther };
constexpr KeyBinding<StopKey> kStopKeys[] = {
    {key::kEsc, key::kEsc, StopKey::kQuit},
    {key::kCtrlEsc, key::kCtrlEsc, StopKey::kQuit},
    {key::kEnter, key::kEnter, StopKey::kGoOn},
    {key::kCtrlEnter, key::kCtrlEnter, StopKey::kGoOn},
};

// The window with `lines` of message over the screen, at row `top`, `width`
// columns from column `left`; Esc ends the program with `quitStatus`, any
// key but those of its table beeps.
void showStopWindow(const std::vector<std::string>& lines, int top, int left, int width,
                    int quitStatus = 0) {
  Console& con = Console::get();
  std::vector<std::string> shown;
  for (const std::string& line : lines) shown.push_back(centred(line, width - 4));
  const std::vector<std::string_view> views(shown.begin(), shown.end());
  const StopTable table = stopTable(top, left, width, views);
  const ScreenDesc screen = table.screen();
  {
    Window w(screen);
    w.hideCursor();
    for (;;) {
      const StopKey k = actionOf<StopKey>(kStopKeys, con.readKey(), StopKey::kOther);
      if (k == StopKey::kQuit) con.quit(quitStatus);
      if (k == StopKey::kGoOn) break;
      con.beep();
    }
  }
  con.refresh();
}

void showStopLine(std::string_view shown, int quitStatus = 0) {
  showStopWindow({std::string(shown)}, kStopTop, kStopLeft, kStopCols, quitStatus);
}

// `text` in lines of at most `width`, broken at blanks where it can be; the
// last line ends in "..." when the text does not fit in `most` lines.
std::vector<std::string> wrapped(std::string_view text, size_t width, size_t most) {
  std::vector<std::string> lines;
  while (!text.empty() && lines.size() < most) {
    if (text.size() <= width) {
      lines.emplace_back(text);
      return lines;
    }
    size_t cut = text.rfind(' ', width);
    if (cut == std::string_view::npos || cut == 0) cut = width;
    lines.emplace_back(text.substr(0, cut));
    text.remove_prefix(cut);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  }
  if (!text.empty() && !lines.empty()) {
    std::string& last = lines.back();
    last.resize(std::min(last.size(), width - 3));
    last += "...";
  }
  return lines;
}

}  // namespace

void stopWindowWide(std::string_view message, int quitStatus) {
  std::string quoted(1, '\'');
  quoted.append(message);
  quoted.push_back('\'');
  std::vector<std::string> lines = wrapped(quoted, kWideCols - 4, kLinesMax);
  const int top = kStopTop - (static_cast<int>(lines.size()) - 1) / 2;
  showStopWindow(lines, top, kWideLeft, kWideCols, quitStatus);
}

void stopWindow(std::string_view message, int quitStatus) {
  std::string quoted(1, '\'');
  quoted.append(message);
  quoted.push_back('\'');
  quoted.resize(std::min<size_t>(quoted.size(), kStopMessageMax));
  showStopLine(quoted, quitStatus);
}

void ctrlBreakWindow() { showStopLine("Ctrl-Break"); }

}  // namespace rt
