// Address tags in the tag store: QSADDR declares 4867 with VYX_TAG_ADDRESS
// and 1793 as a plain LONG; QSPLAIN declares 4867 as a plain LONG.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qorb/rtdispatch.h"
#include "testlog.h"

namespace {

// A value that needs all 64 bits, and a cell filler that shows which bytes a
// read wrote.
const intptr_t kAddress = static_cast<intptr_t>(0x00007F12345678ABull);
constexpr uint64_t kFill = 0xA5A5A5A5A5A5A5A5ull;

class AddressTags : public ::testing::Test {
 protected:
  void open(const char* chain) {
    qt::clear();
    ASSERT_EQ(VyxdLoadModule(nullptr, chain, &chain_, 0), 0);
    ASSERT_EQ(VyxdStartModule(&chain_, 0, 0), 0);
  }
  void TearDown() override {
    if (chain_.entry) VyxdCloseModule(&chain_);
  }
  int32_t send(uint32_t message, intptr_t lParam1, intptr_t lParam2) {
    return VyxdSendMessage(&chain_, message, lParam1, lParam2);
  }
  // Reads a tag into a pointer-sized cell filled with kFill first.
  static uint64_t readCell(const VyxModuleStruct& to, uint16_t tag, uint32_t message = VYX_TAG_GET_LONG) {
    uint64_t cell = kFill;
    EXPECT_EQ(to.entry(to.value, message, tag, reinterpret_cast<intptr_t>(&cell)), 0) << tag;
    return cell;
  }
  static uint64_t readFrom(VyxInstanceStruct* inst, uint16_t tag) {
    uint64_t cell = kFill;
    EXPECT_EQ(inst->sendProc(inst->sendUser, VYX_TAG_GET_LONG, tag, reinterpret_cast<intptr_t>(&cell)), 0) << tag;
    return cell;
  }
  static VyxInstanceStruct* record(const std::string& module) {
    for (const auto& e : qt::events())
      if (e.module == module && e.message == VYX_DRV_SDRIVER)
        return static_cast<VyxInstanceStruct*>(const_cast<void*>(e.instance));
    return nullptr;
  }
  // The 32-bit read: the low half of the cell written, the high half kept.
  static uint64_t plain(intptr_t value) {
    return (kFill & 0xFFFFFFFF00000000ull) | static_cast<uint32_t>(value);
  }

