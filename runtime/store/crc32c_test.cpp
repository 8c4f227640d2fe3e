// CRC-32C, which guards every stored record copy and key page.
#include "runtime/store/crc32c.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

TEST(Crc32c, KnownValues) {
  EXPECT_EQ(rt::crc32c("", 0, 0), 0u);
  EXPECT_EQ(rt::crc32c("123456789", 9, 0), 0xE3069283u);
}

// A CRC taken in two pieces equals the CRC of the whole, at every length
// and split, so the word-at-a-time paths and the byte tails agree.
// The definition, one bit at a time.
uint32_t bitwiseCrc(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = c & 1 ? (c >> 1) ^ 0x82F63B78u : c >> 1;
  }
  return ~c;
}

// Long inputs (a key page, and more) go several streams at a time: at each
// length around the stripes' edges, and from any register, the CRC is the
// definition's.
TEST(Crc32c, LongInputsAsTheDefinition) {
  std::vector<uint8_t> bytes(3 * 4096 + 64);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 131 + i / 251 + 7);
  for (size_t n : {4079u, 4080u, 4081u, 4088u, 4095u, 4096u, 8159u, 8160u, 8161u, 12288u, 12352u}) {
    ASSERT_EQ(rt::crc32c(bytes.data(), n, 0), bitwiseCrc(bytes.data(), n)) << n << " bytes";
    for (size_t cut : {size_t{1}, size_t{13}, n / 2})
      ASSERT_EQ(rt::crc32c(bytes.data() + cut, n - cut, rt::crc32c(bytes.data(), cut, 0)),
                bitwiseCrc(bytes.data(), n))
          << n << " bytes cut at " << cut;
  }
  // A page of one value, and one of zeros but a bit, as stored pages are.
  std::vector<uint8_t> page(4096, 0);
  page[4000] = 0x10;
  EXPECT_EQ(rt::crc32c(page.data(), page.size(), 0), bitwiseCrc(page.data(), page.size()));
  page.assign(4096, 0xff);
  EXPECT_EQ(rt::crc32c(page.data(), page.size(), 0), bitwiseCrc(page.data(), page.size()));
}

TEST(Crc32c, PiecesMakeTheWhole) {
  std::vector<uint8_t> bytes(100);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
  for (size_t n = 0; n <= bytes.size(); ++n) {
    const uint32_t whole = rt::crc32c(bytes.data(), n, 0);
    uint32_t bitwise = 0xFFFFFFFFu;  // the definition, one bit at a time
    for (size_t i = 0; i < n; ++i) {
      bitwise ^= bytes[i];
      for (int k = 0; k < 8; ++k)
        bitwise = bitwise & 1 ? (bitwise >> 1) ^ 0x82F63B78u : bitwise >> 1;
    }
    ASSERT_EQ(whole, ~bitwise) << n;
    for (size_t cut = 0; cut <= n; ++cut)
      ASSERT_EQ(rt::crc32c(bytes.data() + cut, n - cut, rt::crc32c(bytes.data(), cut, 0)), whole)
          << n << " cut at " << cut;
  }
}

// A numbered copy's checksum in one call equals the two it stands for.
TEST(Crc32c, NumberedIsTheBytesThenTheNumber) {
  std::vector<uint8_t> bytes(70);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 53 + 7);
  for (size_t n : {size_t{0}, size_t{1}, size_t{7}, size_t{31}, size_t{35}, size_t{70}})
    for (uint32_t number : {0u, 1u, 2u, 0x12345678u, 0xFFFFFFFFu}) {
      uint8_t num[4];
      std::memcpy(num, &number, 4);
      EXPECT_EQ(rt::crc32cNumbered(bytes.data(), n, number),
                rt::crc32c(num, 4, rt::crc32c(bytes.data(), n, 0)))
          << n << " bytes, number " << number;
    }
}

}  // namespace
