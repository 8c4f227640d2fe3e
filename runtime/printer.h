// The printer: where the bytes of the reports go.
//
// HOUSETALLYBOOK_PRINTER names a file that receives the bytes, appended; or,
// when it starts with '|', a command run through the shell that receives
// each print job on its standard input; unset, the bytes are appended to
// PRN.TXT in the current directory. A job is the bytes of one report: it
// begins with its first byte and ends with endJob(). The bytes pass
// unchanged.
//
// A printer that fails (the file cannot be opened or written, the disk is
// full, the command cannot be started or exits other than with status 0)
// is shown in the stop window with the reason, once per job; the rest of
// that job is dropped.
#pragma once

#include <string>
#include <string_view>

namespace rt {

inline constexpr const char* kPrinterVariable = "HOUSETALLYBOOK_PRINTER";
inline constexpr const char* kDefaultPrinterFile = "PRN.TXT";

class Printer {
 public:
  static Printer& get();
  ~Printer();

  // Sends bytes, beginning a job when none is open.
  void send(std::string_view bytes);
  // The same, for bytes a caller writes itself: the job's buffer to append
  // them to (null when the job has failed), then sent() once they are in.
  std::string* sink();
  void sent() {
    if (buffer_.size() >= kFlushAt) flush();
  }
  // Delivers the job: the last bytes written out (and synced, for a file),
  // the command's input closed and its end awaited. Nothing when no job is
  // open.
  void endJob();
  bool jobOpen() const { return open_; }

 private:
  // Bytes are written out once this many are waiting, and at the job's end.
  static constexpr size_t kFlushAt = 16 * 1024;

  Printer() = default;
  void begin();
  void flush();
  // The job has failed: the reason is kept (the first only).
  void fail(std::string reason);
  void report();

  bool open_ = false;
  bool failed_ = false;
  std::string reason_;
  std::string buffer_;
  std::string name_;      // the file or the command, for messages
  int fd_ = -1;           // the file, or the command's input
  int errors_ = -1;       // the command's standard error, kept in memory
  int child_ = -1;        // the command's process
  bool regular_ = false;  // the file is a regular file (synced at the end)
};

// The message of the stop window for a printer failure.
std::string printerMessage(std::string_view reason);

}  // namespace rt
