// The session begin: the real session against the simulated scanner, the
// simulated session from a recorded session file, the edge ranges, the
// range defaults and the "Simulate" switches.
#include <gtest/gtest.h>

#include <cstring>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "handover.h"
#include "drvcore/driver.h"
#include "install.h"
#include "ownroot.h"
#include "sdklib/driverbase.h"
#include "sdklib/settings.h"
#include "taghelpers.h"
#include "tasktrace.h"
#include "trace.h"
#include "win32/module.h"

namespace {


// Tests how LoadSimulationSession fills the driver's capability record, _capabilitydata, an array
// of 32-bit words whose single bits are read through this helper. A test makes a driver with Real
// or Simulated, both built on Started, which leaves an empty record and no open session. It then
// prepares faults, recordings or "Simulate" settings, calls LoadSimulationSession and checks the
// record, the fields derived from it and the tasks in the trace. The preparations have to come
// before that call, because it is the call that reads them.
bool Bit(const SDK_DRIVERC& d, int word, int bit) { return (d._capabilitydata[word] >> bit) & 1; }

class SessionTest : public OwnRootTest {
 protected:
  // Settings cache and model list are static and outlive a test. They are reset after the base
  // class has set up and again before it tears down, so that nothing carries over.
  void SetUp() override {
    OwnRootTest::SetUp();
    SDKResetSettingsCache();
    SDKXmlDeviceC::ForgetKnownModels();
    SDKXmlDeviceC::AddKnownModels("VARNU T6100 Scanner,VARNU T6260 Scanner");
  }
  void TearDown() override {
    SDKXmlDeviceC::ForgetKnownModels();
    SDKResetSettingsCache();
    OwnRootTest::TearDown();
  }
  // A started driver object (tags and tools library), opened on the
  // simulated scanner as "Network".
  std::unique_ptr<SDK_DRIVERC> Real(const std::string& config = "") {
    // The library has to be installed before Open can find it. Its path is kept for Control, and
    // config holds lines of scanner settings such as "model = T6260".
    library_ = scannertest::installScanner("t6100", "driver", config);
    auto driver = Started();
    driver->SetConnectionString("t6100");
    driver->Open("Network");
    return driver;
  }
  std::unique_ptr<SDK_DRIVERC> Started() {
    // The caller owns the object from here on. The calls that follow build on each other:
    // NewDriver, then HandOver, then StartDriver.
    auto driver = std::unique_ptr<SDK_DRIVERC>(dynamic_cast<SDK_DRIVERC*>(CreateDriverObject()));
    driver->NewDriver();
    HandOver(*driver);
    driver->StartDriver();
    // The start-up began a session on the simulated device: these tests
    // begin their own, from an empty record.
    driver->SendSessionEnd();
    // Clearing the record makes a nonzero word afterwards proof that the session under test wrote
    // it. Ending the old session brings the count back to 0, so one new session gives 1.
    std::memset(driver->_capabilitydata, 0, sizeof driver->_capabilitydata);
    driver->m_bCapabilitiesKnown = 0;
    driver->SetFolderName("drvcore");
    return driver;
  }
  std::string Control(const std::string& line) {
    // GetModuleHandleA finds only a library that is already loaded, so Real must have opened the
    // driver before. If the function isn't found, the reply is "no library" and the caller's
    // comparison with "ok" fails.
    auto control = reinterpret_cast<const char* (*)(const char*)>(
        GetProcAddress(GetModuleHandleA(library_.c_str()), "VyxScannerControl"));
    return control ? control(line.c_str()) : "no library";
  }
  std::string library_;
};

TEST_F(SessionTest, TheRealSessionFillsTheRecord) {
  auto driver = Real();
  TraceFile trace;
  driver->LoadSimulationSession();
  const SDK_DRIVERC& d = *driver;
  EXPECT_EQ(d.m_lSessionCount, 1);
  EXPECT_EQ(d.m_bCapabilitiesKnown, 1);
  EXPECT_TRUE(Bit(d, 65, 24));
  EXPECT_TRUE(Bit(d, 65, 25));
  EXPECT_TRUE(Bit(d, 65, 27)) << "the power-off range was answered";
  EXPECT_TRUE(Bit(d, 65, 29)) << "the energy-saver range was answered";
  EXPECT_FALSE(Bit(d, 65, 28)) << "stamps only in simulation";
  // The low half of word 67 repeats bits 11 to 14 of word 0 as bits 0 to 3, with bit 28 of word 65
  // as bit 4. If only bit 11 is set, word 0 holds 0x800 and the result is 1.
  const uint32_t low67 = ((d._capabilitydata[0] >> 11) & 0xF) | (Bit(d, 65, 28) ? 0x10 : 0);
  EXPECT_EQ(d._capabilitydata[67] & 0xFFFF, low67);
  EXPECT_NE(d._capabilitydata[14], 0u) << "the maximum width";
  EXPECT_EQ(d.m_dwMaxScanWidth, d._capabilitydata[14]);
  EXPECT_EQ(d.m_dwMaxScanLength, d._capabilitydata[11]);
  EXPECT_EQ(d._capabilitydata[11], 480000u) << "the sheet height's maximum";
  // The same length as the 480000 above, in another unit: 480000 / 1200 = 400.
  EXPECT_EQ(d.m_ratMaxLength.AsDouble(), 400.0);
  EXPECT_NE(d._capabilitydata[22], 0u) << "the left edge's maximum";
  EXPECT_NE(d._capabilitydata[50], 0u) << "the power-off range";
  EXPECT_NE(d._capabilitydata[52], 0u) << "the transport time-out range";
  const std::vector<std::string> tasks = Tasks(trace.text());
  const std::vector<std::string> expected = {
      "sessionbegin",    "get.stapledetection",     "get.language",        "get.sheetheight",
      "get.imagecroppingregion", "get.printer",     "set.edgefill",        "get.edgefillleft",
      "get.edgefilltop", "get.edgefillright",       "get.edgefillbottom",  "set.edgefill",
      "get.imagemerge",  "get.adftimeout",          "get.lowpowermodetimeout", "get.powerofftimeout",
      "set.sheetheight"};
  // Guards the iterator arithmetic below, which would step in front of the first task if there
  // were fewer than expected. Only the end of the list is compared, so earlier tasks don't matter.
  ASSERT_GE(tasks.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(tasks.end() - static_cast<long>(expected.size()), tasks.end()), expected);
}

// The position of a get among the gets of the tasks (1 for the first).
int GetNumber(const std::vector<std::string>& tasks, const std::string& name) {
  int n = 0;
  for (const std::string& t : tasks) {
    // Tests for the prefix: rfind from position 0 can match only at the start. Tasks such as
    // "set.edgefill" are skipped and don't count.
    if (t.rfind("get.", 0) != 0) continue;
    ++n;
    // In a list of sessionbegin, get.stapledetection, set.edgefill, get.language, the number of
    // get.language is 2. If a name occurs twice, the first one counts.
    if (t == name) return n;
  }
  // Not found. The caller checks for a number above 0 before it uses the result in a fault.
  return -1;
}

TEST_F(SessionTest, FailedQueriesGiveFixedRangesAndClearTheirBits) {
  int left = -1, powerOff = -1;
  {
    // A first run without faults finds out which get is which, so the test needs no fixed numbers
    // and survives a change in the order of the queries.
    auto probe = Real();
    TraceFile trace;
    probe->LoadSimulationSession();
    const std::vector<std::string> tasks = Tasks(trace.text());
    left = GetNumber(tasks, "get.edgefillleft");
    powerOff = GetNumber(tasks, "get.powerofftimeout");
  }
  ASSERT_GT(left, 0);
  ASSERT_GT(powerOff, 0);
  {
    auto driver = Real();
    // The fault takes the number of the get that should fail. This works because a new driver with
    // the same configuration sends the same queries as the probe did.
    ASSERT_EQ(Control("fault = invalidstate get " + std::to_string(left)), "ok");
    TraceFile trace;
    driver->LoadSimulationSession();
    EXPECT_GE(trace.count("<status>invalidstate</status>"), 1u) << "the left edge's query failed";
    EXPECT_EQ(driver->_capabilitydata[22], 14652u) << "the left edge's fixed maximum";
    EXPECT_EQ(driver->_capabilitydata[23] & 0xFFFF, 12u);
    // The failure stays local: the power-off query comes later in the session and still sets its
    // bit.
    EXPECT_TRUE(Bit(*driver, 65, 27));
  }
  {
    auto driver = Real();
    ASSERT_EQ(Control("fault = invalidstate get " + std::to_string(powerOff)), "ok");
    driver->LoadSimulationSession();
    EXPECT_FALSE(Bit(*driver, 65, 27)) << "the failed power-off query clears its bit";
    // The energy-saver query is independent of the failed one and keeps its bit.
    EXPECT_TRUE(Bit(*driver, 65, 29));
  }
}

TEST_F(SessionTest, AFailedSessionBeginReachesTheCaller) {
  auto driver = Real();
  ASSERT_EQ(Control("fault = invalidstate sessionbegin 1"), "ok");
  // The error has to come out as an exception. Session count and known flag stay 0, so a failed
  // begin leaves no half-open session.
  EXPECT_NE(Thrown([&] { driver->LoadSimulationSession(); }), 0);
  EXPECT_EQ(driver->m_lSessionCount, 0);
  EXPECT_EQ(driver->m_bCapabilitiesKnown, 0);
}

class SimulatedSessionTest : public SessionTest {
 protected:
  std::unique_ptr<SDK_DRIVERC> Simulated() {
    auto driver = Started();
    driver->Open("None");
    // The ID decides which recording is looked for: this one leads to varnu_t6100.session.xml in
    // the work folder.
    driver->m_ScannerID.SetAscii("VARNU T6100 Scanner");
    return driver;
  }
  // S1's recording of a session, as "<key>.session.xml" in the work folder.
  void Record(SDK_DRIVERC& driver, const std::string& key, const std::string& config = "") {
    // The recorder is a separate library and leaves library_ alone. It writes into the test's
    // root, and the file is then copied to where the driver looks.
    const std::string path = scannertest::installScanner("t6100", "recorder", config);
    scannertest::Library library(path);
    // A failed ASSERT leaves only this helper, not the calling test, which goes on without a
    // recording.
    ASSERT_EQ(library.control("sessionfile " + root_ + " " + key), "ok");
    std::filesystem::copy_file(root_ + "/" + key + ".session.xml",
                               driver.GetWorkFolder() + "/" + key + ".session.xml",
                               std::filesystem::copy_options::overwrite_existing);
  }
};

TEST_F(SimulatedSessionTest, TheModelsSessionFileIsRead) {
  auto driver = Simulated();
  TraceFile trace;
  Record(*driver, "varnu_t6100");
  driver->LoadSimulationSession();
  EXPECT_EQ(trace.count("Simulation mode. Loading session.xml: " + driver->GetWorkFolder() +
                        "\\varnu_t6100.session.xml"),
            1u)
      << trace.text();
  EXPECT_NE(driver->_capabilitydata[14], 0u) << "the width from the recording";
  EXPECT_TRUE(Bit(*driver, 65, 28)) << "stamps in simulation";
  EXPECT_EQ(driver->m_lSessionCount, 1);
}

TEST_F(SimulatedSessionTest, ThePrinterNoneBitFollowsThePrinterPositions) {
  struct Case {
    const char* model;
    bool positions;
  };
  // Both recordings get the same file name, since the driver's scanner ID doesn't change. Only the
  // recorded content differs between the models.
  for (const Case& c : {Case{"T6100", false}, Case{"T6280", true}}) {
    auto driver = Simulated();
    Record(*driver, "varnu_t6100", std::string("model = ") + c.model + "\n");
    driver->LoadSimulationSession();
    // 0x7800 covers bits 11 to 14, the printer positions. Bit 10 must be their opposite: set
    // exactly when none of the four is.
    EXPECT_EQ((driver->_capabilitydata[0] & 0x7800u) != 0, c.positions) << c.model;
    EXPECT_EQ(Bit(*driver, 0, 10), !c.positions) << c.model;
    EXPECT_EQ(driver->_capabilitydata[67] & 0xF, (driver->_capabilitydata[0] >> 11) & 0xF) << c.model;
  }
}

TEST_F(SimulatedSessionTest, WithoutTheModelsFileTheT4100File) {
  auto driver = Simulated();
  TraceFile trace;
  // Only this recording exists, so the file for the driver's own ID is missing and the fallback is
  // taken.
  Record(*driver, "varnu_t4100");
  driver->LoadSimulationSession();
  EXPECT_EQ(trace.count("varnu_t4100.session.xml"), 1u);
  EXPECT_NE(driver->_capabilitydata[14], 0u);
}

TEST_F(SimulatedSessionTest, WithoutAnyFileOnlyTheCharsets) {
  auto driver = Simulated();
  driver->LoadSimulationSession();
  // This word and the bit below are filled even without a recording. The zeros after them show
  // that nothing else was invented for the checked words.
  EXPECT_EQ(driver->_capabilitydata[54], 0x178u);
  EXPECT_TRUE(Bit(*driver, 17, 7));
  EXPECT_EQ(driver->_capabilitydata[14], 0u);
  EXPECT_EQ(driver->_capabilitydata[0], 0u);
  EXPECT_EQ(driver->_capabilitydata[22], 0u) << "no edge ranges";
}

TEST_F(SimulatedSessionTest, TheSimulateSwitches) {
  char module[64];
  SDKGetModuleBaseName(module, sizeof module);
  // The setting names start with the module's base name, so they are built at run time. The
  // settings stay in force for the later blocks until they are overwritten.
  const auto key = [&](const char* name) { return std::string(module) + "." + name; };
  {
    // A flatbed added to a scanner without one: the flatbed query follows.
    SDKWriteSettingString("Simulate", key("HasFlatbed").c_str(), "1");
    SDKWriteSettingString("Simulate", key("papersource_flatbed").c_str(), "1");
    // 3 has bits 0 and 1 set. Bit 0 ends up as bit 4 of word 39, which is checked below.
    SDKWriteSettingString("Simulate", key("flatbedtype_a4").c_str(), "3");
    auto driver = Real();
    TraceFile trace;
    // Checked before the session begins, to show that the flatbed bit comes from the switch and
    // not from opening the scanner.
    EXPECT_FALSE(Bit(*driver, 20, 12));
    driver->LoadSimulationSession();
    EXPECT_TRUE(Bit(*driver, 20, 12));
    EXPECT_TRUE(Bit(*driver, 39, 4)) << "bit 0 of the switch";
    EXPECT_FALSE(Bit(*driver, 20, 1));
    const std::vector<std::string> tasks = Tasks(trace.text());
    ASSERT_FALSE(tasks.empty());
    // The flatbed's region is asked for last, after the usual queries. That is why this list ends
    // differently from the one of a scanner without a flatbed.
    EXPECT_EQ(tasks.back(), "get.imagecroppingregion");
    EXPECT_EQ(driver->m_dwFlatbedWidth, driver->_capabilitydata[15]);
    SDKWriteSettingString("Simulate", key("HasFlatbed").c_str(), "0");
  }
  {
    // The flatbed removed from a scanner with one.
    auto driver = Real("model = T6260\n");
    driver->LoadSimulationSession();
    // The value "0" written at the end of the block above takes effect here, although
    // papersource_flatbed is still "1". The derived width must go to 0 as well.
    EXPECT_FALSE(Bit(*driver, 20, 12));
    EXPECT_FALSE(Bit(*driver, 20, 1));
    EXPECT_FALSE(Bit(*driver, 39, 4));
    EXPECT_EQ(driver->m_dwFlatbedWidth, 0u);
  }
  {
    SDKWriteSettingString("Simulate", key("HasFlatbed").c_str(), "1");
    auto driver = Real("model = T6260\n");
    driver->LoadSimulationSession();
    EXPECT_TRUE(Bit(*driver, 20, 12)) << "kept";
    EXPECT_NE(driver->m_dwFlatbedWidth, 0u);
  }
  {
    // No recording is made for this block, so word 0 would stay 0. The printer bit and the ranges
    // below therefore come from these two switches.
    SDKWriteSettingString("Simulate", key("Imprinter").c_str(), "1");
    SDKWriteSettingString("Simulate", key("ImageAddress").c_str(), "1");
    auto driver = Simulated();
    driver->LoadSimulationSession();
    EXPECT_TRUE(Bit(*driver, 65, 17));
    EXPECT_TRUE(Bit(*driver, 0, 11));
    EXPECT_EQ(driver->_capabilitydata[1], 300u);
    EXPECT_EQ(driver->_capabilitydata[2], 20400u);
    EXPECT_EQ(driver->_capabilitydata[9] & 0xFFF, 0xFFFu);
    // 0x1E00 masks bits 9 to 12, and comparing with the mask itself requires all four to be set.
    // The check above does the same for the low twelve bits of word 9.
    EXPECT_EQ(driver->_capabilitydata[65] & 0x1E00, 0x1E00u);
  }
}

}  // namespace
