#include "runtime/windows/console.h"

#include <cstdlib>
#include <string>

#include "runtime/base/text.h"
#include "runtime/platform/keys.h"
#include "runtime/printing/printer.h"
#include "runtime/windows/stop_window.h"

namespace rt {
namespace {

Console* g_console = nullptr;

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
      k = terminal_->showAndReadKey(screen_);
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
  const std::string_view core = trimmed(text, " ");
  if (static_cast<int>(core.size()) >= n) return std::string(core.substr(0, n));
  const int spare = n - static_cast<int>(core.size());
  std::string out(static_cast<size_t>((spare + 1) / 2), ' ');
  out.append(core);
  out.append(static_cast<size_t>(spare / 2), ' ');
  return out;
}

}  // namespace rt
