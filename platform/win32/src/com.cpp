/*
 * Provides basic COM services within the process: initialisation counts, class factories, object
 * creation, GUIDs and task memory. A creation request needs an initialised thread, then looks in
 * the shared factory table; on a miss it loads the module that serves the class, whose
 * registration at load time fills the table for a second look. The table holds one reference per
 * entry and a lookup takes another. The table is shared by all threads under its lock, while the
 * initialisation state belongs to one thread.
 */
#include "win32/com.h"
#include "win32/module.h"

#include <cstdlib>
#include <mutex>
#include <new>
#include <random>
#include <vector>

extern "C" {
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
}

namespace {

// The model means something only while count is above zero; the next first initialisation
// overwrites it.
struct ThreadCom {
  unsigned count = 0;
  DWORD model = 0;
};
thread_local ThreadCom threadCom;

struct ClassEntry {
  CLSID clsid;
  // Holds the reference that QueryInterface gave at registration; CoRevokeClassObject releases it.
  IClassFactory* factory;
  DWORD context;
  DWORD cookie;
};

// The lock guards all the other members. Cookies start at 1, as 0 is what a failed registration
// leaves in the caller's variable. The failure members are set by comFailCreation and read at the
// start of a creation.
struct ClassTable {
  std::mutex lock;
  std::vector<ClassEntry> entries;
  DWORD nextCookie = 1;
  HRESULT failure = S_OK;
  bool failOne = false;
  CLSID failClass{};
};

ClassTable& classes() {
  static ClassTable* table = new ClassTable;  // outlives every static destructor
  return *table;
}

// Classes whose server is a module loaded on first use (comservers.def).
struct ServerClass {
  const char* module;
  CLSID clsid;
};
constexpr ServerClass kServerClasses[] = {
#define COM_SERVER_CLASS(module, name, d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7) \
  {module, {d1, d2, d3, {b0, b1, b2, b3, b4, b5, b6, b7}}},
#include "win32/comservers.def"
#undef COM_SERVER_CLASS
};

const char* serverModule(REFCLSID clsid) {
  for (const ServerClass& c : kServerClasses)
    if (c.clsid == clsid) return c.module;
  return nullptr;
}

// A registered factory of the class for the context, with a reference.
IClassFactory* findFactory(ClassTable& t, REFCLSID clsid, DWORD context) {
  // The earliest registration that shares at least one context bit wins. The reference is taken
  // while the caller holds the table's lock, so a revocation on another thread cannot drop the
  // factory's last reference first.
  for (const ClassEntry& e : t.entries) {
    if (e.clsid == clsid && (e.context & context)) {
      e.factory->AddRef();
      return e.factory;
    }
  }
  return nullptr;
}

}  // namespace

HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

// Calls nest per thread: the first gives S_OK, later ones with the same model S_FALSE, which also
// counts and needs its own CoUninitialize. A different model is refused without counting, so that
// call must not be balanced.
HRESULT CoInitializeEx(LPVOID, DWORD coinit) {
  DWORD model = coinit & COINIT_APARTMENTTHREADED;
  ThreadCom& t = threadCom;
  if (t.count == 0) {
    t.count = 1;
    t.model = model;
    return S_OK;
  }
  if (t.model != model) return RPC_E_CHANGED_MODE;
  ++t.count;
  return S_FALSE;
}

void CoUninitialize() {
  if (threadCom.count > 0) --threadCom.count;
}

