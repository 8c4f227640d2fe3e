// The gas list (proc::GAS_LIST) on the virtual screen, over a GAS.DAT of a
// thousand bills and over one of a million: opening it, Down on the bottom
// row, PgDn, Ctrl-PgDn, and a bill added through the form. Each key is timed
// from its read to the next read (its handling and its frame), and its frame
// is counted in renderer bytes and cells written, and its bytes set against
// what the change on the screen needs: twice the bytes of the glyphs that
// changed, plus the cursor moves and scroll sequences.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench.h"
#include "bills/procedures.h"
#include "runtime/platform/cp437.h"
#include "runtime/platform/keys.h"
#include "runtime/platform/renderer.h"
#include "runtime/platform/terminal.h"
#include "runtime/windows/console.h"

namespace bench {
namespace {

using Cells = std::set<std::pair<int, int>>;

// The gas list field: screen rows 9 to 20, columns 21 to 59.
constexpr int kListTop = 9, kListRows = 12, kListLeft = 21, kListWidth = 39;

struct Frame {
  size_t bytes = 0;
  Cells written;
  std::set<int> broughtIn;  // rows a scroll brought in blank
  size_t glyphBytes = 0;    // UTF-8 bytes of the glyphs that changed
  size_t moveBytes = 0;     // cursor moves and scroll sequences
  double at = 0;            // when the key after it was asked for
  // What the change on the screen needs, at most.
  size_t budget() const { return 2 * glyphBytes + moveBytes; }
};

bool sameRow(const rt::Screen& a, int ra, const rt::Screen& b, int rb) {
  for (int c = 1; c <= rt::kCols; ++c)
    if (!(a.at(ra, c) == b.at(rb, c))) return false;
  return true;
}

// The UTF-8 bytes of the glyphs that change from `before` to `after`: on
// each row the cells that differ, but none on a row that only moved (it is
// a row of `before` at another place), and every cell of a row a scroll
// brought in (a terminal fills it blank, in a colour that depends on the
// terminal).
size_t changedGlyphBytes(const rt::Screen& before, const rt::Screen& after,
                         const std::set<int>& broughtIn) {
  std::string glyphs;
  for (int r = 1; r <= rt::kRows; ++r) {
    const bool all = broughtIn.count(r) != 0;
    if (!all && sameRow(before, r, after, r)) continue;
    bool moved = false;
    for (int from = 1; from <= rt::kRows && !moved && !all; ++from)
      moved = from != r && sameRow(before, from, after, r);
    if (moved) continue;
    for (int c = 1; c <= rt::kCols; ++c)
      if (all || !(before.at(r, c) == after.at(r, c)))
        rt::appendUtf8(glyphs, rt::cp437ToUnicode(after.at(r, c).ch));
  }
  return glyphs.size();
}

// Renders every frame against the one shown before, as the real terminal
// does, across runs of the list: a run's first frame is what opening the
// window sends over the screen left by the run before.
class ListTerminal : public rt::Terminal {
 public:
  ListTerminal() : renderer_(false) {}
  void start(std::vector<int> keys, bool detail) {
    keys_ = std::move(keys);
    next_ = 0;
    detail_ = detail;
    frames_.clear();
    pending_ = Frame{};
    beeps_ = 0;
  }
  void show(const rt::Screen& screen) override {
    std::string out = renderer_.frame(shown_ ? &*shown_ : nullptr, screen);
    pending_.bytes += out.size();
    if (detail_) {
      Output o = parseOutput(out);
      pending_.written.insert(o.written.begin(), o.written.end());
      pending_.broughtIn.insert(o.broughtIn.begin(), o.broughtIn.end());
      pending_.moveBytes += o.moveBytes;
      if (shown_) pending_.glyphBytes += changedGlyphBytes(*shown_, screen, o.broughtIn);
    }
    shown_ = screen;
  }
  int readKey(const rt::Screen&) override {
    pending_.at = now();
    frames_.push_back(std::move(pending_));
    pending_ = Frame{};
    return next_ < keys_.size() ? keys_[next_++] : rt::key::kEsc;
  }
  bool keyWaiting() override { return false; }
  void beep(int, int) override { ++beeps_; }
  void finish(const rt::Screen&) override {}

  const std::vector<Frame>& frames() const { return frames_; }
  int beeps() const { return beeps_; }
  size_t keysLeft() const { return keys_.size() - next_; }

