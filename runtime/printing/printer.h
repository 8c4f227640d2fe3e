// The printer: where the bytes of the reports go.
//
// HOUSETALLYBOOK_PRINTER names a file that receives the bytes, appended; or,
// when it starts with '|', a command run through the shell that receives
// each print job on its standard input; unset, the bytes are appended to
// PRN.TXT in the current directory. A job is the bytes of one report: it
// begins with its first byte and ends with endJob(). The bytes pass
// unchanged.
//
// A printer that fails (the file cannot be opened or written, or is one of
// the program's own files (out_file.h), the disk is full, the command
// cannot be started or is none at all ('|' alone), or exits other than
// with status 0)
// is shown in the stop window with the reason, once per job; the rest of
// that job is dropped.
//
// A printer may keep a job waiting: a command that does not read its input
// or has not ended, a pipe named as the file that no one reads or that has
// no reader yet (the job waits for one to open it). Such waits never hold
// the keyboard: the printer polls its descriptors together with the
// waiter's, and lets the waiter look for a Ctrl-Break meanwhile.
#pragma once

#include <string>
#include <string_view>

namespace rt {

inline constexpr const char* kPrinterVariable = "HOUSETALLYBOOK_PRINTER";
inline constexpr const char* kDefaultPrinterFile = "PRN.TXT";

// What the printer needs of the program around it: the keyboard while a
// job waits for its printer, and a way to tell the user that a job failed.
// The console installs one: a Ctrl-Break is taken as at any decision of the
// program (its window: Esc ends the program, Enter goes on waiting), and a
// failure shows in the stop window. Without one a job just waits, and a
// failure is written on standard error.
class PrinterHost {
 public:
  virtual ~PrinterHost() = default;
  // A descriptor that turns readable when a key is typed, polled with the
  // printer's; -1 when there is none.
  virtual int keyFd() = 0;
  // Called whenever keyFd() is readable or the printer is ready, and at
  // least every kPrinterWaitTickMs: takes what was typed meanwhile.
  virtual void check() = 0;
  // A job failed: `message` says why ("PRINTER: ..."), once per job.
  virtual void failed(std::string_view message) = 0;
};
inline constexpr int kPrinterWaitTickMs = 50;
void setPrinterHost(PrinterHost* host);

class Printer {
 public:
  static Printer& get() {
    static Printer printer;
    return printer;
  }
  ~Printer();

  // Sends bytes, beginning a job when none is open.
  void send(std::string_view bytes);
  // The same, for bytes a caller writes itself: the job's buffer to append
  // them to (null when the job has failed), then sent() once they are in.
  std::string* sink() {
    if (!open_) begin();
    return failed_ ? nullptr : &buffer_;
  }
  void sent() {
    if (buffer_.size() >= kFlushAt) flush();
  }
  // Delivers the job: the last bytes written out (and synced, for a file),
  // the command's input closed and its end awaited. Nothing when no job is
  // open.
  void endJob();
  // While `out` is set, the jobs' bytes are appended to *out instead of
  // going to the printer (for a command that writes a report out itself);
  // null: to the printer again. Set it between jobs.
  void capture(std::string* out) { capture_ = out; }

 private:
  // Bytes are written out once this many are waiting, and at the job's end.
  static constexpr size_t kFlushAt = 16 * 1024;

  // What is kept of a command's standard error, for the first line of its
  // failure; the rest is read and dropped, so that the command never waits
  // on it.
  static constexpr size_t kErrorsKept = 4 * 1024;

  Printer() = default;
  void begin();
  void openFile(const std::string& target);
  void startCommand();
  void flush();
  // One wait: until `fd` (when >= 0) is ready for `events`, a key is typed
  // or a tick has passed; the command's standard error is read meanwhile,
  // then the waiter takes what was typed.
  void waitOnce(int fd, short events);
  // Reads what the command's standard error holds now, keeping the first
  // kErrorsKept bytes; closes it at its end.
  void drainErrors();
  // Waits for the command to end: 0 with its status in *status, or -1 with
  // errno set.
  int awaitCommand(int* status);
  // Whether the command has ended (it is not waited for here).
  bool commandEnded() const;
  // The job has failed: the reason is kept (the first only).
  void fail(std::string reason);
  void report();

  bool open_ = false;
  bool failed_ = false;
  // The command ended while its input was full: what is left of the job is
  // dropped, and the job has failed (unless the command's status says more).
  bool readerGone_ = false;
  std::string reason_;
  std::string buffer_;
  std::string name_;       // the file or the command, for messages
  int fd_ = -1;            // the file, or the command's input
  int errors_ = -1;        // the command's standard error, read as it comes
  std::string errorText_;  // its first kErrorsKept bytes
  int child_ = -1;         // the command's process
  int childFd_ = -1;       // a descriptor that turns readable when it ends; -1: none
  // The reading end of the command's input, kept open here: the writes never
  // meet a broken pipe, whose timing would decide the outcome, and at the
  // end what the command left unread shows there.
  int spareRead_ = -1;
  bool regular_ = false;  // the file is a regular file (synced at the end)
  std::string* capture_ = nullptr;
};

// The message of the stop window for a printer failure.
std::string printerMessage(std::string_view reason);

}  // namespace rt
