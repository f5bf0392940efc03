// The kit's entry and message handler, driven through VyxMain of the test
// driver module as the runtime drives a driver.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

#include "sdklib/driverbase.h"
#include "qorb/rtdispatch.h"
#include "sdklib/settings.h"
#include "testdriver.h"
#include "testfiles.h"
#include "testtags.h"
#include "win32/debug.h"
#include "win32/folders.h"
#include "win32/memory.h"
#include "win32/module.h"

namespace {

// Sends driver messages through the module's main entry and checks the answers, the driver's state
// and what it passes on. Plain callback functions play the next module, the runtime and the paint
// listener, and record their calls in globals that the fixture clears before a test. A test opens
// the driver first, which yields the handle block that later messages carry, and attaches a next
// module only if it needs one; the fixture closes a driver left open and then requires that none
// is alive. Further tests cover error texts, loading through the runtime, the out-of-memory
// handler and the module's base name.
struct Call {
  intptr_t handle;
  uint32_t message;
  intptr_t lParam1;
  intptr_t lParam2;
};

// Kept outside the fixture because the callbacks are plain functions and have no pointer to the
// running test.
std::vector<Call> nextCalls;
// Keyed by message code; a code without an entry is answered with 0.
std::map<uint32_t, int32_t> nextAnswers;
// The descriptor given out for a new level. Its handle 0x2222 tells calls for a level from those
// for the attached module, which carry 0x1111.
VyxModuleEntry nextLevelEntry{};

// Records the call before anything else, so refused messages are seen too. A negative answer
// returns before the descriptor is filled, as a failed level start leaves no level to describe.
// The range test relies on the level start codes lying together from VYX_DRV_NSTACK to
// VYX_DRV_NZONE, and lParam2 must then be null or point to a descriptor.
int32_t NextModule(intptr_t handle, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  nextCalls.push_back({handle, message, lParam1, lParam2});
  const uint32_t code = VyxMessageCode(message);
  auto answer = nextAnswers.find(code);
  if (answer != nextAnswers.end() && answer->second < 0) return answer->second;
  // A level start fills the descriptor of the new level.
  if (code >= VYX_DRV_NSTACK && code <= VYX_DRV_NZONE && lParam2)
    *reinterpret_cast<VyxModuleEntry*>(lParam2) = nextLevelEntry;
  return answer != nextAnswers.end() ? answer->second : 0;
}

std::vector<Call> sent;
// Receives what the driver reports to the runtime; value is the handle the driver passes, which
// the nesting test compares with its block.
int32_t SendCallback(intptr_t value, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  sent.push_back({value, message, lParam1, lParam2});
  return 0;
}

std::vector<int32_t> paintCalls;
// Packs the call into one number: reason 1 with value 5 gives 1005, reason 2 with value 6 gives
// 2006. This is unambiguous for values from 0 to 999.
int32_t PaintCallback(int32_t reason, intptr_t, intptr_t value) {
  paintCalls.push_back(reason * 1000 + static_cast<int32_t>(value));
  return 0;
}

// The fixture only loads the module; a test calls Open itself, and until that succeeds block is
// null and driver() must not be used.
class DriverEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    module = LoadLibraryA("sdktestdrv");
    ASSERT_NE(module, nullptr);
    main = reinterpret_cast<VyxMainProc>(GetProcAddress(module, VYX_MAIN_NAME));
    ASSERT_NE(main, nullptr);
    control = reinterpret_cast<SDKTestDriverControlProc>(GetProcAddress(module, "SDKTestDriver"))();
    // The control object belongs to the module, so answers and failures set by an earlier test are
    // cleared before the driver is created.
    control->reset();
    nextCalls.clear();
    nextAnswers.clear();
    nextLevelEntry = VyxModuleEntry{&NextModule, 0x2222};
    sent.clear();
    paintCalls.clear();
  }
  void TearDown() override {
    // The driver's code lies in the module, so the driver is closed and counted before the library
    // is released.
    if (block) Send(VYX_DRV_EDRIVER);
    EXPECT_EQ(control->liveDrivers, 0);
    FreeLibrary(module);
  }

  // The record goes in with the callback and a marker value; on success the module has replaced
  // the marker with the address of its handle block. After a failure block stays null, so TearDown
  // does not try to close a driver.
  int32_t Open() {
    record = VyxModuleStruct{&SendCallback, 0x5151};
    const int32_t answer = main(nullptr, VYX_DRV_NDRIVER, 0, reinterpret_cast<intptr_t>(&record));
    if (answer >= 0) block = reinterpret_cast<VyxHandleBlock*>(record.value);
    return answer;
  }
  int32_t Send(uint32_t message, intptr_t lParam1 = 0, intptr_t lParam2 = 0) {
    const int32_t answer = main(block, message, lParam1, lParam2);
    // The block is forgotten after the end message whatever the answer was, so that TearDown does
    // not close the same driver twice.
    if (VyxMessageCode(message) == VYX_DRV_EDRIVER) block = nullptr;
    return answer;
  }
  // The descriptor is a local, gone when this returns; SetAndGetNext reads its contents back
  // later, so the driver has to keep a copy and not the pointer.
  void AttachNext() {
    VyxModuleEntry next{&NextModule, 0x1111};
    ASSERT_EQ(Send(VYX_DRV_SETNEXT, reinterpret_cast<intptr_t>(&next)), 0);
  }
  SDKDriverBaseC* driver() const { return block->driver; }

  HMODULE module = nullptr;
  VyxMainProc main = nullptr;
  SDKTestDriverControl* control = nullptr;
  VyxModuleStruct record{};
  VyxHandleBlock* block = nullptr;
};

