/*
 * Drives a tmux server through shell commands and turns what it prints into lines and cells.
 * Pane's commands to the server all go through tmux(), which names the pane's own socket and
 * config file. start() has to come before the calls that target the session. parseEscapes() folds
 * colour sequences into one running pen and copies that pen into each cell.
 */
#include "testkit/tmux_pane.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "testkit/files.h"
#include "testkit/utf8.h"

namespace testkit::tmux {

// The exit status is dropped and a failed popen gives an empty string, so callers have only the
// output to judge by.
std::string runCommand(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

bool installed(const char* program) {
  std::string command = "command -v ";
  command += program;
  command += " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) out.push_back(line);
  return out;
}

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a `to` that contains `from` is not replaced
  // again.
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

std::string shellWord(const std::string& s) {
  std::string q = "'";
  q += s;
  q += '\'';
  return q;
}

std::vector<std::vector<PaneCell>> parseEscapes(const std::string& text) {
  std::vector<std::vector<PaneCell>> rows;
  Pen pen;
  for (const std::string& line : lines(text)) {
    std::vector<PaneCell> row;
    size_t i = 0;
    while (i < line.size()) {
      unsigned char b = line[i];
      if (b == 0x1b && i + 1 < line.size() && line[i + 1] == '[') {
        // The first of these letters ends the sequence. Only m changes the pen, the others are
        // skipped, and a sequence with no end drops the rest of the line.
        size_t end = line.find_first_of("ABCDEFGHJKSTfmhlnsu", i + 2);
        if (end == std::string::npos) break;
        if (line[end] == 'm') {
          std::vector<int> p;
          std::stringstream ps(line.substr(i + 2, end - i - 2));
          // An empty field counts as 0, as in 1;;31. A sequence without fields, ESC[m, gets a
          // single 0 below, which resets the pen.
          for (std::string v; std::getline(ps, v, ';');) p.push_back(v.empty() ? 0 : std::stoi(v));
          if (p.empty()) p.push_back(0);
          for (size_t k = 0; k < p.size(); ++k) {
            int v = p[k];
            if (v == 0) pen = Pen{};
            if (v == 5) pen.blink = true;
            if (v == 25) pen.blink = false;
            if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97)) pen.fg = v;
            if (v >= 40 && v <= 47) pen.bg = v;
            if (v == 39) pen.fg = -1;
            if (v == 49) pen.bg = -1;
            // 38;2;255;128;0 sets fg to kRgb | 0xFF8000. Stepping over the four numbers used keeps
            // that last 0 from being taken as a reset.
            if ((v == 38 || v == 48) && k + 4 < p.size() && p[k + 1] == 2) {
              (v == 38 ? pen.fg : pen.bg) = kRgb | (p[k + 2] << 16) | (p[k + 3] << 8) | p[k + 4];
              k += 4;
            }
          }
        }
        i = end + 1;
        continue;
      }
      const size_t n = utf8Length(b);
      row.push_back(PaneCell{line.substr(i, n), pen});
      i += n;
    }
    rows.push_back(row);
  }
  return rows;
}

std::vector<std::string> glyphs(const std::string& line) {
  std::vector<std::string> out;
  // Only the first line counts; an empty string parses to no rows, so at(0) throws
  // std::out_of_range.
  auto rows = parseEscapes(line);
  for (const PaneCell& c : rows.at(0)) out.push_back(c.glyph);
  return out;
}

Pane::Pane(const std::string& prefix, const std::string& config, const std::string& session)
    : session_(session), dir_(prefix) {
  static int serial = 0;
  // The process id separates test processes running at once, and the serial separates the panes
  // within one process.
  socket_ = prefix + "-test-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
  write("tmux.conf", config);
}

Pane::~Pane() {
  // This body runs before dir_ is destroyed, so the server is told to quit while its directory
  // still exists.
  tmux("kill-server");
  // tmux leaves its socket behind.
  if (!socketPath_.empty()) ::unlink(socketPath_.c_str());
}

void Pane::start(const std::string& command) {
  tmux("new-session -d -s " + session_ + " -x 80 -y 25 \"" + command + "\"");
  // Asked for now because the destructor needs the path after the server is gone.
  socketPath_ = format("#{socket_path}");
}

std::string Pane::tmux(const std::string& args) {
  // Unsetting TMUX keeps an enclosing tmux session out of it, and 2>&1 puts tmux's error messages
  // into the returned text.
  return runCommand("env -u TMUX tmux -L " + socket_ + " -f " + shellWord(dir() + "/tmux.conf") +
                    " " + args + " 2>&1");
}

std::string Pane::format(const std::string& f) {
  std::string s = tmux("display -p -t " + session_ + " " + shellWord(f));
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

std::string Pane::file(const std::string& name) const { return fileBytes(dir_ / name); }

void Pane::write(const std::string& name, const std::string& text) const {
  writeFileBytes(dir_ / name, text);
}

bool Pane::waitFor(const std::function<bool(const std::vector<std::string>&)>& ready) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The condition is tested before the clock, so `ready` runs at least once.
  do {
    if (ready(capture())) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

bool Pane::waitForFormat(const std::string& f, const std::string& want) {
  // The captured lines are ignored; each round asks the server for the format again.
  return waitFor([&](const std::vector<std::string>&) { return format(f) == want; });
}

}  // namespace testkit::tmux