 private:
  std::vector<int> keys_;
  size_t next_ = 0;
  bool detail_ = false;
  rt::Renderer renderer_;
  std::optional<rt::Screen> shown_;
  Frame pending_;
  std::vector<Frame> frames_;
  int beeps_ = 0;
};

ListTerminal* g_terminal = nullptr;

// Runs the gas list on the keys, then Esc; returns its frames (frames()[0]
// the opening, frames()[k] what key k brought) and the time it was called.
std::pair<std::vector<Frame>, double> runGas(const std::vector<int>& keys, bool detail) {
  g_terminal->start(keys, detail);
  double t0 = now();
  proc::GAS_LIST();
  // The window closed: shown, as the menu's next key read would show it.
  rt::Console::get().refresh();
  if (g_terminal->beeps() != 0 || g_terminal->keysLeft() != 0)
    die("the gas list benchmark's keys went astray");
  return {g_terminal->frames(), t0};
}

// Seconds of keys first, first + step, ... (each from its read to the next).
std::vector<double> keyTimes(const std::vector<Frame>& f, size_t first, size_t step) {
  std::vector<double> out;
  for (size_t k = first; k < f.size(); k += step) out.push_back(f[k].at - f[k - 1].at);
  return out;
}
double meanBytes(const std::vector<Frame>& f, size_t first, size_t step) {
  double sum = 0;
  size_t n = 0;
  for (size_t k = first; k < f.size(); k += step, ++n) sum += static_cast<double>(f[k].bytes);
  return n ? sum / static_cast<double>(n) : 0;
}

std::vector<int> repeat(int n, const std::vector<int>& keys) {
  std::vector<int> out;
  for (int i = 0; i < n; ++i) out.insert(out.end(), keys.begin(), keys.end());
  return out;
}

// Ins, year 50, month 6, amount 12, no budget, 7 cubic feet, Enter at the
// accept prompt: the last key stores the bill and the list is rebuilt.
const std::vector<int> kAdd = {rt::key::kIns,
                               '5',
                               '0',
                               rt::key::kEnter,
                               '6',
                               rt::key::kEnter,
                               '1',
                               '2',
                               rt::key::kEnter,
                               rt::key::kEnter,
                               '7',
                               rt::key::kEnter,
                               rt::key::kEnter};

struct Sample {
  std::vector<double> open, down, pgdn, ctrlPgdn, store, wholeAdd;
  double openBytes = 0, downBytes = 0, pgdnBytes = 0, ctrlPgdnBytes = 0, storeBytes = 0;
  size_t downCellsMost = 0;
  bool downInsideList = true;
  std::vector<Frame> downDetail, pgdnDetail;  // the frames of the keys, in full
  std::vector<double> syncedStore;
  uint64_t bills = 0;
};

void append(std::vector<double>& to, const std::vector<double>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

void openGasAt(const std::string& dir, rt::Env* env) {
  GAS.close();
  GAS.setLocation(env, dir);
  GAS.open();
  if (rt::errorCode() != 0) die("OPEN of " + dir + " failed");
}

// One round of every operation on the file at dir.
void round(const std::string& dir, Sample& s) {
  constexpr int kOpens = 50, kScrolls = 500, kPages = 60, kLastPages = 60, kAdds = 20;
  openGasAt(dir, rt::Env::withoutSyncs());
  s.bills = GAS.records();
  for (int i = 0; i < kOpens; ++i) {
    auto [f, t0] = runGas({}, false);
    s.open.push_back(f[0].at - t0);
    s.openBytes = static_cast<double>(f[0].bytes);
  }
  {
    // Down 11 times to the bottom row, then each Down scrolls by one.
    auto [f, t0] = runGas(std::vector<int>(11 + kScrolls, rt::key::kDown), false);
    append(s.down, keyTimes(f, 12, 1));
    s.downBytes = meanBytes(f, 12, 1);
    auto [d, t1] = runGas(std::vector<int>(11 + 20, rt::key::kDown), true);
    for (size_t k = 12; k < d.size(); ++k) {
      s.downCellsMost = std::max(s.downCellsMost, d[k].written.size());
      // A row a scroll brought in is written in full: outside the list too.
      for (const auto& [r, c] : d[k].written)
        if (!d[k].broughtIn.count(r) && (r < kListTop || r >= kListTop + kListRows ||
                                         c < kListLeft || c >= kListLeft + kListWidth))
          s.downInsideList = false;
      s.downDetail.push_back(d[k]);
    }
  }
  {
    auto [f, t0] = runGas(std::vector<int>(kPages, rt::key::kPgDn), false);
    append(s.pgdn, keyTimes(f, 1, 1));
    s.pgdnBytes = meanBytes(f, 1, 1);
    auto [d, t1] = runGas(std::vector<int>(20, rt::key::kPgDn), true);
    s.pgdnDetail.insert(s.pgdnDetail.end(), d.begin() + 1, d.end());
  }
  {
    // Ctrl-PgDn from the first page, Ctrl-PgUp back: the Ctrl-PgDns timed.
    auto [f, t0] = runGas(repeat(kLastPages, {rt::key::kCtrlPgDn, rt::key::kCtrlPgUp}), false);
    append(s.ctrlPgdn, keyTimes(f, 1, 2));
    s.ctrlPgdnBytes = meanBytes(f, 1, 2);
  }
  const size_t n = kAdd.size();
  {
    auto [f, t0] = runGas(repeat(kAdds, kAdd), false);
    append(s.store, keyTimes(f, n, n));
    s.storeBytes = meanBytes(f, n, n);
    for (size_t k = n; k < f.size(); k += n) s.wholeAdd.push_back(f[k].at - f[k - n].at);
  }
  // The same adds with the disk syncs of a durable store.
  openGasAt(dir, rt::Env::posix());
  {
    auto [f, t0] = runGas(repeat(5, kAdd), false);
    append(s.syncedStore, keyTimes(f, n, n));
  }
  GAS.close();
}

int g_targets = 0, g_missed = 0;

void verdict(const std::string& label, const std::string& value, const std::string& limit,
             bool pass) {
  printVerdict(label, value, limit, pass);
  ++g_targets;
  g_missed += pass ? 0 : 1;
}

void compare(const char* what, const std::vector<double>& small, double smallBytes,
             const std::vector<double>& big, double bigBytes) {
  const double a = median(small), b = median(big);
  std::printf("  %s\n", what);
  verdictContext(what);
  figure("  1,000 bills: time (median)", a * 1e6, "us", fmt("(%.0f B sent)", smallBytes));
  figure("  1,000,000 bills: time (median)", b * 1e6, "us", fmt("(%.0f B sent)", bigBytes));
  verdict("  1,000,000 / 1,000 bills", fmt("%.2fx", b / a), "<= 1.50x", b / a <= 1.5);
  verdictContext("");
}

}  // namespace

int benchBills(const std::string& smallDir, const std::string& bigDir) {
  g_targets = g_missed = 0;
  ListTerminal terminal;
  g_terminal = &terminal;
  rt::Console::install(&terminal);
  Sample small, big;
  constexpr int kRounds = 3;  // the two files in turn, so that drift falls on both
  for (int r = 0; r < kRounds; ++r) {
    round(smallDir, small);
    round(bigDir, big);
  }
  rt::Console::install(nullptr);
  g_terminal = nullptr;

  std::printf(
      "\nGas list on the virtual screen (proc::GAS_LIST, scripted keys; %d rounds of each file in\n"
      "turn; renderer bytes of each key's frame, 16 colours; file Env without syncs except\n"
      "where said)\n",
      kRounds);
  std::printf("  GAS.DAT: %s and %s bills (the bench's date-ordered files, with its adds)\n",
              std::to_string(small.bills).c_str(), std::to_string(big.bills).c_str());
  compare("opening the list (first page drawn)", small.open, small.openBytes, big.open,
          big.openBytes);
  compare("Down on the bottom row (scrolls by one)", small.down, small.downBytes, big.down,
          big.downBytes);
  compare("PgDn", small.pgdn, small.pgdnBytes, big.pgdn, big.pgdnBytes);
  compare("Ctrl-PgDn (last page, from the first)", small.ctrlPgdn, small.ctrlPgdnBytes,
          big.ctrlPgdn, big.ctrlPgdnBytes);
  compare("add: Enter at the accept prompt (ADD + rebuild)", small.store, small.storeBytes,
          big.store, big.storeBytes);
  figure("add, Ins to the rebuilt list, 1,000 bills", median(small.wholeAdd) * 1e6, "us");
  figure("add, Ins to the rebuilt list, 1,000,000 bills", median(big.wholeAdd) * 1e6, "us");
  figure("add with the disk syncs: Enter, 1,000 bills", median(small.syncedStore) * 1e6, "us",
         "(real Env; no target)");
  figure("add with the disk syncs: Enter, 1,000,000 bills", median(big.syncedStore) * 1e6, "us",
         "(real Env; no target)");
  const size_t rows = static_cast<size_t>(kListRows) * kListWidth;
  for (const Sample* s : {&small, &big})
    verdict(fmt("Down on row 12, %s bills: cells written, in the list",
                s == &small ? "1,000" : "1,000,000"),
            fmt("%zu%s", s->downCellsMost, s->downInsideList ? "" : " (outside)"),
            fmt("<= %zu", rows), s->downCellsMost <= rows && s->downInsideList);
  // Each frame against what its change needs; the one nearest its limit.
  for (const Sample* s : {&small, &big})
    for (bool down : {true, false}) {
      const std::vector<Frame>& frames = down ? s->downDetail : s->pgdnDetail;
      const Frame* worst = &frames.front();
      double total = 0;
      for (const Frame& f : frames) {
        total += static_cast<double>(f.bytes);
        if (f.bytes * worst->budget() > worst->bytes * f.budget()) worst = &f;
      }
      verdict(fmt("%s, %s bills: bytes, most against the change", down ? "Down on row 12" : "PgDn",
                  s == &small ? "1,000" : "1,000,000"),
              fmt("%zu B", worst->bytes), fmt("<= %zu B", worst->budget()),
              worst->bytes <= worst->budget());
      std::printf(
          "    (%zu frames, %.0f B each on average; the worst: glyphs %zu B, moves and "
          "scrolls %zu B)\n",
          frames.size(), total / static_cast<double>(frames.size()), worst->glyphBytes,
          worst->moveBytes);
    }
  std::printf("  %d gas list targets, %d missed\n", g_targets, g_missed);
  return g_missed;
}

}  // namespace bench