TEST_F(DriverEntry, ExportedByNameAndOrdinalOne) {
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(1))), reinterpret_cast<void*>(main));
}

TEST_F(DriverEntry, OpenStartCloseInOrder) {
  ASSERT_EQ(Open(), 0);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(record.value, reinterpret_cast<intptr_t>(block));
  EXPECT_EQ(block->self, reinterpret_cast<intptr_t>(block));
  EXPECT_EQ(block->sendProc, &SendCallback);
  // Pins the size the block reports, so a change to its layout that alters the size shows up here.
  EXPECT_EQ(block->size, 552);
  EXPECT_NE(block->memory, nullptr);
  EXPECT_EQ(driver()->m_pHandleBlock, block);
  EXPECT_EQ(control->events, (std::vector<std::string>{"NewDriver"}));

  EXPECT_EQ(Send(VYX_DRV_SDRIVER), 0);
  // The start took the device lock; the entry released it after the message.
  EXPECT_EQ(control->device, (std::vector<std::string>{"LockDevice", "UnlockDevice"}));
  EXPECT_EQ(driver()->GetLockCount(), 0);
  EXPECT_EQ(driver()->m_bDeviceReleasePending, 0);

  EXPECT_EQ(Send(VYX_DRV_EDRIVER), 0);
  // The event log runs on from the opening, so this one comparison covers the order of the
  // driver's whole life, its destruction included.
  EXPECT_EQ(control->events, (std::vector<std::string>{"NewDriver", "StartDriver", "EndDriver", "~driver"}));
  EXPECT_EQ(control->liveDrivers, 0);
}

TEST_F(DriverEntry, FailingCreateDriverObjectAnswersPlainNoMemoryAndKeepsNothing) {
  control->failCreate = true;
  // The code comes back plain, without an error base, since there is no driver yet that could have
  // one.
  EXPECT_EQ(Open(), VYX_ERR_NOMEMORY);
  EXPECT_EQ(record.value, 0x5151);  // the runtime's record as it was
  EXPECT_EQ(control->liveDrivers, 0);
  EXPECT_TRUE(control->events.empty());
  block = nullptr;
}

// The parameters 1 and 2 are no usable addresses, so the entry has to answer before it looks at
// them. The list includes the end message and a code outside the named ones.
TEST_F(DriverEntry, NullInstanceAnswersZero) {
  for (uint32_t code : {VYX_DRV_SDRIVER, VYX_TAG_GET_LONG, VYX_DRV_SET_ERROR, VYX_DRV_EDRIVER, 0x1321u})
    EXPECT_EQ(main(nullptr, code, 1, 2), 0) << code;
  EXPECT_TRUE(control->events.empty());
}

TEST_F(DriverEntry, PassOnTable) {
  ASSERT_EQ(Open(), 0);
  AttachNext();
  // The rows at 1791, 1792, 1898 and 1899 mark the edges of the tag range the driver keeps to
  // itself: 1792 and 1898 stay, their outer neighbours go on. The rows 0x1321 and 0x00051321 both
  // reach the next module as 0x0321, so the bits above the code are dropped on the way.
  struct Case {
    uint32_t message;
    uint16_t tag;
    bool passed;
    uint32_t passedAs;
  } cases[] = {
      {VYX_TAG_SET_LONG, 1791, true, VYX_TAG_SET_LONG},
      {VYX_TAG_SET_LONG, 1792, false, 0},
      {VYX_TAG_SET_LONG, 1898, false, 0},
      {VYX_TAG_SET_LONG, 1899, true, VYX_TAG_SET_LONG},
      {VYX_TAG_SET_ASCII, 1850, false, 0},
      {VYX_TAG_SET_RATIONAL, 2000, true, VYX_TAG_SET_RATIONAL},
      {0x1321, 1791, true, 0x0321},
      {0x00051321, 1791, true, 0x0321},
      {VYX_DRV_SET_PRIVATE, 1791, true, VYX_DRV_SET_PRIVATE},
      {VYX_DRV_RAW_COMMAND, 1791, true, VYX_DRV_RAW_COMMAND},
      {VYX_DRV_GET_HINSTANCE, 1791, true, VYX_DRV_GET_HINSTANCE},
  };
  for (const auto& c : cases) {
    nextCalls.clear();
    // Index 3 is packed in with the tag to show that the next module gets the first parameter
    // whole, not just the tag number.
    const intptr_t lParam1 = VyxTagParam(c.tag, 3);
    EXPECT_EQ(Send(c.message, lParam1, 0x777), 0) << c.message;
    if (!c.passed) {
      EXPECT_TRUE(nextCalls.empty()) << c.message << " tag " << c.tag;
      continue;
    }
    ASSERT_EQ(nextCalls.size(), 1u) << c.message << " tag " << c.tag;
    EXPECT_EQ(nextCalls[0].handle, 0x1111);
    EXPECT_EQ(nextCalls[0].message, c.passedAs) << c.message;
    EXPECT_EQ(nextCalls[0].lParam1, lParam1);
    EXPECT_EQ(nextCalls[0].lParam2, 0x777);
  }
  // The tag sets reached the driver's tags first, with their index.
  ASSERT_FALSE(control->tagCalls.empty());
  EXPECT_EQ(control->tagCalls[0].tag, 1791);
  EXPECT_EQ(control->tagCalls[0].index, 3);
}

