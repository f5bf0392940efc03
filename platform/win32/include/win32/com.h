// COM basics of the Win32 stand-in: class and interface identifiers, IUnknown,
// result codes, per-thread initialisation, object creation by class id, the
// task allocator and GUID creation.
//
// Interfaces are abstract C++ classes with pure virtual operations, reference
// counted through IUnknown. Classes are served in process: a server library
// registers a class factory for its class ids (CoRegisterClassObject), and
// CoCreateInstance finds it there. A class without a registered factory that
// the class table (win32/comservers.def) names is served by loading its
// module, whose load registers the factories. Creation needs COM initialised
// on the calling thread, as on Windows.
#pragma once

#include "win32/types.h"

typedef struct _GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} GUID;
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
typedef GUID* LPGUID;
typedef CLSID* LPCLSID;

inline bool IsEqualGUID(REFGUID a, REFGUID b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
#define IsEqualIID(a, b) IsEqualGUID(a, b)
#define IsEqualCLSID(a, b) IsEqualGUID(a, b)

typedef LONG SCODE;
typedef WCHAR OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;

// Result codes.
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#define MAKE_HRESULT(sev, fac, code) \
  ((HRESULT)(((uint32_t)(sev) << 31) | ((uint32_t)(fac) << 16) | ((uint32_t)(code))))
#define HRESULT_FROM_WIN32(x) \
  ((HRESULT)(x) <= 0 ? (HRESULT)(x) : (HRESULT)(((uint32_t)(x) & 0x0000FFFFu) | 0x80070000u))
#define HRESULT_CODE(hr) ((hr) & 0xFFFF)

#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_NOTIMPL ((HRESULT)0x80004001u)
#define E_NOINTERFACE ((HRESULT)0x80004002u)
#define E_POINTER ((HRESULT)0x80004003u)
#define E_ABORT ((HRESULT)0x80004004u)
#define E_FAIL ((HRESULT)0x80004005u)
#define E_UNEXPECTED ((HRESULT)0x8000FFFFu)
#define E_ACCESSDENIED ((HRESULT)0x80070005u)
#define E_OUTOFMEMORY ((HRESULT)0x8007000Eu)
#define E_INVALIDARG ((HRESULT)0x80070057u)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110u)
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111u)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154u)
#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0u)
#define CO_E_OBJNOTREG ((HRESULT)0x800401FBu)
#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106u)
#define MK_E_SYNTAX ((HRESULT)0x800401E4u)
#define CO_E_CLASSSTRING ((HRESULT)0x800401F3u)

// Server contexts.
#define CLSCTX_INPROC_SERVER 0x1u
#define CLSCTX_INPROC_HANDLER 0x2u
#define CLSCTX_LOCAL_SERVER 0x4u
#define CLSCTX_REMOTE_SERVER 0x10u
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_SERVER (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

// Concurrency models of CoInitializeEx.
#define COINIT_MULTITHREADED 0x0u
#define COINIT_APARTMENTTHREADED 0x2u
#define COINIT_DISABLE_OLE1DDE 0x4u
#define COINIT_SPEED_OVER_MEMORY 0x8u

// Class-object registration flags.
#define REGCLS_SINGLEUSE 0u
#define REGCLS_MULTIPLEUSE 1u

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};
typedef IUnknown* LPUNKNOWN;

// Automation objects. No caller of this system calls its operations; it is
// the type of VT_DISPATCH values.
struct IDispatch : IUnknown {
 protected:
  ~IDispatch() = default;
};

struct IClassFactory : IUnknown {
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;

 protected:
  ~IClassFactory() = default;
};

extern "C" {
W32API extern const IID IID_IUnknown;
W32API extern const IID IID_IDispatch;
W32API extern const IID IID_IClassFactory;
W32API extern const GUID GUID_NULL;
}

W32API HRESULT CoInitialize(LPVOID reserved);
W32API HRESULT CoInitializeEx(LPVOID reserved, DWORD coinit);
W32API void CoUninitialize();
W32API HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid,
                                LPVOID* object);
