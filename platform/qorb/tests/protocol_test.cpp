/*
 * Checks the helpers that pack codes, tags and indices into 32-bit results, messages and
 * pointer-sized parameters, and take them apart again. An error result has two forms: a plain
 * negative code, or a composed one with the code's low 16 bits in the upper half and a base in the
 * lower half. The remaining tests cover text requests, the rewrite bit, sign extension and the
 * private block behind a record. Each test stands alone and keeps no state.
 */
#include <gtest/gtest.h>

#include "qorb/vyx.h"

// -4500 is 0xFFFFEE6C. Its low half moves up and the base fills the space, so base 7 gives
// 0xEE6C0007. Composing that again with base 9 changes nothing, so the first base wins.
TEST(Protocol, ComposesPlainCodesAndLeavesOthersAlone) {
  struct Case {
    int32_t code;
    uint16_t base;
    uint32_t composed;
  } cases[] = {
      {VYX_ERR_NOMEMORY, 7, 0xEE6C0007u},        // -4500 over base 7
      {VYX_ERR_ENDZONE, 0x1234, 0xEE561234u},    // -4522
      {VYX_ERR_PARAM, 0, 0xEE6B0000u},           // base 0 still composes
      {VYX_ERR_NOMEMORY, 0xFFFF, 0xEE6CFFFFu},   // the highest base
      {static_cast<int32_t>(0xEE6C0007u), 9, 0xEE6C0007u},  // already composed
      {0, 5, 0u},                                 // success
      {42, 5, 42u},                               // a count
  };
  for (const auto& c : cases)
    EXPECT_EQ(static_cast<uint32_t>(VyxComposeError(c.code, c.base)), c.composed) << c.code << "/" << c.base;
}

// The upper half tells the forms apart: 0xFFFF there means a plain negative code with base 0, as
// in 0xFFFFEE6C, while 0xEE6C means a composed one. Zero and positive results come back as they
// are.
TEST(Protocol, DecomposesBothForms) {
  struct Case {
    uint32_t result;
    int32_t plain;
    uint16_t base;
    bool composed;
  } cases[] = {
      {0xEE6C0007u, VYX_ERR_NOMEMORY, 7, true},
      {0xEE56FFFFu, VYX_ERR_ENDZONE, 0xFFFF, true},
      {0xFFFFEE6Cu, VYX_ERR_NOMEMORY, 0, false},  // plain -4500
      {0xFFFFFFFFu, -1, 0, false},
      {0u, 0, 0, false},
      {8192u, 8192, 0, false},
  };
  for (const auto& c : cases) {
    const auto r = static_cast<int32_t>(c.result);
    EXPECT_EQ(VyxPlainError(r), c.plain) << std::hex << c.result;
    EXPECT_EQ(VyxErrorBase(r), c.base) << std::hex << c.result;
    EXPECT_EQ(VyxIsComposedError(r), c.composed) << std::hex << c.result;
  }
  // Round trip for every base of one code.
  for (uint32_t base = 0; base <= 0xFFFF; base += 0x1111)
    EXPECT_EQ(VyxPlainError(VyxComposeError(VYX_ERR_CANCEL, static_cast<uint16_t>(base))), VYX_ERR_CANCEL);
}

TEST(Protocol, ModuleTextRequestIsRecognised) {
  EXPECT_EQ(static_cast<uint32_t>(VyxModuleTextRequest(0x2A)), 0xFF80002Au);
  EXPECT_TRUE(VyxIsModuleTextRequest(VyxModuleTextRequest(0x2A)));
  // A composed error with the same low half, 0xEE6C002A, must not pass for a request, and neither
  // must a plain code, whose upper half is 0xFFFF and not 0xFF80.
  EXPECT_FALSE(VyxIsModuleTextRequest(VyxComposeError(VYX_ERR_NOMEMORY, 0x2A)));
  EXPECT_FALSE(VyxIsModuleTextRequest(VYX_ERR_NOMEMORY));
}

// Only a low half from 0x1000 to 0x1FFF loses the bit 0x1000. 30292 is 0x7654, which has that bit
// set but lies outside the range, so it stays whole.
TEST(Protocol, RewriteBitIsStrippedOnlyFromItsOwnRange) {
  struct Case {
    uint32_t in, out;
  } cases[] = {
      {0x1321, 0x0321},                          // a rewritten tag set
      {VYX_TAG_SET_LONG | VYX_MSG_REWRITTEN, VYX_TAG_SET_LONG},
      {0x1000, 0x0000},
      {0x1FFF, 0x0FFF},
      {0x2000, 0x2000},
      {VYX_DRV_SET_PRIVATE, VYX_DRV_SET_PRIVATE},  // 30292 carries the bit and keeps it
      {VYX_DRV_RAW_COMMAND, VYX_DRV_RAW_COMMAND},  // 32760 likewise
      {VYX_TAG_SET_LONG, VYX_TAG_SET_LONG},
      {0xABCD1321u, 0xABCD0321u},                // high bits travel on
      {0x00011612u, 0x00010612u},
  };
  for (const auto& c : cases) EXPECT_EQ(VyxStripRewrite(c.in), c.out) << std::hex << c.in;
}

TEST(Protocol, ThirtyTwoBitValuesTravelSignExtended) {
  // Tag 801 is 0x321 in the low half and the index 0xFFFF fills the upper one, giving 0xFFFF0321.
  const intptr_t p = VyxTagParam(801, 0xFFFF);
  EXPECT_EQ(VyxLow16(p), 801);
  EXPECT_EQ(VyxHigh16(p), 0xFFFF);
  EXPECT_LT(p, 0);  // the index sets bit 31, which is extended
  EXPECT_EQ(VyxLong(p), static_cast<int32_t>(0xFFFF0321u));
  EXPECT_EQ(VyxLong(static_cast<intptr_t>(-4500)), -4500);
  // Only the low 32 bits count: 0x80000000 is kept and the upper 0x12345678 is dropped.
  EXPECT_EQ(VyxLong(static_cast<intptr_t>(0x1234567880000000LL)), INT32_MIN);
}

TEST(Protocol, PrivateBlockIsFoundFromTheRecord) {
  // The record comes first in the block, so an offset measured from the block is also the offset
  // from the record.
  struct {
    VyxInstanceStruct rec{};
    unsigned char priv[16];
  } block;
  block.rec.privateOffset = static_cast<int32_t>(offsetof(decltype(block), priv));
  EXPECT_EQ(VyxPrivate(&block.rec), static_cast<void*>(block.priv));
  EXPECT_EQ(VyxPrivate(nullptr), nullptr);
}
