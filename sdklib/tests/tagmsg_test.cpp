// The tag and choice messages, driven through VyxMain of the test driver
// module as an application drives a driver.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "qorb/vyx.h"
#include "sdklib/driverbase.h"
#include "testdriver.h"
#include "testtags.h"
#include "win32/module.h"
#include "win32/sync.h"

namespace {

// Signatures of two functions that the test driver module exports by name. GetProcAddress gives
// back an untyped pointer and the cast is unchecked, so both must match the module's own
// definitions. They take the driver object directly instead of going through a message.
typedef void (*SetThreadProc)(SDKDriverBaseC*, uint32_t);
typedef void (*SetScanningProc)(SDKDriverBaseC*, bool);

// Each test loads the module, opens a driver of its own in SetUp and ends it in TearDown, so no
// tag value carries over from one test to the next. The bodies talk to the driver almost wholly
// through Send and the helpers built on it.
class TagMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    module = LoadLibraryA("sdktestdrv");
    ASSERT_NE(module, nullptr);
    main = reinterpret_cast<VyxMainProc>(GetProcAddress(module, VYX_MAIN_NAME));
    control = reinterpret_cast<SDKTestDriverControlProc>(GetProcAddress(module, "SDKTestDriver"))();
    // Reset before the driver is created, so that it starts from the control's initial state.
    control->reset();
    setThread = reinterpret_cast<SetThreadProc>(GetProcAddress(module, "SDKTestSetDriverThread"));
    setScanning = reinterpret_cast<SetScanningProc>(GetProcAddress(module, "SDKTestSetScanning"));
    ASSERT_NE(setThread, nullptr);
    ASSERT_NE(setScanning, nullptr);
    record = VyxModuleStruct{nullptr, 0};
    // There is no handle block yet, so the first message goes with a null one. The driver puts its
    // block into record.value, and every later Send passes that block. The tags are used only
    // after VYX_DRV_SDRIVER has answered 0.
    ASSERT_EQ(main(nullptr, VYX_DRV_NDRIVER, 0, reinterpret_cast<intptr_t>(&record)), 0);
    block = reinterpret_cast<VyxHandleBlock*>(record.value);
    ASSERT_EQ(Send(VYX_DRV_SDRIVER), 0);
  }
  void TearDown() override {
    // The driver must end before the library is freed: main and the driver's code live in the
    // module.
    Send(VYX_DRV_EDRIVER);
    FreeLibrary(module);
  }

  int32_t Send(uint32_t message, intptr_t lParam1 = 0, intptr_t lParam2 = 0) {
    return main(block, message, lParam1, lParam2);
  }
  // The plain error of an answer composed with the error base (0 for 0).
  static int32_t Plain(int32_t answer) { return answer < 0 ? VyxPlainError(answer) : answer; }
  static intptr_t P(const void* p) { return reinterpret_cast<intptr_t>(p); }

  // The value starts as 0x5A5A, so that an answer of 0 that wrote nothing still fails the caller's
  // comparison. Not for kTestYield or kTestHwnd: their reads fill a whole intptr_t, more than this
  // variable holds.
  int32_t GetLong(uint16_t tag, uint16_t element = 0) {
    int32_t value = 0x5A5A;
    EXPECT_EQ(Send(VYX_TAG_GET_LONG, VyxTagParam(tag, element), P(&value)), 0) << tag;
    return value;
  }
  // The value itself travels in the second parameter, while rationals and texts are passed by
  // address.
  void SetLong(uint16_t tag, int32_t value, uint16_t element = 0) {
    EXPECT_EQ(Send(VYX_TAG_SET_LONG, VyxTagParam(tag, element), value), 0) << tag;
  }
  // For this message the high half of the tag parameter carries the buffer size, not an element.
  std::string GetAscii(uint16_t tag) {
    char text[256] = {};
    EXPECT_EQ(Send(VYX_TAG_GET_ASCII, VyxTagParam(tag, sizeof text), P(text)), 0) << tag;
    return text;
  }
  // The caller names the message, so one helper reads current values, defaults and choices; for a
  // choice, element is the position. The driver writes numerator, then denominator.
  std::pair<int32_t, int32_t> GetRational(uint32_t code, uint16_t tag, uint16_t element = 0) {
    int32_t parts[2] = {-9, -9};
    EXPECT_EQ(Send(code, VyxTagParam(tag, element), P(parts)), 0) << tag;
    return {parts[0], parts[1]};
  }
  int32_t Out32(uint32_t code, uint16_t tag, uint16_t high = 0) {
    int32_t value = 0x5A5A;
    EXPECT_EQ(Send(code, VyxTagParam(tag, high), P(&value)), 0) << code << " " << tag;
    return value;
  }
  // For messages that answer with 16 bits, such as counts, types and text lengths. One that writes
  // 32 bits has to go through Out32, or it would write past this variable.
  uint16_t Out16(uint32_t code, uint16_t tag, uint16_t high = 0) {
    uint16_t value = 0x5A5A;
    EXPECT_EQ(Send(code, VyxTagParam(tag, high), P(&value)), 0) << code << " " << tag;
    return value;
  }

  HMODULE module = nullptr;
  VyxMainProc main = nullptr;
  SDKTestDriverControl* control = nullptr;
  SetThreadProc setThread = nullptr;
  SetScanningProc setScanning = nullptr;
  VyxModuleStruct record{};
  VyxHandleBlock* block = nullptr;
};

