// A driver module built on the kit's simulation layer: it scans pages of the
// test pattern without a scanner. Its long tags are the ones the test gives.
#include <algorithm>
#include <cstring>

#include "sdklib/debug.h"
#include "sdklib/ipfilters.h"
#include "sdklib/ipmanager.h"
#include "sdklib/pagefilters.h"
#include "sdklib/simulate.h"
#include "simdriver.h"
#include "testtags.h"

namespace {

SDKSimDriverControl control;

class SDK_DRIVERC : public SDKSimulateDriverBaseC {
 public:
  SDK_DRIVERC()
      : filterEnabled(this, "FilterEnabled", 5409),
        barcodeEnabled(this, "BarcodeEnabled", 1691),
        patchcodeEnabled(this, "PatchcodeEnabled", 0),
        deskew(this, "Deskew", 0),
        filterParameters(this, "FilterParameters", 5408),
        barcodeParameters(this, "BarcodeParameters", 0),
        patchcodeParameters(this, "PatchcodeParameters", 0) {
    SetSimulate(true);
    control.driver = this;
    m_bBypassRules = 1;
    for (SDKTagEntryC& e : m_Tags) e.tag->Initialize();
    for (SDKTagEntryC& e : m_Tags) e.id = e.tag->GetTagId();
    m_bBypassRules = 0;
  }
  ~SDK_DRIVERC() override {
    if (control.driver == this) control.driver = nullptr;
  }

  // The kit's start connects a scanner and needs the standard tags; this
  // driver has neither.
  void StartDriver() override {
    m_bStarted = true;
    delete m_pIPManager;
    m_pIPManager = new CIPManager(this);
  }
  // A close in the middle of a scan drops what was scanned ahead and waits
  // for the scan thread.
  void EndDriver() override {
    ScanAheadClearInternal();
    SDKSimulateDriverBaseC::EndDriver();
  }

