// The driver's side of the custom controls: the list of live controls, the
// refresh of all of them after a change, the reset of a page's controls, the
// search for the preview host, and the process's current driver.
#include "qorb/rtdispatch.h"
#include "qorb/tagnames.h"
#include "sdklib/config1.h"
#include "sdklib/custctrl.h"
#include "sdklib/debug.h"
#include "sdklib/prevpaint.h"
#include "sdklib/previewctrls.h"
#include "sdklib/stdtags.h"
#include "sdklib/tag.h"
#include "../src/kitshared.h"

namespace {

// Not locked: one dialog of one driver is current at a time.
SDKDriverBaseC* currentDriver = nullptr;

}  // namespace

SDKDriverBaseC* SDKGetCurrentDriver() { return currentDriver; }
void SDKSetCurrentDriver(SDKDriverBaseC* driver) { currentDriver = driver; }

void SDKControlListC::Append(SDKControlLinkC* control) {
  control->older = older;
  control->newer = this;
  older->newer = control;
  older = control;
}

void SDKControlListC::Remove(SDKControlLinkC* control) {
  if (!control->older || !control->newer) return;
  control->older->newer = control->newer;
  control->newer->older = control->older;
  control->older = control->newer = nullptr;
}

void SDKDriverBaseC::UpdateControls(int32_t force) {
  // The preset selection first decides whether the settings still equal the
  // selected preset.
  if (auto* selection = dynamic_cast<SDKTagProfileNameSelectC*>(m_pProfileNameSelectTag)) selection->CheckModified();
  m_bForcedRefresh = static_cast<uint8_t>(force);
  try {
    for (SDKControlLinkC* link = m_Controls.older; link != &m_Controls;) {
      // The next one is taken first: an update may end its own control.
      SDKControlLinkC* next = link->older;
      static_cast<SDKCustCtrlC*>(link)->Update();
      link = next;
    }
  } catch (...) {
    m_bForcedRefresh = 0;
    throw;
  }
  m_bForcedRefresh = 0;
}

void SDKDriverBaseC::UpdateDialogControls(HWND window) {
  for (SDKControlLinkC* link = m_Controls.older; link != &m_Controls; link = link->older) {
    auto* control = static_cast<SDKCustCtrlC*>(link);
    if (!control->m_hInner || !control->m_pTag) continue;
    const uint16_t id = control->m_pTag->GetTagId();
    if (id == 0) continue;
    HWND parent = GetParent(control->m_hInner);
    if (parent == window || (parent && GetParent(parent) == window)) TagSetDefault(id);
  }
}

SDKCustCtrlC* SDKDriverBaseC::FindPreviewControl() {
  try {
    for (SDKControlLinkC* link = m_Controls.older; link != &m_Controls; link = link->older) {
      auto* control = static_cast<SDKCustCtrlC*>(link);
      if (control->IsPreview()) return control;
    }
  } catch (...) {
  }
  return nullptr;
}

// The preview control's colour picking is what a preview started from the
// driver begins: StartPreview enters it, StartPreviewAt leaves it (keeping
// the colour when the position is not 0).
int32_t SDKDriverBaseC::StartPreview(intptr_t) {
  auto* preview = dynamic_cast<SDKPreviewC*>(FindPreviewControl());
  if (!preview) return 0;
  preview->EnterColorPick();
  m_bPreviewDone = 1;
  UpdateControls(1);
  return 0;
}

int32_t SDKDriverBaseC::StartPreviewAt(intptr_t position) {
  auto* preview = dynamic_cast<SDKPreviewC*>(FindPreviewControl());
  if (!preview) return 0;
  preview->LeaveColorPick(position != 0);
  m_bPreviewDone = 1;
  UpdateControls(1);
  return 0;
}

namespace {

// Choice positions of the choice messages: the first and the last choice.
constexpr uint16_t kFirstChoice = 0xFFFF, kLastChoice = 0xFFFE;

// The tag and the choice position in one 32-bit parameter, sign-extended as
// every 32-bit message parameter travels.
intptr_t TagAt(uint16_t tag, uint16_t position) {
  return static_cast<intptr_t>(static_cast<int32_t>(static_cast<uint32_t>(tag) | static_cast<uint32_t>(position) << 16));
}

}  // namespace

