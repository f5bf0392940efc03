// The driver's side of the custom controls: the list of live controls, the
// refresh of all of them after a change, the reset of a page's controls, the
// search for the preview host, and the process's current driver.
#include "sdklib/custctrl.h"
#include "sdklib/stdtags.h"
#include "sdklib/tag.h"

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

int32_t SDKDriverBaseC::UpdatePreviewWindow() { return VYX_ERR_UNSUPPORTED; }
