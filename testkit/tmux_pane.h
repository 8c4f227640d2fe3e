// Tests in a real terminal: a tmux server of the test's own with one 80x25
// pane, its screen read back with capture-pane, and the colours of each
// cell parsed from capture-pane -e. For the real terminal's tests
// (runtime/platform/tty_terminal_test.cpp) and the program's
// (shell/terminal_test.cpp).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "testkit/pen.h"
#include "testkit/scratch_dir.h"

namespace testkit::tmux {

// Runs a shell command; what it wrote to standard output.
std::string runCommand(const std::string& command);
// The shell finds `program` along PATH.
bool installed(const char* program);
// The lines of a text, without their line breaks.
std::vector<std::string> lines(const std::string& text);
void replaceAll(std::string& s, const std::string& from, const std::string& to);
// A word for the shell, in single quotes (the paths hold none).
std::string shellWord(const std::string& s);

// A cell of the pane: its glyph (UTF-8) and the pen it was drawn with.
struct PaneCell {
  std::string glyph;
  Pen pen;
  bool operator==(const PaneCell&) const = default;
};

// Splits capture-pane -e output into cells with the pen each was drawn
// with; tmux carries the pen over from one line to the next.
std::vector<std::vector<PaneCell>> parseEscapes(const std::string& text);
// The glyphs of one captured line, one per cell.
std::vector<std::string> glyphs(const std::string& line);

// A tmux server of the test's own (its own socket and config), in a scratch
// directory that goes with it. One session, started by start(), runs a
// command in an 80x25 pane.
class Pane {
 public:
  // `prefix` names the directory and the socket; `config` is the server's
  // tmux.conf.
  Pane(const std::string& prefix, const std::string& config, const std::string& session);
  ~Pane();
  Pane(const Pane&) = delete;
  Pane& operator=(const Pane&) = delete;

  // Starts the session: `command` (holding no double quotes) runs in the
  // pane.
  void start(const std::string& command);

  std::string dir() const { return dir_.path().string(); }
  const std::string& session() const { return session_; }

  // Runs a tmux command on this server; its output.
  std::string tmux(const std::string& args);
  // Types a key, named as send-keys names them.
  void key(const std::string& name) { tmux("send-keys -t " + session_ + " " + name); }
  std::vector<std::string> capture() { return lines(tmux("capture-pane -p -t " + session_)); }
  std::string captureEscapes() { return tmux("capture-pane -p -e -t " + session_); }
  std::string format(const std::string& f);
  // A file of the pane's directory, read and written.
  std::string file(const std::string& name) const;
  void write(const std::string& name, const std::string& text) const;

  // Polls until `ready` holds for the pane's text, for up to 5 seconds.
  bool waitFor(const std::function<bool(const std::vector<std::string>&)>& ready);
  bool waitForFormat(const std::string& f, const std::string& want);

 private:
  std::string session_;
  ScratchDir dir_;
  std::string socket_, socketPath_;
};

}  // namespace testkit::tmux
