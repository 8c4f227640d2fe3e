#include "runtime/store/disk_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using rt::Copy;
using rt::SlotCopy;
using rt::SlotFormat;

// A slot copy of 15-byte records, written for slot 7.
struct SlotCopyTest : ::testing::Test {
  const SlotFormat format{15};
  const std::vector<uint8_t> record{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  std::vector<uint8_t> copy = std::vector<uint8_t>(format.copySize());
  void SetUp() override { format.encode(7, 42, rt::kDeleted, 3, record.data(), copy.data()); }
};

TEST_F(SlotCopyTest, EncodedCopyDecodesToWhatWasWritten) {
  EXPECT_EQ(format.copySize(), SlotCopy::kOverhead + 15);
  const Copy c = format.decode(7, copy.data());
  ASSERT_TRUE(c.valid);
  EXPECT_EQ(c.seq, 42u);
  EXPECT_EQ(c.state, rt::kDeleted);
  EXPECT_EQ(c.link, 3u);
  EXPECT_EQ(std::vector<uint8_t>(c.record, c.record + 15), record);
}

// A copy is valid only whole, in its own slot, in a known state; its
// sequence number is read either way, as a pass over the slots needs it.
TEST_F(SlotCopyTest, CopyIsInvalidWhenAnyByteOrItsSlotDiffers) {
  for (uint32_t at = 0; at < format.copySize(); ++at) {
    SCOPED_TRACE("byte " + std::to_string(at));
    std::vector<uint8_t> bad = copy;
    bad[at] ^= 0x10;
    const Copy c = format.decode(7, bad.data());
    EXPECT_FALSE(c.valid);
    EXPECT_EQ(c.seq, rt::getField(bad.data(), SlotCopy::kSeq));
  }
  EXPECT_FALSE(format.decode(8, copy.data()).valid) << "a copy passed for another slot's";
  std::vector<uint8_t> unknownState = copy;
  rt::putField(unknownState.data(), SlotCopy::kState, 3);
  format.seal(7, unknownState.data());
  EXPECT_FALSE(format.decode(7, unknownState.data()).valid);
  const std::vector<uint8_t> never(format.copySize(), 0);
  EXPECT_FALSE(format.decode(7, never.data()).valid) << "a copy never written";
}

TEST(SlotFormatTest, SlotsStandAfterTheHeaderTwoCopiesEach) {
  const SlotFormat f{15};
  EXPECT_EQ(f.slotOffset(1), rt::DataHeader::kSize);
  EXPECT_EQ(f.copyOffset(3, 1), rt::DataHeader::kSize + 2 * f.slotSize() + f.copySize());
  struct Case {
    uint64_t size, slots;
  };
  for (const Case& c : {Case{0, 0}, Case{rt::DataHeader::kSize - 1, 0},
                        Case{rt::DataHeader::kSize + f.slotSize() - 1, 0},
                        Case{rt::DataHeader::kSize + 3 * f.slotSize(), 3}})
    EXPECT_EQ(f.slotsOfSize(c.size), c.slots) << c.size << " bytes";
  // 70-byte slots from 512: copy 0 of slot 8 (at 1002) crosses the sector
  // boundary at 1024 after its sequence number; copy 1 (at 1037) and slot
  // 7's copies (at 932, 967) stay inside their sectors.
  EXPECT_TRUE(f.splits(8, 0));
  EXPECT_FALSE(f.splits(8, 1));
  EXPECT_FALSE(f.splits(7, 0));
  EXPECT_FALSE(f.splits(7, 1));
}

TEST(KeyFileHeaderTest, DecodesTheFieldsItsTableNames) {
  std::vector<uint8_t> page(rt::kPageSize, 0);
  rt::KeyHeader h;
  h.entryLen = 12;
  h.root = 5;
  h.pageCount = 9;
  h.height = 2;
  h.stamp = 0x0102030405060708u;
  h.history = 77;
  rt::writeMembers(rt::KeyFileHeader::kTable, h, page.data());
  page[rt::KeyFileHeader::kComponents.at + 5] = 4;  // component 1's places
  const rt::KeyHeader got = rt::KeyFileHeader::decode(page.data());
  EXPECT_EQ(got.entryLen, 12u);
  EXPECT_EQ(got.root, 5u);
  EXPECT_EQ(got.pageCount, 9u);
  EXPECT_EQ(got.height, 2u);
  EXPECT_EQ(got.stamp, h.stamp);
  EXPECT_EQ(got.history, 77u);
  EXPECT_EQ(got.components[1][2], 4);
}

}  // namespace
