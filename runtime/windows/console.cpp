#include "runtime/windows/console.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/platform/keys.h"
#include "runtime/printing/printer.h"

namespace rt {
namespace {

Console* g_console = nullptr;

// Where the stop window stands, and its colours: white on red.
constexpr int kStopTop = 10, kStopLeft = 13, kStopCols = 54;  // 5 rows for one line
constexpr uint8_t kStopAttr = 0x4F;
constexpr int kStopMessageMax = 46;
constexpr std::string_view kStopPrompt = "Press Esc to quit program, Enter to continue";

// The wide stop window, for a message that must be read whole: 72 columns,
// the message wrapped over up to three lines.
constexpr int kWideLeft = 5, kWideCols = 72, kWideLines = 3;

// The window with `lines` of message, centred, over the screen: `top` and
// `left` its corner, `cols` its width; Esc ends the program with
// `quitStatus`.
void stopWindowLines(const std::vector<std::string>& lines, int top, int left, int cols,
                     int quitStatus = 0) {
  Console& con = Console::get();
  Screen& s = con.screen();
  const Screen under = s;  // what the window covers, and the cursor, to put back
  const int n = static_cast<int>(lines.size());
  const int rows = n + 4;
  s.fill(top, left, rows, cols, ' ', kStopAttr);
  s.frame(top, left, rows, cols, kStopAttr);
  for (int i = 0; i < n; ++i)
    s.write(top + 1 + i, left + 2, centred(lines[i], cols - 4), kStopAttr);
  s.write(top + n + 2, left + 2, centred(kStopPrompt, cols - 4), kStopAttr);
  s.hideCursor();

  for (;;) {
    int k = con.readKey();
    if (k == key::kEsc || k == key::kCtrlEsc) con.quit(quitStatus);
    if (k == key::kEnter || k == key::kCtrlEnter) break;
    con.beep();
  }
  s = under;
  con.refresh();
}

void stopWindowText(std::string_view shown, int quitStatus = 0) {
  stopWindowLines({std::string(shown)}, kStopTop, kStopLeft, kStopCols, quitStatus);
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

// The printer's host: while a job waits for its printer, a Ctrl-Break is
// taken, even behind keys typed before it; a job's failure shows in the
// wide stop window, for its whole reason.
class PrinterWindows : public PrinterHost {
 public:
  int keyFd() override { return Console::get().keyFd(); }
  void check() override { Console::get().waitDecision(); }
  void failed(std::string_view message) override { stopWindowWide(message); }
};

}  // namespace

void Console::install(Terminal* terminal) {
  static Console console;
  static PrinterWindows printerHost;
  console.terminal_ = terminal;
  g_console = &console;
  setPrinterHost(&printerHost);
}

Console& Console::get() { return *g_console; }

void Console::refresh() { terminal_->show(screen_); }

int Console::readKey() {
  for (;;) {
    int k = 0;
    if (!ahead_.empty()) {
      k = ahead_.front();
      ahead_.pop_front();
    } else {
      refresh();
      k = terminal_->readKey(screen_);
    }
    if (k != key::kCtrlBreak) return k;
    ctrlBreakWindow();
  }
}

// Reads typed keys into ahead_, taking each Ctrl-Break as it comes: while
// none is held (a decision), or all of them (a wait on the world).
void Console::readAhead(bool all) {
  while ((all || ahead_.empty()) && terminal_->keyWaiting()) {
    int k = terminal_->readKey(screen_);
    if (k == key::kCtrlBreak) {
      // The window answers to keys typed after the Ctrl-Break; those typed
      // before it wait for the screens.
      std::deque<int> before = std::move(ahead_);
      ahead_.clear();
      ctrlBreakWindow();
      before.insert(before.end(), ahead_.begin(), ahead_.end());
      ahead_ = std::move(before);
      continue;
    }
    ahead_.push_back(k);
  }
}

bool Console::keyWaiting() {
  readAhead(false);
  return !ahead_.empty();
}

int Console::keyFd() { return finished_ ? -1 : terminal_->keyFd(); }

void Console::beep(int hertz, int hundredths) { terminal_->beep(hertz, hundredths); }

void Console::pauseTick() {
  refresh();
  terminal_->pauseTick();
}

void Console::setColours(int foreground, int background) {
  coloursOn_ = true;
  colour_ = static_cast<uint8_t>(((background & 7) << 4) | (foreground & 15));
}

void Console::clear(int row, int col, int rows, int cols) {
  screen_.fill(row, col, rows, cols, ' ', coloursOn_ ? colour_ : 0x07);
}

void Console::writeText(int row, int col, std::string_view cp437) {
  screen_.write(row, col, cp437, coloursOn_ ? colour_ : 0x07);
}

void Console::finishTerminal() {
  if (finished_ || !terminal_) return;
  finished_ = true;
  terminal_->finish(screen_);
}

void Console::quit(int status) {
  finishTerminal();
  std::exit(status);  // the files close as the program's objects go
}

std::string centred(std::string_view text, int n) {
  size_t first = text.find_first_not_of(' ');
  std::string_view core;
  if (first != std::string_view::npos) {
    size_t last = text.find_last_not_of(' ');
    core = text.substr(first, last - first + 1);
  }
  if (static_cast<int>(core.size()) >= n) return std::string(core.substr(0, n));
  const int spare = n - static_cast<int>(core.size());
  std::string out(static_cast<size_t>((spare + 1) / 2), ' ');
  out.append(core);
  out.append(static_cast<size_t>(spare / 2), ' ');
  return out;
}

void stopWindowWide(std::string_view message, int quitStatus) {
  std::string quoted(1, '\'');
  quoted.append(message);
  quoted.push_back('\'');
  std::vector<std::string> lines = wrapped(quoted, kWideCols - 4, kWideLines);
  const int top = kStopTop - (static_cast<int>(lines.size()) - 1) / 2;
  stopWindowLines(lines, top, kWideLeft, kWideCols, quitStatus);
}

void stopWindow(std::string_view message, int quitStatus) {
  std::string quoted(1, '\'');
  quoted.append(message);
  quoted.push_back('\'');
  quoted.resize(std::min<size_t>(quoted.size(), kStopMessageMax));
  stopWindowText(quoted, quitStatus);
}

void ctrlBreakWindow() { stopWindowText("Ctrl-Break"); }

}  // namespace rt
