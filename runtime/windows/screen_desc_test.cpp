// The checks that hold a screen's description sound.
#include "runtime/windows/screen_desc.h"

#include <gtest/gtest.h>

#include <functional>
#include <string_view>
#include <vector>

#include "runtime/windows/window_test_support.h"

namespace rt {
namespace {

using namespace rt::window_test;

// The checks beside the tables: a sound description, then one fault at a time.
TEST(ScreenChecks, EachFaultIsFound) {
  // Static storage keeps the items and the format alive for the spans and pointers that the fields
  // hold.
  static constexpr Item kTwoItems[] = {{5, 10, "Alpha"}, {6, 10, "Beta"}};
  static constexpr DisplayFormat kTwo{"NUM2", 2, 2, 0, false, false};
  // Owns its elements and fields in vectors so that a case can change or append to them;
  // ScreenDesc only views such storage. The defaults together make a sound description.
  struct Desc {
    // One row and one column larger than the frame: the shadow takes column 32, and row 12 left of
    // it stays unpainted for the cases that put a text there.
    Rect window{rows(2, 12), cols(2, 32)};
    bool clear = false;
    // Cases change these by index, so the order matters: 0 frame, 1 text, 2 paint, 3 shadow.
    std::vector<Element> layout{frame(rows(2, 11), cols(2, 31), rules(4), 0x1B),
                                text(row(3), col(5), "Title", 0x1B),
                                paint(row(8), cols(10, 11), 0x74), shadow(rows(3, 12), col(32))};
    // Also changed by index. The stop and the menu may share a cell because shownBy() gives
    // neither any cells, and the list's bar may cover the display field because eachShown() leaves
    // lists out.
    std::vector<Field> fields{
        {Kind::kStop, 3, 3},
        {.kind = Kind::kMenu, .row = 3, .col = 3, .items = kTwoItems},
        {.kind = Kind::kEntry, .row = 8, .col = 10, .format = &kTwo},
        {.kind = Kind::kList, .row = 9, .col = 4, .width = 20, .repeat = 2},
        {.kind = Kind::kDisplay, .row = 9, .col = 6, .format = &kTwo, .repeat = 2},
        {Kind::kPause, 11, 4, "Press a key"},
    };
    std::string_view help = "topic";
  };
  struct Case {
    const char* name;
    std::function<void(Desc&)> spoil;
    // Some changes keep the description sound, so the checks are also held to accept what is
    // allowed.
    bool valid;
  };
  const Case cases[] = {
      {"sound", [](Desc&) {}, true},
      {"a window off the screen", [](Desc& d) { d.window.rows = rows(20, 26); }, false},
      {"a shadow outside its window", [](Desc& d) { d.layout[3].at.cols = col(33); }, false},
      {"a text past the window's edge",
       [](Desc& d) { d.layout[1] = text(row(3), col(30), "Title", 0x1B); }, false},
      {"a text in a colour not painted there",
       [](Desc& d) { d.layout[1] = text(row(3), col(5), "Title", 0x1F); }, false},
      {"a text on cells nothing paints",
       [](Desc& d) { d.layout.push_back(text(row(12), col(2), "x", 0x1B)); }, false},
      {"... which the cleared window paints",
       [](Desc& d) {
         // The same text as in the case before: paintedAt() now starts from the window's 0x1B at
         // row 12 instead of -1, so the colours match.
         d.clear = true;
         d.layout.push_back(text(row(12), col(2), "x", 0x1B));
       },
       true},
      {"a text on its band", [](Desc& d) { d.layout[1] = d.layout[1].on(cols(4, 10)); }, true},
      {"a text off its band", [](Desc& d) { d.layout[1] = d.layout[1].on(cols(6, 10)); }, false},
      {"a text shorter than its columns",
       [](Desc& d) { d.layout[1] = text(row(3), cols(5, 10), "Title", 0x1B); }, false},
      {"a rule on the frame's edge",
       [](Desc& d) { d.layout[0] = frame(rows(2, 11), cols(2, 31), rules(11), 0x1B); }, false},
      {"a title on the frame's top edge",
       [](Desc& d) { d.layout.push_back(title(row(2), col(4), " Top ", 0x1E)); }, true},
      {"a title on the frame's bottom edge",
       [](Desc& d) { d.layout.push_back(title(row(11), col(18), " Foot ", 0x1E)); }, true},
      {"a title inside the frame",
       [](Desc& d) { d.layout.push_back(title(row(6), col(4), " In ", 0x1E)); }, false},
      {"a title on a corner",
       [](Desc& d) { d.layout.push_back(title(row(2), col(2), " Top ", 0x1E)); }, false},
      {"a title on a text",
       [](Desc& d) {
         // With the top edge moved to row 3 the title passes onFrameEdge(), which leaves the
         // overlap as the only fault: "Tie" takes columns 6 to 8, "Title" 5 to 9.
         d.layout[0] = frame(rows(3, 11), cols(2, 31), rules(4), 0x1B);
         d.layout.push_back(title(row(3), col(6), "Tie", 0x1E));
       },
       false},
      {"an empty rectangle", [](Desc& d) { d.layout[2].at.cols = cols(11, 10); }, false},
      {"two fields on the same cells",
       [](Desc& d) {
         d.fields[4].col = 10;
         d.fields[4].row = 8;
       },
       false},
      {"a label running into its field",
       [](Desc& d) { d.layout.push_back(text(row(8), col(5), "Label:", 0x1B)); }, false},
      {"a menu item on a prompt",
       [](Desc& d) {
         // The prompt now starts at column 12 of row 6, where "Beta" takes columns 10 to 13, so
         // they share 12 and 13.
         d.fields[5].row = 6;
         d.fields[5].col = 12;
       },
       false},
      {"a list past the window's bottom", [](Desc& d) { d.fields[3].repeat = 5; }, false},
      {"an entry field without a format", [](Desc& d) { d.fields[2].format = nullptr; }, false},
      {"a menu without items", [](Desc& d) { d.fields[1].items = {}; }, false},
      {"a field outside the window", [](Desc& d) { d.fields[0].col = 40; }, false},
      {"a help topic of nine characters", [](Desc& d) { d.help = "ninechars"; }, false},
      {"a field's help topic of nine characters", [](Desc& d) { d.fields[5].help = "ninechars"; },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so no change carries over to the next.
    Desc d;
    c.spoil(d);
    // Made after the change, since appending to a vector can move its storage and would leave
    // earlier spans dangling.
    const ScreenDesc desc{.window = d.window,
                          .attr = 0x1B,
                          .clear = d.clear,
                          .layout = d.layout,
                          .fields = d.fields,
                          .help = d.help};
    // Evaluated at run time, so hasFormat() compares the pointer with null and the case without a
    // format returns false.
    EXPECT_EQ(validScreen(desc), c.valid);
  }
}

}  // namespace
}  // namespace rt
