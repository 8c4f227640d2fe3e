#include "runtime/console.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/keys.h"
#include "runtime/printer.h"

namespace rt {
namespace {

Console* g_console = nullptr;

// Where the stop window stands, and its colours: white on red.
constexpr int kStopTop = 10, kStopLeft = 13, kStopRows = 5, kStopCols = 54;
constexpr uint8_t kStopAttr = 0x4F;
constexpr int kStopMessageMax = 46;
constexpr std::string_view kStopPrompt = "Press Esc to quit program, Enter to continue";

void stopWindowText(std::string_view shown) {
  Console& con = Console::get();
  Screen& s = con.screen();
  const Screen under = s;  // what the window covers, and the cursor, to put back
  s.fill(kStopTop, kStopLeft, kStopRows, kStopCols, ' ', kStopAttr);
  s.frame(kStopTop, kStopLeft, kStopRows, kStopCols, kStopAttr);
  s.write(kStopTop + 1, kStopLeft + 2, centred(shown, kStopCols - 4), kStopAttr);
  s.write(kStopTop + 3, kStopLeft + 2, centred(kStopPrompt, kStopCols - 4), kStopAttr);
  s.hideCursor();

  for (;;) {
    int k = con.readKey();
    if (k == key::kEsc || k == key::kCtrlEsc) con.quit(0);
    if (k == key::kEnter || k == key::kCtrlEnter) break;
    con.beep();
  }
  s = under;
  con.refresh();
}

// While a print job waits for its printer, a Ctrl-Break is taken, even
// behind keys typed before it.
class PrinterWaitKeys : public PrinterWaiter {
 public:
  int keyFd() override { return Console::get().keyFd(); }
  void check() override { Console::get().waitDecision(); }
};

}  // namespace

void Console::install(Terminal* terminal) {
  static Console console;
  static PrinterWaitKeys printerWait;
  console.terminal_ = terminal;
  g_console = &console;
  setPrinterWaiter(&printerWait);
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

void stopWindow(std::string_view message) {
  std::string quoted(1, '\'');
  quoted.append(message);
  quoted.push_back('\'');
  quoted.resize(std::min<size_t>(quoted.size(), kStopMessageMax));
  stopWindowText(quoted);
}

void ctrlBreakWindow() { stopWindowText("Ctrl-Break"); }

}  // namespace rt