TEST_F(DriverEntry, NextModuleAnswersPassThroughUnchanged) {
  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(Send(VYX_DRV_GET_TYPE), 0);  // nothing attached
  AttachNext();
  nextAnswers[VYX_DRV_GET_TYPE] = 42;
  EXPECT_EQ(Send(VYX_DRV_GET_TYPE), 42);
  // A composed error with base 9 belongs to the next module; it must not be given this driver's
  // base on the way back.
  nextAnswers[VYX_DRV_GET_TYPE] = static_cast<int32_t>(0xEE6C0009u);
  EXPECT_EQ(Send(VYX_DRV_GET_TYPE), static_cast<int32_t>(0xEE6C0009u));
}

TEST_F(DriverEntry, ThrownValuesAnsweredComposedWithErrorBase) {
  ASSERT_EQ(Open(), 0);
  ASSERT_EQ(Send(VYX_DRV_SET_ERROR, 0x00050007), 0);
  // The base is taken from the low word of the parameter: 0x00050007 gives 7.
  EXPECT_EQ(driver()->m_wErrorBase, 7);
  // A plain code moves into the high word and the base fills the low one: -4500 is 0xEE6C in 16
  // bits, so with base 7 the answer is 0xEE6C0007. A thrown value that is already composed keeps
  // its own base 3. The last two rows throw something other than a code: one is answered like
  // VYX_ERR_NOMEMORY, the other with 0xEEAF.
  struct Case {
    uint16_t tag;
    int32_t thrown;
    uint32_t answer;
  } cases[] = {
      {kTestTagThrowCode, VYX_ERR_NOMEMORY, 0xEE6C0007u},
      {kTestTagThrowCode, VYX_ERR_BADTAG, 0xEE6A0007u},
      {kTestTagThrowCode, static_cast<int32_t>(0xEE6C0003u), 0xEE6C0003u},  // already composed
      {kTestTagThrowBadAlloc, 0, 0xEE6C0007u},
      {kTestTagThrowOther, 0, 0xEEAF0007u},
  };
  for (const auto& c : cases) {
    control->throwCode = c.thrown;
    int32_t value = 0;
    EXPECT_EQ(static_cast<uint32_t>(Send(VYX_TAG_GET_LONG, VyxTagParam(c.tag), reinterpret_cast<intptr_t>(&value))),
              c.answer)
        << c.tag << " " << c.thrown;
  }
}

TEST_F(DriverEntry, KitFormsOfHooksAnswerTheirDefaults) {
  // No next module is attached, so the answers below come from this driver's side alone.
  ASSERT_EQ(Open(), 0);
  // The network messages run the device's network operations: this
  // driver's device has no network side, whose operations answer 0 (the
  // network device's are in network_device_test.cpp).
  EXPECT_EQ(Send(VYX_DRV_NETWORK_OPEN), 0);
  EXPECT_EQ(Send(VYX_DRV_NETWORK_RESPOND), 0);
  EXPECT_EQ(Send(VYX_DRV_NETWORK_OPENDIALOG, 0, 256), 0);
  // Sending a gamma table or a dither pattern does nothing in the kit.
  EXPECT_EQ(Send(VYX_DRV_SENDGAMMA, 1387), 0);
  EXPECT_EQ(Send(VYX_DRV_SENDDITHER, 1352), 0);
  // The kit form of the endorser text answers 0.
  EXPECT_EQ(Send(VYX_DRV_ENDORSER_PRINT_STRING), 0);
  EXPECT_EQ(Send(VYX_DRV_GET_EXTENDED_ERROR_LENGTH), 8192);
}

