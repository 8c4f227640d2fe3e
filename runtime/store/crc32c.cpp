#include "runtime/store/crc32c.h"

#include <array>
#include <cstring>
#include <vector>

namespace rt {
namespace {

constexpr uint32_t kPoly = 0x82f63b78;  // reflected Castagnoli polynomial

constexpr std::array<std::array<uint32_t, 256>, 8> makeTables() {
  std::array<std::array<uint32_t, 256>, 8> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = c & 1 ? (c >> 1) ^ kPoly : c >> 1;
    t[0][i] = c;
  }
  // Table s carries a byte past s further zero bytes, so eight lookups can be combined in one
  // step.
  for (int s = 1; s < 8; ++s)
    for (uint32_t i = 0; i < 256; ++i) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xff];
  return t;
}
constexpr auto kTables = makeTables();

uint32_t softCrc(const uint8_t* p, size_t n, uint32_t crc) {
  while (n >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    w ^= crc;
    crc = kTables[7][w & 0xff] ^ kTables[6][(w >> 8) & 0xff] ^ kTables[5][(w >> 16) & 0xff] ^
          kTables[4][(w >> 24) & 0xff] ^ kTables[3][(w >> 32) & 0xff] ^
          kTables[2][(w >> 40) & 0xff] ^ kTables[1][(w >> 48) & 0xff] ^ kTables[0][w >> 56];
    p += 8;
    n -= 8;
  }
  while (n--) crc = (crc >> 8) ^ kTables[0][(crc ^ *p++) & 0xff];
  return crc;
}

#if defined(__x86_64__)
__attribute__((target("sse4.2"))) uint32_t hardCrc(const uint8_t* p, size_t n, uint32_t crc) {
  uint64_t c = crc;
  while (n >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    c = __builtin_ia32_crc32di(c, w);
    p += 8;
    n -= 8;
  }
  uint32_t c32 = static_cast<uint32_t>(c);
  if (n & 4) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    c32 = __builtin_ia32_crc32si(c32, w);
    p += 4;
  }
  if (n & 2) {
    uint16_t w;
    std::memcpy(&w, p, 2);
    c32 = __builtin_ia32_crc32hi(c32, w);
    p += 2;
  }
  if (n & 1) c32 = __builtin_ia32_crc32qi(c32, *p);
  return c32;
}

// Long inputs go three streams at a time: the instruction takes three
// cycles but starts one each cycle, so three chains of it run in the time
// of one. A stripe of 3 x kStripe bytes is three such chains; the first's
// register, then the second's, is carried over the bytes after it by a
// shift (the register after that many zero bytes, a linear map of the
// register), and the three are xored.
constexpr size_t kStripe = 1360;  // three fit in a key page's 4 KiB

// The register after `zeros` zero bytes from each byte value at each of
// the register's four bytes: shifting a register is four lookups.
struct Shift {
  uint32_t t[4][256];
};

__attribute__((target("sse4.2"))) Shift makeShift(size_t zeros) {
  Shift s{};
  const std::vector<uint8_t> none(zeros, 0);
  for (int k = 0; k < 4; ++k)
    for (uint32_t bit = 0; bit < 8; ++bit) {
      const uint32_t basis = hardCrc(none.data(), zeros, uint32_t{1} << (8 * k + bit));
      for (uint32_t b = 0; b < 256; ++b)
        if (b & (1u << bit)) s.t[k][b] ^= basis;
    }
  return s;
}

inline uint32_t shifted(const Shift& s, uint32_t c) {
  return s.t[0][c & 0xff] ^ s.t[1][(c >> 8) & 0xff] ^ s.t[2][(c >> 16) & 0xff] ^ s.t[3][c >> 24];
}

__attribute__((target("sse4.2"))) uint32_t hardCrcLong(const uint8_t* p, size_t n, uint32_t crc) {
  static const Shift byOne = makeShift(kStripe), byTwo = makeShift(2 * kStripe);
  while (n >= 3 * kStripe) {
    uint64_t a = crc, b = 0, c = 0;
    for (size_t i = 0; i < kStripe; i += 8) {
      uint64_t wa, wb, wc;
      std::memcpy(&wa, p + i, 8);
      std::memcpy(&wb, p + kStripe + i, 8);
      std::memcpy(&wc, p + 2 * kStripe + i, 8);
      a = __builtin_ia32_crc32di(a, wa);
      b = __builtin_ia32_crc32di(b, wb);
      c = __builtin_ia32_crc32di(c, wc);
    }
    crc = shifted(byTwo, static_cast<uint32_t>(a)) ^ shifted(byOne, static_cast<uint32_t>(b)) ^
          static_cast<uint32_t>(c);
    p += 3 * kStripe;
    n -= 3 * kStripe;
  }
  return hardCrc(p, n, crc);
}
static_assert(kStripe % 8 == 0, "each stream goes eight bytes at a time");

const bool kHaveHard = __builtin_cpu_supports("sse4.2");
#endif

}  // namespace

uint32_t crc32c(const void* data, size_t n, uint32_t crc) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  crc = ~crc;
#if defined(__x86_64__)
  crc = !kHaveHard         ? softCrc(p, n, crc)
        : n >= 3 * kStripe ? hardCrcLong(p, n, crc)
                           : hardCrc(p, n, crc);
#else
  crc = softCrc(p, n, crc);
#endif
  return ~crc;
}

uint32_t crc32cNumbered(const void* data, size_t n, uint32_t number) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint8_t num[4];
  std::memcpy(num, &number, 4);
  uint32_t crc = ~0u;
#if defined(__x86_64__)
  if (kHaveHard) return ~hardCrc(num, 4, hardCrc(p, n, crc));
#endif
  return ~softCrc(num, 4, softCrc(p, n, crc));
}

}  // namespace rt
