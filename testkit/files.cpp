/*
 * Reads and writes whole files and records what a directory holds, so that a test can compare its
 * state before and after an action. The directory functions look one level deep and key each entry
 * by its bare file name. directoryState() builds on fileBytes() for the contents and takes the
 * rest from lstat, so a link is recorded as itself and not as what it points to.
 */
#include "testkit/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace testkit {

namespace fs = std::filesystem;

std::string fileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void writeFileBytes(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

std::set<std::string> fileNames(const fs::path& dir) {
  std::set<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir))
    names.insert(e.path().filename().string());
  return names;
}

std::map<std::string, std::string> fileContents(const fs::path& dir) {
  std::map<std::string, std::string> all;
  for (const fs::directory_entry& e : fs::directory_iterator(dir))
    all[e.path().filename().string()] = fileBytes(e.path());
  return all;
}

namespace {

long long nanoseconds(const timespec& t) { return t.tv_sec * 1000000000LL + t.tv_nsec; }

}  // namespace

DirectoryState directoryState(const fs::path& dir) {
  DirectoryState s;
  struct stat st;
  // stat follows links, so a `dir` that is itself a link gives the time of the directory it leads
  // to.
  if (::stat(dir.c_str(), &st) == 0) s.mtimeNs = nanoseconds(st.st_mtim);
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    // The entry is made before lstat runs, so a name that vanishes in between stays in the result
    // with mode, size and time 0.
    DirectoryState::Entry& out = s.entries[e.path().filename().string()];
    if (::lstat(e.path().c_str(), &st) != 0) continue;
    out.mode = st.st_mode;
    out.size = st.st_size;
    out.mtimeNs = nanoseconds(st.st_mtim);
    // Never opened unless a regular file: a pipe would wait for a writer.
    if (S_ISREG(st.st_mode)) out.bytes = fileBytes(e.path());
    if (S_ISLNK(st.st_mode)) out.bytes = fs::read_symlink(e.path()).string();
  }
  return s;
}

std::ostream& operator<<(std::ostream& os, const DirectoryState& s) {
  os << "directory modified at " << s.mtimeNs << " ns\n";
  for (const auto& [name, e] : s.entries)
    os << "  " << name << ": mode " << std::oct << e.mode << std::dec << ", " << e.size
       << " bytes, modified at " << e.mtimeNs << " ns\n";
  return os;
}

}  // namespace testkit
