// What the image-processing filters and the image-processing manager share of
// the outside image-processing engine: its classes and interfaces, how an
// engine object is created, the bar-code symbology table, and the reading of
// a processed image's findings (bar codes and patch codes) into tag and
// bar-data messages.
//
// The engine is a COM server that the driver does not link: its objects are
// created by class id (the COM stand-in loads the server on first use), and
// only the interface declarations are taken from the engine's header. Engine
// failures travel as _com_error carrying the HRESULT.
#pragma once

#include <cstdint>

#include "ipengine/ipengine.h"
#include "win32/com.h"

// A class of the engine with the interface its objects are asked for.
struct IPClassC {
  CLSID clsid;
  IID iid;
};

extern const IPClassC kIPPipeline, kIPImageHolder, kIPBarcode, kIPBarcode1, kIPBorderRemoval, kIPDilation,
    kIPErosion, kIPHalftoneRemoval, kIPHoleRemoval, kIPLineRemoval, kIPNoiseRemoval, kIPPatchcode, kIPSkeleton,
    kIPSmoothing, kIPDeskew, kIPBlackBorderRemoval;
// Interfaces asked of objects the engine hands out.
extern const IID kIIDIPImage, kIIDIPBarcodeResult, kIIDIPPatchParameters;

// Creates an object of the class (no outer object, every server context),
// asks it for IUnknown, starts it with OleRun and asks it for `iid`; the
// HRESULT of the first failing step. *out holds a reference on success and
// null otherwise.
HRESULT IPCreate(REFCLSID clsid, REFIID iid, void** out);
inline HRESULT IPCreate(const IPClassC& c, void** out) { return IPCreate(c.clsid, c.iid, out); }

// Raises a failing HRESULT as a COM error.
inline void IPCheck(HRESULT hr) {
  if (FAILED(hr)) _com_issue_error(hr);
}

// The bar-code symbology table: the symbology number reported in tag 1730
// and the engine's flag, tried in this order.
struct IPSymbologyC {
  int32_t number;
  int32_t flag;
};
inline constexpr int32_t kIPSymbologyCount = 21;
extern const IPSymbologyC kIPSymbologies[kIPSymbologyCount];
// The number of the first row whose flag shares a bit with `flags`; false
// when none does.
bool IPSymbologyNumber(int32_t flags, int32_t& number);

// Where the findings go: long and text tags, and the end of one finding.
class IPResultSinkC {
 public:
  virtual void Long(uint16_t tag, int32_t value) = 0;
  // A null text stands for an empty one.
  virtual void Ascii(uint16_t tag, const char* text) = 0;
  virtual void Ready() = 0;

 protected:
  ~IPResultSinkC() = default;
};

// Which findings IPReadResults reports.
enum : uint32_t {
  kIPReadBarcodes = 1,  // items named "Barcode" (exactly)
  kIPReadPatches = 2,   // items named "Patchcode" (in any case)
  // The manager's form: a patch finding first sends 1731, 1732, 1734 and
  // 1733 as 0, and an item whose name cannot be read is tried as a bar code.
  kIPReadManager = 4,
};

// Reads the result list of a processed image into the sink, in the order
// found: for a bar code 1730 (when a symbology row matches), 1735, 1731 to
// 1734 and Ready; for a patch code of type 2, 3 or T 1730 (9, 10 or 11), 1735
// ("PATCH2", "PATCH3", "PATCHT") and Ready. A missing list or bar-code result
// interface raises E_POINTER, a failing list call its HRESULT; an item that
// cannot be read or converted is skipped.
void IPReadResults(IUnknown* output, uint32_t what, IPResultSinkC& sink);

// A page of page memory attached to an image holder, and the holder's image
// (null when the holder answers E_NOINTERFACE). Failures are raised.
struct IPPageImageC {
  win32::ComPtr<IIPImageHolder> holder;
  win32::ComPtr<IIPImage> image;
};
void IPAttachPage(int32_t page, IPPageImageC& attached);
