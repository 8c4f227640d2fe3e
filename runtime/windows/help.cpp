#include "runtime/windows/help.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace rt {
namespace {

std::string& named() {
  static std::string name;
  return name;
}

// A regular file that can be read: a directory, a pipe or a device of that
// name is no help file (reading one could wait, or never end).
bool readable(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

}  // namespace

void nameHelpFile(std::string name) { named() = std::move(name); }
const std::string& helpFileName() { return named(); }

std::optional<std::string> findHelpFile() {
  const std::string& name = named();
  if (name.empty()) return std::nullopt;
  if (readable(name)) return name;
  // A name with a directory in it is not looked for along PATH.
  if (name.find('/') != std::string::npos) return std::nullopt;
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (dir.empty()) continue;  // an empty entry would mean the current directory again
    std::string candidate = std::string(dir) + "/" + name;
    if (readable(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace rt