// Options of binding a name to an object (CoGetObject). cbStruct is the size
// of the form passed: BIND_OPTS, BIND_OPTS2 or BIND_OPTS3, each the one
// before with more fields.
typedef struct tagBIND_OPTS {
  DWORD cbStruct;
  DWORD grfFlags;
  DWORD grfMode;
  DWORD dwTickCountDeadline;
} BIND_OPTS;
typedef struct tagBIND_OPTS2 {
  DWORD cbStruct;
  DWORD grfFlags;
  DWORD grfMode;
  DWORD dwTickCountDeadline;
  DWORD dwTrackFlags;
  DWORD dwClassContext;
  LCID locale;
  void* pServerInfo;
} BIND_OPTS2;
typedef struct tagBIND_OPTS3 {
  DWORD cbStruct;
  DWORD grfFlags;
  DWORD grfMode;
  DWORD dwTickCountDeadline;
  DWORD dwTrackFlags;
  DWORD dwClassContext;
  LCID locale;
  void* pServerInfo;
  struct HWND__* hwnd;
} BIND_OPTS3;

// The object a name stands for. The one form of name known here is the
// elevation moniker, "Elevation:Administrator!new:{class id}" (or
// "Elevation:Highest!new:..."; the words compared without regard to case):
// a new object of the class, created as CoCreateInstance creates it (the
// class table too), in process whatever server context the options ask for.
// Nothing is elevated: the object runs with the caller's rights. Another name
// answers MK_E_SYNTAX, a malformed class id CO_E_CLASSSTRING.
W32API HRESULT CoGetObject(LPCWSTR name, BIND_OPTS* options, REFIID riid, void** object);
// A class id from its text "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}":
// NOERROR, or CO_E_CLASSSTRING.
W32API HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid);
W32API HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context, DWORD flags,
                                     LPDWORD cookie);
W32API HRESULT CoRevokeClassObject(DWORD cookie);
// Puts an object into its running state. The in-process objects of this
// system are running once created, so this only checks the pointer.
W32API HRESULT OleRun(IUnknown* object);
W32API HRESULT CoCreateGuid(GUID* guid);
W32API LPVOID CoTaskMemAlloc(SIZE_T size);
W32API LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T size);
W32API void CoTaskMemFree(LPVOID block);

// The COM error that the compiler's COM support raises as a C++ exception.
class _com_error {
 public:
  explicit _com_error(HRESULT hr) : hr_(hr) {}
  HRESULT Error() const { return hr_; }

 private:
  HRESULT hr_;
};
[[noreturn]] inline void _com_issue_error(HRESULT hr) { throw _com_error(hr); }

namespace win32 {

// Test switch: while `hr` is a failure, CoCreateInstance of `clsid` (of every
// class when `clsid` is null) answers `hr` without creating anything, as on a
// machine where the class is not installed. S_OK clears the switch.
W32API void comFailCreation(HRESULT hr, const CLSID* clsid = nullptr);

// How many unbalanced CoInitialize calls the calling thread has made.
W32API unsigned comInitCount();

// A class factory of an in-process server that lives as long as the process
// (no reference counting): CreateInstance calls create(context, riid, out).
class W32API StaticClassFactory final : public IClassFactory {
 public:
  using Create = HRESULT (*)(const void* context, REFIID riid, void** out);
  StaticClassFactory() = default;
  StaticClassFactory(Create create, const void* context = nullptr) : create_(create), context_(context) {}
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!(riid == IID_IUnknown) && !(riid == IID_IClassFactory)) return E_NOINTERFACE;
    *out = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  // Out of memory answers E_OUTOFMEMORY.
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** out) override;
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  Create create_ = nullptr;
  const void* context_ = nullptr;
};

// An interface pointer released at the end of the scope.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  explicit ComPtr(T* p) : p_(p) {}
  ~ComPtr() { reset(); }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // The address to receive a new pointer into; the old one is released.
  T** out() {
    reset();
    return &p_;
  }
  void** outVoid() { return reinterpret_cast<void**>(out()); }
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }

 private:
  T* p_ = nullptr;
};

}  // namespace win32