using Pair = std::pair<int32_t, int32_t>;

// Tag 0 stands for the list of tags: its length is the number of numbered tags, and its element i
// is the number of the i-th one. The comparison is by order too, so a tag added to the test set
// needs its place in want.
TEST_F(TagMessages, TagZeroEnumeratesTheNumberedTags) {
  const int32_t count = Out32(VYX_TAG_GET_LENGTH, 0);
  const std::vector<int32_t> want = {kTestWindow, kTestSide,     kTestXRes,  kTestBrightness, kTestContrast,
                                     kTestGamma,  kTestLevels,   kTestPaper, kTestFileName,   kTestScale,
                                     kTestSizes,  kTestYield,    kTestHwnd,  kTestPacked,     kTestColor,
                                     kTestOnOff,  kTestSingle,   kTestSource, kTestResolution, kTestZeros,
                                     kTestConfig, kTestScannerId,
                                     // the profile tags of the test driver
                                     5647,        5649,          5651,       5652};
  ASSERT_EQ(count, static_cast<int32_t>(want.size()));  // "Hidden" has no number
  std::vector<int32_t> listed;
  for (int32_t i = 0; i < count; ++i) listed.push_back(GetLong(0, static_cast<uint16_t>(i)));
  EXPECT_EQ(listed, want);
  // With 26 tags the valid elements are 0 to 25; element 26 is the first one refused.
  int32_t value = 0;
  EXPECT_EQ(Plain(Send(VYX_TAG_GET_LONG, VyxTagParam(0, static_cast<uint16_t>(count)), P(&value))), VYX_ERR_PARAM);
}

