// CRC-32C (Castagnoli), the checksum of every stored record copy and page.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rt {

uint32_t crc32c(const void* data, size_t n, uint32_t crc = 0);

}  // namespace rt
