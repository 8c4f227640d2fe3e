// The help file: named once by the program, looked for when help is first
// asked for, in the current directory and then along PATH, and read once.
//
// The help file is plain UTF-8 text, read line by line:
//   @topic NAME [TITLE]   starts the topic NAME (one word, up to 8
//                         characters, compared without regard to case);
//                         TITLE, if given, is shown on the window's frame
//                         in place of NAME.
//   any other line        inside a topic: a line of its text, up to the
//                         next @topic line or the end of the file. Blank
//                         lines at a topic's start and end are dropped.
//   # ...                 outside any topic (before the first @topic):
//                         a comment. Other lines there are ignored too.
// A topic named twice keeps its first text. Only the file's first MiB is
// read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

struct HelpTopic {
  std::string name;   // lower case
  std::string title;  // as written, UTF-8
  std::vector<std::string> lines;
};

// A help file of a name (none when empty): looked for and read at the
// first question asked of it, and not again.
class HelpFile {
 public:
  explicit HelpFile(std::string name = {}) : name_(std::move(name)) {}

  const std::string& name() const { return name_; }
  // Where the file is: the current directory, else the first directory of
  // PATH holding it; nothing when it is nowhere (or none is named). Only a
  // readable regular file counts.
  std::optional<std::string> find() const;
  // Whether the file was found, and so read.
  bool found();
  // The topic of a name (compared without regard to case, blanks around it
  // aside); none for an empty name, or one not in the file.
  const HelpTopic* topic(std::string_view name);

 private:
  void load();

  std::string name_;
  bool looked_ = false;
  bool found_ = false;
  std::vector<HelpTopic> topics_;
};

// The program's help file: named once, when the program starts.
void nameHelpFile(std::string name);
HelpFile& programHelpFile();

}  // namespace rt
