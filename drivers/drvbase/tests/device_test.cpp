// The driver object as its own device: a command block that fails leaves
// standard-looking sense data and its code in the status block, a command
// that succeeds the status word 1, and the status check turns an unknown
// status into VYX_ERR_SYSTEM.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "drvbase/driver.h"
#include "qorb/vyx.h"
#include "sdkxml/devicecommands.h"
#include "sdkxml/xmldevice.h"
#include "thrown.h"
#include "win32/errors.h"
#include "win32/handle.h"
#include "win32/module.h"
#include "win32/sync.h"

namespace {

std::vector<uint8_t> Sense(SDK_DRIVERC& driver, size_t count) {
  const uint8_t* sense = driver.GetStatusBlock().sense;
  return std::vector<uint8_t>(sense, sense + count);
}

// The interface-open task: a real device without a scanner library cannot
// run it (-4405), a simulated one runs it.
int32_t OpenInterface(SDK_DRIVERC& driver) {
  return Thrown([&] {
    CmdInterfaceOpen open;
    std::memcpy(open.Place_callername(), "qorb", 5);
    driver.Send(open, EXEC_CMD_INTERFACEOPEN);
  });
}

// A device whose commands end with a given code (0: success).
class AnsweringDriver : public SDK_DRIVERC {
 public:
  uint32_t ExecuteOnDevice(const void*, void*, uint32_t, uint32_t) override { return answer; }
  uint32_t answer = 0;
};

TEST(DrvbaseDevice, AFailedCommandLeavesItsCodeInTheSenseDataAndTheStatusWord) {
  AnsweringDriver driver;
  driver.answer = static_cast<uint32_t>(-4405);
  const uint8_t block[6] = {};
  EXPECT_EQ(Thrown([&] { driver.ExecuteCdb(block, sizeof block, nullptr, 0, 0); }), -4405);
  EXPECT_EQ(driver.GetStatusBlock().status, static_cast<uint32_t>(-4405));
  const std::vector<uint8_t> expected = {0xF0, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00,
                                         0x06, 0xFF, 0xFF, 0xEE, 0xCB, 0x00, 0x00};
  EXPECT_EQ(Sense(driver, 14), expected);
  EXPECT_EQ(Sense(driver, 64), [&] {
    std::vector<uint8_t> all(64, 0);
    std::copy(expected.begin(), expected.end(), all.begin());
    return all;
  }()) << "nothing beyond the fourteen bytes";

  // A command that succeeds clears what the failure left.
  driver.answer = 0;
  EXPECT_EQ(Thrown([&] { driver.ExecuteCdb(block, sizeof block, nullptr, 0, 0); }), 0);
  EXPECT_EQ(driver.GetStatusBlock().status, 1u);
  EXPECT_EQ(Sense(driver, 64), std::vector<uint8_t>(64, 0));
}

TEST(DrvbaseDevice, TheXmlDeviceRunsTheTasks) {
  // Without a scanner library a real device is disconnected (status 273);
  // a simulated one runs every task.
  SDK_DRIVERC driver;
  EXPECT_EQ(OpenInterface(driver), 273);
  EXPECT_EQ(driver.GetStatusBlock().status, 273u);
  EXPECT_EQ(Sense(driver, 14),
            (std::vector<uint8_t>{0xF0, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x01, 0x11, 0x00, 0x00}));
  driver.SetSimulate(true);
  EXPECT_EQ(OpenInterface(driver), 0);
  EXPECT_EQ(driver.GetStatusBlock().status, 1u);
  EXPECT_EQ(Sense(driver, 64), std::vector<uint8_t>(64, 0));
}

TEST(DrvbaseDevice, TheStatusCheck) {
  SDK_DRIVERC driver;
  const struct {
    int32_t error;
    bool hasStatus;
    uint32_t status;
    int32_t thrown;
  } cases[] = {
      {-4405, true, 1, -4405},  // an error passes unchanged
      {0, false, 0, 0},         // no status word
      {0, true, 1, 0},        {0, true, 3, 0},          {0, true, 0xE0, 0},       {0, true, 0xE4, 0},
      {0, true, 0xE6, 0},     {0, true, 0, -4556},      {0, true, 2, -4557},      {0, true, 0x80, -4558},
      {0, true, 0x81, -4559}, {0, true, 0x82, -4560},
      // An unknown status is a system error.
      {0, true, 4, VYX_ERR_SYSTEM}, {0, true, static_cast<uint32_t>(-4405), VYX_ERR_SYSTEM},
  };
  for (const auto& c : cases) {
    const uint32_t status = c.status;
    int32_t answer = -1;
    EXPECT_EQ(Thrown([&] { answer = driver.CheckStatus(c.error, c.hasStatus ? &status : nullptr); }), c.thrown)
        << c.error << " " << c.status;
    if (!c.thrown) {
      EXPECT_EQ(answer, 0);
    }
  }
}

TEST(DrvbaseDevice, AnUnknownStatusReadsTheLastSenseBack) {
  AnsweringDriver driver;
  driver.answer = static_cast<uint32_t>(-4405);
  const uint8_t block[6] = {};
  ASSERT_EQ(Thrown([&] { driver.ExecuteCdb(block, sizeof block, nullptr, 0, 0); }), -4405);
  const uint32_t unknown = 4;
  EXPECT_EQ(Thrown([&] { driver.CheckStatus(0, &unknown); }), VYX_ERR_SYSTEM);
  const SenseDataRead& sense = driver.GetLastSense();
  EXPECT_EQ(sense.GetSize(), 16u);
  EXPECT_EQ(sense.Get_ErrorCode(), 0x70u);
  EXPECT_EQ(sense.Get_Valid(), 1u);
  EXPECT_EQ(sense.Get_SenseKey(), 4u);
  EXPECT_EQ(sense.Get_ucAdditionalSenseLength(), 6u);
  EXPECT_EQ(sense.Get_uip_errorcode(), static_cast<uint32_t>(-4405));
  EXPECT_EQ(sense.Get_uip_command(), 0u);
}

TEST(DrvbaseDevice, FixedAnswersAndFeatures) {
  SDK_DRIVERC driver;
  SDKDriverBaseC& base = driver;
  EXPECT_EQ(base.EndorserPrintString(0), 0);
  EXPECT_EQ(driver.FilterPrinterTagId(1143), 0);
  EXPECT_EQ(driver.FilterPrinterTagId(5872), 0);
  EXPECT_EQ(base.GetModuleRecord(), &driver.m_ModuleRecord);
  EXPECT_EQ(base.GetGammaManager(), driver.m_pGammaManager);
  EXPECT_EQ(base.SpareDriverSlot(), 0);
  IScannerFeatures& features = driver;
  EXPECT_FALSE(features.SupportsSimplifiedUI());
  EXPECT_TRUE(features.SupportsSorting());
  EXPECT_FALSE(features.SupportsExtraFeature());
  EXPECT_STREQ(features.GetTraits(), "");
  EXPECT_STREQ(features.GetResolutions(), "50,75,100,150,200,240,250,260,300,400,500,600");
  // A fresh object: nothing reserved, not a proxy, the process-status
  // library bound.
  EXPECT_EQ(driver.m_hReservation, nullptr);
  EXPECT_EQ(driver.m_lReservationWait, -1);
  EXPECT_EQ(driver.m_bNoProxy, 0);
  ASSERT_NE(driver.m_pPsapi, nullptr);
  EXPECT_NE(driver.m_pPsapi->m_hModule, nullptr);
  EXPECT_NE(driver.m_pPsapi->m_pEnumProcessModules, nullptr);
}

TEST(DrvbaseDevice, WithoutTheProcessStatusLibraryItsEntriesStayNull) {
  win32::hideModule("psapi.dll");
  {
    SDK_DRIVERC driver;
    ASSERT_NE(driver.m_pPsapi, nullptr);
    EXPECT_EQ(driver.m_pPsapi->m_hModule, nullptr);
    EXPECT_EQ(driver.m_pPsapi->m_pEnumProcessModules, nullptr);
  }
  win32::clearHidden();
}

TEST(DrvbaseDevice, RightToLeftTemplateNames) {
  SDK_DRIVERC driver;
  const struct {
    const char* name;
    int32_t answer;
    const char* reversed;
  } cases[] = {{"CONFIGUREDIALOG", 0, "GOLAIDERUGIFNOC"},
               {"ABOUTDIALOG", 0, "GOLAIDTUOBA"},
               {"ABOUTDIALOG_150", 0, "051_GOLAIDTUOBA"},
               {"A", 0, "A"},
               {"", -1, ""}};
  for (const auto& c : cases) {
    char name[64];
    std::strcpy(name, c.name);
    EXPECT_EQ(driver.PatchDialogTemplate(name), c.answer) << c.name;
    EXPECT_STREQ(name, c.reversed);
  }
  EXPECT_EQ(driver.PatchDialogTemplate(nullptr), -1);
}

TEST(DrvbaseDevice, ReleasingTheReservation) {
  SDK_DRIVERC driver;
  driver.m_hReservation = CreateMutexA(nullptr, FALSE, "drvbase_test_reservation");
  ASSERT_NE(driver.m_hReservation, nullptr);
  ASSERT_EQ(WaitForSingleObject(driver.m_hReservation, 10), WAIT_OBJECT_0);
  driver.m_lReservationWait = 0;
  driver.m_bReservationNew = 1;
  driver.ReleaseReservation();
  EXPECT_EQ(driver.m_hReservation, nullptr);
  EXPECT_EQ(driver.m_lReservationWait, -1);
  EXPECT_EQ(driver.m_bReservationNew, 0);
  // Released and closed: another thread can take it now, and it is gone.
  HANDLE again = CreateMutexA(nullptr, FALSE, "drvbase_test_reservation");
  ASSERT_NE(again, nullptr);
  EXPECT_NE(GetLastError(), ERROR_ALREADY_EXISTS) << "the only handle was closed";
  CloseHandle(again);
  driver.ReleaseReservation();  // nothing held: nothing to do
  EXPECT_EQ(driver.m_hReservation, nullptr);
}

}  // namespace
