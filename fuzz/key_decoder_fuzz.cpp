// The key decoder on arbitrary terminal bytes, with timeouts among them.
//
// Input: the first byte chooses how the rest is read. Even: every byte is
// fed. Odd: 0xFE stands for a timeout (the lone-Esc delay passing), every
// other byte is fed. Besides not crashing, the decoder must
//   - emit only key codes the program knows, and never F12 (it is Ctrl-Esc);
//   - be back in its ground state after a timeout;
//   - let no earlier bytes eat a later key: after anything, ESC [ A is Up,
//     and after a timeout 'a' is 'a'.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "runtime/platform/key_decoder.h"
#include "runtime/platform/keys.h"

namespace {

constexpr uint8_t kTimeoutByte = 0xFE;

[[noreturn]] void fail(const char* what, int key) {
  std::fprintf(stderr, "key decoder: %s (key %d)\n", what, key);
  std::abort();
}

// Pops every decoded key, checking each; returns the last (0 when none).
int drain(rt::KeyDecoder& d) {
  int last = 0;
  while (d.hasKey()) {
    last = d.nextKey();
    if (!rt::key::isKey(last)) fail("emitted a code that is no key", last);
    if (last == rt::key::f(12)) fail("emitted F12", last);
  }
  if (d.nextKey() != 0) fail("a key after hasKey() said there were none", 0);
  return last;
}

void timeout(rt::KeyDecoder& d) {
  d.timeout();
  if (d.pending()) fail("still pending after a timeout", 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool timeouts = data[0] & 1;
  rt::KeyDecoder d;
  for (size_t i = 1; i < size; ++i) {
    if (timeouts && data[i] == kTimeoutByte) {
      timeout(d);
    } else {
      d.feed(data[i]);
    }
    // Keys are taken now and then, as the terminal does between reads.
    if (i % 7 == 0) drain(d);
  }
  drain(d);

  for (uint8_t b : {uint8_t{0x1b}, uint8_t{'['}, uint8_t{'A'}}) d.feed(b);
  if (d.pending()) fail("ESC [ A left pending", 0);
  if (int last = drain(d); last != rt::key::kUp) fail("ESC [ A after the input is not Up", last);

  timeout(d);
  d.feed('a');
  if (!d.hasKey() || d.nextKey() != 'a' || d.hasKey()) fail("'a' after a timeout is not 'a'", 0);
  return 0;
}
