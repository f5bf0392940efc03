// Preview pages: each window of a preview scan is pumped through the
// page-memory bridge module into a page of the runtime's page memory, which
// the preview window then paints.
#include <cstring>

#include "qorb/rtdispatch.h"
#include "qorb/rtpagemem.h"
#include "qorb/tagnames.h"
#include "sdklib/debug.h"
#include "sdklib/driverbase.h"
#include "win32/memory.h"
#include "win32/ui/user.h"
#include "kitshared.h"

namespace {

using sdkkit::kTagWindow;

constexpr uint16_t kTagWindowCountBack = 1707;
constexpr uint16_t kTagWindowCountFront = 1708;
// The bridge module that stores the stream it is handed into a page.
constexpr char kBridgeModule[] = "BRIDGETO";
// The pump's buffer: one data request asks for at most this many bytes.
constexpr SIZE_T kPumpBlock = 8192;

}  // namespace

WindowVyxmPage::WindowVyxmPage() {
  int32_t page = 0;
  m_lError = VyxpPageNew(&page);
  if (m_lError >= 0) m_hPage = page;
}

WindowVyxmPage::~WindowVyxmPage() {
  if (m_hPage) VyxpPageFree(m_hPage);
}

int32_t SDKDriverBaseC::SendUpward(uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  if (!m_pHandleBlock || !m_pHandleBlock->sendProc) return VYX_ERR_SOFTWARE;
  return m_pHandleBlock->sendProc(m_pHandleBlock->self, message, lParam1, lParam2);
}

int32_t SDKDriverBaseC::GetWindowVyxmPage(int32_t window) const {
  int32_t page = 0;
  for (const auto& entry : m_WindowPages)
    if (entry->m_lWindow == window) page = entry->m_hPage;
  return page;
}

int32_t SDKDriverBaseC::LoadPreviewPages(WindowVyxmPageListC& list) {
  list.clear();
  // A tag the chain does not answer counts as 0 (the cell is preset): a
  // driver without a second side has no back-window count, one with a single
  // window no Window tag.
  auto askChain = [this](uint16_t tag) {
    intptr_t cell = 0;
    if (SendUpward(VYX_TAG_GET_LONG, tag, reinterpret_cast<intptr_t>(&cell)) < 0) return int32_t{0};
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uintptr_t>(cell)));
  };
  const int32_t front = askChain(kTagWindowCountFront);
  const int32_t back = askChain(kTagWindowCountBack);
  const int32_t scanType = askChain(TAG_SCANTYPE);
  int32_t pages = front;
  if (scanType == 4 || scanType == 5) {
    pages = front + back;
  } else if (scanType == 6) {
    pages = back;
  }
  if (pages < 0) pages = 0;
  SDKDebugTrace("LoadPreviewPages: %d page(s) (front %d, back %d, ScanType %d)\n", static_cast<int>(pages),
                static_cast<int>(front), static_cast<int>(back), static_cast<int>(scanType));

  // The driver's own record: the pump runs the driver as the chain's source.
  if (!m_pHandleBlock || !m_pHandleBlock->sendProc) return VYX_ERR_SOFTWARE;
  VyxModuleStruct source{};
  source.entry = m_pHandleBlock->sendProc;
  source.value = m_pHandleBlock->self;

  int32_t result = 0;
  for (int32_t i = 0; i < pages; ++i) {
    list.push_back(std::make_unique<WindowVyxmPage>());
    WindowVyxmPage& entry = *list.back();
    if (entry.Error() < 0) return VyxpMapError(entry.Error());

    VyxModuleStruct bridge{};
    result = VyxdLoadModule(nullptr, kBridgeModule, &bridge, 0);
    if (result < 0) return result;
    result = VyxdStartModule(&bridge, 0, entry.m_hPage);
    if (result >= 0) result = SendUpward(VYX_DRV_SETNEXT, reinterpret_cast<intptr_t>(&bridge), 0);
    if (result >= 0) {
      HCURSOR previous = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
      if (i == 0) {
        entry.m_lWindow = scanType == 6 ? -1 : 1;
      } else {
        const int32_t before = list[static_cast<size_t>(i - 1)]->m_lWindow;
        entry.m_lWindow = askChain(kTagWindow);
        if (entry.m_lWindow == 0) entry.m_lWindow = before < 0 ? before - 1 : before + 1;
      }
      SDKDebugTrace("LoadPreviewPages: window %d into page %d\n", static_cast<int>(entry.m_lWindow),
                    static_cast<int>(entry.m_hPage));
      HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, kPumpBlock);
      void* buffer = block ? GlobalLock(block) : nullptr;
      if (buffer) {
        result = VyxdPump(&source, buffer, static_cast<int32_t>(kPumpBlock));
        GlobalUnlock(block);
      } else {
        result = VYX_ERR_NOMEMORY;
      }
      if (block) GlobalFree(block);
      SetCursor(previous);
      // The driver no longer delivers into the bridge, whatever happened.
      SendUpward(VYX_DRV_SETNEXT, 0, 0);
    }
    VyxdCloseModule(&bridge);
    if (result < 0) {
      SDKDebugTrace("LoadPreviewPages: page %d ends with error %d\n", static_cast<int>(i + 1),
                    static_cast<int>(result));
      return result;
    }
  }
  return result;
}
