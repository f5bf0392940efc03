// A driver module that starts through the kit's start-up, driven through
// VyxMain as the runtime drives it: the open, a device chosen by Config_1,
// the start with the software thresholder, the close.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "qorb/vyx.h"
#include "sdklib/driverbase.h"
#include "sdklib/settings.h"
#include "startdrv.h"
#include "testfiles.h"
#include "win32/module.h"

namespace {

// Loads the driver module, finds its entry and its shared control record, and sends messages as an
// application would. Open must come first: it yields the handle block that Send passes along.
// Tests fill the control record before the message that reads it and compare its events
// afterwards.
class StartThroughEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    // Config_1 keeps its choice in the settings.
    UseOwnRoot();
    // Follows the change of root, so that values cached from an earlier test's settings are not
    // answered in this one.
    SDKResetSettingsCache();
    module = LoadLibraryA("SDKSTARTDRV");
    ASSERT_NE(module, nullptr);
    main = reinterpret_cast<VyxMainProc>(GetProcAddress(module, VYX_MAIN_NAME));
    ASSERT_NE(main, nullptr);
    control = reinterpret_cast<SDKStartDriverControlProc>(GetProcAddress(module, "SDKStartDriver"))();
    // The record is static in the module and may hold an earlier test's entries. It is cleared
    // before any open, as the reset also forgets the driver pointer.
    control->reset();
    // The fixture's own reference keeps THR.DLL loaded after the driver has let go of it, so its
    // state can still be asked for after the close.
    thr = LoadLibraryA("THR.DLL");
    ASSERT_NE(thr, nullptr);
    thrState = reinterpret_cast<int32_t (*)(const char*, int32_t)>(GetProcAddress(thr, "ThrTestFailure"));
    ASSERT_NE(thrState, nullptr);
  }
  void TearDown() override {
    // A driver a test left open is closed while its module is still loaded, as its code lies in
    // there.
    if (block) Send(VYX_DRV_EDRIVER);
    FreeLibrary(thr);
    FreeLibrary(module);
  }
  int32_t Send(uint32_t message, intptr_t lParam1 = 0, intptr_t lParam2 = 0) {
    const int32_t answer = main(block, message, lParam1, lParam2);
    // The block is forgotten whatever the answer, so TearDown does not close the driver a second
    // time.
    if (VyxMessageCode(message) == VYX_DRV_EDRIVER) block = nullptr;
    return answer;
  }
  int32_t Open() {
    record = VyxModuleStruct{nullptr, 0};
    // There is no block yet, so none is passed. The new one comes back in the record's value, and
    // is taken only when the answer is not negative.
    const int32_t answer = main(nullptr, VYX_DRV_NDRIVER, 0, reinterpret_cast<intptr_t>(&record));
    if (answer >= 0) block = reinterpret_cast<VyxHandleBlock*>(record.value);
    return answer;
  }
  SDKDriverBaseC* Driver() const { return static_cast<SDKDriverBaseC*>(control->driver); }
  std::vector<std::string> Events() const { return control->events; }

  HMODULE module = nullptr, thr = nullptr;
  VyxMainProc main = nullptr;
  SDKStartDriverControl* control = nullptr;
  int32_t (*thrState)(const char*, int32_t) = nullptr;
  VyxModuleStruct record{};
  VyxHandleBlock* block = nullptr;
};

TEST_F(StartThroughEntry, OpenStartAndClose) {
  ASSERT_EQ(Open(), 0);
  ASSERT_NE(Driver(), nullptr);
  EXPECT_NE(Driver()->m_hGlyphLib, nullptr) << "the driver module finds the glyph library";
  EXPECT_STREQ(Driver()->m_szModuleName, "SDKSTARTDRV");
  // The application picks the scanner before the start: the message lists
  // the devices for the driver's two models and takes the entry.
  control->devices = {"usb7"};
  ASSERT_EQ(Send(VYX_TAG_SET_ASCII, 1537, reinterpret_cast<intptr_t>("Start Model B on usb7")), 0);
  ASSERT_EQ(Send(VYX_DRV_SDRIVER), 0);
  // The inquiry is empty, hence nothing between the colon and the slash. The two matches of length
  // 36 are the one device asked for each of the two models.
  EXPECT_EQ(Events(), (std::vector<std::string>{"Initialize", "SetTimeout:1500", "IterateBegin", "Match:/36",
                                                "Match:/36", "Open:usb7", "Match:/8", "SetTimeout:20000",
                                                "LockDevice", "UnlockDevice"}))
      << "the start's lock is released once the start message is answered";
  EXPECT_EQ(Driver()->GetLockCount(), 0);
  EXPECT_TRUE(Driver()->m_bStarted);
  EXPECT_EQ(Driver()->m_lModelSection, 151);
  char model[64] = {};
  // The upper half of the parameter carries the buffer's size and the lower half the tag: 64 and
  // 1290 make 0x40050A.
  ASSERT_EQ(Send(VYX_TAG_GET_ASCII, (sizeof model << 16) | 1290, reinterpret_cast<intptr_t>(model)), 0);
  EXPECT_STREQ(model, "Start Model B");
  ASSERT_TRUE(Driver()->m_Thresholder.Loaded()) << "THR.DLL found from the driver module";
  EXPECT_EQ(thrState(nullptr, 0), 1);

  // Emptied so that the comparison below sees the events of the close alone.
  control->events.clear();
  EXPECT_EQ(Send(VYX_DRV_EDRIVER), 0);
  EXPECT_EQ(Events(), (std::vector<std::string>{"DiscardScanAhead", "Terminate", "Close", "~driver"}));
  EXPECT_EQ(thrState(nullptr, 0), 0) << "the close released the thresholder";
}

