// The files the program writes for the user: a CSV export, a chart, the
// printer's file. Whatever the user names, the bills come first:
//
// - one of the program's own files (a bill file, a key file, a temporary or
//   damaged copy of one, under whatever name or link) is never written:
//   "refusing to write over GAS.DAT, a bill file";
// - a file that is not a regular one (a terminal, /dev/null, a pipe, a
//   socket) is written into, never replaced or removed; a block device is
//   refused;
// - a symbolic link is followed: its target is written, the link stays;
// - a regular file, or a new one, is written whole under a unique temporary
//   name beside it, synced, and renamed over it, the directory synced; the
//   file keeps its mode (a new one gets 0666 less the umask), and a write
//   that fails leaves it as it was, as does a signal that ends the program
//   (Ctrl-C) before it is in place.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace rt {

// Describes a name of the data directory that is one of the program's own
// files ("a bill file"), or returns "" for any other name.
using OwnFileKind = std::function<std::string(std::string_view name)>;

// The program's own files: those of `dataDir` that `kind` describes, and
// the temporary files of OutFile there. Set by the program at start; until
// then nothing is protected.
void protectOwnFiles(const std::string& dataDir, OwnFileKind kind);

// Why `path` must not be written: "refusing to write over GAS.DAT, a bill
// file" when it names one of the program's own files, through links or as
// another name of the same file, or would create one; "" otherwise.
std::string ownFileRefusal(const std::string& path);

// Writes all of `bytes` to a descriptor, again after an interruption: 0 or
// the errno of the failure.
int writeAll(int fd, std::string_view bytes);

// One file written for the user, as above: opened, written, then finished
// (or abandoned, as the destructor does with a file not finished).
class OutFile {
 public:
  OutFile() = default;
  ~OutFile() { abandon(); }
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;

  // Opens `path` ("" or "-": standard output): true, or false with the
  // message to show in *why ("refusing to write over ...", "out: Is a
  // directory"), nothing changed. A named pipe is waited on until a reader
  // opens it, as any writer of a pipe waits.
  bool open(const std::string& path, std::string* why);
  // Writes all of `bytes`: 0, or the errno.
  int write(std::string_view bytes);
  // Puts the file in place: 0, or the errno with the file as it was (a
  // device or pipe keeps what it was sent). Only a failed sync of the
  // directory leaves the new file in place (*inPlace true) and fails.
  int finish(bool* inPlace = nullptr);
  // Drops the file: the temporary removed, a device or pipe closed.
  void abandon();
  // The file for messages: its name as given, or "standard output".
  std::string name() const { return given_.empty() ? "standard output" : given_; }

 private:
  bool openReplacing(const std::string& target, const struct stat* old, std::string* why);
  void closeFd();

  int fd_ = -1;
  bool ownsFd_ = false;   // false: standard output, kept open
  std::string given_;     // the name as given
  std::string target_;    // the file replaced, links followed
  std::string temp_;      // its temporary name; empty when written directly
  std::string dir_;       // the directory of both
  bool guarded_ = false;  // a signal that ends the program removes temp_
  uint64_t written_ = 0;  // bytes written to temp_
};

}  // namespace rt