TEST_F(DriverEntry, NestingWithFailingAndSucceedingNextModule) {
  ASSERT_EQ(Open(), 0);
  AttachNext();
  // The next module refuses the stack, so the level must stay at 0 and its answer come back
  // without a base.
  nextAnswers[VYX_DRV_NSTACK] = VYX_ERR_SOFTWARE;
  VyxModuleEntry mine{};
  EXPECT_EQ(Send(VYX_DRV_NSTACK, 0, reinterpret_cast<intptr_t>(&mine)), VYX_ERR_SOFTWARE);
  EXPECT_EQ(driver()->m_iLevel, 0);
  // The caller received the driver's own descriptor, and the runtime was
  // told of the new stack through the send callback.
  EXPECT_EQ(mine.entry, &SendCallback);
  EXPECT_EQ(mine.handle, reinterpret_cast<intptr_t>(block));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].message, VYX_DRV_SSTACK);
  EXPECT_EQ(sent[0].handle, reinterpret_cast<intptr_t>(block));

  nextAnswers.clear();
  nextCalls.clear();
  // Now the start succeeds: the request itself still goes to 0x1111, and only later messages go to
  // 0x2222.
  EXPECT_EQ(Send(VYX_DRV_NSTACK, 0, reinterpret_cast<intptr_t>(&mine)), 0);
  EXPECT_EQ(driver()->m_iLevel, 1);
  ASSERT_EQ(nextCalls.size(), 1u);
  EXPECT_EQ(nextCalls[0].handle, 0x1111);
  // Messages of the stack level go to the descriptor the next module filled.
  nextCalls.clear();
  EXPECT_EQ(Send(VYX_DRV_GET_TYPE), 0);
  ASSERT_EQ(nextCalls.size(), 1u);
  EXPECT_EQ(nextCalls[0].handle, 0x2222);

  nextCalls.clear();
  // The end of the stack is sent to the level's own module, 0x2222, before the driver returns to
  // level 0.
  EXPECT_EQ(Send(VYX_DRV_ESTACK), 0);
  EXPECT_EQ(driver()->m_iLevel, 0);
  ASSERT_EQ(nextCalls.size(), 1u);
  EXPECT_EQ(nextCalls[0].message, VYX_DRV_ESTACK);
  EXPECT_EQ(nextCalls[0].handle, 0x2222);
}

// Stack, page and zone bring the level to 3, the deepest there is. A second zone is refused by the
// driver itself, so unlike a next module's answer the error is composed, here with base 0, and the
// level stays at 3.
TEST_F(DriverEntry, NestingBeyondTheZoneIsASequenceError) {
  ASSERT_EQ(Open(), 0);
  AttachNext();
  VyxModuleEntry mine{};
  for (uint32_t code : {VYX_DRV_NSTACK, VYX_DRV_NPAGE, VYX_DRV_NZONE})
    ASSERT_EQ(Send(code, 0, reinterpret_cast<intptr_t>(&mine)), 0);
  EXPECT_EQ(driver()->m_iLevel, 3);
  EXPECT_EQ(Send(VYX_DRV_NZONE, 0, reinterpret_cast<intptr_t>(&mine)), VyxComposeError(VYX_ERR_SOFTWARE, 0));
  EXPECT_EQ(driver()->m_iLevel, 3);
}

TEST_F(DriverEntry, SetAndGetNext) {
  ASSERT_EQ(Open(), 0);
  AttachNext();
  VyxModuleEntry got{};
  EXPECT_EQ(Send(VYX_DRV_GETNEXT, 0, reinterpret_cast<intptr_t>(&got)), 0);
  EXPECT_EQ(got.entry, &NextModule);
  EXPECT_EQ(got.handle, 0x1111);
  // A null descriptor detaches the next module; the message that follows is answered 0 and reaches
  // nobody.
  EXPECT_EQ(Send(VYX_DRV_SETNEXT, 0), 0);
  nextCalls.clear();
  EXPECT_EQ(Send(VYX_DRV_GET_TYPE), 0);
  EXPECT_TRUE(nextCalls.empty());
}

TEST_F(DriverEntry, PaintCallbackAttachedOnceAndDetachedOnChange) {
  ASSERT_EQ(Open(), 0);
  const intptr_t callback = reinterpret_cast<intptr_t>(&PaintCallback);
  EXPECT_EQ(Send(VYX_DRV_SET_PAINT_CALLBACK, callback, 5), 0);
  // Setting the same callback again makes no call but does take the new value: the detach call
  // below reports 6, not 5.
  EXPECT_EQ(Send(VYX_DRV_SET_PAINT_CALLBACK, callback, 6), 0);
  EXPECT_EQ(paintCalls, (std::vector<int32_t>{1005}));
  EXPECT_EQ(Send(VYX_DRV_SET_PAINT_CALLBACK, 0, 0), 0);
  EXPECT_EQ(paintCalls, (std::vector<int32_t>{1005, 2006}));
  EXPECT_EQ(driver()->m_pPaintCallback, nullptr);
}

