// The screen manager on the virtual screen: MAIN driven by scripted keys
// through a terminal whose show() runs the Renderer against the frame it
// showed last, as the real terminal does, and counts what it would send.
//
// Two operations: a keystroke that moves the main menu's highlight (Down),
// and opening and closing a window over the main menu (the reports menu:
// Enter, then Esc). Each is timed over many repetitions, from one key read
// to the next, and its frame is taken apart: the cells that changed on the
// screen, the cells the renderer wrote (and where), and the bytes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench.h"
#include "runtime/platform/keys.h"
#include "runtime/platform/renderer.h"
#include "runtime/platform/terminal.h"
#include "runtime/windows/console.h"
#include "shell/procedures.h"

namespace bench {

Output parseOutput(const std::string& out) {
  Output o;
  int row = 1, col = 1, bottom = rt::kRows;  // bottom: the scroll region's
  size_t i = 0;
  while (i < out.size()) {
    const auto b = static_cast<unsigned char>(out[i]);
    if (b == 0x1b && i + 1 < out.size() && out[i + 1] == '[') {
      size_t end = i + 2;
      while (end < out.size() && (out[end] < 0x40 || out[end] > 0x7e)) ++end;
      if (end >= out.size()) break;
      const std::string params = out.substr(i + 2, end - i - 2);
      const size_t semi = params.find(';');
      const int first = std::atoi(params.c_str());
      const int second = semi == std::string::npos ? 0 : std::atoi(params.c_str() + semi + 1);
      const int n = first > 0 ? first : 1;
      const char final = out[end];
      bool moves = true;
      switch (final) {
        case 'H':
          row = n;
          col = second > 0 ? second : 1;
          break;
        case 'A': row -= n; break;
        case 'B': row += n; break;
        case 'C': col += n; break;
        case 'D': col -= n; break;
        case 'r': bottom = second > 0 ? second : rt::kRows; break;
        case 'M':
          for (int r = bottom - n + 1; r <= bottom; ++r) o.broughtIn.insert(r);
          break;
        case 'L':
          for (int r = row; r < row + n && r <= bottom; ++r) o.broughtIn.insert(r);
          break;
        default: moves = false;
      }
      if (moves) o.moveBytes += end + 1 - i;
      i = end + 1;
      continue;
    }
    o.written.insert({row, col++});
    i += b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
  }
  return o;
}

std::set<std::pair<int, int>> cellsWritten(const std::string& out) {
  return parseOutput(out).written;
}

namespace {

using Cells = std::set<std::pair<int, int>>;  // (row, col), 1-based

// The reports menu's window (shell/reports.cpp): rows 3 to 22, columns 16
// to 65. Opening it must write nothing outside.
constexpr int kWinTop = 3, kWinLeft = 16, kWinRows = 20, kWinCols = 50;

Cells cellsChanged(const rt::Screen& a, const rt::Screen& b) {
  Cells cells;
  for (int r = 1; r <= rt::kRows; ++r)
    for (int c = 1; c <= rt::kCols; ++c)
      if (!(a.at(r, c) == b.at(r, c))) cells.insert({r, c});
  return cells;
}

// What the terminal was asked to show between two key reads.
struct Frame {
  size_t bytes = 0;
  Cells changed, written;
  double at = 0;  // when the key after it was read (seconds)
};

// A terminal that renders as the real one does and reads its keys from a
// script, then Esc for ever. With `detail` it also records each frame's
// cells (which costs more than the rendering: off while timing).
class CountingTerminal : public rt::Terminal {
 public:
  CountingTerminal(std::vector<int> keys, bool detail)
      : keys_(std::move(keys)), detail_(detail), renderer_(false) {}

  void show(const rt::Screen& screen) override {
    std::string out = renderer_.frame(shown_ ? &*shown_ : nullptr, screen);
    pending_.bytes += out.size();
    if (detail_) {
      Cells w = cellsWritten(out);
      pending_.written.insert(w.begin(), w.end());
    }
    shown_ = screen;
  }
  int readKey(const rt::Screen&) override {
    if (detail_ && atKey_) pending_.changed = cellsChanged(*atKey_, *shown_);
    pending_.at = now();
    frames_.push_back(std::move(pending_));
    pending_ = Frame{};
    if (detail_) atKey_ = shown_;
    return next_ < keys_.size() ? keys_[next_++] : rt::key::kEsc;
  }
  bool keyWaiting() override { return false; }
  void beep(int, int) override { ++beeps_; }
  void finish(const rt::Screen&) override {}

  // frames()[0] is the first drawing, frames()[k] what key k brought.
  const std::vector<Frame>& frames() const { return frames_; }
  int beeps() const { return beeps_; }