// Looks up a factory, loads the serving module if there is none, and lets the factory build the
// object. The output is null on each failure after the pointer check.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, LPVOID* object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (threadCom.count == 0) return CO_E_NOTINITIALIZED;
  if (outer) return CLASS_E_NOAGGREGATION;
  IClassFactory* factory = nullptr;
  {
    ClassTable& t = classes();
    std::lock_guard<std::mutex> hold(t.lock);
    // A failure set through comFailCreation comes before the lookup, so it also hits registered
    // classes. With failOne set, only failClass is affected.
    if (FAILED(t.failure) && (!t.failOne || t.failClass == clsid)) return t.failure;
    factory = findFactory(t, clsid, context);
  }
  if (!factory) {
    // A class of the class table: its module registers its factories while
    // it loads (outside the lock, which registering takes) and stays loaded.
    const char* module = serverModule(clsid);
    if (!module || !LoadLibraryA(module)) return REGDB_E_CLASSNOTREG;
    ClassTable& t = classes();
    std::lock_guard<std::mutex> hold(t.lock);
    factory = findFactory(t, clsid, context);
  }
  if (!factory) return REGDB_E_CLASSNOTREG;
  // Called without the table's lock, so that the object being built may itself create or register
  // classes.
  HRESULT hr = factory->CreateInstance(nullptr, riid, object);
  factory->Release();
  if (FAILED(hr)) *object = nullptr;
  return hr;
}

// Takes either kind of interface pointer, since the factory interface is asked for here. The
// reference from that query passes to the table entry.
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* unknown, DWORD context, DWORD, LPDWORD cookie) {
  if (!unknown || !cookie) return E_INVALIDARG;
  *cookie = 0;
  void* p = nullptr;
  HRESULT hr = unknown->QueryInterface(IID_IClassFactory, &p);
  if (FAILED(hr) || !p) return E_NOINTERFACE;
  ClassTable& t = classes();
  std::lock_guard<std::mutex> hold(t.lock);
  DWORD id = t.nextCookie++;
  t.entries.push_back({clsid, static_cast<IClassFactory*>(p), context, id});
  *cookie = id;
  return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie) {
  IClassFactory* factory = nullptr;
  {
    ClassTable& t = classes();
    std::lock_guard<std::mutex> hold(t.lock);
    for (auto it = t.entries.begin(); it != t.entries.end(); ++it) {
      if (it->cookie == cookie) {
        // The entry's reference moves to the local variable and is released after the lock is
        // dropped, because the factory's Release may run code that uses the table.
        factory = it->factory;
        t.entries.erase(it);
        break;
      }
    }
  }
  if (!factory) return CO_E_OBJNOTREG;
  factory->Release();
  return S_OK;
}

HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid) {
  if (!text || !clsid) return E_INVALIDARG;
  // The braces and hyphens at their places, hexadecimal digits elsewhere.
  constexpr char kForm[] = "{........-....-....-....-............}";
  uint8_t digits[32];
  int n = 0;
  // A text that is too short fails at its terminator, which matches neither a fixed character nor
  // a digit, so nothing beyond it is read. The form has 32 digit places, which is the size of
  // digits.
  for (size_t i = 0; i < sizeof kForm - 1; ++i) {
    const char16_t c = text[i];
    if (kForm[i] != '.') {
      if (c != static_cast<char16_t>(kForm[i])) return CO_E_CLASSSTRING;
      continue;
    }
    if (c >= u'0' && c <= u'9') digits[n++] = static_cast<uint8_t>(c - u'0');
    else if (c >= u'a' && c <= u'f') digits[n++] = static_cast<uint8_t>(c - u'a' + 10);
    else if (c >= u'A' && c <= u'F') digits[n++] = static_cast<uint8_t>(c - u'A' + 10);
    else return CO_E_CLASSSTRING;
  }
  if (text[sizeof kForm - 1] != 0) return CO_E_CLASSSTRING;
  // Joins count digits from the given index, high digit first: the digits 1, 2, A, B give 0x12AB.
  // Digits 0-7, 8-11 and 12-15 fill the first three fields, and pairs from 16 on fill Data4.
  auto number = [&](int from, int count) {
    uint32_t v = 0;
    for (int i = 0; i < count; ++i) v = v << 4 | digits[from + i];
    return v;
  };
  clsid->Data1 = number(0, 8);
  clsid->Data2 = static_cast<uint16_t>(number(8, 4));
  clsid->Data3 = static_cast<uint16_t>(number(12, 4));
  for (int i = 0; i < 8; ++i) clsid->Data4[i] = static_cast<uint8_t>(number(16 + 2 * i, 2));
  return S_OK;
}