TEST_F(DriverEntry, PageStatusComposesOtherStatusesWithBlockErrorBase) {
  ASSERT_EQ(Open(), 0);
  // The base is written straight into the block and not sent as a message, to show which of the
  // two places this answer uses.
  block->errorBase = 9;
  control->tags[1448] = 1;
  struct Case {
    int32_t status;
    int32_t answer;
  } cases[] = {{0, 0}, {1, 0}, {2, 0}, {VYX_ERR_NOPAGE, static_cast<int32_t>(0xEECF0009u)}};
  // The status is stored raw while the answer is 0 for 0, 1 and 2. VYX_ERR_NOPAGE is -4401, or
  // 0xEECF in 16 bits, and is answered as 0xEECF0009. The marker 77 makes a stored 0 visible. The
  // tag is set once before the loop, so the first row proves the clearing and the others that it
  // stays 0.
  for (const auto& c : cases) {
    control->pageStatus = c.status;
    int32_t stored = 77;
    EXPECT_EQ(Send(VYX_DRV_STACK, 0, reinterpret_cast<intptr_t>(&stored)), c.answer);
    EXPECT_EQ(stored, c.status);
    EXPECT_EQ(control->tags[1448], 0);  // JobSepDetected cleared
  }
}

TEST_F(DriverEntry, ConfigureReopensTheDeviceAndSwallowsBadConnection) {
  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(Send(VYX_DRV_CONFIGURE, 0), 0);  // not started: no device work
  EXPECT_TRUE(control->device.empty());
  ASSERT_EQ(Send(VYX_DRV_SDRIVER), 0);
  control->device.clear();
  EXPECT_EQ(Send(VYX_DRV_CONFIGURE, 0), 0);
  EXPECT_EQ(control->device, (std::vector<std::string>{"Close", "Open:"}));
  // An open that throws VYX_ERR_PARAM still counts as a successful configuration; other codes,
  // such as VYX_ERR_NODEVICE next, are reported.
  control->openThrows = VYX_ERR_PARAM;
  EXPECT_EQ(Send(VYX_DRV_CONFIGURE, 0), 0);
  control->openThrows = VYX_ERR_NODEVICE;
  EXPECT_EQ(Send(VYX_DRV_CONFIGURE, 0), VyxComposeError(VYX_ERR_NODEVICE, 0));
  // The open must succeed again, or its error could hide the configuration's own result tested
  // next.
  control->openThrows = 0;
  control->configureResult = VYX_ERR_CANCEL;
  EXPECT_EQ(Send(VYX_DRV_CONFIGURE, 0), VyxComposeError(VYX_ERR_CANCEL, 0));
}

TEST_F(DriverEntry, TagFilesDuringAScanDoNothing) {
  UseOwnRoot();
  SDKResetSettingsCache();
  ASSERT_EQ(Open(), 0);
  ASSERT_EQ(Send(VYX_DRV_SDRIVER), 0);
  const std::string file = win32::tempFolder() + "/scan_busy.ini";
  WriteText(file, "[Busy]\r\nBrightness=80\r\n");
  const intptr_t section = reinterpret_cast<intptr_t>("Busy"), path = reinterpret_cast<intptr_t>(file.c_str());
  ASSERT_EQ(Send(VYX_TAG_SET_LONG, VyxTagParam(kTestBrightness), 30), 0);
  // Both messages answer 0 whether or not they do their work, so the proof lies in the data:
  // Brightness stays 30 instead of the file's 80, and the file gains no "Other" section. Once the
  // flag is down the same restore gives 80.
  driver()->m_bScanBusy = true;
  EXPECT_EQ(Send(VYX_TAG_RESTORE_FILE, section, path), 0);
  EXPECT_EQ(Send(VYX_TAG_SAVE_FILE, reinterpret_cast<intptr_t>("Other"), path), 0);
  int32_t value = 0;
  ASSERT_EQ(Send(VYX_TAG_GET_LONG, VyxTagParam(kTestBrightness), reinterpret_cast<intptr_t>(&value)), 0);
  EXPECT_EQ(value, 30);
  EXPECT_EQ(ReadText(file), "[Busy]\r\nBrightness=80\r\n");
  driver()->m_bScanBusy = false;
  EXPECT_EQ(Send(VYX_TAG_RESTORE_FILE, section, path), 0);
  ASSERT_EQ(Send(VYX_TAG_GET_LONG, VyxTagParam(kTestBrightness), reinterpret_cast<intptr_t>(&value)), 0);
  EXPECT_EQ(value, 80);
  RemoveFile(file);
}

