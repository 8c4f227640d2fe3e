// The help file: named once by the program, looked for when help is first
// asked for, in the current directory and then along PATH.
#pragma once

#include <optional>
#include <string>

namespace rt {

void nameHelpFile(std::string name);
// The named file's name; empty when none has been named.
const std::string& helpFileName();
// Where the named file is: the current directory, else the first directory
// of PATH holding it; nothing when it is nowhere (or none is named). Only a
// readable regular file counts.
std::optional<std::string> findHelpFile();

}  // namespace rt
