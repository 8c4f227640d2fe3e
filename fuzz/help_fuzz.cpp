// The help window on an arbitrary help file, topic and keys.
//
// Input: byte 0 is the topic's length (mod 12), then the topic; the next
// byte is the number of keys (mod 32), then one byte per key choosing from
// the keys below; the rest is the help file. When the keys run out the
// terminal gives Esc. Besides not crashing, the window must
//   - draw nothing outside its frame (rows 3 to 22, columns 6 to 75);
//   - close on Esc, and leave the screen exactly as it found it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/scratch_dir.h"
#include "runtime/platform/keys.h"
#include "runtime/windows/console.h"
#include "runtime/windows/help.h"
#include "runtime/windows/help_window.h"

namespace {

using namespace rt::key;

// The keys a byte chooses from: every key the table of key names gives but
// Ctrl-Break (its stop window ends the program on Esc), a character, and
// some F keys: the keys the window handles, and many it does not.
const std::vector<int>& keyChoices() {
  static const std::vector<int> keys = [] {
    std::vector<int> all;
    for (const KeyName& n : kNames)
      if (n.code != kCtrlBreak) all.push_back(n.code);
    for (int k : {int{'x'}, f(1), f(2), shiftF(1)}) all.push_back(k);
    return all;
  }();
  return keys;
}
constexpr int kFrameTop = 3, kFrameBottom = 22, kFrameLeft = 6, kFrameRight = 75;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "help window: %s\n", what);
  std::abort();
}

bool inFrame(int r, int c) {
  return r >= kFrameTop && r <= kFrameBottom && c >= kFrameLeft && c <= kFrameRight;
}

class ScriptedTerminal : public rt::Terminal {
 public:
  ScriptedTerminal(std::vector<int> keys, const rt::Screen& before)
      : keys_(std::move(keys)), before_(before) {}
  void show(const rt::Screen&) override {}
  int readKey(const rt::Screen& screen) override {
    for (int r = 1; r <= rt::kRows; ++r)
      for (int c = 1; c <= rt::kCols; ++c)
        if (!inFrame(r, c) && !(screen.at(r, c) == before_.at(r, c)))
          fail("drew outside its frame");
    if (next_ < keys_.size()) return keys_[next_++];
    if (++escs_ > 1) fail("did not close on Esc");
    return kEsc;
  }
  bool keyWaiting() override { return false; }
  void beep(int, int) override {}
  void finish(const rt::Screen&) override {}

 private:
  std::vector<int> keys_;
  size_t next_ = 0;
  int escs_ = 0;
  const rt::Screen& before_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t at = 0;
  auto byte = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
  std::string topic;
  for (int n = byte() % 12; n > 0 && at < size; --n) topic.push_back(static_cast<char>(byte()));
  std::vector<int> keys;
  for (int n = byte() % 32; n > 0 && at < size; --n)
    keys.push_back(keyChoices()[byte() % keyChoices().size()]);

  static const std::string path = fuzz::scratchDir() + "/util.hlp";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + at), static_cast<std::streamsize>(size - at));
  }
  rt::HelpFile file(path);

  rt::Screen before;
  for (int r = 1; r <= rt::kRows; ++r)
    for (int c = 1; c <= rt::kCols; ++c)
      before.at(r, c) = rt::Cell{static_cast<uint8_t>(r * 31 + c), static_cast<uint8_t>(r + c)};
  before.showCursor(7, 9);
  ScriptedTerminal term(std::move(keys), before);
  rt::Console::install(&term);
  rt::Console::get().screen() = before;
  rt::showHelp(file, topic);
  if (!(rt::Console::get().screen() == before)) fail("did not put the screen back");
  return 0;
}
