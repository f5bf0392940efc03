// The page-geometry object of overlays (qorb/overlay.h): a page's size,
// resolutions and view, and the mapping of page pixels to the pixels of a
// drawing surface. Its factory is registered when the library loads, so that
// the COM stand-in's class table finds it.
#include <atomic>
#include <new>

#include "qorb/overlay.h"
#include "qorb/rtpagemem.h"
#include "qorb/vyx.h"
#include "win32/module.h"

namespace rtnotes {
namespace {

class PageGeometry final : public IVyxPageGeometry, public IVyxPageMapping {
 public:
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (riid == IID_IUnknown || riid == IID_IVyxPageGeometry)
      *out = static_cast<IVyxPageGeometry*>(this);
    else if (riid == IID_IVyxPageMapping)
      *out = static_cast<IVyxPageMapping*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

  HRESULT SetPage(int32_t width, int32_t length, int32_t xResolution, int32_t yResolution) override {
    if (width < 1 || length < 1 || xResolution < 1 || yResolution < 1) return E_INVALIDARG;
    width_ = width;
    length_ = length;
    xRes_ = xResolution;
    yRes_ = yResolution;
    return S_OK;
  }
  HRESULT SetOrientation(int32_t index) override {
    if (index < 1 || index > 8) return E_INVALIDARG;
    orientation_ = index;
    return S_OK;
  }
  HRESULT SetWindow(int32_t xScale, int32_t yScale, const RECT* window) override {
    if (!window) return E_POINTER;
    terms(xScale, &xNum_, &xDen_);
    terms(yScale, &yNum_, &yDen_);
    left_ = window->left;
    top_ = window->top;
    return S_OK;
  }

  HRESULT GetPage(int32_t* width, int32_t* length, int32_t* xResolution, int32_t* yResolution) override {
    if (!width || !length || !xResolution || !yResolution) return E_POINTER;
    *width = width_;
    *length = length_;
    *xResolution = xRes_;
    *yResolution = yRes_;
    return S_OK;
  }
  HRESULT GetOrientation(int32_t* index) override {
    if (!index) return E_POINTER;
    *index = orientation_;
    return S_OK;
  }
  // Turned as page memory turns the page, sized by the scales (as it sizes
  // the output), then counted from the window's left top pixel.
  HRESULT PageToWindow(POINT* points, int32_t count) override {
    if (count < 0 || (count > 0 && !points)) return E_INVALIDARG;
    for (int32_t i = 0; i < count; ++i) {
      int32_t x = points[i].x, y = points[i].y;
      VyxpOrientPoint(orientation_, width_, length_, &x, &y);
      points[i].x = static_cast<LONG>(x * xNum_ / xDen_ - left_);
      points[i].y = static_cast<LONG>(y * yNum_ / yDen_ - top_);
    }
    return S_OK;
  }

 private:
  static void terms(int32_t packed, int64_t* num, int64_t* den) {
    const int64_t n = VyxpRationalNumerator(packed), d = VyxpRationalDenominator(packed);
    *num = n == 0 ? 1 : n;
    *den = n == 0 || d == 0 ? 1 : d;
  }

  std::atomic<ULONG> refs_{1};
  int32_t width_ = 1, length_ = 1, xRes_ = 1, yRes_ = 1, orientation_ = 1;
  int64_t xNum_ = 1, xDen_ = 1, yNum_ = 1, yDen_ = 1;
  int64_t left_ = 0, top_ = 0;
};

HRESULT createGeometry(const void*, REFIID riid, void** out) {
  auto* g = new (std::nothrow) PageGeometry;
  if (!g) return E_OUTOFMEMORY;
  const HRESULT hr = g->QueryInterface(riid, out);
  g->Release();
  return hr;
}

// The factory is registered while the library is loaded: registered when it
// loads (by the class table, a caller of the annotation entries or a program
// that links it) and revoked when it unloads, so that the class table never
// keeps a factory whose code is gone.
DWORD g_cookie = 0;
__attribute__((constructor)) void registerAtLoad() {
  static win32::StaticClassFactory factory(createGeometry);
  CoRegisterClassObject(CLSID_VyxPageGeometry, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &g_cookie);
}
__attribute__((destructor)) void revokeAtUnload() {
  if (g_cookie) CoRevokeClassObject(g_cookie);
  g_cookie = 0;
}

}  // namespace
}  // namespace rtnotes
