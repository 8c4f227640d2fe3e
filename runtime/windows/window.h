// An open screen: a window opened from its description over the screen and
// closed with the procedure that opened it, and the accept cycle that runs
// its fields (menu_field.cpp, list_field.cpp, entry_field.cpp).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/base/decimal.h"
#include "runtime/platform/screen.h"
#include "runtime/windows/screen_desc.h"

namespace rt {

// What a key does in a field; each kind of field has its table of keys
// (field_keys.cpp).
enum class FieldAction : uint8_t;

class Window {
 public:
  // Opens the screen: saves what lies under the window, then draws the
  // cleared rectangle, the elements' rectangles in their order, the frames,
  // the texts and titles, and the fields. Field 1 is current; the last key
  // is 0.
  explicit Window(const ScreenDesc& desc);
  // Closes it: what lay under the window is put back exactly.
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // The string variable of a menu field (blank padded to its length).
  void bindMenu(int field, std::span<char> variable);
  // The numeric variable of an entry or display-only field.
  template <int D, int P>
  void bindNumber(int field, Dec<D, P>& variable) {
    bindNumber(field, &variable.units(), P);
  }
  void bindNumber(int field, int64_t* units, int places);
  // Assigns to a display-only field's variable and shows the new value, on
  // the given repetition (row) of a repeated field.
  void display(int field, Decimal value, int repetition = 1);
  // The index variable of a list field: the bar row, 1 to its rows.
  void bindList(int field, int* barRow);

  struct Position {
    int row, col, height;
  };
  // Where a field stands and its height in rows; of a repeated field, its
  // first repetition (one row).
  Position position(int field) const;

  // Writes a text at (row, col) in the colour painted at its first cell, as
  // the description's texts are drawn (a message line the procedure keeps).
  void write(int row, int col, std::string_view text);

  void hideCursor();
  void showAll();
  void takeAll();

  void clearHotKeys();
  void addHotKey(int key);
  void addHotKeys(int from, int to);

  // Runs the current field; returns when a field completes forward (then
  // the ended field; the next field becomes current, or the last field
  // stays current). A field left backward makes the nearest earlier field
  // already entered that is not a stop current, else field 1, and runs it.
  void accept();
  int lastKey() const { return lastKey_; }
  int endedField() const { return ended_; }
  // The field the next ACCEPT runs.
  int currentField() const { return current_; }
  int chosenItem() const { return chosen_; }

  void select(int field);
  void selectEnded() { select(ended_); }
  void selectBeforeEnded() { select(ended_ - 1); }
  void selectAfterEnded() { select(ended_ + 1); }
  // The following ACCEPTs run the fields without waiting for keys, until
  // one needs input, the last field completes, or the procedure goes back
  // to the field just ended.
  void completeRun();

 private:
  // How a field ended: forward, backward (to the nearest entered field), or
  // backward to the field just before it, which then completes at once.
  enum class Way { kForward, kBackward, kBackOne };
  struct FieldState {
    bool entered = false;
    std::span<char> text;      // a menu field's variable
    int highlighted = 0;       // a menu field's highlighted item (0-based)
    int64_t* units = nullptr;  // an entry or display field's variable
    int places = 0;
    Decimal shown;          // what an entry field shows (typed, not yet taken)
    uint8_t attr = 0;       // the colour painted at the field's position
    int* barRow = nullptr;  // a list field's index variable
  };

  Way run(int field);
  Way runPause(int field);
  Way runMenu(int field);
  Way runEntry(int field);
  Way runList(int field);
  bool listRowBlank(int field, int row) const;
  void drawBar(int field, int row, bool on);
  void drawNumber(int field, Decimal value, bool editing);
  Decimal variable(int field) const;
  int readKey();
  bool isHotKey(int key) const;
  // What key `k` does in a field of kind `kind`: a hot key's, a key every
  // kind binds alike, or one of the kind's keys.
  FieldAction actionOf(int k, Kind kind) const;
  void help(int field);
  uint8_t paintedAt(int row, int col) const;
  void drawItem(int field, int item, bool highlighted);
  int menuMove(int field, int from, FieldAction move) const;

  const ScreenDesc& desc_;
  std::vector<Cell> under_;
  bool cursorShown_;
  int cursorRow_, cursorCol_;
  std::vector<FieldState> fields_;
  std::vector<std::pair<int, int>> hotKeys_;
  int current_ = 1;
  int ended_ = 0;
  int lastKey_ = 0;
  int chosen_ = 0;
  bool completeRun_ = false;
};

// Plain output over a rectangle, outside any field: spaces written over it
// (colours stay), or its characters moved n lines up (n > 0) or down (n < 0)
// with spaces in the lines freed (an n of 0 or outside -25..25 counts as 1).
void blankRect(int row, int col, int rows, int cols);
void scrollRect(int row, int col, int rows, int cols, int n);

// The distance of the menu rule: (row difference * 80 / 25, cut to a whole
// number) squared plus the difference of the first columns squared.
int itemDistance(const Item& a, const Item& b);

}  // namespace rt
