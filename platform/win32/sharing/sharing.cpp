// The sharing object: IShareManager over this computer's share table
// (win32/shares.h), registered with the COM stand-in when the module loads.
#include <atomic>
#include <mutex>
#include <new>

#include "win32/shares.h"
#include "win32/utf.h"

namespace {

// Turns each list entry into a constant such as kShareManager. The module argument goes unused
// here, while com.cpp expands the same list into its class-to-module table.
#define COM_SERVER_CLASS(module, name, d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7) \
  constexpr CLSID k##name = {d1, d2, d3, {b0, b1, b2, b3, b4, b5, b6, b7}};
#include "win32/comservers.def"
#undef COM_SERVER_CLASS

std::string narrow(LPCWSTR text) { return text ? win32::toUtf8(win32::wideView(text)) : std::string(); }

HRESULT fromError(DWORD error) { return error ? HRESULT_FROM_WIN32(error) : S_OK; }

class ShareManager final : public IShareManager {
 public:
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!(riid == IID_IUnknown) && !(riid == IID_IShareManager)) return E_NOINTERFACE;
    *out = static_cast<IShareManager*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    // The result of the decrement is kept because the object may be gone once the count has
    // dropped.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  // The remark is what a listing of the shares would show; none is kept.
  HRESULT ShareAdd(LPCWSTR path, LPCWSTR share, LPCWSTR) override {
    if (!path || !share) return E_INVALIDARG;
    return fromError(win32::addShare(narrow(share), narrow(path)));
  }
  HRESULT ShareDelete(LPCWSTR share) override {
    if (!share) return E_INVALIDARG;
    return fromError(win32::deleteShare(narrow(share)));
  }

 private:
  ~ShareManager() = default;
  std::atomic<ULONG> references_{1};
};

// The new object starts with one reference and QueryInterface adds a second on success (1, 2, then
// 1 after Release). If the interface is refused, the Release takes the count from 1 to 0 and
// deletes the object.
HRESULT create(const void*, REFIID riid, void** out) {
  auto* manager = new ShareManager;
  const HRESULT hr = manager->QueryInterface(riid, out);
  manager->Release();
  return hr;
}

// Runs while the module loads, so that CoCreateInstance finds the factory on its second look after
// LoadLibraryA. The factory is static because the class table keeps a pointer to it.
__attribute__((constructor)) void registerAtLoad() {
  static std::once_flag once;
  std::call_once(once, [] {
    static win32::StaticClassFactory factory(create);
    DWORD cookie = 0;
    CoRegisterClassObject(kShareManager, &factory, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                          REGCLS_MULTIPLEUSE, &cookie);
  });
}

}  // namespace