  // Reads of the test's long tags through the chain answer their values.
  int32_t TagMessage(uint32_t code, intptr_t lParam1, intptr_t lParam2) override {
    int32_t value = 0;
    if (code == VYX_TAG_GET_LONG && lParam2 && GetTagLong(VyxLow16(lParam1), value)) {
      std::memcpy(reinterpret_cast<void*>(lParam2), &value, sizeof value);
      return 0;
    }
    return SDKSimulateDriverBaseC::TagMessage(code, lParam1, lParam2);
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
  // A page the test marked blank is marked as the blank-page detection
  // marks it.
  void ScanForwardTags(uint32_t flags) override {
    SDKSimulateDriverBaseC::ScanForwardTags(flags);
    bool blank = false;
    {
      std::lock_guard<std::mutex> guard(control.lock);
      blank = std::find(control.blankPages.begin(), control.blankPages.end(), control.pageStarts) !=
              control.blankPages.end();
    }
    if (blank) m_ScanQ.PutBuffer(new SDKMsgTagLongC(5925, 1), SDKDBG_SCAN_THRD);
  }
  // The test's page in place of the test pattern.
  void ScanReadData(SDKMsgC** message, uint32_t flags) override {
    const std::vector<unsigned char>* page = nullptr;
    {
      std::lock_guard<std::mutex> guard(control.lock);
      if (!control.page.empty()) page = &control.page;
    }
    if (!page || static_cast<size_t>(m_lRemaining) > page->size()) {
      SDKSimulateDriverBaseC::ScanReadData(message, flags);
      return;
    }
    *message = nullptr;
    if (m_lRemaining == 0) throw static_cast<int>(VYX_ERR_ENDZONE);
    constexpr int32_t kBlock = 0x10000;
    auto* data = new SDKMsgDataC<kBlock>;
    const int32_t length = std::min(m_lRemaining, kBlock - kBlock % m_lLineBytes);
    std::memcpy(data->GetData(), page->data() + (page->size() - static_cast<size_t>(m_lRemaining)),
                static_cast<size_t>(length));
    data->m_lLength = length;
    m_lRemaining -= length;
    *message = data;
  }
  // The kit's filter list (when a test gave the driver a filter-configuration
  // module), then the test's own filters.
  void AddCustomFilters() override {
    SDKSimulateDriverBaseC::AddCustomFilters();
    std::lock_guard<std::mutex> guard(control.lock);
    if (control.deleteBlankPages) m_FilterManager.AddFilter(new CDeleteBlankPageFilter(this));
    if (control.imageFilters) {
      m_FilterManager.AddFilter(
          new CBinaryBarcodeDetectionV2FilterGroup(this, new CBinaryBarcodeDetectionV2Filter(this)));
      m_FilterManager.AddFilter(new CBinaryBorderRemovalFilterGroup(this, new CBinaryBorderRemovalFilter(this)));
      m_FilterManager.AddFilter(new CBinaryDilationFilterGroup(this, new CBinaryDilationCustomFilter(this)));
      m_FilterManager.AddFilter(new CBinaryErosionFilterGroup(this, new CBinaryErosionCustomFilter(this)));
      m_FilterManager.AddFilter(
          new CBinaryHalftoneRemovalFilterGroup(this, new CBinaryHalftoneRemovalFilter(this)));
      m_FilterManager.AddFilter(new CBinaryHoleRemovalFilterGroup(this, new CBinaryHoleRemovalFilter(this)));
      m_FilterManager.AddFilter(new CBinaryLineRemovalCustomFilter(this));
      m_FilterManager.AddFilter(
          new CBinaryNoiseRemovalFilterGroup(this, new CBinaryNoiseRemovalCustomFilter(this)));
      m_FilterManager.AddFilter(
          new CBinaryPatchcodeDetectionFilterGroup(this, new CBinaryPatchcodeDetectionFilter(this)));
      m_FilterManager.AddFilter(new CBinarySkeletonFilterGroup(this, new CBinarySkeletonFilter(this)));
      m_FilterManager.AddFilter(new CBinarySmoothingFilterGroup(this, new CBinarySmoothingCustomFilter(this)));
    }
  }
  void ScanNotifyError(int32_t error) override {
    std::lock_guard<std::mutex> guard(control.lock);
    control.notified.push_back(error);
  }

  // The image-processing switches (deskew the clean-up) and texts, off and
  // empty until a test sets them.
  SDKTestLongTagC filterEnabled, barcodeEnabled, patchcodeEnabled, deskew;
  SDKTestAsciiTagC filterParameters, barcodeParameters, patchcodeParameters;
};

}  // namespace

SDKDriverBaseC* CreateDriverObject() { return new SDK_DRIVERC; }

VYX_EXPORT SDKSimDriverControl* SDKSimDriver() { return &control; }

// Scans the preview pages of the driver opened last into its own list;
// answers what LoadPreviewPages answers (-4433 when no driver is open).
VYX_EXPORT int32_t SDKSimLoadPreview() {
  return control.driver ? control.driver->LoadPreviewPages(control.driver->m_WindowPages) : VYX_ERR_SOFTWARE;
}

// The preview pages of that driver: up to max window numbers and pages;
// answers how many there are.
VYX_EXPORT int32_t SDKSimPreviewPages(int32_t* windows, int32_t* pages, int32_t max) {
  if (!control.driver) return 0;
  const auto& list = control.driver->m_WindowPages;
  for (size_t i = 0; i < list.size() && static_cast<int32_t>(i) < max; ++i) {
    windows[i] = list[i]->m_lWindow;
    pages[i] = list[i]->m_hPage;
  }
  return static_cast<int32_t>(list.size());
}

// The page that driver keeps for a window number (0: none).
VYX_EXPORT int32_t SDKSimWindowPage(int32_t window) {
  return control.driver ? control.driver->GetWindowVyxmPage(window) : 0;
}
