// A driver built from the kit that opens, starts and closes through the
// kit's own NewDriver, ConnectDevice, StartDriver and EndDriver, on a fake
// device that records what is done with it.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "sdklib/config1.h"
#include "sdklib/driverbase.h"
#include "sdklib/propertylist.h"
#include "sdklib/stdtags.h"
#include "sdklib/tag.h"
#include "startdrv.h"
#include "testtags.h"

namespace {

// One record for the module, outside the driver object, so the tests can set it before the driver
// is built and still read "~driver" after it is gone.
SDKStartDriverControl control;

// Model B of this driver thresholds in software.
const SDKPropertyPairC kSettings[] = {
    {SDK_PROP_SECTION, 150}, {12003, 1500}, {12004, 20000}, {SDK_PROP_SECTION, 151},
    {13400, 1},              {12000, 8},    {SDK_PROP_END, 0}};

// Its overrides do no device work: they append to control.events and answer from control's lists,
// so a test sees the kit's calls in the order they came.
class SDK_DRIVERC : public SDKDriverBaseC {
 public:
  SDK_DRIVERC() {
    // Converted to the base before it becomes a void pointer, because the test casts it back to
    // that same base. Storing the derived pointer would be wrong if the base did not lie at its
    // start.
    control.driver = static_cast<SDKDriverBaseC*>(this);
    for (const SDKRequiredTag& n : kSDKRequiredTags) {
      // Read once, while the object is built, so a test must set leaveOut before the open. An
      // empty string matches no name and leaves the set whole.
      if (control.leaveOut == n.name) continue;
      if (n.id == 1690)
        tags.push_back(std::make_unique<SDKTestLongTagC>(this, n.name, n.id, [](SDKTestTagC<SDKTagLongC>* t) {
          // Static, so the array outlives the call that hands it to the choice list.
          static const int32_t windows[] = {0};
          return new SDKChoiceListLongC(1, windows, 0, t->Restrictions());
        }));
      else
        tags.push_back(std::make_unique<SDKTestLongTagC>(this, n.name, n.id));
    }
  }
  ~SDK_DRIVERC() override {
    control.events.push_back("~driver");
    control.driver = nullptr;
  }

  // The table's values can be followed into the events: 1500 and 20000 come back as
  // "SetTimeout:1500" and "SetTimeout:20000".
  const SDKPropertyPairC* GetSettingsTable() override { return kSettings; }
  void DiscardScanAhead() override { control.events.push_back("DiscardScanAhead"); }
  void Initialize() override { control.events.push_back("Initialize"); }
  void Terminate() override { control.events.push_back("Terminate"); }
  void Open(const char* connection) override { control.events.push_back(std::string("Open:") + connection); }
  void Close() override { control.events.push_back("Close"); }
  int32_t SetTimeout(int32_t ms) override {
    control.events.push_back("SetTimeout:" + std::to_string(ms));
    return ms;
  }
  bool Match(const char* inquiry, const char*, int32_t length) override {
    control.events.push_back(std::string("Match:") + inquiry + "/" + std::to_string(length));
    // Judges the device IterateNext gave last, not the inquiry text. After the end of the list
    // that is still the last device.
    return std::find(control.refused.begin(), control.refused.end(), current) == control.refused.end();
  }
  void RescanBus() override { control.events.push_back("RescanBus"); }
  void IterateBegin() override {
    control.events.push_back("IterateBegin");
    next = 0;
  }
  bool IterateNext(std::string& id, std::string& name) override {
    if (next >= control.devices.size()) return false;
    current = control.devices[next++];
    id = current;
    name = current;
    return true;
  }
  void LockDevice() override { control.events.push_back("LockDevice"); }
  void UnlockDevice() override { control.events.push_back("UnlockDevice"); }

  size_t next = 0;
  std::string current;
  SDKTestAsciiTagC scannerId{this, "ScannerID", 1290};
  class RescanC : public SDKTagGateC<SDKTagRescanC> {
   public:
    using SDKTagGateC<SDKTagRescanC>::SDKTagGateC;
    const char* GetName() override { return "Rescan"; }
  };
  RescanC rescan{this};
  class Config1C : public SDKTagGateC<SDKTagConfig_1C> {
   public:
    using SDKTagGateC<SDKTagConfig_1C>::SDKTagGateC;
    const char* GetName() override { return "Config_1"; }
  };
  Config1C config1{this};
  std::vector<std::unique_ptr<SDKTestLongTagC>> tags;
};

}  // namespace

// Each call makes a new object that the caller has to delete; "~driver" records when that happens.
SDKDriverBaseC* CreateDriverObject() { return new SDK_DRIVERC; }

VYX_EXPORT SDKStartDriverControl* SDKStartDriver() { return &control; }