  VyxModuleStruct chain_{};
};

TEST_F(AddressTags, KeepTheWholeValueForTheApplicationAndForModulesAfterThem) {
  open("QSADDR|QSDOWN");
  ASSERT_EQ(send(VYX_TAG_SET_LONG, 4867, kAddress), 0);
  ASSERT_EQ(send(VYX_TAG_SET_LONG, 1793, kAddress), 0);
  EXPECT_EQ(readCell(chain_, 4867), static_cast<uint64_t>(kAddress));
  EXPECT_EQ(readCell(chain_, 4867, VYX_TAG_GET_LONG_DEF), 0u);
  EXPECT_EQ(readCell(chain_, 1793), plain(kAddress));

  VyxInstanceStruct* down = record("QSDOWN");
  ASSERT_NE(down, nullptr);
  EXPECT_EQ(readFrom(down, 4867), static_cast<uint64_t>(kAddress));
  EXPECT_EQ(readFrom(down, 1793), plain(kAddress));

  // The flags read back as declared.
  uint32_t flags = 0;
  ASSERT_EQ(send(VYX_TAG_GET_FLAGS, 4867, reinterpret_cast<intptr_t>(&flags)), 0);
  EXPECT_EQ(flags, 1u | VYX_TAG_ADDRESS);

  // A saved value comes back whole, and is announced whole again.
  ASSERT_EQ(send(VYX_TAG_SAVE_VALUE, 4867, 0), 0);
  ASSERT_EQ(send(VYX_TAG_SET_LONG, 4867, 7), 0);
  EXPECT_EQ(readCell(chain_, 4867), 7u);
  qt::clear();
  ASSERT_EQ(send(VYX_TAG_RESTORE_VALUE, 4867, 0), 0);
  EXPECT_EQ(readCell(chain_, 4867), static_cast<uint64_t>(kAddress));
  bool announced = false;
  for (const auto& e : qt::events())
    announced = announced || (e.module == "QSDOWN" && e.message == VYX_TAG_SET_LONG && e.lParam1 == 4867 &&
                              e.lParam2 == kAddress);
  EXPECT_TRUE(announced);
}

TEST_F(AddressTags, KeepTheWholeValueAtAnImageLevel) {
  open("QSADDR|QSDOWN");
  VyxModuleStruct stack{};
  ASSERT_EQ(send(VYX_DRV_NSTACK, 0, reinterpret_cast<intptr_t>(&stack)), 0);
  ASSERT_NE(stack.entry, nullptr);
  ASSERT_EQ(stack.entry(stack.value, VYX_TAG_SET_LONG, 4867, kAddress), 0);
  EXPECT_EQ(readCell(stack, 4867), static_cast<uint64_t>(kAddress));
  // The driver level keeps its own value.
  EXPECT_EQ(readCell(chain_, 4867), 0u);
  EXPECT_EQ(stack.entry(stack.value, VYX_DRV_ESTACK, 0, 0), 0);
}

TEST_F(AddressTags, TheSameNumberDeclaredPlainByAnotherModuleStaysThirtyTwoBits) {
  open("QSADDR|QSPLAIN");
  ASSERT_EQ(send(VYX_TAG_SET_LONG, 4867, kAddress), 0);
  // The application reads the value at the end of the chain: QSPLAIN's LONG.
  EXPECT_EQ(readCell(chain_, 4867), plain(kAddress));
  VyxInstanceStruct* plainModule = record("QSPLAIN");
  VyxInstanceStruct* addressModule = record("QSADDR");
  ASSERT_NE(plainModule, nullptr);
  ASSERT_NE(addressModule, nullptr);
  EXPECT_EQ(readFrom(plainModule, 4867), plain(kAddress));
  EXPECT_EQ(readFrom(addressModule, 4867), static_cast<uint64_t>(kAddress));
}

}  // namespace

namespace {

// A source sends each tag's length before its value: a tag that no module
// declared takes its type from the value's set.
TEST_F(AddressTags, ATagLearntFromItsLengthTakesTheTypeOfTheValueThatFollows) {
  open("QSADDR|QSDOWN");
  VyxModuleStruct stack{};
  ASSERT_EQ(send(VYX_DRV_NSTACK, 0, reinterpret_cast<intptr_t>(&stack)), 0);
  auto to = [&](uint32_t message, intptr_t lParam1, intptr_t lParam2) {
    return stack.entry(stack.value, message, lParam1, lParam2);
  };
  ASSERT_EQ(to(VYX_TAG_SET_LENGTH, 7000, 6), 0);
  ASSERT_EQ(to(VYX_TAG_SET_ASCII, 7000, reinterpret_cast<intptr_t>("hello")), 0);
  char text[16] = {};
  ASSERT_EQ(to(VYX_TAG_GET_ASCII, VyxTagParam(7000, sizeof text), reinterpret_cast<intptr_t>(text)), 0);
  EXPECT_STREQ(text, "hello");
  ASSERT_EQ(to(VYX_TAG_SET_LENGTH, 7001, 1), 0);
  const int32_t pair[2] = {300, 2};
  ASSERT_EQ(to(VYX_TAG_SET_RATIONAL, 7001, reinterpret_cast<intptr_t>(pair)), 0);
  int32_t back[2] = {};
  ASSERT_EQ(to(VYX_TAG_GET_RATIONAL, 7001, reinterpret_cast<intptr_t>(back)), 0);
  EXPECT_EQ(back[0], 300);
  EXPECT_EQ(back[1], 2);
  // Once typed, a set of another type is refused.
  EXPECT_EQ(to(VYX_TAG_SET_LONG, 7001, 5), VYX_ERR_TAGTYPE);
  EXPECT_EQ(to(VYX_DRV_ESTACK, 0, 0), 0);
}

}  // namespace
