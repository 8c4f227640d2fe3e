// UTIL, the main procedure, and G_OPENFILES, which makes the five bill files
// usable: opened, created when missing, their keys rebuilt when missing.
#include <string>
#include <string_view>
#include <vector>

#include "records/records.h"
#include "runtime/store/directory_lock.h"
#include "runtime/windows/console.h"
#include "runtime/windows/help.h"
#include "runtime/windows/stop_window.h"
#include "shell/procedures.h"

namespace proc {
namespace {

// The five files are opened in the registry's order; each is named by its
// utility's label on the status line and in the stop window.
using FileToOpen = UtilityRecord;

constexpr int kStatusRow = 25;

// The utilities whose files this start created. A start that cannot get
// through the five removes them again, so that a new directory gets the
// files of all five or of none; what was there before, and key files
// rebuilt, stay. They hold no bill: nothing is stored before the main menu.
class CreatedHere {
 public:
  void add(rt::KeyedFile* f) { files_.push_back(f); }
  // The data file first: key files left without one, should this be cut
  // short, are replaced by the next start's CREATE.
  void remove() {
    for (rt::KeyedFile* f : files_) {
      const rt::FileDecl& d = f->decl();
      const std::string dir = f->directory() + "/";
      f->env()->remove(dir + std::string(d.dataName));
      for (size_t k = 0; k < d.keys.size(); ++k)
        f->env()->remove(dir + rt::keyFileName(d, static_cast<int>(k)));
      f->env()->syncDir(f->directory());
    }
    files_.clear();
  }

 private:
  std::vector<rt::KeyedFile*> files_;
};

// The program cannot get past this file: the user ends it with Esc, and
// the program with status 1, so that a script can tell it never started.
[[noreturn]] void stopAt(const FileToOpen& entry, std::string_view text) {
  for (;;) rt::stopWindow(std::string(entry.label) + ": " + std::string(text), 1);
}

// One program at a time in the data directory: its lock is taken before any
// file is touched and never let go, so that the kernel drops it only when
// the program has ended, after its files have closed. Another copy holding
// it is ACCESS DENIED; a lock the system refuses is told whole, with what
// to do, in the wide window. Either way the program ends with status 1.
void lockDataDirectory(const FileToOpen& entry) {
  static rt::DirectoryLock* lock = new rt::DirectoryLock;
  if (int code = lock->acquire(entry.file->env(), entry.file->directory())) {
    if (lock->heldByAnother()) stopAt(entry, rt::errorTextOf(code));
    for (;;) rt::stopWindowWide(std::string(entry.label) + ": " + lock->refusal(), 1);
  }
}

// A text centred in the 80 columns of the status line, in the current
// colours, shown at once.
void statusLine(std::string_view text) {
  rt::Console& con = rt::Console::get();
  con.writeText(kStatusRow, 1, rt::centred(text, rt::kCols));
  con.refresh();
}

}  // namespace

void UTIL() {
  rt::Console& con = rt::Console::get();
  con.setColours(7, 0);
  con.clear(1, 1, rt::kRows, rt::kCols);
  rt::nameHelpFile("util.hlp");
  G_OPENFILES();
  con.coloursOff();
  MAIN();
}

void G_OPENFILES() {
  rt::Console& con = rt::Console::get();
  CreatedHere created;
  // A fatal error ends the program without unwinding: the files go first.
  rt::OnFatal removeCreated([&created] { created.remove(); });
  for (const FileToOpen& entry : kUtilities) {
    statusLine("OPENING FILE: " + std::string(entry.label));
    if (&entry == &kUtilities[0]) lockDataDirectory(entry);
    entry.file->open();
    con.decision();
    if (rt::errorText().empty()) continue;
    switch (rt::errorCode()) {
      case rt::kKeyFileMustBeRebuilt:
        con.setColours(0, 7);
        statusLine("REBUILDING KEY FILES FOR " + std::string(entry.label));
        entry.file->build();
        con.setColours(7, 0);
        con.clear(kStatusRow, 1, 1, rt::kCols);
        break;
      case rt::kFileNotFound:
        entry.file->create();
        if (!rt::errorText().empty()) {
          created.remove();
          stopAt(entry, rt::errorText());
        }
        created.add(entry.file);
        break;
      default:
        // Stopped for good: what this start created goes first.
        created.remove();
        stopAt(entry, rt::errorText());
    }
  }
  con.clear(1, 1, rt::kRows, rt::kCols);
}

}  // namespace proc