TEST_F(DriverEntry, ProfileMessagesRunBetweenTheirTraces) {
  UseOwnRoot();
  SDKResetSettingsCache();
  // Written before the driver opens, because the module reads its trace settings once and the
  // enter and exit lines are needed below.
  WriteText(SDKGetSettingsFile(), "[Scanner]\r\nSDKDebug=-1\r\n");
  std::vector<std::string> output;
  win32::setDebugOutputSink([&](std::string_view text) { output.emplace_back(text); });
  ASSERT_EQ(Open(), 0);
  ASSERT_EQ(Send(VYX_DRV_SDRIVER), 0);
  const std::string folder = win32::specialFolder(CSIDL_COMMON_APPDATA) + "/QORB Drivers/Presets/sdktestdrv/Model 150";
  // This tag holds the name the save message writes under, here giving Mine.QRP in the folder of
  // the module and the model.
  ASSERT_EQ(Send(VYX_TAG_SET_ASCII, VyxTagParam(5647), reinterpret_cast<intptr_t>("Mine")), 0);
  ASSERT_EQ(Send(VYX_TAG_SET_LONG, VyxTagParam(kTestBrightness), 42), 0);
  EXPECT_EQ(Send(VYX_DRV_PROFILE_SAVE, 0, 0), 0);
  const std::string text = ReadText(folder + "/Mine.QRP");
  EXPECT_NE(text.find("Brightness=42\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Preset Driver=sdktestdrv\r\n"), std::string::npos) << text;

  const std::string outside = win32::tempFolder() + "/Theirs.QRP";
  WriteText(outside, "[Preset]\r\nBrightness=7\r\n");
  // The import copies the file unchanged under its own name. Repeating it fails with -4683 because
  // the name is taken, and so does a bare file name without its folder; both codes come back
  // without an error base.
  EXPECT_EQ(Send(VYX_DRV_PROFILE_IMPORT, 0, reinterpret_cast<intptr_t>(outside.c_str())), 0);
  EXPECT_EQ(ReadText(folder + "/Theirs.QRP"), "[Preset]\r\nBrightness=7\r\n");
  // The operations' answers come back as they are.
  EXPECT_EQ(Send(VYX_DRV_PROFILE_IMPORT, 0, reinterpret_cast<intptr_t>(outside.c_str())), -4683);
  EXPECT_EQ(Send(VYX_DRV_PROFILE_IMPORT, 0, reinterpret_cast<intptr_t>("Theirs.QRP")), -4683);

  EXPECT_EQ(Send(VYX_DRV_PROFILE_DELETE, 0, reinterpret_cast<intptr_t>("Mine")), 0);
  EXPECT_FALSE(std::filesystem::exists(win32::hostPath(folder + "/Mine.QRP")));
  EXPECT_TRUE(std::filesystem::exists(win32::hostPath(folder + "/Theirs.QRP")));
  // Without a name to save under.
  ASSERT_EQ(Send(VYX_TAG_SET_ASCII, VyxTagParam(5647), reinterpret_cast<intptr_t>("")), 0);
  EXPECT_EQ(Send(VYX_DRV_PROFILE_SAVE, 0, 0), -4680);
  // Closed here and not left to TearDown: the sink refers to the local output, so it has to be
  // removed before this test ends, after the driver's last traces.
  Send(VYX_DRV_EDRIVER);
  win32::setDebugOutputSink({});

  // Each message's enter and exit lines, in order.
  std::vector<std::string> bracket;
  // Keeps only the enter and exit lines, in the order they were written. One save, three imports,
  // one delete and one more save make twelve entries, so the failing operations must write their
  // exit line as well.
  for (const auto& line : output)
    for (const char* what : {"Profile Save", "Profile Delete", "Profile Import"})
      for (const char* side : {"Enter ", "Exit "})
        if (line.find(std::string(side) + what + " message.") != std::string::npos)
          bracket.push_back(std::string(side) + what);
  EXPECT_EQ(bracket, (std::vector<std::string>{"Enter Profile Save", "Exit Profile Save", "Enter Profile Import",
                                               "Exit Profile Import", "Enter Profile Import", "Exit Profile Import",
                                               "Enter Profile Import", "Exit Profile Import", "Enter Profile Delete",
                                               "Exit Profile Delete", "Enter Profile Save", "Exit Profile Save"}));
  // The presets and the settings file would otherwise be found by later tests.
  std::filesystem::remove_all(win32::hostPath(win32::specialFolder(CSIDL_COMMON_APPDATA) + "/QORB Drivers"));
  RemoveFile(outside);
  RemoveFile(SDKGetSettingsFile());
}

TEST_F(DriverEntry, GetStringAnswersOwnTextForAnyBaseWithoutNextModule) {
  ASSERT_EQ(Open(), 0);
  ASSERT_EQ(Send(VYX_DRV_SET_ERROR, 7), 0);
  // The driver's own text is found from the code alone: plain, composed with its own base 7, or
  // composed with the foreign base 0x31 while there is no next module to ask.
  struct Case {
    uint32_t code;
    const char* text;
  } cases[] = {
      {static_cast<uint32_t>(VYX_ERR_NOMEMORY), "Test driver out of memory"},
      {0xEE6C0007u, "Test driver out of memory"},
      {0xEECF0031u, "Test driver has no paper"},  // another module's base, nothing attached
  };
  for (const auto& c : cases) {
    char text[128] = {};
    EXPECT_EQ(Send(VYX_DRV_GET_STRING, static_cast<int32_t>(c.code), reinterpret_cast<intptr_t>(text)), 0);
    EXPECT_STREQ(text, c.text) << std::hex << c.code;
  }
}

