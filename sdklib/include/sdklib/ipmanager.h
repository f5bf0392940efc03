// The image-processing manager of a driver: which engine the image-processing
// filters run on, the page operations of the page-memory library `rtpagemem2`
// (bound by name, for one current page) and the image-processing settings the
// main filter thread gathers at the start of each scan. StartDriver creates
// it after connecting the device and chooses the engine from the capability
// record; only the main filter thread uses it while a scan runs, so it has no
// lock.
#pragma once

#include <cstdint>

#include "win32/module.h"

class SDKDriverBaseC;
struct IIPPipeline;
struct IIPImage;
struct VyxModuleStruct;

class CIPManager {
 public:
  static constexpr int32_t kMaxBarcodeTypes = 32;

  explicit CIPManager(SDKDriverBaseC* driver);
  virtual ~CIPManager();
  CIPManager(const CIPManager&) = delete;
  CIPManager& operator=(const CIPManager&) = delete;

  // 0 forgets the library; 1 and 3 load "RTPAGEMEM2.DLL" (unless the reduced
  // engine is set or it is loaded already) and initialise it; 2 ends a use
  // (the library stays loaded for the life of the process). Others: nothing.
  virtual void Control(int32_t action);
  bool IsLoaded() const { return m_hLibrary != nullptr; }

  // The reduced engine offers the filters of a scanner with filter mode 1; it
  // loads no page-memory library.
  void SetReducedEngine(bool reduced) { m_bReducedEngine = reduced; }
  bool IsReducedEngine() const { return m_bReducedEngine; }
  // The generation of the bar-code engine; 2 selects the newer operation.
  void SetEngineGeneration(int32_t generation) { m_lEngineGeneration = generation; }
  int32_t GetEngineGeneration() const { return m_lEngineGeneration; }
  SDKDriverBaseC* GetDriver() const { return m_pDriver; }

  // Page operations on the current page. Without the library they answer
  // -1 (NewPage, GetPageTag) or 0 (the others) and do nothing.
  int32_t NewPage();
  int32_t SetPageTag(int32_t tag, int32_t value);
  int32_t StorePageData(const void* data, uint32_t length);
  int32_t EndPage();
  // The tag's value; 0 when the page lacks the tag.
  int32_t GetPageTag(int32_t tag);
  void FreePage();
  int32_t GetPage() const { return m_lPage; }
  // A rational packed as page memory holds the resolution tags (282, 283);
  // without the library the numerator alone.
  int32_t PackRational(int32_t numerator, int32_t denominator);

  // The engine pipelines of a scan, built with the thread's COM initialised;
  // the caller releases them. BuildCleanupPipeline(false) is the bitonal
  // filter set: deskew, black-border removal, then the operations of the
  // filter text; with the flag set the filter text is left out (clean-up of
  // colour and gray pages). It answers null when the engine's pipeline cannot
  // be created. BuildDetectionPipeline holds the bar-code operation (the
  // newer one for engine generation 2) and the patch-code operation for the
  // texts held. A failing engine call raises its COM error, a missing object
  // E_POINTER; a filter text the engine refuses is left out.
  virtual IIPPipeline* BuildCleanupPipeline(bool withoutFilterText);
  virtual IIPPipeline* BuildDetectionPipeline();
  // Sends the findings of a processed image to the module: for a bar code
  // 1730 (its symbology number, when the table has one), 1735, 1731 to 1734
  // and VYX_DRV_BARDATAREADY; for a patch code 1731, 1732, 1734 and 1733 as
  // 0, then for types 2, 3 and T 1730, 1735 and VYX_DRV_BARDATAREADY.
  void ReadDetectionResults(IIPImage* output, const VyxModuleStruct& module);

  // Settings, replaced at the start of every scan. A text is kept as an owned
  // copy when it is neither null nor empty.
  void SetFilterText(const char* text);
  void SetBarcodeText(const char* text);
  // Keeps a non-empty text; with `enabled` and no text, the engine's default
  // patch parameters (none when the engine is not installed).
  void SetPatchText(bool enabled, const char* text);
  const char* GetFilterText() const { return m_pFilterText; }
  const char* GetBarcodeText() const { return m_pBarcodeText; }
  const char* GetPatchText() const { return m_pPatchText; }

  // Deskew on, deskew fill colour, deskew direction, black-border removal on,
  // colour threshold, colour contrast, grey threshold, grey contrast.
  void SetCleanupOptions(int32_t deskew, int32_t fillColor, int32_t direction, int32_t blackBorder,
                         int32_t colorThreshold, int32_t colorContrast, int32_t greyThreshold,
                         int32_t greyContrast);
  const int32_t* GetCleanupOptions() const { return m_lCleanup; }

  void ClearBarcodeTypes() { m_lBarcodeCount = 0; }
  // Appends a symbology number; the list holds 32, further additions are
  // ignored and traced.
  void AddBarcodeType(int32_t type);
  int32_t GetBarcodeTypeCount() const { return m_lBarcodeCount; }
  const int32_t* GetBarcodeTypes() const { return m_lBarcodeTypes; }

 private:
  using InitializeFn = int32_t (*)();
  using PageNewFn = int32_t (*)(int32_t*);
  using PageFn = int32_t (*)(int32_t);
  using PageGetFn = int32_t (*)(int32_t, int32_t, int32_t*);
  using PageSetFn = int32_t (*)(int32_t, int32_t, int32_t);
  using PageStoreFn = int32_t (*)(int32_t, const void*, uint32_t);
  using RationalFn = int32_t (*)(int32_t, int32_t, int32_t);

  void Forget();
  void Load();

  HMODULE m_hLibrary = nullptr;
  InitializeFn m_pInitialize = nullptr;
  InitializeFn m_pDone = nullptr;
  PageNewFn m_pPageNew = nullptr;
  PageFn m_pPageFree = nullptr;
  PageGetFn m_pPageGet = nullptr;
  PageSetFn m_pPageSet = nullptr;
  PageStoreFn m_pPageStoreHuge = nullptr;
  PageFn m_pPageEnd = nullptr;
  RationalFn m_pRational = nullptr;
  int32_t m_lPage = 0;
  bool m_bReducedEngine = false;
  int32_t m_lEngineGeneration = 1;
  char* m_pFilterText = nullptr;
  char* m_pBarcodeText = nullptr;
  char* m_pPatchText = nullptr;
  int32_t m_lCleanup[8] = {};
  int32_t m_lBarcodeTypes[kMaxBarcodeTypes] = {};
  int32_t m_lBarcodeCount = 0;
  SDKDriverBaseC* m_pDriver;
};
