/*
 * Implements the Win32 module calls on top of dlopen and dlsym. A name is reduced to a lower-case
 * base name and matched first against the built-in system libraries, then against module files,
 * which are loaded either as code or for their resources only. A handle is accordingly the address
 * of a SystemLibrary, the load base of a shared object, or a data module's address with its lowest
 * bit set, and the calls tell these kinds apart before using one. One recursive mutex guards the
 * tables and reference counts. The last FreeLibrary of a code module runs its DllMain, tells the
 * unload listeners and then closes the library.
 */
#include "win32/module.h"

#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "resources.h"
#include "win32/debug.h"
#include "win32/errors.h"
#include "win32/psapi.h"
#include "win32/resource.h"
#include "win32/utf.h"

namespace win32 {
namespace {

// Names that differ from the deliverable that answers them (lower case,
// without extension).
const std::pair<const char*, const char*> kAliases[] = {
    {"utilkitvs", "utilkit"},
    {"hhctrl.ocx", "hhctrl"},
};

typedef BOOL (*DllMainProc)(HINSTANCE, DWORD, LPVOID);

// A shared object that this loader opened. The entry owns one dlopen reference however high refs
// goes, so the library is closed once, when the entry is removed.
struct LoadedModule {
  std::string path;
  void* dl = nullptr;
  int refs = 0;
  // Set by GetModuleHandleExA; from then on FreeLibrary does not unload the module, whatever its
  // count.
  bool pinned = false;
  bool attached = false;  // DllMain ran for this load
};

struct DataModule {
  std::string path;
  std::vector<BYTE> bytes;
  ResourceTable table;
  int refs = 0;
};

// A library without a file. Its address is its handle, so an entry must stay in place once it has
// been given out; nothing here removes one.
struct SystemLibrary {
  std::string name;
  std::map<std::string, FARPROC> exports;
};

struct Modules {
  // Recursive: a module's DllMain may load or free modules, as under the
  // Windows loader lock.
  std::recursive_mutex lock;
  std::map<uintptr_t, LoadedModule> loaded;                 // by load base
  std::map<uintptr_t, std::unique_ptr<DataModule>> data;    // by handle value
  std::map<std::string, std::unique_ptr<SystemLibrary>> systems;  // by lower-case name
};

void addExports(Modules& m, std::string_view name, const std::vector<SystemExport>& exports);

Modules& modules() {
  // The table is passed to addExports because modules() must not be called again while this
  // initializer runs.
  static Modules* m = [] {
    auto* table = new Modules;  // never destroyed: modules may unload late
    // Windows libraries whose functions the stand-in itself provides.
    addExports(*table, "kernel32", {});
    addExports(*table, "version",
               {{"GetFileVersionInfoSizeA", reinterpret_cast<FARPROC>(&GetFileVersionInfoSizeA)},
                {"GetFileVersionInfoSizeW", reinterpret_cast<FARPROC>(&GetFileVersionInfoSizeW)},
                {"GetFileVersionInfoA", reinterpret_cast<FARPROC>(&GetFileVersionInfoA)},
                {"GetFileVersionInfoW", reinterpret_cast<FARPROC>(&GetFileVersionInfoW)},
                {"VerQueryValueA", reinterpret_cast<FARPROC>(&VerQueryValueA)},
                {"VerQueryValueW", reinterpret_cast<FARPROC>(&VerQueryValueW)}});
    addExports(*table, "psapi",
               {{"EnumProcesses", reinterpret_cast<FARPROC>(&EnumProcesses)},
                {"EnumProcessModules", reinterpret_cast<FARPROC>(&EnumProcessModules)},
                {"GetModuleBaseNameA", reinterpret_cast<FARPROC>(&GetModuleBaseNameA)},
                {"GetModuleFileNameExA", reinterpret_cast<FARPROC>(&GetModuleFileNameExA)},
                {"GetProcessImageFileNameA", reinterpret_cast<FARPROC>(&GetProcessImageFileNameA)}});
    return table;
  }();
  return *m;
}

// Changes ASCII letters only, so the result does not depend on the locale and UTF-8 bytes stay as
// they are.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool endsWithNoCase(const std::string& s, const char* suffix) {
  size_t n = std::strlen(suffix);
  // The string must be longer than the suffix, so a file called just ".dll" keeps its name. The
  // suffix itself has to be given in lower case.
  return s.size() > n && lower(s.substr(s.size() - n)) == suffix;
}

// "C:\Windows\vyxhome\UtilKitVS.DLL" -> "utilkitvs".
std::string moduleBaseName(std::string_view name) {
  std::string s(name);
  size_t slash = s.find_last_of("\\/");
  if (slash != std::string::npos) s = s.substr(slash + 1);
  s = lower(s);
  for (const char* ext : {".dll", ".yqn", ".so"}) {
    if (endsWithNoCase(s, ext)) {
      s.resize(s.size() - std::strlen(ext));
      // One extension at most is removed: "a.dll.so" becomes "a.dll".
      break;
    }
  }
  while (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

bool isRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string realPath(const std::string& path) {
  char buf[PATH_MAX];
  // Resolving symbolic links gives one spelling per file, which loadedByPath relies on when it
  // compares paths as text. A path that cannot be resolved is returned unchanged.
  return ::realpath(path.c_str(), buf) ? std::string(buf) : path;
}

std::string programPath() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  // readlink adds no terminator, so the string is built from the returned length.
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

SystemLibrary* findSystem(Modules& m, const std::string& base) {
  auto it = m.systems.find(base);
  return it == m.systems.end() ? nullptr : it->second.get();
}

// Compares addresses without following the handle, so it can be asked about a handle of any kind.
SystemLibrary* systemOf(Modules& m, HMODULE module) {
  for (auto& [name, lib] : m.systems)
    if (reinterpret_cast<HMODULE>(lib.get()) == module) return lib.get();
  return nullptr;
}

void addExports(Modules& m, std::string_view name, const std::vector<SystemExport>& exports) {
  std::string base = moduleBaseName(name);
  auto& lib = m.systems[base];
  if (!lib) {
    lib = std::make_unique<SystemLibrary>();
    lib->name = base;
  }
  // Adds to what the library has already; a name registered again takes the newer function.
  for (const SystemExport& e : exports)
    if (e.name) lib->exports[e.name] = e.proc;
}

uintptr_t baseOfHandle(void* dl) {
  struct link_map* map = nullptr;
  if (dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0 || !map) return 0;
  // The dynamic section lies inside the module, so its address leads to the load base. The link
  // map's l_addr is only an offset and is 0 for a program linked at a fixed address.
  return reinterpret_cast<uintptr_t>(moduleFromAddress(reinterpret_cast<const void*>(map->l_ld)));
}

void* symbolOf(void* dl, uintptr_t base, const char* name) {
  void* p = dlsym(dl, name);
  // dlsym also searches the module's dependencies: only the module's own
  // exports count.
  if (p && reinterpret_cast<uintptr_t>(moduleFromAddress(p)) != base) return nullptr;
  return p;
}

void callDllMain(void* dl, uintptr_t base, DWORD reason, BOOL* answer) {
  void* entry = symbolOf(dl, base, "DllMain");
  // A module without DllMain leaves the answer as the caller set it, and loadCode sets TRUE
  // beforehand, so such a module counts as attached.
  if (!entry) return;
  BOOL ok = reinterpret_cast<DllMainProc>(entry)(reinterpret_cast<HINSTANCE>(base), reason, nullptr);
  if (answer) *answer = ok;
}

LoadedModule* loadedByPath(Modules& m, const std::string& path, uintptr_t* base) {
  for (auto& [b, mod] : m.loaded) {
    if (mod.path == path) {
      *base = b;
      return &mod;
    }
  }
  return nullptr;
}

// A dlopen handle for a module of the process, and whether it must be closed.
void* openHandleOf(Modules& m, HMODULE module, bool& close) {
  close = false;
  uintptr_t base = reinterpret_cast<uintptr_t>(module);
  auto it = m.loaded.find(base);
  // This handle belongs to the table entry, so the caller must not close it.
  if (it != m.loaded.end()) return it->second.dl;
  if (module == programModule()) {
    close = true;
    return dlopen(nullptr, RTLD_LAZY);
  }
  Dl_info info;
  // The value has to be the exact load base; an address somewhere inside a module is not accepted
  // as its handle.
  if (!dladdr(module, &info) || reinterpret_cast<uintptr_t>(info.dli_fbase) != base || !info.dli_fname)
    return nullptr;
  // RTLD_NOLOAD finds the library only if it is in the process already, but still adds a
  // reference, which the caller gives back through close.
  void* dl = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
  close = dl != nullptr;
  return dl;
}

HMODULE loadData(Modules& m, const std::string& path) {
  uintptr_t base = 0;
  // A file already loaded as code serves resource requests too: the same handle comes back and its
  // count rises.
  if (LoadedModule* mod = loadedByPath(m, path, &base)) {
    ++mod->refs;
    return reinterpret_cast<HMODULE>(base);
  }
  for (auto& [handle, data] : m.data) {
    if (data->path == path) {
      ++data->refs;
      return reinterpret_cast<HMODULE>(handle);
    }
  }
  auto data = std::make_unique<DataModule>();
  data->path = path;
  if (!readResourceSection(path, data->bytes)) return nullptr;
  if (!parseResourceBlobs(data->bytes.data(), data->bytes.size(), data->table)) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  data->refs = 1;
  // The object's alignment leaves the lowest bit free, so setting it keeps data handles apart from
  // load bases and system libraries. The value is taken before the pointer is moved into the map.
  uintptr_t handle = reinterpret_cast<uintptr_t>(data.get()) | 1u;
  m.data.emplace(handle, std::move(data));
  return reinterpret_cast<HMODULE>(handle);
}

HMODULE loadCode(Modules& m, const std::string& path) {
  uintptr_t base = 0;
  if (LoadedModule* mod = loadedByPath(m, path, &base)) {
    ++mod->refs;
    return reinterpret_cast<HMODULE>(base);
  }
  // A module that is in the process already, as a dependency of another
  // one, keeps running: no attach now and no detach when this load ends.
  void* dl = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  const bool dependency = dl != nullptr;
  // RTLD_NOW makes a missing function fail here rather than at its first call, and RTLD_LOCAL
  // keeps the module's symbols from answering for those of modules loaded later.
  if (!dl) dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!dl) {
    const char* why = dlerror();
    OutputDebugStringA(("LoadLibrary: " + std::string(why ? why : path) + "\n").c_str());
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  base = baseOfHandle(dl);
  auto it = m.loaded.find(base);
  if (it != m.loaded.end()) {  // the same object under another path
    // The existing entry keeps its own dlopen reference, so the extra one is given back and only
    // the count rises.
    dlclose(dl);
    ++it->second.refs;
    return reinterpret_cast<HMODULE>(base);
  }
  // Entered before DllMain runs, so that a DllMain which asks for its own module finds it here
  // instead of loading it a second time.
  LoadedModule& mod = m.loaded[base];
  mod.path = path;
  mod.dl = dl;
  mod.refs = 1;
  mod.attached = !dependency;
  if (dependency) return reinterpret_cast<HMODULE>(base);
  BOOL attached = TRUE;
  callDllMain(dl, base, DLL_PROCESS_ATTACH, &attached);
  // A refused attach is followed by a detach call so that the module can clean up; only then does
  // its code leave the process.
  if (!attached) {
    callDllMain(dl, base, DLL_PROCESS_DETACH, nullptr);
    m.loaded.erase(base);
    dlclose(dl);
    SetLastError(ERROR_DLL_INIT_FAILED);
    return nullptr;
  }
  return reinterpret_cast<HMODULE>(base);
}

DWORD copyName(const std::u16string& text, char16_t* buffer, DWORD size) {
  if (!buffer || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // Needs one place more than the text for the terminator. "abcd" in a buffer of 5 answers 4; in a
  // buffer of 3 it is cut to "ab", answers 3 and sets ERROR_INSUFFICIENT_BUFFER.
  if (text.size() < size) {
    std::memcpy(buffer, text.data(), text.size() * sizeof(char16_t));
    buffer[text.size()] = u'\0';
    return static_cast<DWORD>(text.size());
  }
  std::memcpy(buffer, text.data(), (size - 1) * sizeof(char16_t));
  buffer[size - 1] = u'\0';
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return size;
}

std::string moduleFile(HMODULE module) {
  if (!module || module == programModule()) return programPath();
  Modules& m = modules();
  std::lock_guard<std::recursive_mutex> guard(m.lock);
  auto it = m.loaded.find(reinterpret_cast<uintptr_t>(module));
  if (it != m.loaded.end()) return it->second.path;
  // Data modules and system libraries give an empty string, which the file name calls report as
  // ERROR_MOD_NOT_FOUND.
  if (isDataModuleHandle(module) || systemOf(m, module)) return std::string();
  Dl_info info;
  // Covers libraries the loader did not open itself, such as linked ones, provided the handle is
  // their exact load base.
  if (dladdr(module, &info) && info.dli_fbase == module && info.dli_fname && *info.dli_fname)
    return realPath(info.dli_fname);
  return std::string();
}

}  // namespace

std::string moduleDirectory() {
  // A non-empty VYX_MODULE_DIR takes the place of the default folder, which is "modules" next to
  // the program's own folder.
  const char* env = std::getenv("VYX_MODULE_DIR");
  if (env && *env) return env;
  std::string exe = programPath();
  size_t slash = exe.rfind('/');
  std::string bin = slash == std::string::npos ? std::string(".") : exe.substr(0, slash);
  return bin + "/../modules";
}

std::string resolveModulePath(std::string_view name, const std::string& directory) {
  if (name.empty()) return std::string();
  std::string given(name);
  for (char& c : given)
    if (c == '\\') c = '/';
  // A path that names an existing file is taken as it is. Otherwise the folder part is dropped:
  // "C:\Lib\UTILKIT.DLL" is then looked for as "utilkit.so" in the given directory.
  if (given.find('/') != std::string::npos && isRegularFile(given)) return realPath(given);
  std::string base = moduleBaseName(name);
  if (base.empty()) return std::string();
  // The base name keeps an extension such as ".ocx", which is why one alias includes it.
  for (const auto& [alias, target] : kAliases) {
    if (base == alias) {
      base = target;
      break;
    }
  }
  std::string wanted = base + ".so";
  // The exact (lower-case) spelling wins over any other: when it is there,
  // the folder need not be listed.
  if (const std::string exact = directory + "/" + wanted; isRegularFile(exact)) return realPath(exact);
  DIR* dir = ::opendir(directory.c_str());
  if (!dir) return std::string();
  std::string found;
  while (dirent* entry = ::readdir(dir)) {
    // Windows callers do not mind case, so a file stored as "UtilKit.so" must answer to
    // "utilkit.so".
    if (lower(entry->d_name) != wanted) continue;
    std::string path = directory + "/" + entry->d_name;
    if (!isRegularFile(path)) continue;
    found = realPath(path);
    if (wanted == entry->d_name) break;  // the exact spelling wins
  }
  ::closedir(dir);
  return found;
}

std::string resolveModulePath(std::string_view name) { return resolveModulePath(name, moduleDirectory()); }

HMODULE moduleFromAddress(const void* address) {
  Dl_info info;
  // Any address inside a module will do; null comes back for one that belongs to no loaded object.
  if (!address || !dladdr(address, &info)) return nullptr;
  return info.dli_fbase;
}

FARPROC findOwnExport(const void* self, const char* name) {
  // The caller passes an address of its own, so the lookup stays in the module that contains it,
  // wherever that was loaded.
  HMODULE module = moduleFromAddress(self);
  if (!module) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return GetProcAddress(module, name);
}

void registerSystemLibrary(std::string_view name, const std::vector<SystemExport>& exports) {
  Modules& m = modules();
  std::lock_guard<std::recursive_mutex> guard(m.lock);
  addExports(m, name, exports);
}

const ResourceTable* dataModuleResources(HMODULE module) {
  Modules& m = modules();
  std::lock_guard<std::recursive_mutex> guard(m.lock);
  auto it = m.data.find(reinterpret_cast<uintptr_t>(module));
  // The table belongs to the data module, so the pointer is good only until the last FreeLibrary
  // of that handle.
  return it == m.data.end() ? nullptr : &it->second->table;
}

HMODULE programModule() {
  // Worked out once, since the program's base cannot change. The handle may be closed at once
  // because the program itself stays loaded.
  static HMODULE program = [] {
    void* self = dlopen(nullptr, RTLD_LAZY);
    HMODULE base = nullptr;
    if (self) {
      struct link_map* map = nullptr;
      if (dlinfo(self, RTLD_DI_LINKMAP, &map) == 0 && map)
        base = moduleFromAddress(reinterpret_cast<const void*>(map->l_ld));
      dlclose(self);
    }
    return base;
  }();
  return program;
}

}  // namespace win32

using namespace win32;

namespace {

// The loader's test switch: hidden module base names, and hidden exports by
// module base name.
struct Hidden {
  std::set<std::string> modules;
  std::set<std::pair<std::string, std::string>> exports;
};
Hidden& hidden() {
  static Hidden h;
  return h;
}

}  // namespace

namespace win32 {

namespace {
std::vector<ModuleUnloadListener>& unloadListeners() {
  static auto* listeners = new std::vector<ModuleUnloadListener>;
  return *listeners;
}
}  // namespace

void addModuleUnloadListener(ModuleUnloadListener listener) {
  // FreeLibrary walks the list under this same lock. Adding a listener twice has no effect, so
  // each is called once per unload.
  std::lock_guard<std::recursive_mutex> guard(modules().lock);
  auto& listeners = unloadListeners();
  if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end()) listeners.push_back(listener);
}

void hideModule(std::string_view module) {
  std::lock_guard<std::recursive_mutex> guard(modules().lock);
  // Stored in the form LoadLibraryExA looks up, so "Foo.DLL" and "foo" hide the same module.
  hidden().modules.insert(moduleBaseName(module));
}

void hideExport(std::string_view module, std::string_view name) {
  std::lock_guard<std::recursive_mutex> guard(modules().lock);
  hidden().exports.insert({moduleBaseName(module), std::string(name)});
}

void clearHidden() {
  std::lock_guard<std::recursive_mutex> guard(modules().lock);
  hidden() = Hidden();
}

}  // namespace win32

HMODULE LoadLibraryExA(LPCSTR name, HANDLE, DWORD flags) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Modules& m = modules();
  std::lock_guard<std::recursive_mutex> guard(m.lock);
  // Comes before the system libraries, so that a built-in one can be hidden as well.
  if (hidden().modules.count(moduleBaseName(name))) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // System libraries are not counted; FreeLibrary accepts their handles and does nothing.
  if (SystemLibrary* lib = findSystem(m, moduleBaseName(name))) return reinterpret_cast<HMODULE>(lib);
  std::string path = resolveModulePath(name);
  if (path.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  if (flags & (LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE | LOAD_LIBRARY_AS_IMAGE_RESOURCE))
    return loadData(m, path);
  return loadCode(m, path);
}

HMODULE LoadLibraryExW(LPCWSTR name, HANDLE file, DWORD flags) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return LoadLibraryExA(toUtf8(wideView(name)).c_str(), file, flags);
}

