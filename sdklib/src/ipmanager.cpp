// The image-processing manager: rtpagemem2 bound by name for the main filter
// thread's pages, and the image-processing settings of a scan.
#include "sdklib/ipmanager.h"

#include <cstring>

#include "qorb/vyx.h"
#include "sdklib/debug.h"

namespace {

// An owned copy of a text that is neither null nor empty; null otherwise.
char* ipmCopyText(const char* text) {
  if (text == nullptr || *text == '\0') return nullptr;
  const size_t length = std::strlen(text) + 1;
  char* copy = new char[length];
  std::memcpy(copy, text, length);
  return copy;
}

void ipmReplaceText(char*& held, const char* text) {
  char* copy = ipmCopyText(text);
  delete[] held;
  held = copy;
}

}  // namespace

CIPManager::CIPManager(SDKDriverBaseC* driver) : m_pDriver(driver) { Control(0); }

CIPManager::~CIPManager() {
  delete[] m_pFilterText;
  delete[] m_pBarcodeText;
  delete[] m_pPatchText;
}

void CIPManager::Forget() {
  m_hLibrary = nullptr;
  m_pInitialize = m_pDone = nullptr;
  m_pPageNew = nullptr;
  m_pPageFree = m_pPageEnd = nullptr;
  m_pPageGet = nullptr;
  m_pPageSet = nullptr;
  m_pPageStoreHuge = nullptr;
  m_pRational = nullptr;
}

void CIPManager::Load() {
  if (m_bReducedEngine || m_hLibrary != nullptr) return;
  HMODULE library = LoadLibraryA("RTPAGEMEM2.DLL");
  if (library == nullptr) return;
  auto initialize = reinterpret_cast<InitializeFn>(GetProcAddress(library, "VyxmInitialize"));
  if (initialize == nullptr) {
    // Without its start the library is unusable: leave it unloaded, so that
    // every page operation answers its "not loaded" value.
    FreeLibrary(library);
    return;
  }
  m_hLibrary = library;
  m_pInitialize = initialize;
  m_pDone = reinterpret_cast<InitializeFn>(GetProcAddress(library, "VyxmDone"));
  m_pPageNew = reinterpret_cast<PageNewFn>(GetProcAddress(library, "VyxmPageNew"));
  m_pPageGet = reinterpret_cast<PageGetFn>(GetProcAddress(library, "VyxmPageGet"));
  m_pPageFree = reinterpret_cast<PageFn>(GetProcAddress(library, "VyxmPageFree"));
  m_pPageSet = reinterpret_cast<PageSetFn>(GetProcAddress(library, "VyxmPageSet"));
  m_pPageStoreHuge = reinterpret_cast<PageStoreFn>(GetProcAddress(library, "VyxmPageStoreHuge"));
  m_pPageEnd = reinterpret_cast<PageFn>(GetProcAddress(library, "VyxmPageEnd"));
  m_pRational = reinterpret_cast<RationalFn>(GetProcAddress(library, "VyxmRational"));
  m_pInitialize();
}

void CIPManager::Control(int32_t action) {
  switch (action) {
    case 0:
      Forget();
      break;
    case 1:
    case 3:
      Load();
      break;
    case 2:
      // End of a scan's use: the library stays loaded and is not stopped, so
      // that the next scan finds it ready.
      break;
    default:
      break;
  }
}

int32_t CIPManager::NewPage() { return m_pPageNew != nullptr ? m_pPageNew(&m_lPage) : -1; }

int32_t CIPManager::SetPageTag(int32_t tag, int32_t value) {
  return m_pPageSet != nullptr ? m_pPageSet(m_lPage, tag, value) : 0;
}

int32_t CIPManager::StorePageData(const void* data, uint32_t length) {
  return m_pPageStoreHuge != nullptr ? m_pPageStoreHuge(m_lPage, data, length) : 0;
}

int32_t CIPManager::EndPage() { return m_pPageEnd != nullptr ? m_pPageEnd(m_lPage) : 0; }

int32_t CIPManager::GetPageTag(int32_t tag) {
  if (m_pPageGet == nullptr) return -1;
  // The call's own result is not looked at: a tag the page lacks leaves the
  // cell at its start value 0.
  int32_t value = 0;
  m_pPageGet(m_lPage, tag, &value);
  return value;
}

void CIPManager::FreePage() {
  if (m_pPageFree != nullptr) m_pPageFree(m_lPage);
}

int32_t CIPManager::PackRational(int32_t numerator, int32_t denominator) {
  // Exact: 300/1 stays 300/1, as the bridge reads it back.
  return m_pRational != nullptr ? m_pRational(numerator, denominator, 1) : numerator;
}

void CIPManager::BuildCleanupPipeline(bool cleanup) {
  SDKDebugTrace("CIPManager::BuildCleanupPipeline(%d): no image-processing engine\n", cleanup ? 1 : 0);
  throw static_cast<int>(VYX_ERR_UNSUPPORTED);
}

void CIPManager::BuildDetectionPipeline() {
  SDKDebugTrace("CIPManager::BuildDetectionPipeline: no image-processing engine\n");
  throw static_cast<int>(VYX_ERR_UNSUPPORTED);
}

void CIPManager::SetFilterText(const char* text) { ipmReplaceText(m_pFilterText, text); }

void CIPManager::SetBarcodeText(const char* text) { ipmReplaceText(m_pBarcodeText, text); }

void CIPManager::SetPatchText(bool /*enabled*/, const char* text) {
  // The engine's default patch parameters (enabled with an empty text) are
  // read from the engine's patch-code operation, which is not built yet:
  // with no engine there is no default, so no text is kept.
  ipmReplaceText(m_pPatchText, text);
}

void CIPManager::SetCleanupOptions(int32_t deskew, int32_t fillColor, int32_t direction, int32_t blackBorder,
                                   int32_t colorThreshold, int32_t colorContrast, int32_t greyThreshold,
                                   int32_t greyContrast) {
  const int32_t values[8] = {deskew,         fillColor,     direction,     blackBorder,
                             colorThreshold, colorContrast, greyThreshold, greyContrast};
  std::memcpy(m_lCleanup, values, sizeof values);
}

void CIPManager::AddBarcodeType(int32_t type) {
  // The list holds 32 symbologies (the symbology table has fewer rows); an
  // addition beyond that is ignored rather than written past the list, and
  // traced so that a long BarCodeType list is visible.
  if (m_lBarcodeCount >= kMaxBarcodeTypes) {
    SDKDebugTrace("CIPManager::AddBarcodeType: list full (%d), bar-code type %d ignored\n",
                  static_cast<int>(kMaxBarcodeTypes), static_cast<int>(type));
    return;
  }
  m_lBarcodeTypes[m_lBarcodeCount++] = type;
}