TEST_F(DriverEntry, GetStringAsksTheModuleThatOwnsTheBase) {
  ASSERT_EQ(Open(), 0);
  AttachNext();
  char text[128] = {};
  // The low word 0x31 is not this driver's base, so with a module attached the request is handed
  // on, code and base unchanged.
  EXPECT_EQ(Send(VYX_DRV_GET_STRING, static_cast<int32_t>(0xEECF0031u), reinterpret_cast<intptr_t>(text)), 0);
  ASSERT_EQ(nextCalls.size(), 1u);
  EXPECT_EQ(nextCalls[0].message, VYX_DRV_GET_STRING);
  // The parameter may be wider than 32 bits and the code is sign-extended into it, so only the low
  // 32 bits are compared.
  EXPECT_EQ(static_cast<uint32_t>(nextCalls[0].lParam1), 0xEECF0031u);
}

}  // namespace

namespace {

// Takes a driver or null, a code, and a buffer with its size; writes the line and answers the
// plain error number.
typedef int32_t (*FormatProc)(SDKDriverBaseC*, int32_t, char*, int32_t);
typedef int32_t (*ShowProc)(SDKDriverBaseC*, int32_t);

// Asks the runtime for the text, so that the expected lines follow its wording and are not written
// out here.
std::string RuntimeText(const void* module, int32_t code) {
  char text[132] = {};
  VyxdErrorText(0, module, code, text, sizeof text);
  return text;
}

TEST_F(DriverEntry, ErrorLines) {
  ASSERT_EQ(Open(), 0);
  auto format = reinterpret_cast<FormatProc>(GetProcAddress(module, "SDKTestFormatErrorText"));
  ASSERT_NE(format, nullptr);
  const int32_t composed = static_cast<int32_t>(0xEE6C0007u);
  // The number in the line is the plain code even for a composed one: the high word 0xEE6C read as
  // a signed 16-bit value is -4500. Without a driver the base is dropped before the text is looked
  // up; with one the text is asked for the full code.
  struct Case {
    bool withDriver;
    int32_t code;
    int32_t number;
    std::string line;
  } cases[] = {
      {false, VYX_ERR_NOMEMORY, -4500, RuntimeText(nullptr, VYX_ERR_NOMEMORY) + " (-4500)"},
      {false, composed, -4500, RuntimeText(nullptr, VYX_ERR_NOMEMORY) + " (-4500)"},  // reduced to the plain code
      {true, VYX_ERR_NOPAGE, -4401, RuntimeText(nullptr, VYX_ERR_NOPAGE) + " (-4401)"},
      // No loaded module has base 7: the module text request fails, no brackets.
      {true, composed, -4500, RuntimeText(block, composed) + " (-4500)"},
  };
  for (const auto& c : cases) {
    char line[256];
    // Filled with x so that a missing terminator or an unwritten line fails the comparison.
    std::memset(line, 'x', sizeof line);
    EXPECT_EQ(format(c.withDriver ? driver() : nullptr, c.code, line, sizeof line), c.number);
    EXPECT_EQ(std::string(line), c.line) << std::hex << c.code;
  }
  char untouched[8] = "keep";
  // Zero and positive codes are no errors: the answer is 0 and the buffer is not touched.
  EXPECT_EQ(format(nullptr, 0, untouched, sizeof untouched), 0);
  EXPECT_EQ(format(nullptr, 5, untouched, sizeof untouched), 0);
  EXPECT_STREQ(untouched, "keep");
  // Six bytes take five characters and the terminator; the line is cut, but the number is still
  // answered in full.
  char small[6];
  EXPECT_EQ(format(nullptr, VYX_ERR_NOMEMORY, small, sizeof small), -4500);
  EXPECT_EQ(std::strlen(small), 5u);
}

TEST_F(DriverEntry, ErrorBoxShowsTheLineCaptionedScannerError) {
  ASSERT_EQ(Open(), 0);
  auto show = reinterpret_cast<ShowProc>(GetProcAddress(module, "SDKTestShowErrorBox"));
  ASSERT_NE(show, nullptr);
  win32::resetMessageBoxes();
  // Codes that are not negative open no box, which the empty transcript below confirms.
  EXPECT_EQ(show(driver(), 0), 0);
  EXPECT_EQ(show(driver(), 3), 0);
  EXPECT_TRUE(win32::messageBoxTranscript().empty());
  EXPECT_EQ(show(driver(), VYX_ERR_NOPAGE), -4401);
  const auto boxes = win32::messageBoxTranscript();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Scanner Error");
  EXPECT_EQ(boxes[0].text, RuntimeText(nullptr, VYX_ERR_NOPAGE) + " (-4401)");
  // The type also carries the buttons and other bits, so only the icon part is compared.
  EXPECT_EQ(boxes[0].type & MB_ICONMASK, MB_ICONINFORMATION);
  EXPECT_EQ(boxes[0].owner, nullptr);
  win32::resetMessageBoxes();
}

}  // namespace

