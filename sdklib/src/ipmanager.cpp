// The image-processing manager: rtpagemem2 bound by name for the main filter
// thread's pages, and the image-processing settings of a scan.
#include "sdklib/ipmanager.h"

#include <cstring>

#include "qorb/rtdispatch.h"
#include "qorb/vyx.h"
#include "sdklib/debug.h"
#include "sdklib/ipobjects.h"
#include "win32/utf.h"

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

namespace {

// A new engine object of the class, or E_POINTER raised.
template <class I>
void ipmCreate(const IPClassC& kind, win32::ComPtr<I>& object) {
  IPCreate(kind, object.outVoid());
  if (!object) _com_issue_error(E_POINTER);
}

BSTR ipmText(const char* text) { return SysAllocString(win32::toUtf16(text).c_str()); }

// Gives an operation its parameter text and appends it to the pipeline.
void ipmAppend(IIPPipeline* pipeline, IIPOperation* operation, const char* text) {
  BSTR parameters = ipmText(text);
  const HRESULT hr = operation->put_ParameterText(parameters);
  SysFreeString(parameters);
  IPCheck(hr);
  LONG count = 0;
  IPCheck(pipeline->get_Count(&count));
  IPCheck(pipeline->Insert(operation, count + 1));
}

// Findings sent to a module.
class IPModuleSinkC final : public IPResultSinkC {
 public:
  explicit IPModuleSinkC(const VyxModuleStruct& module) : m_Module(module) {}
  void Long(uint16_t tag, int32_t value) override {
    VyxdSendMessage(&m_Module, VYX_TAG_SET_LONG, VyxTagParam(tag), value);
  }
  void Ascii(uint16_t tag, const char* text) override {
    VyxdSendMessage(&m_Module, VYX_TAG_SET_ASCII, VyxTagParam(tag), reinterpret_cast<intptr_t>(text));
  }
  void Ready() override { VyxdSendMessage(&m_Module, VYX_DRV_BARDATAREADY, 0, 0); }

 private:
  const VyxModuleStruct& m_Module;
};

}  // namespace

IIPPipeline* CIPManager::BuildCleanupPipeline(bool withoutFilterText) {
  win32::ComPtr<IIPPipeline> pipeline;
  if (FAILED(IPCreate(kIPPipeline, pipeline.outVoid())) || !pipeline) return nullptr;
  if (!withoutFilterText && m_pFilterText) {
    BSTR text = ipmText(m_pFilterText);
    const HRESULT hr = pipeline->Load(text);
    SysFreeString(text);
    // A filter text the engine refuses leaves the pipeline without it.
    if (FAILED(hr)) SDKDebugTrace("CIPManager::BuildCleanupPipeline: filter text refused (0x%08x)\n",
                                  static_cast<unsigned>(hr));
  }
  const int32_t deskew = m_lCleanup[0], fillColor = m_lCleanup[1], direction = m_lCleanup[2];
  const int32_t blackBorder = m_lCleanup[3];
  bool deskewed = false;
  if (deskew != 0) {
    win32::ComPtr<IIPDeskew> operation;
    ipmCreate(kIPDeskew, operation);
    IPCheck(operation->put_Enable(1));
    IPCheck(operation->put_FillColor(fillColor == 0 ? 0xFFFFFF : 0));
    // Directions 0, 1 and 2 are the engine's 2, 1 and 3; any other value
    // leaves the engine's own.
    static const LONG kDirections[] = {2, 1, 3};
    if (direction >= 0 && direction <= 2) IPCheck(operation->put_Direction(kDirections[direction]));
    LONG count = 0;
    IPCheck(pipeline->get_Count(&count));
    IPCheck(pipeline->Insert(operation.get(), 1));
    deskewed = true;
  }
  if (blackBorder != 0) {
    win32::ComPtr<IIPBlackBorderRemoval> operation;
    ipmCreate(kIPBlackBorderRemoval, operation);
    auto low16 = [](int32_t v) { return static_cast<LONG>(static_cast<uint16_t>(v)); };
    IPCheck(operation->put_ColorThreshold(low16(m_lCleanup[4])));
    IPCheck(operation->put_GreyThreshold(low16(m_lCleanup[6])));
    IPCheck(operation->put_ColorContrast(low16(m_lCleanup[5])));
    IPCheck(operation->put_GreyContrast(low16(m_lCleanup[7])));
    IPCheck(operation->put_Mode(0));
    LONG count = 0;
    IPCheck(pipeline->get_Count(&count));
    IPCheck(pipeline->Insert(operation.get(), deskewed ? 2 : 1));
  }
  IIPPipeline* result = pipeline.get();
  result->AddRef();
  return result;
}

IIPPipeline* CIPManager::BuildDetectionPipeline() {
  win32::ComPtr<IIPPipeline> pipeline;
  ipmCreate(kIPPipeline, pipeline);
  if (m_pBarcodeText) {
    win32::ComPtr<IIPOperation> operation;
    ipmCreate(m_lEngineGeneration == 2 ? kIPBarcode : kIPBarcode1, operation);
    ipmAppend(pipeline.get(), operation.get(), m_pBarcodeText);
  }
  if (m_pPatchText) {
    win32::ComPtr<IIPOperation> operation;
    ipmCreate(kIPPatchcode, operation);
    ipmAppend(pipeline.get(), operation.get(), m_pPatchText);
  }
  IIPPipeline* result = pipeline.get();
  result->AddRef();
  return result;
}

void CIPManager::ReadDetectionResults(IIPImage* output, const VyxModuleStruct& module) {
  IPModuleSinkC sink(module);
  IPReadResults(output, kIPReadBarcodes | kIPReadPatches | kIPReadManager, sink);
}

void CIPManager::SetFilterText(const char* text) { ipmReplaceText(m_pFilterText, text); }

void CIPManager::SetBarcodeText(const char* text) { ipmReplaceText(m_pBarcodeText, text); }

void CIPManager::SetPatchText(bool enabled, const char* text) {
  ipmReplaceText(m_pPatchText, text);
  if (m_pPatchText || !enabled) return;
  // The engine's default: the parameter text of a new patch-code operation.
  // Without the engine, or without the interface, no text is kept.
  win32::ComPtr<IIPPatchParameters> parameters;
  if (FAILED(IPCreate(kIPPatchcode.clsid, kIIDIPPatchParameters, parameters.outVoid())) || !parameters) return;
  BSTR defaults = nullptr;
  if (SUCCEEDED(parameters->get_Text(&defaults)) && defaults)
    ipmReplaceText(m_pPatchText, win32::toUtf8(std::u16string_view(defaults, SysStringLen(defaults))).c_str());
  SysFreeString(defaults);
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
