// Recomputes every checksum of a data file and its key files, so that a
// mutated file reaches the code behind the checksums instead of stopping
// at them. Written from the format comments in
// runtime/store/keyed_file_internal.h and runtime/store/btree.h; the layout
// constants are all in reseal.cpp.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace fuzz {

// `data` is the data file (records of `recordLength` bytes), `keys` its key
// files; any may be null (a missing file). Bytes a file is too short to
// hold are left out.
void resealChecksums(std::vector<uint8_t>* data, uint32_t recordLength,
                     std::span<std::vector<uint8_t>* const> keys);

}  // namespace fuzz
