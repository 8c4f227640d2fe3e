#include "runtime/windows/help.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <istream>
#include <sstream>

#include "runtime/base/text.h"

namespace rt {
namespace {

// The help file is read up to this size; the rest is ignored. The
// program's own is some 16 KiB: this bounds the memory any file can take.
constexpr std::streamsize kHelpFileMax = 1 << 20;
constexpr size_t kTopicNameMax = 8;
constexpr std::string_view kTopicTag = "@topic";

// A regular file that can be read: a directory, a pipe or a device of that
// name is no help file (reading one could wait, or never end).
bool readable(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

// An @topic line: the tag, then a blank or the end of the line.
bool isTopicLine(std::string_view line) {
  return line.substr(0, kTopicTag.size()) == kTopicTag &&
         (line.size() == kTopicTag.size() || line[kTopicTag.size()] == ' ' ||
          line[kTopicTag.size()] == '\t');
}

std::vector<HelpTopic> parseHelp(std::istream& in) {
  std::vector<HelpTopic> topics;
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);  // a byte order mark
    first = false;
    if (isTopicLine(line)) {
      std::string_view rest = trimmed(std::string_view(line).substr(kTopicTag.size()));
      const size_t blank = rest.find_first_of(" \t");
      HelpTopic t;
      t.name = lowered(rest.substr(0, blank));
      t.title = blank == std::string_view::npos ? t.name : std::string(trimmed(rest.substr(blank)));
      topics.push_back(std::move(t));
      continue;
    }
    if (topics.empty()) continue;  // comments and anything else before the first topic
    std::vector<std::string>& lines = topics.back().lines;
    if (lines.empty() && blank(line)) continue;
    lines.push_back(line);
  }
  for (HelpTopic& t : topics)
    while (!t.lines.empty() && blank(t.lines.back())) t.lines.pop_back();
  return topics;
}

}  // namespace

std::optional<std::string> HelpFile::find() const {
  if (name_.empty()) return std::nullopt;
  if (readable(name_)) return name_;
  // A name with a directory in it is not looked for along PATH.
  if (name_.find('/') != std::string::npos) return std::nullopt;
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (dir.empty()) continue;  // an empty entry would mean the current directory again
    std::string candidate = std::string(dir) + "/" + name_;
    if (readable(candidate)) return candidate;
  }
  return std::nullopt;
}

void HelpFile::load() {
  if (looked_) return;
  looked_ = true;
  if (std::optional<std::string> path = find()) {
    std::ifstream in(*path, std::ios::binary);
    if (in) {
      std::string text(kHelpFileMax, '\0');
      in.read(text.data(), kHelpFileMax);
      text.resize(static_cast<size_t>(in.gcount()));
      std::istringstream lines(text);
      found_ = true;
      topics_ = parseHelp(lines);
    }
  }
}

bool HelpFile::found() {
  load();
  return found_;
}

const HelpTopic* HelpFile::topic(std::string_view name) {
  load();
  const std::string wanted = lowered(trimmed(name));
  if (wanted.empty() || wanted.size() > kTopicNameMax) return nullptr;
  for (const HelpTopic& t : topics_)
    if (t.name == wanted) return &t;
  return nullptr;
}

HelpFile& programHelpFile() {
  static HelpFile file;
  return file;
}

void nameHelpFile(std::string name) { programHelpFile() = HelpFile(std::move(name)); }

}  // namespace rt