namespace {

// The runtime loads, starts and closes the module here in place of Open and Send. The fixture's
// block stays null, so TearDown closes nothing and its count of live drivers checks the runtime's
// own closing.
TEST_F(DriverEntry, ThroughTheRuntime) {
  VyxModuleStruct chain{};
  ASSERT_EQ(VyxdLoadModule(nullptr, "SDKTESTDRV", &chain, 0), 0);
  EXPECT_EQ(control->events, (std::vector<std::string>{"NewDriver"}));
  ASSERT_EQ(VyxdStartModule(&chain, 0, 0), 0);
  EXPECT_EQ(control->events, (std::vector<std::string>{"NewDriver", "StartDriver"}));
  ASSERT_EQ(control->liveDrivers, 1);
  auto* d = static_cast<SDKDriverBaseC*>(control->lastDriver);
  VyxHandleBlock* runtimeBlock = d->m_pHandleBlock;
  ASSERT_NE(runtimeBlock, nullptr);
  EXPECT_EQ(runtimeBlock->driver, d);
  // The runtime gave the driver its error base, both by message and in the block.
  EXPECT_NE(d->m_wErrorBase, 0);
  EXPECT_EQ(runtimeBlock->errorBase, d->m_wErrorBase);

  control->throwCode = VYX_ERR_NOMEMORY;
  int32_t value = 0;
  const int32_t answer =
      VyxdSendMessage(&chain, VYX_TAG_GET_LONG, VyxTagParam(kTestTagThrowCode), reinterpret_cast<intptr_t>(&value));
  // The base is the one the runtime handed out, so it is read from the driver instead of being
  // fixed in the test.
  EXPECT_EQ(answer, VyxComposeError(VYX_ERR_NOMEMORY, d->m_wErrorBase));

  auto format = reinterpret_cast<FormatProc>(GetProcAddress(module, "SDKTestFormatErrorText"));
  char line[256] = {};
  EXPECT_EQ(format(d, answer, line, sizeof line), -4500);
  // With a base that belongs to a loaded module the line names that module and its version in
  // brackets, which ErrorLines could not get for base 7.
  EXPECT_EQ(std::string(line), "Test driver out of memory [SDKTESTDRV Version 1.0] (-4500)");

  ASSERT_EQ(VyxdCloseModule(&chain), 0);
  EXPECT_EQ(control->events, (std::vector<std::string>{"NewDriver", "StartDriver", "EndDriver", "~driver"}));
}

}  // namespace

namespace {

TEST_F(DriverEntry, OutOfMemoryHandlerTracesAndLetsTheAllocationFail) {
  UseOwnRoot();
  SDKResetSettingsCache();
  WriteText(SDKGetSettingsFile(), "[Scanner]\r\nSDKDebug=32\r\n");
  // The module sets its trace up once from the settings: an earlier test's
  // driver may have done so without this test's.
  auto forgetTrace = reinterpret_cast<void (*)()>(GetProcAddress(module, "SDKTestForgetTrace"));
  ASSERT_NE(forgetTrace, nullptr);
  forgetTrace();
  std::vector<std::string> output;
  win32::setDebugOutputSink([&](std::string_view text) { output.emplace_back(text); });
  // The handler is cleared first, so finding one after Open proves that opening the driver
  // installed it.
  _set_new_handler(nullptr);
  ASSERT_EQ(Open(), 0);
  ASSERT_NE(_query_new_handler(), nullptr);
  // The handler only traces; the allocation must still end in std::bad_alloc, since a handler
  // asking for another try would keep the request from failing.
  EXPECT_THROW(win32::outOfMemory(123456), std::bad_alloc);
  bool traced = false;
  for (const auto& text : output) traced |= text == "QDDK: Out of Memory (allocation size 123456)\r\n";
  EXPECT_TRUE(traced);
  Send(VYX_DRV_EDRIVER);
  // The handler's code is in the module, so none may stay installed once TearDown has released the
  // library.
  _set_new_handler(nullptr);
  win32::setDebugOutputSink({});
  RemoveFile(SDKGetSettingsFile());
  // Lets the next driver read its trace settings afresh instead of keeping the ones written here.
  forgetTrace();
}

}  // namespace

namespace {

// Loads a copy of the module as drv.core.yqn, a name with two dots: the base name must be "drv"
// and not "drv.core". It needs no driver, hence no fixture.
TEST(ModuleBaseName, StopsAtTheFirstDotOfTheFileName) {
  const std::filesystem::path folder = std::filesystem::path(win32::tempFolder()) / "sdklib_basename.d";
  // A folder left by an interrupted run is removed first, since copy_file fails when the target
  // exists.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string original = win32::resolveModulePath("sdktestdrv");
  ASSERT_FALSE(original.empty());
  const std::filesystem::path copy = folder / "drv.core.yqn";
  std::filesystem::copy_file(original, copy);
  HMODULE module = LoadLibraryA(copy.string().c_str());
  ASSERT_NE(module, nullptr);
  auto baseName = reinterpret_cast<void (*)(char*, int32_t)>(GetProcAddress(module, "SDKTestModuleBaseName"));
  ASSERT_NE(baseName, nullptr);
  char name[32] = {};
  baseName(name, sizeof name);
  EXPECT_STREQ(name, "drv");
  // Released before the folder is removed, because Windows does not delete the file of a loaded
  // module.
  FreeLibrary(module);
  std::filesystem::remove_all(folder);
}

}  // namespace
