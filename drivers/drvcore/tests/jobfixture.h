// A started drvcore driver object on the simulated device ("None") or on
// the simulated scanner S1 ("t6100"), with the scanner's control line and
// the names and texts of the tasks it sent.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <regex>
#include <utility>
#include <string>
#include <vector>

#include "drvcore/driver.h"
#include "drvcore/testsupport.h"
#include "handover.h"
#include "install.h"
#include "ownroot.h"
#include "sdklib/settings.h"
#include "tasktrace.h"
#include "trace.h"
#include "win32/module.h"

class JobTest : public OwnRootTest {
 protected:
  void SetUp() override {
    OwnRootTest::SetUp();
    SDKResetSettingsCache();
    SDKXmlDeviceC::ForgetKnownModels();
    SDKXmlDeviceC::AddKnownModels("VARNU T6100 Scanner");
    // Nothing the driver keeps once per process from an earlier test.
    DrvcoreTestForgetFirstReads();
    DrvcoreTestForgetEnergySaver();
  }
  void TearDown() override {
    driver_.reset();
    SDKXmlDeviceC::ForgetKnownModels();
    DrvcoreTestForgetFirstReads();
    DrvcoreTestForgetEnergySaver();
    OwnRootTest::TearDown();
  }
  // The driver on the simulated device.
  SDK_DRIVERC& Simulated() {
    driver_.reset(dynamic_cast<SDK_DRIVERC*>(CreateDriverObject()));
    driver_->NewDriver();
    driver_->m_Resolutions = resolutions_;
    HandOver(*driver_);
    driver_->StartDriver();
    return *driver_;
  }
  // The driver on S1, installed as library (driver or driverext) with the
  // configuration lines given.
  SDK_DRIVERC& Scanner(const std::string& config = "", const char* library = "driver") {
    library_ = scannertest::installScanner("t6100", library, config);
    Simulated();
    driver_->SetConnectionString("t6100");
    driver_->Open("Network");
    // The start-up's session was the simulated device's: the record comes
    // from the scanner's own session.
    driver_->SendSessionEnd();
    std::memset(driver_->_capabilitydata, 0, sizeof driver_->_capabilitydata);
    driver_->m_bCapabilitiesKnown = 0;
    driver_->SetFolderName("drvcore");
    driver_->LoadSimulationSession();
    return *driver_;
  }
  std::string Control(const std::string& line) {
    auto control = reinterpret_cast<const char* (*)(const char*)>(
        GetProcAddress(GetModuleHandleA(library_.c_str()), "VyxScannerControl"));
    return control ? control(line.c_str()) : "no library";
  }
  // The window-indexed tags of one window.
  void SetWindow(int32_t window, int32_t samples, int32_t bits) {
    driver_->m_Window = window;
    driver_->m_SamplesPerPixel = samples;
    driver_->m_BitsPerSample = bits;
  }
  // A scanner that offers every scan type, BackFront (5) too: the kit's list
  // of the scanner's scan types, and the flatbed and rear camera that the
  // driver's own list asks for (the flatbed, both sides and the back).
  static void OfferAllScanTypes(SDK_DRIVERC& d) {
    for (int32_t i = 0; i < 7; ++i) d.m_lScanTypes[i] = i;
    d.m_lScanTypesCount = 7;
    d.SetCapability(SDKCap::kPaperSourceFlatbed, true);
    d.SetCapability(SDKCap::kCameraTypeRear, true);
  }
  // A scanner with every elevator: MaxPages offers 0, 100, 250, 300, 500
  // and 750.
  static void OfferEveryElevator(SDK_DRIVERC& d) {
    for (SDKCapBitC cap : {SDKCap::kPaperSourceElevator100, SDKCap::kPaperSourceElevator250,
                           SDKCap::kPaperSourceElevator300, SDKCap::kPaperSourceElevator500,
                           SDKCap::kPaperSourceElevator750})
      d.SetCapability(cap, true);
  }
  std::unique_ptr<SDK_DRIVERC> driver_;
  std::string library_;
  // The resolutions drvbase's device description hands over for the T6100:
  // XResolution offers (and snaps to) these.
  std::vector<int32_t> resolutions_ = {50, 75, 100, 150, 200, 240, 250, 260, 300, 400, 500, 600};
};

// A JobTest on S1 as a T6310, the model with the image address, the
// document indexing, the imprinter and the digital stamp.
class T6310JobTest : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    SDKXmlDeviceC::ForgetKnownModels();
    SDKXmlDeviceC::AddKnownModels("VARNU T6310 Scanner");
  }
  SDK_DRIVERC& T6310() { return Scanner("model = T6310\n"); }
};

// A JobTest whose drivers take their strings and resources (string table,
// "TagRegister") from the drvcore module.
class ModuleJobTest : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    module_ = LoadLibraryA("drvcore");
    ASSERT_NE(module_, nullptr);
    SDK_DRIVERC::s_hInstance = module_;
  }
  void TearDown() override {
    SDK_DRIVERC::s_hInstance = nullptr;
    JobTest::TearDown();
    if (module_) FreeLibrary(module_);
  }
  HMODULE module_ = nullptr;
};

// A rational as "num/den".
inline std::string RatText(const SDKRatC& r) { return std::to_string(r.num) + "/" + std::to_string(r.den); }

// The text of the first task of that name in the trace ("" when none).
inline std::string TaskText(const std::string& trace, const std::string& name) {
  const size_t at = trace.find("<xid name=\"" + name + "\"");
  if (at == std::string::npos) return "";
  return trace.substr(at, trace.find("</xid>", at) - at);
}

inline size_t CountTasks(const std::string& trace, const std::string& name) {
  size_t n = 0;
  for (const std::string& t : Tasks(trace)) n += t == name;
  return n;
}

// The (id, value) pairs of the "set" elements in the trace, in order; a
// value sent as CDATA (a text field) is given without its CDATA marks.
using Sets = std::vector<std::pair<std::string, std::string>>;
inline Sets SetsOf(const std::string& trace) {
  Sets sets;
  static const std::regex set(
      R"(<id>([^<]*)</id>[^<]*(?:[^<]*\n[^<]*)*<valuecurrent>(?:<!\[CDATA\[([^\]]*)\]\]>|([^<]*))</valuecurrent>)");
  for (auto it = std::sregex_iterator(trace.begin(), trace.end(), set); it != std::sregex_iterator(); ++it)
    sets.emplace_back((*it)[1], (*it)[2].matched ? (*it)[2] : (*it)[3]);
  return sets;
}

// The value of the last set of that id, or "-" when none was sent.
inline std::string Value(const Sets& sets, const std::string& id) {
  std::string value = "-";
  for (const auto& s : sets)
    if (s.first == id) value = s.second;
  return value;
}

