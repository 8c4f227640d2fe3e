// The help window: the text of a help topic from the help file, over the
// current screen, opened by F1 (or Shift-F1) while a field waits for a key.
#pragma once

#include <string_view>

#include "runtime/windows/help.h"

namespace rt {

// Shows the topic's text (topics are compared without regard to case) in a
// scrolling window, or a message when there is no help: no help file named,
// the file not found, or the topic (or an empty one) not in it. Returns
// when the user closes the window; the screen and the cursor are then as
// they were. The file is looked for and read at its first question, once.
void showHelp(HelpFile& file, std::string_view topic);
// The same from the program's help file.
void showHelp(std::string_view topic);

}  // namespace rt