void SDKDriverBaseC::PreparePreviewScan() {
  SendUpward(VYX_TAG_SET_LONG, TAG_SCANAHEAD, 0);
  SendUpward(VYX_TAG_SET_LONG, TAG_COMPRESSION, 1);
  int32_t resolution[2] = {0, 1};
  SendUpward(VYX_CHOICE_GET_RATIONAL, TagAt(TAG_XRESOLUTION, kFirstChoice), reinterpret_cast<intptr_t>(resolution));
  SendUpward(VYX_TAG_SET_RATIONAL, TAG_XRESOLUTION, reinterpret_cast<intptr_t>(resolution));
  SendUpward(VYX_TAG_SET_LONG, TAG_XPOSITION, 0);
  SendUpward(VYX_TAG_SET_LONG, TAG_YPOSITION, 0);
  for (uint16_t tag : {TAG_IMAGEWIDTH, TAG_IMAGELENGTH}) {
    int32_t size = 0;
    SendUpward(VYX_CHOICE_GET_LONG, TagAt(tag, kLastChoice), reinterpret_cast<intptr_t>(&size));
    SendUpward(VYX_TAG_SET_LONG, tag, size);
  }
}

int32_t SDKDriverBaseC::UpdatePreviewWindow() {
  TagSaveValue(0);
  PreparePreviewScan();
  // ScanAhead 0 keeps the scan to one sheet, but the scan queue would still
  // let the scan thread run as many windows ahead as the device allows, and
  // LoadPreviewPages numbers each page by the Window tag the scan thread has
  // set: the scan thread is held after every window while the preview is
  // read.
  const int32_t scanAheadPages = m_lScanAheadPages;
  m_lScanAheadPages = 1;
  const int32_t result = LoadPreviewPages(m_WindowPages);
  m_lScanAheadPages = scanAheadPages;
  TagRestoreValue(0);
  if (result < 0) {
    SDKDebugTrace("UpdatePreviewWindow: the preview pages could not be loaded (%d)\n", static_cast<int>(result));
    m_WindowPages.clear();
    SendUpward(VYX_DRV_SET_PAINT_CALLBACK, 0, 0);
    VyxdModuleNotice(reinterpret_cast<intptr_t>(sdkkit::KitModule()), 0, 0);
    SendUpward(VYX_DRV_SET_PAINT_CALLBACK, 0, 0);
  } else if (!m_WindowPages.empty()) {
    int32_t window = 0;
    if (SDKTagBaseC* tag = FindTagByName("UIPreviewWindow")) window = tag->GetLong(0);
    if (window == 0) window = 1;
    SendUpward(VYX_DRV_SET_PAINT_CALLBACK, reinterpret_cast<intptr_t>(&SDKPreviewPaintCallback),
               GetWindowVyxmPage(window));
  }
  return result;
}

// --- Exported button functions -----------------------------------------------------------

// Nothing but the answer leaves an exported function: an error is shown and
// answered.
VYX_EXPORT int32_t SDKNetworkDialogFunc(SDKDriverBaseC* driver, HWND window) {
  if (!driver) return 0;
  try {
    HWND parent = GetParent(window);
    driver->NetworkManagerDialog(parent ? parent : window, 256);
    if (auto* config = dynamic_cast<SDKTagConfig_1C*>(driver->m_pConfig1Tag)) config->MarkForRebuild();
    driver->UpdateControls(1);
  } catch (...) {
    const int32_t code = SDKCurrentErrorCode();
    SDKShowErrorBox(driver, code);
    return code;
  }
  return 0;
}

VYX_EXPORT int32_t StaticSelectColorBegin(SDKDriverBaseC* driver, HWND) {
  if (!driver) return 0;
  try {
    driver->StartPreview(0);
  } catch (...) {
    const int32_t code = SDKCurrentErrorCode();
    SDKShowErrorBox(driver, code);
    return code;
  }
  return 0;
}
