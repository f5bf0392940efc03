// A driver module built on the kit's simulation layer: it scans pages of the
// test pattern without a scanner. Its long tags are the ones the test gives.
#include "sdklib/simulate.h"
#include "simdriver.h"

namespace {

SDKSimDriverControl control;

class SDK_DRIVERC : public SDKSimulateDriverBaseC {
 public:
  SDK_DRIVERC() { SetSimulate(true); }

  // The kit's start connects a scanner and needs the standard tags; this
  // driver has neither.
  void StartDriver() override { m_bStarted = true; }
  // A close in the middle of a scan drops what was scanned ahead and waits
  // for the scan thread.
  void EndDriver() override {
    ScanAheadClearInternal();
    SDKSimulateDriverBaseC::EndDriver();
  }

  bool GetTagLong(uint16_t tag, int32_t& value) override {
    std::lock_guard<std::mutex> guard(control.lock);
    auto it = control.tags.find(tag);
    if (it == control.tags.end()) return false;
    value = it->second;
    return true;
  }
  bool SetTagLong(uint16_t tag, int32_t value) override {
    std::lock_guard<std::mutex> guard(control.lock);
    auto it = control.tags.find(tag);
    if (it == control.tags.end()) return false;
    it->second = value;
    return true;
  }
  void ScanBatchStart(uint32_t flags) override {
    {
      std::lock_guard<std::mutex> guard(control.lock);
      control.batchStarts++;
    }
    SDKSimulateDriverBaseC::ScanBatchStart(flags);
  }
  void ScanPageStart(uint32_t flags) override {
    {
      std::lock_guard<std::mutex> guard(control.lock);
      if (control.sheets == 0) throw static_cast<int>(VYX_ERR_NOPAGE);
      if (control.sheets > 0) control.sheets--;
      control.pageStarts++;
    }
    SDKSimulateDriverBaseC::ScanPageStart(flags);
  }
  void ScanNotifyError(int32_t error) override {
    std::lock_guard<std::mutex> guard(control.lock);
    control.notified.push_back(error);
  }
};

}  // namespace

SDKDriverBaseC* CreateDriverObject() { return new SDK_DRIVERC; }

VYX_EXPORT SDKSimDriverControl* SDKSimDriver() { return &control; }
