// Tests in a real terminal: a tmux server of the test's own with one 80x25
// pane, its screen read back with capture-pane, and the colours of each
// cell parsed from capture-pane -e. For runtime/tty_terminal_test.cpp and
// shell/terminal_test.cpp.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "testkit/utf8.h"

namespace tmux_test {

// Runs a shell command; what it wrote to standard output.
inline std::string runCommand(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

inline bool installed(const char* program) {
  std::string command = "command -v ";
  command += program;
  command += " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) out.push_back(line);
  return out;
}

inline void replaceAll(std::string& s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// A word for the shell, in single quotes (the paths hold none).
inline std::string shellWord(const std::string& s) {
  std::string q = "'";
  q += s;
  q += '\'';
  return q;
}

// A colour as capture-pane -e reports it: an SGR code (30-37, 90-97,
// 40-47), or kRgb | 0xRRGGBB; -1 is the default.
inline constexpr int kRgb = 1 << 24;
struct Pen {
  int fg = -1, bg = -1;
  bool blink = false;
  bool operator==(const Pen&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Pen& p) {
  // SGR codes in decimal, 24-bit colours in hex.
  auto colour = [&](int v) -> std::ostream& {
    return v >= kRgb ? os << std::hex << v << std::dec : os << v;
  };
  os << "fg ";
  colour(p.fg) << " bg ";
  return colour(p.bg) << (p.blink ? " blink" : "");
}
struct PaneCell {
  std::string glyph;
  Pen pen;
  bool operator==(const PaneCell&) const = default;
};

// Splits capture-pane -e output into cells with the pen each was drawn
// with; tmux carries the pen over from one line to the next.
inline std::vector<std::vector<PaneCell>> parseEscapes(const std::string& text) {
  std::vector<std::vector<PaneCell>> rows;
  Pen pen;
  for (const std::string& line : lines(text)) {
    std::vector<PaneCell> row;
    size_t i = 0;
    while (i < line.size()) {
      unsigned char b = line[i];
      if (b == 0x1b && i + 1 < line.size() && line[i + 1] == '[') {
        size_t end = line.find_first_of("ABCDEFGHJKSTfmhlnsu", i + 2);
        if (end == std::string::npos) break;
        if (line[end] == 'm') {
          std::vector<int> p;
          std::stringstream ps(line.substr(i + 2, end - i - 2));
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
            if ((v == 38 || v == 48) && k + 4 < p.size() && p[k + 1] == 2) {
              (v == 38 ? pen.fg : pen.bg) = kRgb | (p[k + 2] << 16) | (p[k + 3] << 8) | p[k + 4];
              k += 4;
            }
          }
        }
        i = end + 1;
        continue;
      }
      const size_t n = testkit::utf8Length(b);
      row.push_back(PaneCell{line.substr(i, n), pen});
      i += n;
    }
    rows.push_back(row);
  }
  return rows;
}

// The glyphs of one captured line, one per cell.
inline std::vector<std::string> glyphs(const std::string& line) {
  std::vector<std::string> out;
  auto rows = parseEscapes(line);
  for (const PaneCell& c : rows.at(0)) out.push_back(c.glyph);
  return out;
}

// A tmux server of the test's own (its own socket and config), in a
// temporary directory under $HTB_TEST_TMP (or /tmp) that goes with it. One
// session, started by start(), runs a command in an 80x25 pane.
class Pane {
 public:
  // `prefix` names the directory and the socket; `config` is the server's
  // tmux.conf.
  Pane(const std::string& prefix, const std::string& config, const std::string& session)
      : session_(session) {
    const char* base = std::getenv("HTB_TEST_TMP");
    std::string root = base && *base ? base : "/tmp";
    ::mkdir(root.c_str(), 0755);
    std::string templ = root + "/" + prefix + "-XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("cannot make " + templ);
    dir_ = templ;
    static int serial = 0;
    socket_ = prefix + "-test-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
    write("tmux.conf", config);
  }
  ~Pane() {
    tmux("kill-server");
    // tmux leaves its socket behind.
    if (!socketPath_.empty()) ::unlink(socketPath_.c_str());
    runCommand("rm -rf " + shellWord(dir_));
  }
  Pane(const Pane&) = delete;
  Pane& operator=(const Pane&) = delete;

  // Starts the session: `command` (holding no double quotes) runs in the
  // pane.
  void start(const std::string& command) {
    tmux("new-session -d -s " + session_ + " -x 80 -y 25 \"" + command + "\"");
    socketPath_ = format("#{socket_path}");
  }

  const std::string& dir() const { return dir_; }
  const std::string& session() const { return session_; }

  // Runs a tmux command on this server; its output.
  std::string tmux(const std::string& args) {
    return runCommand("env -u TMUX tmux -L " + socket_ + " -f " + shellWord(dir_ + "/tmux.conf") +
                      " " + args + " 2>&1");
  }
  // Types a key, named as send-keys names them.
  void key(const std::string& name) { tmux("send-keys -t " + session_ + " " + name); }
  std::vector<std::string> capture() { return lines(tmux("capture-pane -p -t " + session_)); }
  std::string captureEscapes() { return tmux("capture-pane -p -e -t " + session_); }
  std::string format(const std::string& f) {
    std::string s = tmux("display -p -t " + session_ + " " + shellWord(f));
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  std::string file(const std::string& name) { return readFile(dir_ + "/" + name); }
  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/" + name) << text;
  }

  // Polls until `ready` holds for the pane's text, for up to 5 seconds.
  bool waitFor(const std::function<bool(const std::vector<std::string>&)>& ready) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
      if (ready(capture())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }
  bool waitForFormat(const std::string& f, const std::string& want) {
    return waitFor([&](const std::vector<std::string>&) { return format(f) == want; });
  }

 private:
  std::string session_, dir_, socket_, socketPath_;
};

}  // namespace tmux_test
