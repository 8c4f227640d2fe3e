// CRC-32C (Castagnoli), the checksum of every stored record copy and page.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rt {

uint32_t crc32c(const void* data, size_t n, uint32_t crc = 0);
// crc32c(&number, 4, crc32c(data, n)), the number in the machine's byte
// order, in one call: the checksum of a numbered copy, taken for every
// record read.
uint32_t crc32cNumbered(const void* data, size_t n, uint32_t number);

}  // namespace rt
