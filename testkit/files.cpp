/*
 * Moves whole files to and from strings in binary, and gathers a directory's entries into ordered
 * containers that a test can compare in one step.
 */
#include "testkit/files.h"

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
  // Subdirectories are listed but not entered; a directory that cannot be opened throws.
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

}  // namespace testkit