HRESULT CoGetObject(LPCWSTR name, BIND_OPTS* options, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!name) return E_INVALIDARG;
  if (options && options->cbStruct < sizeof(BIND_OPTS)) return E_INVALIDARG;
  // The prefix, compared without regard to the case of its letters.
  auto startsWith = [](LPCWSTR text, const char* prefix) {
    for (; *prefix; ++prefix, ++text) {
      const char16_t c = *text >= u'A' && *text <= u'Z' ? static_cast<char16_t>(*text - u'A' + u'a') : *text;
      const char p = *prefix >= 'A' && *prefix <= 'Z' ? static_cast<char>(*prefix - 'A' + 'a') : *prefix;
      if (c != static_cast<char16_t>(p)) return false;
    }
    return true;
  };
  LPCWSTR rest = nullptr;
  // The offsets are the lengths of the prefixes, 28 and 22 characters, so rest points at the
  // opening brace of the class identifier. They must change together with the texts.
  if (startsWith(name, "Elevation:Administrator!new:")) rest = name + 28;
  else if (startsWith(name, "Elevation:Highest!new:")) rest = name + 22;
  if (!rest) return MK_E_SYNTAX;
  CLSID clsid;
  if (FAILED(CLSIDFromString(rest, &clsid))) return CO_E_CLASSSTRING;
  // The prefix only chooses the syntax; the object is created in this process, and the thread must
  // be initialised as for a direct call.
  return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, riid, object);
}

HRESULT OleRun(IUnknown* object) { return object ? S_OK : E_INVALIDARG; }

HRESULT CoCreateGuid(GUID* guid) {
  if (!guid) return E_INVALIDARG;
  static std::mutex lock;
  static std::random_device device;
  uint8_t b[16];
  {
    std::lock_guard<std::mutex> hold(lock);
    for (int i = 0; i < 16; i += 4) {
      uint32_t r = device();
      for (int k = 0; k < 4; ++k) b[i + k] = static_cast<uint8_t>(r >> (8 * k));
    }
  }
  // A random (version 4) identifier of the standard variant.
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
  // Keeps the low six bits and sets the top two to binary 10, so 0xFF becomes 0xBF and 0x00
  // becomes 0x80.
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  guid->Data1 = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
  guid->Data2 = static_cast<uint16_t>(b[4] << 8 | b[5]);
  guid->Data3 = static_cast<uint16_t>(b[6] << 8 | b[7]);
  for (int i = 0; i < 8; ++i) guid->Data4[i] = b[8 + i];
  return S_OK;
}

// A size of zero still asks for one byte, because malloc(0) may return null, which callers would
// take for a lack of memory.
LPVOID CoTaskMemAlloc(SIZE_T size) { return std::malloc(size ? size : 1); }

LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T size) { return std::realloc(block, size ? size : 1); }

void CoTaskMemFree(LPVOID block) { std::free(block); }

namespace win32 {

// Makes later creations fail with hr, for one class or, with a null clsid, for all. A success code
// clears the setting.
void comFailCreation(HRESULT hr, const CLSID* clsid) {
  ClassTable& t = classes();
  std::lock_guard<std::mutex> hold(t.lock);
  t.failure = FAILED(hr) ? hr : S_OK;
  t.failOne = clsid != nullptr;
  t.failClass = clsid ? *clsid : CLSID{};
}

unsigned comInitCount() { return threadCom.count; }

HRESULT StaticClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  // Turns a failed allocation in the creating function into a result code, since COM callers
  // expect an HRESULT and no exception.
  try {
    return create_(context_, riid, out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace win32