TEST_F(StartThroughEntry, MissingRequiredTagAnswersBadTag) {
  // Set after SetUp's reset, which would wipe it, and before Open, which builds the driver's tags.
  control->leaveOut = "BrightnessManual";
  ASSERT_EQ(Open(), 0);
  // The device list is empty here, yet the choice is accepted. The open succeeds too, so the
  // missing tag is noticed only by the start.
  ASSERT_EQ(Send(VYX_TAG_SET_ASCII, 1537, reinterpret_cast<intptr_t>("Start Model A on usb1")), 0);
  const int32_t answer = Send(VYX_DRV_SDRIVER);
  EXPECT_EQ(VyxPlainError(answer), VYX_ERR_BADTAG);
  EXPECT_FALSE(Driver()->m_bStarted);
  EXPECT_EQ(Driver()->GetLockCount(), 0);
  // The start gives up before it locks the device or loads the thresholder, so nothing is left to
  // undo.
  EXPECT_EQ(std::count(control->events.begin(), control->events.end(), "LockDevice"), 0);
  EXPECT_FALSE(Driver()->m_Thresholder.Loaded());
}

// The application reads the scanners the driver reaches through the choice
// messages and picks one; the pick is kept in the module's settings.
TEST_F(StartThroughEntry, DeviceListThroughTheChoiceMessages) {
  ASSERT_EQ(Open(), 0);
  control->devices = {"usb7", "Network - 10.0.0.7:2000", "usb9"};
  // The refused device drops out for both models, so two of the three devices with two models each
  // leave four entries. They are ordered by device and then by model.
  control->refused = {"usb9"};
  uint16_t count = 0;
  ASSERT_EQ(Send(VYX_CHOICE_GET_COUNT, 1537, reinterpret_cast<intptr_t>(&count)), 0);
  const std::vector<std::string> expected = {"Start Model A on usb7", "Start Model B on usb7",
                                             "Start Model A on Network - 10.0.0.7:2000",
                                             "Start Model B on Network - 10.0.0.7:2000"};
  ASSERT_EQ(count, expected.size());
  for (uint16_t i = 0; i < count; ++i) {
    char text[128] = {};
    // The parameter carries the tag together with the entry's index, counted from 0.
    ASSERT_EQ(Send(VYX_CHOICE_GET_ASCII, VyxTagParam(1537, i), reinterpret_cast<intptr_t>(text)), 0);
    EXPECT_EQ(text, expected[i]);
  }
  // Only the local devices were asked, each once per model.
  EXPECT_EQ(std::count(control->events.begin(), control->events.end(), "Match:/36"), 4);
  // Entry 3 is the second model on the second device, so a pick that fell back to the first entry
  // would be noticed.
  ASSERT_EQ(Send(VYX_TAG_SET_ASCII, 1537, reinterpret_cast<intptr_t>(expected[3].c_str())), 0);
  char value[128] = {};
  ASSERT_EQ(Send(VYX_TAG_GET_ASCII, (sizeof value << 16) | 1537, reinterpret_cast<intptr_t>(value)), 0);
  EXPECT_EQ(value, expected[3]);
  char model[128] = {}, connection[128] = {};
  // The one text picked is kept as two settings, split into model and connection, under the
  // module's name in lower case.
  SDKGetSettingString("sdkstartdrv", "Model", "", model, sizeof model);
  SDKGetSettingString("sdkstartdrv", "Connection", "", connection, sizeof connection);
  EXPECT_STREQ(model, "Start Model B");
  EXPECT_STREQ(connection, "Network - 10.0.0.7:2000");
  // The count, the four reads, the pick and the read back all use the same list.
  EXPECT_EQ(std::count(control->events.begin(), control->events.end(), "IterateBegin"), 1) << "built once";
}

}  // namespace
