// The keyword dictionary binding, the system's error texts, heap strings
// and path joining.
#include "sdkxml/dictionary.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "keydict/keydict.h"
#include "sdklib/debug.h"
#include "sdkxml/cch.h"
#include "win32/errors.h"
#include "win32/folders.h"
#include "win32/format.h"
#include "win32/memory.h"
#include "win32/module.h"
#include "win32/path.h"

namespace {

// Binds a keyword library at run time and adds helpers for system error texts, heap strings and
// paths. One shared binding holds the module, its functions and a reference count.
// CDictionaryInit::Load fills it, CDictionary's constructor counts up, and CDictionaryInit's
// destructor counts down and unloads when no reference is left. Lookups without a bound function
// return a fallback. The path helpers widen narrow text, call the PathCch functions, narrow the
// result and record the status in one shared value.
struct Binding {
  std::mutex lock;  // guards the count and the binding while they change
  HMODULE module = nullptr;
  DictionaryGetVersionFn* getVersion = nullptr;
  DictionaryGetValueFn* getValue = nullptr;
  DictionaryGetValueWFn* getValueW = nullptr;
  DictionaryGetKeyFn* getKey = nullptr;
  DictionaryGetKeyWFn* getKeyW = nullptr;
  int32_t references = 0;

  void forget() {
    module = nullptr;
    getVersion = nullptr;
    getValue = nullptr;
    getValueW = nullptr;
    getKey = nullptr;
    getKeyW = nullptr;
  }
};

// Destroyed when the module unloads, after the last driver object of the
// module has released it.
Binding& binding() {
  static Binding b;
  return b;
}

template <class F>
F* bind(HMODULE module, const char* name) {
  return reinterpret_cast<F*>(GetProcAddress(module, name));
}

// Unload with the lock held.
int32_t UnloadLocked(Binding& b) {
  // While objects are counted, the library stays loaded and the result is 0, the same as when
  // nothing was loaded.
  if (b.references > 0) return 0;
  // An object that was destroyed without having been counted leaves -1 here. Back at 0, the next
  // constructor counts correctly again.
  b.references = 0;
  int32_t result = 0;
  if (b.module) result = FreeLibrary(b.module);
  // Clears the function pointers along with the module, so that later lookups use their fallbacks
  // instead of calling into unloaded code.
  b.forget();
  return result;
}

}  // namespace

CDictionaryInit::~CDictionaryInit() {
  Binding& b = binding();
  std::lock_guard<std::mutex> guard(b.lock);
  --b.references;
  UnloadLocked(b);
}

bool CDictionaryInit::Load(const char* path) {
  Binding& b = binding();
  std::lock_guard<std::mutex> guard(b.lock);
  // A library that is already bound wins: the path is not compared, and a different one has no
  // effect until the unload.
  if (b.module) return true;
  SDKDebugTrace("Loading Dictionary : %s", path ? path : "");
  HMODULE module = LoadLibraryA(path);
  if (!module) return false;
  b.module = module;
  b.getVersion = bind<DictionaryGetVersionFn>(module, "DictionaryGetVersion");
  b.getValue = bind<DictionaryGetValueFn>(module, "DictionaryGetValue");
  b.getValueW = bind<DictionaryGetValueWFn>(module, "DictionaryGetValueW");
  b.getKey = bind<DictionaryGetKeyFn>(module, "DictionaryGetKey");
  b.getKeyW = bind<DictionaryGetKeyWFn>(module, "DictionaryGetKeyW");
  // The version function is not required; without it GetVersion answers "unknown".
  if (!b.getValue || !b.getValueW || !b.getKey || !b.getKeyW) {
    // An incomplete library counts as missing, whatever the count.
    FreeLibrary(module);
    b.forget();
    return false;
  }
  return true;
}

int32_t CDictionaryInit::Unload() {
  Binding& b = binding();
  std::lock_guard<std::mutex> guard(b.lock);
  return UnloadLocked(b);
}

CDictionary::CDictionary() {
  Binding& b = binding();
  std::lock_guard<std::mutex> guard(b.lock);
  ++b.references;
}

bool CDictionary::IsLoaded() { return binding().module != nullptr; }

int32_t CDictionary::GetKey(const char* text) {
  DictionaryGetKeyFn* f = binding().getKey;
  return f ? f(text) : -1;
}

const char* CDictionary::GetValue(int32_t index) {
  DictionaryGetValueFn* f = binding().getValue;
  return f ? f(static_cast<UINT>(index)) : nullptr;
}

const char* CDictionary::GetVersion() {
  DictionaryGetVersionFn* f = binding().getVersion;
  return f ? f() : "unknown";
}

// Returns the length of the joined path, or -1. If only the append fails, the buffer keeps the
// Windows directory.
int32_t DictionaryLibraryPath(char* buffer, int32_t capacity) {
  if (!buffer || capacity <= 0) return -1;
  char windows[256] = {};
  const UINT length = GetWindowsDirectoryA(windows, sizeof windows);
  // For a buffer that is too small the call returns the size it needs, so a length of 256 or more
  // means that no directory was stored.
  if (length == 0 || length >= sizeof windows) return -1;
  if (cch::strcpy(buffer, capacity, windows) < 0) return -1;
  return cch::path_append(buffer, capacity, "vyxhome\\varnu\\keydict.dll");
}

