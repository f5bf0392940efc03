// A driver module built on the kit's simulation layer: it scans pages of the
// test pattern without a scanner. Its long tags are the ones the test gives.
#include <algorithm>
#include <cstring>

#include "qorb/rtdispatch.h"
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

  // Tag, choice and paint-callback messages are recorded as they come.
  int32_t HandleMessage(VyxHandleBlock* instance, uint32_t message, intptr_t lParam1, intptr_t lParam2) override {
    const bool tagMessage = message == VYX_TAG_SET_LONG || message == VYX_TAG_SET_RATIONAL ||
                            message == VYX_CHOICE_GET_LONG || message == VYX_CHOICE_GET_RATIONAL ||
                            message == VYX_DRV_SET_PAINT_CALLBACK;
    if (tagMessage) {
      int32_t value = 0;
      if (message == VYX_TAG_SET_LONG) value = static_cast<int32_t>(lParam2);
      if (message == VYX_TAG_SET_RATIONAL && lParam2) std::memcpy(&value, reinterpret_cast<void*>(lParam2), 4);
      std::lock_guard<std::mutex> guard(control.lock);
      control.received.push_back({message, lParam1, lParam2, value, VyxdTestModuleNotices()});
    }
    return SDKSimulateDriverBaseC::HandleMessage(instance, message, lParam1, lParam2);
  }
  // Reads, writes and choices of the test's long tags through the chain; a
  // rational write keeps the whole part.
  int32_t TagMessage(uint32_t code, intptr_t lParam1, intptr_t lParam2) override {
    const uint16_t tag = VyxLow16(lParam1), position = VyxHigh16(lParam1);
    int32_t value = 0;
    if (!GetTagLong(tag, value)) return SDKSimulateDriverBaseC::TagMessage(code, lParam1, lParam2);
    switch (code) {
      case VYX_TAG_GET_LONG:
        if (lParam2) std::memcpy(reinterpret_cast<void*>(lParam2), &value, sizeof value);
        return 0;
      case VYX_TAG_SET_LONG:
        SetTagLong(tag, static_cast<int32_t>(lParam2));
        return 0;
      case VYX_TAG_SET_RATIONAL: {
        int32_t parts[2] = {0, 1};
        if (lParam2) std::memcpy(parts, reinterpret_cast<void*>(lParam2), sizeof parts);
        SetTagLong(tag, parts[1] ? parts[0] / parts[1] : 0);
        return 0;
      }
      case VYX_CHOICE_GET_LONG:
      case VYX_CHOICE_GET_RATIONAL: {
        std::vector<int32_t> offered;
        {
          std::lock_guard<std::mutex> guard(control.lock);
          offered = control.choices[tag];
        }
        if (offered.empty()) offered.push_back(value);
        const size_t at = position == 0xFFFF   ? 0
                          : position == 0xFFFE ? offered.size() - 1
                                               : std::min<size_t>(position, offered.size() - 1);
        const int32_t parts[2] = {offered[at], 1};
        if (lParam2) std::memcpy(reinterpret_cast<void*>(lParam2), parts, code == VYX_CHOICE_GET_LONG ? 4 : 8);
        return 0;
      }
      default:
        return SDKSimulateDriverBaseC::TagMessage(code, lParam1, lParam2);
    }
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
      std::map<uint16_t, int32_t> now;
      for (uint16_t tag : {282, 286, 287, 256, 257, 259, 1293}) {
        auto it = control.tags.find(tag);
        if (it != control.tags.end()) now[tag] = it->second;
      }
      control.scanned.push_back(now);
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
  // The preview window shown after a preview scan.
  SDKTestLongTagC previewWindow{this, "UIPreviewWindow", 6301};
  // The test's long tags are this driver's tags: saving and restoring every
  // tag saves and restores them.
  struct TestTagsC : SDKTestLongTagC {
    using SDKTestLongTagC::SDKTestLongTagC;
    void SaveValue() override {
      std::lock_guard<std::mutex> guard(control.lock);
      saved = control.tags;
    }
    void RestoreValue() override {
      std::lock_guard<std::mutex> guard(control.lock);
      control.tags = saved;
    }
    std::map<uint16_t, int32_t> saved;
  } testTags{this, "TestTags", 0};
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

// Scans a preview of that driver and shows it (UpdatePreviewWindow).
VYX_EXPORT int32_t SDKSimUpdatePreview() {
  return control.driver ? control.driver->UpdatePreviewWindow() : VYX_ERR_SOFTWARE;
}

// The page that driver keeps for a window number (0: none).
VYX_EXPORT int32_t SDKSimWindowPage(int32_t window) {
  return control.driver ? control.driver->GetWindowVyxmPage(window) : 0;
}
