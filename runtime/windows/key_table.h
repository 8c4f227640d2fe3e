// A window's keys as data: rows of a table, each a key (or a range of keys)
// and what it does there.
#pragma once

#include <span>

namespace rt {

// Keys `from` to `to`, both included, do `action`.
template <typename Action>
struct KeyBinding {
  int from, to;
  Action action;
};

// What key `k` does by the first row of `table` that holds it; `otherwise`
// when none does.
template <typename Action>
constexpr Action actionOf(std::span<const KeyBinding<Action>> table, int k, Action otherwise) {
  for (const KeyBinding<Action>& b : table)
    if (k >= b.from && k <= b.to) return b.action;
  return otherwise;
}

}  // namespace rt