TEST_F(TagMessages, GetAndSetEveryType) {
  SetLong(kTestBrightness, 60);
  EXPECT_EQ(GetLong(kTestBrightness), 60);
  SetLong(kTestBrightness, 64);  // stored as written, read on the step
  EXPECT_EQ(GetLong(kTestBrightness), 60);
  EXPECT_EQ(GetAscii(kTestBrightness), "60");

  // A rational goes in as the address of two integers, numerator first; a null address is refused
  // with VYX_ERR_PARAM, as checked below.
  int32_t half[2] = {6, 8};
  EXPECT_EQ(Send(VYX_TAG_SET_RATIONAL, VyxTagParam(kTestScale), P(half)), 0);
  EXPECT_EQ(GetRational(VYX_TAG_GET_RATIONAL, kTestScale), Pair(1, 1));  // 6/8 is below the minimum 1
  int32_t inRange[2] = {10, 8};
  EXPECT_EQ(Send(VYX_TAG_SET_RATIONAL, VyxTagParam(kTestScale), P(inRange)), 0);
  // 10/8 lies within the range and is read in lowest terms, 5/4.
  EXPECT_EQ(GetRational(VYX_TAG_GET_RATIONAL, kTestScale), Pair(5, 4));
  EXPECT_EQ(GetAscii(kTestScale), "5/4");
  EXPECT_EQ(Plain(Send(VYX_TAG_SET_RATIONAL, VyxTagParam(kTestScale), 0)), VYX_ERR_PARAM);

  EXPECT_EQ(Send(VYX_TAG_SET_ASCII, VyxTagParam(kTestFileName), P("batch7.tif")), 0);
  EXPECT_EQ(GetAscii(kTestFileName), "batch7.tif");
  // A short buffer gets what fits, terminated.
  char small[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
  EXPECT_EQ(Send(VYX_TAG_GET_ASCII, VyxTagParam(kTestFileName, sizeof small), P(small)), 0);
  EXPECT_STREQ(small, "batch");
  // The length counts the terminator: ten characters and one more.
  EXPECT_EQ(Out32(VYX_TAG_GET_LENGTH, kTestFileName), 11);

  // The text messages on a long tag: display texts of its choices.
  SetLong(kTestColor, 2);
  EXPECT_EQ(GetAscii(kTestColor), "Color");
  // Setting a text looks up the choice with that display text and stores its number, here 1 for
  // "Gray".
  EXPECT_EQ(Send(VYX_TAG_SET_ASCII, VyxTagParam(kTestColor), P("Gray")), 0);
  EXPECT_EQ(GetLong(kTestColor), 1);

  // The yield tag holds a whole address, yet it answers the same type as the brightness tag, 4.
  struct Type {
    uint16_t tag, type;
  } types[] = {{kTestBrightness, 4}, {kTestPaper, 2}, {kTestScale, 5}, {kTestYield, 4}};
  for (const auto& t : types) EXPECT_EQ(Out16(VYX_TAG_GET_TYPE, t.tag), t.type) << t.tag;

  // Tags the driver does not have.
  int32_t value = 0;
  EXPECT_EQ(Plain(Send(VYX_TAG_GET_LONG, VyxTagParam(4242), P(&value))), VYX_ERR_BADTAG);
  EXPECT_EQ(Plain(Send(VYX_TAG_GET_TYPE, VyxTagParam(4242), P(&value))), VYX_ERR_BADTAG);
  // Reads of an unknown tag fail, but sets and defaults answer 0 and do nothing, so a caller can't
  // tell from a set whether the tag exists.
  EXPECT_EQ(Send(VYX_TAG_SET_LONG, VyxTagParam(4242), 5), 0);
  EXPECT_EQ(Send(VYX_TAG_SET_ASCII, VyxTagParam(4242), P("x")), 0);
  EXPECT_EQ(Send(VYX_TAG_SET_DEFAULT, VyxTagParam(4242)), 0);
}

TEST_F(TagMessages, ElementsLengthsAndDefaults) {
  EXPECT_EQ(Out32(VYX_TAG_GET_LENGTH, kTestLevels), 3);
  SetLong(kTestLevels, 11, 2);
  EXPECT_EQ(GetLong(kTestLevels, 2), 11);
  // Growing from 3 to 5 elements keeps the old values and fills the new elements with 0. Element 5
  // is then the first past the end.
  EXPECT_EQ(Send(VYX_TAG_SET_LENGTH, VyxTagParam(kTestLevels), 5), 0);
  EXPECT_EQ(Out32(VYX_TAG_GET_LENGTH, kTestLevels), 5);
  EXPECT_EQ(GetLong(kTestLevels, 2), 11);
  EXPECT_EQ(GetLong(kTestLevels, 4), 0);
  int32_t value = 0;
  EXPECT_EQ(Plain(Send(VYX_TAG_GET_LONG, VyxTagParam(kTestLevels, 5), P(&value))), VYX_ERR_PARAM);
  EXPECT_EQ(Plain(Send(VYX_TAG_SET_LENGTH, VyxTagParam(kTestLevels), -2)), VYX_ERR_PARAM);

  EXPECT_EQ(Out32(VYX_TAG_GET_LONG_DEF, kTestBrightness), 50);
  // The default length is still 3 although the tag now has 5 elements.
  EXPECT_EQ(Out32(VYX_TAG_GET_LENGTH_DEF, kTestLevels), 3);
  EXPECT_EQ(GetRational(VYX_TAG_GET_RATIONAL_DEF, kTestSizes), Pair(1, 1));
  char text[64] = {};
  EXPECT_EQ(Send(VYX_TAG_GET_ASCII_DEF, VyxTagParam(kTestPaper, sizeof text), P(text)), 0);
  EXPECT_STREQ(text, "Front");
  // Text lengths include the terminator here as well: "Front" gives 5 + 1 = 6.
  EXPECT_EQ(Out32(VYX_TAG_GET_LENGTH_DEF, kTestPaper), 6);
  EXPECT_EQ(Out32(VYX_TAG_GET_LENGTH_DEF, kTestFileName), 9);

  SetLong(kTestBrightness, 90);
  EXPECT_EQ(Send(VYX_TAG_SET_DEFAULT, VyxTagParam(kTestBrightness)), 0);
  EXPECT_EQ(GetLong(kTestBrightness), 50);
  SetLong(kTestBrightness, 90);
  EXPECT_EQ(Send(VYX_TAG_SET_ASCII, VyxTagParam(kTestPaper), P("Back")), 0);
  // Tag 0 defaults the tags together, which also takes the levels back from 5 elements to 3.
  EXPECT_EQ(Send(VYX_TAG_SET_DEFAULT, 0), 0);
  EXPECT_EQ(GetLong(kTestBrightness), 50);
  EXPECT_EQ(GetAscii(kTestPaper), "Front");
  EXPECT_EQ(Out32(VYX_TAG_GET_LENGTH, kTestLevels), 3);
}

TEST_F(TagMessages, SavedValues) {
  // With nothing saved for the tag, there is nothing to restore or flush, and a message naming a
  // single tag reports that.
  EXPECT_EQ(Plain(Send(VYX_TAG_RESTORE_VALUE, VyxTagParam(kTestBrightness))), VYX_ERR_PARAM);
  EXPECT_EQ(Plain(Send(VYX_TAG_FLUSH_VALUE, VyxTagParam(kTestBrightness))), VYX_ERR_PARAM);
  SetLong(kTestBrightness, 20);
  EXPECT_EQ(Send(VYX_TAG_SET_ASCII, VyxTagParam(kTestFileName), P("one")), 0);
  // Tag 0 saves the tags together, and the restore below brings back both the number and the text.
  EXPECT_EQ(Send(VYX_TAG_SAVE_VALUE, 0), 0);
  SetLong(kTestBrightness, 70);
  EXPECT_EQ(Send(VYX_TAG_SET_ASCII, VyxTagParam(kTestFileName), P("two")), 0);
  EXPECT_EQ(Send(VYX_TAG_RESTORE_VALUE, 0), 0);
  EXPECT_EQ(GetLong(kTestBrightness), 20);
  EXPECT_EQ(GetAscii(kTestFileName), "one");
  // Every stack is empty now; the walk over all tags swallows the errors.
  EXPECT_EQ(Send(VYX_TAG_RESTORE_VALUE, 0), 0);
  EXPECT_EQ(Send(VYX_TAG_SAVE_VALUE, VyxTagParam(kTestBrightness)), 0);
  SetLong(kTestBrightness, 30);
  // Flush drops the saved value without writing it back: the tag stays at 30, where a restore
  // would have made it 20.
  EXPECT_EQ(Send(VYX_TAG_FLUSH_VALUE, VyxTagParam(kTestBrightness)), 0);
  EXPECT_EQ(GetLong(kTestBrightness), 30);
}

TEST_F(TagMessages, ChoicesByPosition) {
  EXPECT_EQ(Out16(VYX_CHOICE_GET_COUNT, kTestBrightness), 11);
  EXPECT_EQ(static_cast<uint32_t>(Out32(VYX_CHOICE_GET_FLAGS, kTestBrightness)), SDK_CHOICE_RANGE);
  // Positions near 0xffff are not places in the list. The brightness range answers 0xfffd with 10,
  // while the XRes list refuses it at the end of this test.
  EXPECT_EQ(Out32(VYX_CHOICE_GET_LONG, kTestBrightness, 0xfffd), 10);
  EXPECT_EQ(Out32(VYX_CHOICE_GET_LONG, kTestBrightness, 0xfffe), 100);
  // Positions count from 0, so this is the fourth choice.
  EXPECT_EQ(Out32(VYX_CHOICE_GET_LONG, kTestBrightness, 3), 30);
  EXPECT_EQ(Out32(VYX_CHOICE_GET_LONG, kTestXRes, 0xffff), 100);
  EXPECT_EQ(GetRational(VYX_CHOICE_GET_RATIONAL, kTestScale, 1), Pair(5, 4));
  EXPECT_EQ(static_cast<uint32_t>(Out32(VYX_CHOICE_GET_FLAGS, kTestFileName)), SDK_CHOICE_ANY);
  EXPECT_EQ(static_cast<uint32_t>(Out32(VYX_CHOICE_GET_FLAGS, kTestPaper)), SDK_CHOICE_LIST);
  struct Text {
    uint16_t tag, position;
    const char* text;
  } texts[] = {{kTestPaper, 1, "Back"}, {kTestColor, 0, "Black and White"}, {kTestXRes, 3, "600"}, {kTestSizes, 2, "3/2"}};
  for (const auto& t : texts) {
    // The high half of the parameter is taken by the position, so VYX_CHOICE_GET_ASCII is given no
    // buffer size. The caller has to ask for the length first and provide that much, terminator
    // included.
    const uint16_t length = Out16(VYX_CHOICE_GET_ASCII_LEN, t.tag, t.position);
    EXPECT_EQ(length, std::strlen(t.text) + 1) << t.text;
    std::vector<char> buffer(length, 'x');
    EXPECT_EQ(Send(VYX_CHOICE_GET_ASCII, VyxTagParam(t.tag, t.position), P(buffer.data())), 0);
    EXPECT_STREQ(buffer.data(), t.text);
  }
  // Positions past the last choice of a list.
  int32_t value = 0;
  // XRes has four choices, at 0 to 3, so 4 is the first position refused.
  EXPECT_EQ(Plain(Send(VYX_CHOICE_GET_LONG, VyxTagParam(kTestXRes, 4), P(&value))), VYX_ERR_PARAM);
  EXPECT_EQ(Plain(Send(VYX_CHOICE_GET_LONG, VyxTagParam(kTestXRes, 0xfffd), P(&value))), VYX_ERR_PARAM);
  EXPECT_EQ(Plain(Send(VYX_CHOICE_GET_ASCII_LEN, VyxTagParam(kTestPaper, 3), P(&value))), VYX_ERR_PARAM);
}

// The high half of the parameter is a flag that says how the value changes the choices. The
// changes add up over the test, so each count depends on the steps before it.
TEST_F(TagMessages, ModifyChoices) {
  // Flag 1 takes 200 out, four choices becoming three, and flag 2 below puts it back. The default
  // of 100 is untouched.
  EXPECT_EQ(Send(VYX_CHOICE_MODIFY_LONG, VyxTagParam(kTestXRes, 1), 200), 0);
  EXPECT_EQ(Out16(VYX_CHOICE_GET_COUNT, kTestXRes), 3);
  EXPECT_EQ(Out32(VYX_TAG_GET_LONG_DEF, kTestXRes), 100);
  EXPECT_EQ(Send(VYX_CHOICE_MODIFY_LONG, VyxTagParam(kTestXRes, 2), 200), 0);
  EXPECT_EQ(Out16(VYX_CHOICE_GET_COUNT, kTestXRes), 4);
  // A range with one exclusion becomes a list.
  EXPECT_EQ(Send(VYX_CHOICE_MODIFY_LONG, VyxTagParam(kTestBrightness, 1), 50), 0);
  EXPECT_EQ(static_cast<uint32_t>(Out32(VYX_CHOICE_GET_FLAGS, kTestBrightness)), SDK_CHOICE_LIST);
  EXPECT_EQ(Out16(VYX_CHOICE_GET_COUNT, kTestBrightness), 10);
  // Flag 4 leaves 30 as the only choice.
  EXPECT_EQ(Send(VYX_CHOICE_MODIFY_LONG, VyxTagParam(kTestBrightness, 4), 30), 0);
  EXPECT_EQ(Out16(VYX_CHOICE_GET_COUNT, kTestBrightness), 1);
  EXPECT_EQ(Out32(VYX_CHOICE_GET_LONG, kTestBrightness, 0), 30);
  SetLong(kTestBrightness, 70);
  EXPECT_EQ(GetLong(kTestBrightness), 30);  // read as the list's default
  // Flag 6 lifts that restriction. The count returns to the 10 from before it, not to the 11 of
  // the untouched range.
  EXPECT_EQ(Send(VYX_CHOICE_MODIFY_LONG, VyxTagParam(kTestBrightness, 6), 0), 0);
  EXPECT_EQ(Out16(VYX_CHOICE_GET_COUNT, kTestBrightness), 10);
  // Despite its name this holds 1/1, one of the three sizes.
  int32_t half[2] = {1, 1};
  EXPECT_EQ(Send(VYX_CHOICE_MODIFY_RATIONAL, VyxTagParam(kTestSizes, 1), P(half)), 0);
  EXPECT_EQ(Out16(VYX_CHOICE_GET_COUNT, kTestSizes), 2);
  EXPECT_EQ(Send(VYX_CHOICE_MODIFY_ASCII, VyxTagParam(kTestPaper, 1), P("Both")), 0);
  EXPECT_EQ(Out16(VYX_CHOICE_GET_COUNT, kTestPaper), 2);
  // The wrong type or an unknown flag does nothing.
  EXPECT_EQ(Send(VYX_CHOICE_MODIFY_LONG, VyxTagParam(kTestPaper, 1), 1), 0);
  EXPECT_EQ(Send(VYX_CHOICE_MODIFY_ASCII, VyxTagParam(kTestXRes, 1), P("100")), 0);
  EXPECT_EQ(Send(VYX_CHOICE_MODIFY_LONG, VyxTagParam(kTestXRes, 9), 100), 0);
  EXPECT_EQ(Out16(VYX_CHOICE_GET_COUNT, kTestPaper), 2);
  EXPECT_EQ(Out16(VYX_CHOICE_GET_COUNT, kTestXRes), 4);
}

TEST_F(TagMessages, WindowMirrorAndBothWindows) {
  // Window 1 selected: a per-window tag is set for windows 1 and -1.
  SetLong(kTestWindow, 1);
  // Writes 300 for window 1 and for window -1, as the read after the next selection shows.
  SetLong(kTestXRes, 300);
  EXPECT_EQ(GetLong(kTestWindow), 1);
  SetLong(kTestWindow, -1);
  EXPECT_EQ(GetLong(kTestXRes), 300);
  // Window -1 selected: window 1 keeps its value.
  SetLong(kTestXRes, 600);
  // The mirror works one way only: the 600 written under window -1 did not reach window 1.
  SetLong(kTestWindow, 1);
  EXPECT_EQ(GetLong(kTestXRes), 300);
  // Both windows: written to 1 and -1, read from 1.
  SetLong(kTestWindow, 0);
  // Replaces the 300 of window 1 and the 600 of window -1.
  SetLong(kTestXRes, 100);
  EXPECT_EQ(GetLong(kTestXRes), 100);
  SetLong(kTestWindow, -1);
  EXPECT_EQ(GetLong(kTestXRes), 100);
  // The mirror applies to the rational and text sets too.
  SetLong(kTestWindow, 1);
  // XRes is a long tag, so the text is turned into the number 200 before it is stored and
  // mirrored.
  EXPECT_EQ(Send(VYX_TAG_SET_ASCII, VyxTagParam(kTestXRes), P("200")), 0);
  SetLong(kTestWindow, -1);
  EXPECT_EQ(GetLong(kTestXRes), 200);
}

// An index past the end is not an error, and it does not wrap around: tag 277 has three entries,
// and index 5 answers 258, where 5 mod 3 = 2 would give 262. A tag that affects nothing answers
// count 0 and tag 0.
TEST_F(TagMessages, Affects) {
  struct Case {
    uint16_t tag, index, count, affect;
  } cases[] = {{258, 0, 2, 259}, {258, 1, 2, 262}, {259, 4, 1, 262}, {277, 1, 3, 259},
               {277, 2, 3, 262}, {277, 5, 3, 258}, {1690, 0, 0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(Out16(VYX_TAG_GET_AFFECT_COUNT, c.tag), c.count) << c.tag;
    EXPECT_EQ(Out16(VYX_TAG_GET_AFFECT, c.tag, c.index), c.affect) << c.tag << " " << c.index;
  }
}

TEST_F(TagMessages, AddressTagSetAndReadBackWhole) {
  static int object = 0;
  const intptr_t address = reinterpret_cast<intptr_t>(&object);
  // Were the upper 32 bits zero, an address cut to 32 bits would still compare equal and the test
  // would prove nothing.
  ASSERT_NE(address >> 32, 0) << "the test needs an address above 4 GB";
  EXPECT_EQ(Send(VYX_TAG_SET_LONG, VyxTagParam(kTestYield), address), 0);
  // Must be as wide as a pointer, since reads of the address tags write all of it.
  intptr_t back = 0;
  EXPECT_EQ(Send(VYX_TAG_GET_LONG, VyxTagParam(kTestYield), P(&back)), 0);
  EXPECT_EQ(back, address);
  const intptr_t window = static_cast<intptr_t>(0x123456789abcLL);
  EXPECT_EQ(Send(VYX_TAG_SET_LONG, VyxTagParam(kTestHwnd), window), 0);
  EXPECT_EQ(Send(VYX_TAG_GET_LONG, VyxTagParam(kTestHwnd), P(&back)), 0);
  EXPECT_EQ(back, window);
  // Other long tags keep 32 bits.
  EXPECT_EQ(Send(VYX_TAG_SET_LONG, VyxTagParam(kTestPacked), static_cast<intptr_t>(0x100000007LL)), 0);
  EXPECT_EQ(GetLong(kTestPacked), 7);
}

TEST_F(TagMessages, ScanSideSeenOnlyOnTheDriverThreadWhileScanning) {
  SetLong(kTestBrightness, 40);
  int32_t seen = 0;
  // The new thread names itself the driver's thread, which is why both calls are made inside it.
  // Only then do its writes and reads go to the scan side.
  std::thread scan([&] {
    setThread(block->driver, GetCurrentThreadId());
    setScanning(block->driver, true);
    SetLong(kTestBrightness, 90);  // a write on the scan side
    seen = GetLong(kTestBrightness);
  });
  // The join also makes it sound to read seen here, which the thread wrote without a lock.
  scan.join();
  EXPECT_EQ(seen, 90);
  // Scanning is still on; the answer is 40 because this thread is not the driver's.
  EXPECT_EQ(GetLong(kTestBrightness), 40);  // the application's value
  SetLong(kTestBrightness, 10);
  std::thread again([&] { seen = GetLong(kTestBrightness); });
  again.join();
  EXPECT_EQ(seen, 10);  // another thread: the normal set
  // Settings files are left alone while scanning.
  EXPECT_EQ(Send(VYX_TAG_SAVE_FILE, 0, 0), 0);
  // Put back before TearDown, which still sends a message to this driver.
  setScanning(block->driver, false);
  setThread(block->driver, 0);
}

}  // namespace
