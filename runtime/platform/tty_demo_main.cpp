// A small program on the real terminal: it draws a framed box and coloured
// text, then shows the code of every key typed, until q; below them a list
// in a frame, whose bar Down moves (on the last row the list scrolls by
// one) and which PgDn turns a page on. F10 makes it fault
// (a write to a bad address), for the test that a crash gives the terminal
// back. F9 shows "Busy" and then, without looking at the keys, waits for a
// line from the FIFO that HTB_DEMO_HOLD names: a program busy elsewhere. F8
// shows "Ahead", takes the next key (one typed ahead comes at once) and then
// waits the same way. F7 shows "Looking" and looks for a key every 2 ms
// until one is typed, as a busy procedure does. The terminal test drives
// it under tmux; it is also a quick way to see what a terminal sends.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "runtime/platform/keys.h"
#include "runtime/platform/tty_terminal.h"

namespace {

void draw(rt::Screen& s, bool truecolor) {
  s.write(1, 1, "Top line", 0x07);
  const uint8_t frame = 0x1B;  // light cyan on blue
  s.fill(2, 5, 7, 40, ' ', frame);
  s.write(2, 5, "\xC9" + std::string(38, '\xCD') + "\xBB", frame);
  for (int row = 3; row <= 7; ++row) {
    s.write(row, 5, "\xBA", frame);
    s.write(row, 44, "\xBA", frame);
  }
  s.write(8, 5, "\xC8" + std::string(38, '\xCD') + "\xBC", frame);
  s.write(3, 7, "Housetallybook terminal", 0x1E);  // yellow on blue
  s.write(4, 7, "\xB2\xB2\xB2 \x04 \x01", frame);
  s.write(5, 7, "Blinking", 0x8F);
  s.write(6, 7, "Black on grey", 0x70);
  s.write(7, 7, truecolor ? "24-bit colour" : "16 colours", frame);
  s.write(10, 1, "Keys:", 0x07);
  s.write(25, 1, "pid " + std::to_string(::getpid()), 0x07);
  s.write(25, 80, "#", 0x4E);  // the bottom-right cell: no scrolling
}

// The list: rows 12 to 23, columns 6 to 43, inside a frame; its items
// numbered from 1.
constexpr int kListTop = 12, kListRows = 12, kItems = 60;

void drawList(rt::Screen& s, int first, int bar) {
  s.fill(11, 5, kListRows + 2, 40, ' ', 0x1B);
  s.frame(11, 5, kListRows + 2, 40, 0x1B);
  for (int i = 0; i < kListRows; ++i) {
    const int item = first + i;
    std::string text;
    if (item <= kItems) {
      char line[40];
      std::snprintf(line, sizeof line, " Item %2d  %5d.%02d  %4d", item, item * 7919 % 10000,
                    item * 37 % 100, item * 131 % 1000);
      text = line;
    }
    text.resize(38, ' ');
    s.write(kListTop + i, 6, text, i == bar ? 0x31 : 0x1B);
  }
}

// Waits for a line from the FIFO that HTB_DEMO_HOLD names, if it names one.
void hold() {
  if (const char* hold = std::getenv("HTB_DEMO_HOLD")) {
    const int fd = ::open(hold, O_RDONLY);
    char c;
    while (fd >= 0 && ::read(fd, &c, 1) == 1 && c != '\n') {
    }
    if (fd >= 0) ::close(fd);
  }
}

}  // namespace

int main() {
  try {
    rt::TtyTerminal terminal;
    rt::Screen screen;
    draw(screen, terminal.truecolor());
    int first = 1, bar = 0;  // the item on the list's top row; the bar's row
    drawList(screen, first, bar);
    std::string keys;
    for (;;) {
      int key = terminal.showAndReadKey(screen);
      if (key == 'q') break;
      if (key == rt::key::f(10)) {
        volatile uintptr_t bad = 8;
        *reinterpret_cast<volatile int*>(bad) = 1;
      }
      if (key == rt::key::f(9)) {
        screen.write(9, 1, "Busy", 0x07);
        terminal.show(screen);
        hold();
        screen.write(9, 1, "    ", 0x07);
      }
      if (key == rt::key::f(8)) {
        screen.write(9, 1, "Ahead", 0x07);
        key = terminal.showAndReadKey(screen);
        hold();
        screen.write(9, 1, "     ", 0x07);
      }
      if (key == rt::key::f(7)) {
        screen.write(9, 1, "Looking", 0x07);
        terminal.show(screen);
        const timespec ms2{0, 2000000};
        while (!terminal.keyWaiting()) ::nanosleep(&ms2, nullptr);
        screen.write(9, 1, "       ", 0x07);
      }
      if (key == rt::key::kDown && first + bar < kItems) {
        if (bar + 1 < kListRows)
          ++bar;
        else
          ++first;
      } else if (key == rt::key::kPgDn) {
        first = std::min(first + kListRows, kItems - kListRows + 1);
      }
      drawList(screen, first, bar);
      keys += ' ';
      keys += std::to_string(key);
      if (keys.size() > 74) keys.erase(0, keys.size() - 74);
      screen.write(10, 6, keys, 0x07);
    }
    terminal.finish(screen);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tty_demo: %s\n", e.what());
    return 2;
  }
}