 private:
  std::vector<int> keys_;
  size_t next_ = 0;
  bool detail_;
  rt::Renderer renderer_;
  std::optional<rt::Screen> shown_, atKey_;
  Frame pending_;
  std::vector<Frame> frames_;
  int beeps_ = 0;
};

// Runs MAIN on the terminal until it returns.
std::vector<Frame> runMain(const std::vector<int>& keys, bool detail) {
  CountingTerminal terminal(keys, detail);
  rt::Console::install(&terminal);
  proc::MAIN();
  rt::Console::install(nullptr);
  if (terminal.beeps() != 0) die("the screen benchmark's keys beeped: the script went astray");
  return terminal.frames();
}

int g_targets = 0, g_missed = 0;

void verdict(const std::string& label, const std::string& value, const std::string& limit,
             bool pass) {
  printVerdict(label, value, limit, pass);
  ++g_targets;
  g_missed += pass ? 0 : 1;
}

bool subset(const Cells& a, const Cells& b) {
  return std::includes(b.begin(), b.end(), a.begin(), a.end());
}

bool insideWindow(const Cells& cells) {
  return std::all_of(cells.begin(), cells.end(), [](const std::pair<int, int>& p) {
    return p.first >= kWinTop && p.first < kWinTop + kWinRows && p.second >= kWinLeft &&
           p.second < kWinLeft + kWinCols;
  });
}

// Seconds per key from the key read after frame `from`, every `step`
// frames, to the read after the next: the key's handling and its frame.
std::vector<double> perKey(const std::vector<Frame>& frames, size_t from, size_t step) {
  std::vector<double> out;
  for (size_t k = from; k + 1 < frames.size(); k += step)
    out.push_back(frames[k + 1].at - frames[k].at);
  return out;
}

void highlightMove() {
  constexpr int kMoves = 20000;
  // Down four times goes round the four items once: every move is seen.
  std::vector<Frame> detail = runMain(std::vector<int>(4, rt::key::kDown), true);
  std::vector<Frame> timed = runMain(std::vector<int>(kMoves, rt::key::kDown), false);

  std::printf("\n%s\n", fmt("Main menu: Down moves the highlight (%d moves)", kMoves).c_str());
  const char* const items[] = {"Select Utility", "Print Reports", "Program Info", "Return To DOS"};
  size_t maxCells = 0, maxBytes = 0;
  for (size_t k = 1; k <= 4; ++k) {
    const Frame& f = detail[k];
    std::printf("  move %zu -> %zu (%s -> %s): %zu cells changed, %zu bytes sent\n", k, k % 4 + 1,
                items[k - 1], items[k % 4], f.changed.size(), f.bytes);
    verdict(fmt("move %zu -> %zu: cells written, all changed ones", k, k % 4 + 1),
            fmt("%zu", f.written.size()), fmt("<= %zu", f.changed.size()),
            f.written.size() <= f.changed.size() && subset(f.written, f.changed));
    maxCells = std::max(maxCells, f.changed.size());
    maxBytes = std::max(maxBytes, f.bytes);
  }
  std::vector<double> t = perKey(timed, 1, 1);
  double bytes = 0;
  for (size_t k = 1; k < timed.size() - 1; ++k) bytes += static_cast<double>(timed[k].bytes);
  figure("time per move (mean)", mean(t) * 1e6, "us", fmt("(median %.2f)", median(t) * 1e6));
  figure("bytes per move (mean)", bytes / static_cast<double>(timed.size() - 2), "B",
         fmt("(most %zu, for %zu cells)", maxBytes, maxCells));
}

void openAndClose() {
  constexpr int kPairs = 5000;
  // Down to "Print Reports", then Enter (the reports menu opens) and Esc
  // (it closes) again and again.
  std::vector<int> keys = {rt::key::kDown};
  for (int i = 0; i < kPairs; ++i) {
    keys.push_back(rt::key::kEnter);
    keys.push_back(rt::key::kEsc);
  }
  std::vector<Frame> detail =
      runMain(std::vector<int>(keys.begin(), keys.begin() + 5), true);  // two pairs
  std::vector<Frame> timed = runMain(keys, false);

  std::printf(
      "\n%s\n",
      fmt("Reports menu over the main menu: Enter opens it, Esc closes it (%d times)", kPairs)
          .c_str());
  const Frame &open = detail[2], &close = detail[3];
  const size_t window = static_cast<size_t>(kWinRows) * kWinCols;
  std::printf("  open: %zu cells changed, %zu bytes sent (the window: %zu cells)\n",
              open.changed.size(), open.bytes, window);
  std::printf("  close: %zu cells changed, %zu bytes sent\n", close.changed.size(), close.bytes);
  std::vector<double> opens = perKey(timed, 1, 2), closes = perKey(timed, 2, 2);
  figure("time per open (mean)", mean(opens) * 1e6, "us",
         fmt("(median %.2f)", median(opens) * 1e6));
  figure("time per close (mean)", mean(closes) * 1e6, "us",
         fmt("(median %.2f)", median(closes) * 1e6));
  // The second pair must look like the first: nothing left over from it.
  bool same = detail[4].bytes == open.bytes && detail[4].written == open.written &&
              detail[5].written == close.written;
  verdict("open: cells written, all inside the window", fmt("%zu", open.written.size()),
          fmt("<= %zu", window), open.written.size() <= window && insideWindow(open.written));
  verdict("close: cells written, all inside the window", fmt("%zu", close.written.size()),
          fmt("<= %zu", window), close.written.size() <= window && insideWindow(close.written));
  verdict("second open and close as the first", same ? "same" : "differ", "same", same);
}

}  // namespace

int benchScreen() {
  g_targets = g_missed = 0;
  std::printf(
      "\nScreen manager on the virtual screen (MAIN, scripted keys; renderer bytes of\n"
      "each frame between two key reads, 16 colours)\n");
  highlightMove();
  openAndClose();
  std::printf("  %d screen targets, %d missed\n", g_targets, g_missed);
  return g_missed;
}

}  // namespace bench