namespace {
std::atomic<UINT> gErrorMode{0};
}  // namespace

UINT SetErrorMode(UINT mode) { return gErrorMode.exchange(mode); }

HMODULE LoadLibraryA(LPCSTR name) { return LoadLibraryExA(name, nullptr, 0); }
HMODULE LoadLibraryW(LPCWSTR name) { return LoadLibraryExW(name, nullptr, 0); }

BOOL FreeLibrary(HMODULE module) {
  if (!module) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  Modules& m = modules();
  std::lock_guard<std::recursive_mutex> guard(m.lock);
  // Recognised before the handle is taken for a data module or a load base, both of which would
  // fail for it.
  if (systemOf(m, module)) return TRUE;
  uintptr_t key = reinterpret_cast<uintptr_t>(module);
  if (isDataModuleHandle(module)) {
    auto it = m.data.find(key);
    if (it == m.data.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    // The count reaching zero destroys the module's bytes and resource table with the entry.
    if (--it->second->refs == 0) m.data.erase(it);
    return TRUE;
  }
  auto it = m.loaded.find(key);
  if (it == m.loaded.end()) {
    // A module the loader did not load (the program, a linked library).
    if (moduleFromAddress(module) == module) return TRUE;
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The count goes down even for a pinned module; the pin only keeps it from being unloaded.
  if (--it->second.refs > 0 || it->second.pinned) return TRUE;
  void* dl = it->second.dl;
  // Detach and listeners run while the code is still mapped, as both may need the module. A module
  // found as a dependency got no attach call, so it gets no detach either.
  if (it->second.attached) callDllMain(dl, key, DLL_PROCESS_DETACH, nullptr);
  for (ModuleUnloadListener listener : unloadListeners()) listener(module);
  m.loaded.erase(key);
  dlclose(dl);
  return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!module) module = programModule();
  Modules& m = modules();
  std::lock_guard<std::recursive_mutex> guard(m.lock);
  // An ordinal is a small number in place of a pointer, so it must not be read as text; hidden
  // exports apply to names only.
  if (!hidden().exports.empty() && !IS_INTRESOURCE(name)) {
    std::string plain = name;
    const char* at = std::strrchr(name, '@');
    // Hiding "Open" also hides "_Open@8": the text between the leading underscore and the last "@"
    // is compared too.
    if (name[0] == '_' && at && at > name + 1) plain.assign(name + 1, static_cast<size_t>(at - name - 1));
    // A pseudo-module of the stand-in ("version") is named by its library.
    const SystemLibrary* system = systemOf(m, module);
    const std::string base = system ? moduleBaseName(system->name) : moduleBaseName(moduleFile(module));
    if (hidden().exports.count({base, name}) || hidden().exports.count({base, plain})) {
      SetLastError(ERROR_PROC_NOT_FOUND);
      return nullptr;
    }
  }
  if (SystemLibrary* lib = systemOf(m, module)) {
    // System libraries know no ordinals. The test comes first so that a number is not passed to
    // find as a string.
    auto it = IS_INTRESOURCE(name) ? lib->exports.end() : lib->exports.find(name);
    if (it == lib->exports.end()) {
      SetLastError(ERROR_PROC_NOT_FOUND);
      return nullptr;
    }
    return it->second;
  }
  // A data module was only read for its resources and has no code to point to.
  if (isDataModuleHandle(module)) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  bool close = false;
  void* dl = openHandleOf(m, module, close);
  if (!dl) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  uintptr_t base = reinterpret_cast<uintptr_t>(module);
  void* found = nullptr;
  if (IS_INTRESOURCE(name)) {
    WORD ordinal = static_cast<WORD>(reinterpret_cast<uintptr_t>(name));
    // Ordinals come from a table that the module itself exports, ended by an entry with a null
    // name. symbolOf rejects the table of a dependency, whose numbers would mean other functions.
    auto* table = static_cast<const VyxOrdinalEntry*>(symbolOf(dl, base, "VyxOrdinalTable"));
    for (; table && table->name; ++table) {
      if (table->ordinal == ordinal) {
        found = symbolOf(dl, base, table->name);
        break;
      }
    }
  } else {
    found = symbolOf(dl, base, name);
    // "_name@8", the stdcall decoration of 32-bit Windows, finds "name".
    const char* at = std::strrchr(name, '@');
    // The exact name was tried first. The decoration counts only with text before the "@" and
    // nothing but digits after it, so "_Open@8" falls back to "Open" while "_Open@x" does not.
    if (!found && name[0] == '_' && at && at > name + 1 && at[1] &&
        std::strspn(at + 1, "0123456789") == std::strlen(at + 1)) {
      std::string plain(name + 1, static_cast<size_t>(at - name - 1));
      found = symbolOf(dl, base, plain.c_str());
    }
  }
  // Gives back only the reference openHandleOf added. The module stays loaded through the
  // references it had before, so the address found remains usable.
  if (close) dlclose(dl);
  if (!found) SetLastError(ERROR_PROC_NOT_FOUND);
  return reinterpret_cast<FARPROC>(found);
}

HMODULE GetModuleHandleA(LPCSTR name) {
  if (!name) return programModule();
  Modules& m = modules();
  std::lock_guard<std::recursive_mutex> guard(m.lock);
  // Like the rest of this function, it adds no reference: the handle lasts only as long as
  // somebody else keeps the module loaded.
  if (SystemLibrary* lib = findSystem(m, moduleBaseName(name))) return reinterpret_cast<HMODULE>(lib);
  std::string path = resolveModulePath(name);
  if (!path.empty()) {
    uintptr_t base = 0;
    if (loadedByPath(m, path, &base)) return reinterpret_cast<HMODULE>(base);
    // Finds a module that came in as a dependency or was linked to the program. The reference
    // gained by dlopen is dropped again once the base is known.
    if (void* dl = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
      uintptr_t found = baseOfHandle(dl);
      dlclose(dl);
      if (found) return reinterpret_cast<HMODULE>(found);
    }
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

HMODULE GetModuleHandleW(LPCWSTR name) {
  if (!name) return programModule();
  return GetModuleHandleA(toUtf8(wideView(name)).c_str());
}

BOOL GetModuleHandleExA(DWORD flags, LPCSTR name, HMODULE* module) {
  if (!module) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *module = nullptr;
  // With the address flag, name is not text but a pointer into the wanted module.
  HMODULE found = (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS)
                      ? moduleFromAddress(name)
                      : GetModuleHandleA(name);
  if (!found) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  Modules& m = modules();
  std::lock_guard<std::recursive_mutex> guard(m.lock);
  auto it = m.loaded.find(reinterpret_cast<uintptr_t>(found));
  // Only modules this loader opened have a count here. For others, such as the program or a system
  // library, the handle is returned without counting.
  if (it != m.loaded.end()) {
    // Pinning takes the place of counting: with both flags absent the count rises by one, and the
    // caller owes a FreeLibrary.
    if (flags & GET_MODULE_HANDLE_EX_FLAG_PIN) it->second.pinned = true;
    else if (!(flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT)) ++it->second.refs;
  }
  *module = found;
  return TRUE;
}

BOOL GetModuleHandleExW(DWORD flags, LPCWSTR name, HMODULE* module) {
  // The pointer is an address here, so it must be passed on before anything tries to convert it
  // from UTF-16.
  if (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS)
    return GetModuleHandleExA(flags, reinterpret_cast<LPCSTR>(name), module);
  if (!name) return GetModuleHandleExA(flags, nullptr, module);
  return GetModuleHandleExA(flags, toUtf8(wideView(name)).c_str(), module);
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
  std::string path = moduleFile(module);
  if (path.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  return copyName(toUtf16(path), buffer, size);
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
  std::string path = moduleFile(module);
  if (path.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  if (!buffer || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // Same rule as copyName, but counted in bytes: the text must be shorter than the buffer for its
  // terminator to fit, and a cut name answers the full buffer size.
  if (path.size() < size) {
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
  }
  std::memcpy(buffer, path.data(), size - 1);
  buffer[size - 1] = '\0';
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return size;
}