void FormatWin32Error(uint32_t code, const ErrorTextCallback& callback) {
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address here,
  // hence the cast of a pointer to a pointer. The text is freed right after the callback, which
  // must copy what it wants to keep.
  char* message = nullptr;
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, code,
                                      0x400, reinterpret_cast<LPSTR>(&message), 0, nullptr);
  // Without a message for the code the callback receives the empty text.
  callback(code, length > 0 && message ? message : "");
  if (message) LocalFree(message);
}

void FormatLastError(const ErrorTextCallback& callback) { FormatWin32Error(GetLastError(), callback); }

// --- Heap strings ------------------------------------------------------------

namespace cch {

raii_base::~raii_base() { release(); }

void raii_base::release() {
  std::free(m_pBuffer);
  m_pBuffer = nullptr;
}

// Allocates on first use. A capacity of 10 gives 14 zeroed bytes: 0 to 9 for the text, 10 and 11
// left zero, 12 and 13 as guard bytes. Returns null for a capacity of 0 or less, or when memory
// runs out.
char* raii_base::get() {
  if (!m_pBuffer && m_nCapacity > 0) {
    const size_t size = static_cast<size_t>(m_nCapacity) + 4;
    m_pBuffer = static_cast<char*>(std::calloc(size, 1));
    if (m_pBuffer) {
      // Guard bytes after the text space and its terminator.
      m_pBuffer[size - 2] = static_cast<char>(0xFC);
      m_pBuffer[size - 1] = static_cast<char>(0xFC);
    }
  }
  return m_pBuffer;
}

// The old content is lost, not copied. Without a buffer only the number changes, and the
// allocation waits for get.
void raii_base::resize(int32_t capacity) {
  m_nCapacity = capacity;
  if (m_pBuffer) {
    release();
    get();
  }
}

// The text must not lie in this object's own buffer, which resize frees before the copy. "abc"
// sets the capacity to 4, terminator included. Null frees the buffer and returns null.
char* raii_base::assign(const char* text) {
  if (!text) {
    release();
    m_nCapacity = 0;
    return get();
  }
  const size_t length = std::strlen(text);
  // Leaves room for the terminator within the int32_t capacity; the old content stays untouched.
  if (length >= static_cast<size_t>(INT32_MAX)) return nullptr;
  resize(static_cast<int32_t>(length) + 1);
  char* buffer = get();
  if (buffer) std::memcpy(buffer, text, length + 1);
  return buffer;
}

// --- Paths ---------------------------------------------------------------------

namespace {
std::atomic<uint32_t> pathStatus{0};
}  // namespace

uint32_t path_status(int32_t value) {
  // -1 only asks for the last status; any other value replaces it. The value is shared by all
  // threads, so it may come from another thread's call.
  if (value != -1) pathStatus = static_cast<uint32_t>(value);
  return pathStatus;
}

char_buffer path_buffer_from_text(const char* text, int32_t capacity) {
  char_buffer buffer(capacity > 0 ? static_cast<size_t>(capacity) : 0);
  if (!text) return buffer;
  for (int32_t i = 0; i < capacity; ++i) {
    // Through unsigned char the byte 0xE9 becomes 0x00E9; a signed char would widen to 0xFFE9.
    buffer.data()[i] = static_cast<unsigned char>(text[i]);
    if (!text[i]) break;
  }
  return buffer;
}

char_buffer path_buffer_from_string(const char* text) {
  const size_t length = text ? std::strlen(text) : 0;
  char_buffer buffer(length + 1);
  for (size_t i = 0; i < length; ++i) buffer.data()[i] = static_cast<unsigned char>(text[i]);
  return buffer;
}

// Returns the new length, or -1 with the destination unchanged and the reason in path_status.
int32_t path_append(char* destination, int32_t capacity, const char* name) {
  if (!destination || !name || capacity <= 0) {
    path_status(static_cast<int32_t>(E_INVALIDARG));
    return -1;
  }
  // One unit more than the capacity, so that a path without a terminator
  // within the capacity still ends, and then cannot fit.
  char_buffer path = path_buffer_from_text(destination, capacity);
  path.grow(static_cast<size_t>(capacity) + 1);
  char_buffer more = path_buffer_from_string(name);
  const HRESULT result = PathCchAppend(path.data(), static_cast<size_t>(capacity), more.data());
  path_status(result);
  if (result < 0) return -1;
  int32_t i = 0;
  for (; i < capacity; ++i) {
    // Both inputs were widened from single bytes, so narrowing gives the same bytes back.
    destination[i] = static_cast<char>(path.data()[i]);
    if (!path.data()[i]) break;
  }
  return cch::strlen(destination, capacity);
}

int32_t path_add_backslash(char* path, int32_t capacity) {
  if (!path || capacity <= 0) {
    path_status(static_cast<int32_t>(E_INVALIDARG));
    return -1;
  }
  char_buffer wide = path_buffer_from_text(path, capacity);
  wide.grow(static_cast<size_t>(capacity) + 1);
  const HRESULT result = PathCchAddBackslash(wide.data(), static_cast<size_t>(capacity));
  path_status(result);
  // A path that already ends in a backslash gives S_FALSE, which is not negative and so counts as
  // success.
  if (result < 0) return -1;
  for (int32_t i = 0; i < capacity; ++i) {
    path[i] = static_cast<char>(wide.data()[i]);
    if (!wide.data()[i]) break;
  }
  return cch::strlen(path, capacity);
}

}  // namespace cch
