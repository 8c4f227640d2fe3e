// A test's files read and written whole, and the files of a directory.
#pragma once

#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <string>

namespace testkit {

// Every byte of a file; empty when it cannot be read.
std::string fileBytes(const std::filesystem::path& file);
// Makes `file` hold `bytes`, and nothing else.
void writeFileBytes(const std::filesystem::path& file, const std::string& bytes);

// What a directory holds, to tell whether anything touched it: each entry
// as lstat sees it (its type and mode, size and modification time, and a
// regular file's bytes; a link's target), and the directory's own
// modification time, which a file made and removed again changes.
struct DirectoryState {
  struct Entry {
    unsigned mode = 0;
    long long size = 0, mtimeNs = 0;
    std::string bytes;  // of a regular file; a link's target
    bool operator==(const Entry&) const = default;
  };
  std::map<std::string, Entry> entries;
  long long mtimeNs = 0;
  bool operator==(const DirectoryState&) const = default;
};
DirectoryState directoryState(const std::filesystem::path& dir);
// The names, types, sizes and times, a line each, for a test's message.
std::ostream& operator<<(std::ostream& os, const DirectoryState& s);

// The names of what a directory holds.
std::set<std::string> fileNames(const std::filesystem::path& dir);
// The same, each with its bytes.
std::map<std::string, std::string> fileContents(const std::filesystem::path& dir);

}  // namespace testkit
