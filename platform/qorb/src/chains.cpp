// Loading, starting and closing chains of modules; their levels and records;
// routing of messages between the modules and default processing.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "runtime.h"
#include "store.h"
#include "win32/module.h"

namespace qorb {
namespace {

std::recursive_mutex g_lock;
std::vector<std::unique_ptr<Library>> g_libraries;
std::unordered_map<const void*, Instance*> g_instances;  // records and drivers' handle blocks
std::unordered_set<const Level*> g_levels;
uint16_t g_lastBase = 0;
// Counts the changes of g_instances (under g_lock): a thread's last answer
// of findInstance holds while the count is the one it was found under.
std::atomic<uint64_t> g_instancesChanged{0};
struct FoundInstance {
  const void* address = nullptr;
  Instance* inst = nullptr;
  uint64_t changes = 0;
};
// Both thread-locals are read on every message a module sends: the
// initial-exec model reads them from the thread pointer directly instead of
// through a call that looks the module's block up (the runtime is loaded
// with the program, and the two take a few bytes of the space kept for
// libraries loaded later).
__attribute__((tls_model("initial-exec"))) thread_local FoundInstance t_found;
// Whose sendProc sent the message being handled (see messageOrigin).
__attribute__((tls_model("initial-exec"))) thread_local const Instance* t_origin = nullptr;

// Sets the origin for one call and puts the earlier one back.
struct OriginScope {
  const Instance* before;
  explicit OriginScope(const Instance* origin) : before(t_origin) { t_origin = origin; }
  ~OriginScope() { t_origin = before; }
};

// The largest private block a module may ask for per level.
constexpr int32_t kMaxPrivate = 16 * 1024 * 1024;
constexpr size_t kRecordSpace = (sizeof(Instance) + 15) & ~size_t(15);

int32_t selfSend(intptr_t user, uint32_t message, intptr_t lParam1, intptr_t lParam2);
int32_t downstream(intptr_t user, uint32_t message, intptr_t lParam1, intptr_t lParam2);
int32_t inputHook(intptr_t user, uint32_t message, intptr_t lParam1, intptr_t lParam2);

bool isTagRead(uint32_t code) {
  switch (code) {
    case VYX_TAG_GET_LONG: case VYX_TAG_GET_RATIONAL: case VYX_TAG_GET_ASCII: case VYX_TAG_GET_LENGTH:
    case VYX_TAG_GET_TWAIN_INFO: case VYX_TAG_GET_UNICODE: case VYX_TAG_GET_LONG_DEF:
    case VYX_TAG_GET_RATIONAL_DEF: case VYX_TAG_GET_ASCII_DEF: case VYX_TAG_GET_LENGTH_DEF:
    case VYX_TAG_GET_FLAGS: case VYX_TAG_GET_TYPE: case VYX_TAG_GET_AFFECT_COUNT: case VYX_TAG_GET_AFFECT:
    case VYX_TAG_GET_ARRAY: case VYX_CHOICE_GET_COUNT: case VYX_CHOICE_GET_LONG: case VYX_CHOICE_GET_RATIONAL:
    case VYX_CHOICE_GET_ASCII: case VYX_CHOICE_GET_ASCII_LEN: case VYX_CHOICE_GET_FLAGS:
      return true;
    default:
      return false;
  }
}

// Messages the runtime delivers to each module itself, or that concern only
// the module they were sent to: default processing answers them with 0.
bool answeredByDefault(uint32_t code) {
  switch (code) {
    case VYX_DRV_LOADED: case VYX_DRV_SET_ERROR: case VYX_DRV_GET_HINSTANCE:
    case VYX_DRV_EXTRADRIVER: case VYX_DRV_EXTRASTACK: case VYX_DRV_EXTRAPAGE: case VYX_DRV_EXTRAZONE:
    case VYX_DRV_NDRIVER: case VYX_DRV_NSTACK: case VYX_DRV_NPAGE: case VYX_DRV_NZONE:
    case VYX_DRV_SDRIVER: case VYX_DRV_SSTACK: case VYX_DRV_SPAGE: case VYX_DRV_SZONE:
    case VYX_DRV_EDRIVER: case VYX_DRV_ESTACK: case VYX_DRV_EPAGE: case VYX_DRV_EZONE:
    case VYX_DRV_DATA:
      return true;
    default:
      return false;
  }
}

Instance* newInstance(Level* level, size_t index, int32_t privateSize, Instance* parent) {
  const size_t size = kRecordSpace + static_cast<size_t>(std::max(privateSize, 0));
  void* memory = std::calloc(1, size);
  if (!memory) return nullptr;
  auto* inst = new (memory) Instance{};
  inst->level = level;
  inst->index = index;
  VyxInstanceStruct& r = inst->rec;
  r.sendProc = selfSend;
  r.sendUser = reinterpret_cast<intptr_t>(inst);
  r.privateOffset = static_cast<int32_t>(kRecordSpace);
  r.errorBase = level->chain->links[index].lib->errorBase;
  r.inputHook = inputHook;
  r.inputHookUser = reinterpret_cast<intptr_t>(inst);
  r.downstreamProc = downstream;
  r.downstreamUser = reinterpret_cast<intptr_t>(inst);
  r.parent = parent ? &parent->rec : nullptr;
  r.runtimeWord = 0;
  r.level = level->depth;
  return inst;
}

void freeInstance(Instance* inst) {
  inst->~Instance();
  std::free(inst);
}

// The last module's downstreamUser says whether anything follows the chain.
void refreshDownstream(Level* level) {
  if (level->inst.empty()) return;
  Instance* last = level->inst.back();
  last->rec.downstreamUser = level->next.entry ? reinterpret_cast<intptr_t>(last) : 0;
}

Level* newLevel(Chain* chain, Level* parent) {
  auto* level = new Level;
  level->chain = chain;
  level->parent = parent;
  level->depth = parent ? static_cast<uint16_t>(parent->depth + 1) : VYX_LEVEL_DRIVER;
  for (size_t i = 0; i < chain->links.size(); ++i) {
    Instance* up = parent ? parent->inst[i] : nullptr;
    Instance* inst = newInstance(level, i, chain->links[i].sizes[level->depth], up);
    if (!inst) {
      for (Instance* made : level->inst) freeInstance(made);
      delete level;
      return nullptr;
    }
    level->inst.push_back(inst);
  }
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  g_levels.insert(level);
  for (Instance* inst : level->inst) g_instances[inst] = inst;
  g_instancesChanged.fetch_add(1, std::memory_order_release);
  if (parent) parent->child = level;
  return level;
}

void freeLevel(Level* level) {
  storeLevelClosed(level);
  {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    g_levels.erase(level);
    for (Instance* inst : level->inst) g_instances.erase(inst);
    g_instancesChanged.fetch_add(1, std::memory_order_release);
    if (level->parent) level->parent->child = nullptr;
  }
  for (Instance* inst : level->inst) freeInstance(inst);
  delete level;
}

uint16_t nextErrorBase() {
  for (;;) {
    g_lastBase = static_cast<uint16_t>(g_lastBase + 1);
    if (g_lastBase == 0) continue;
    if (!libraryWithBase(g_lastBase)) return g_lastBase;
  }
}

void releaseLibrary(Library* lib) {
  std::unique_ptr<Library> gone;
  {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    if (--lib->refs > 0) return;
    auto it = std::find_if(g_libraries.begin(), g_libraries.end(), [&](auto& l) { return l.get() == lib; });
    gone = std::move(*it);
    g_libraries.erase(it);
  }
  if (gone->owned) FreeLibrary(gone->module);
}

// The module's file: in the given folder, or in the modules folder when no
// folder is given or the folder is a Windows folder that does not exist here.
std::string modulePath(const std::string& name, const char* folder) {
  if (!folder) return win32::resolveModulePath(name);
  std::string local(folder);
  std::replace(local.begin(), local.end(), '\\', '/');
  while (local.size() > 1 && local.back() == '/') local.pop_back();
  struct stat info {};
  if (::stat(local.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return win32::resolveModulePath(name);
  return win32::resolveModulePath(name, local);
}

int32_t acquireLibrary(const std::string& name, const char* folder, Library** out) {
  const std::string path = modulePath(name, folder);
  if (path.empty()) return VYX_ERR_NOTFOUND;
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  for (auto& lib : g_libraries)
    if (lib->key == path) {
      ++lib->refs;
      *out = lib.get();
      return 0;
    }
  HMODULE module = LoadLibraryA(path.c_str());
  if (!module) return VYX_ERR_LIBRARY;
  auto main = reinterpret_cast<VyxMainProc>(GetProcAddress(module, VYX_MAIN_NAME));
  if (!main) {
    FreeLibrary(module);
    return VYX_ERR_NOFUNCTION;
  }
  auto lib = std::make_unique<Library>();
  lib->key = path;
  lib->name = name;
  lib->module = module;
  lib->owned = true;
  lib->main = main;
  lib->errorBase = nextErrorBase();
  lib->refs = 1;
  *out = lib.get();
  g_libraries.push_back(std::move(lib));
  return 0;
}

Library* acquireEntry(VyxMainProc entry) {
  const std::string key = "entry:" + std::to_string(reinterpret_cast<uintptr_t>(entry));
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  for (auto& lib : g_libraries)
    if (lib->key == key) {
      ++lib->refs;
      return lib.get();
    }
  auto lib = std::make_unique<Library>();
  lib->key = key;
  lib->module = win32::moduleFromAddress(reinterpret_cast<const void*>(entry));
  lib->main = entry;
  lib->errorBase = nextErrorBase();
  lib->refs = 1;
  g_libraries.push_back(std::move(lib));
  return g_libraries.back().get();
}

// Splits a chain string into its entries; each entry's name is the text
// before its first comma, surrounding blanks removed.
int32_t parseChain(const char* text, std::vector<std::pair<std::string, std::string>>& entries) {
  const std::string all(text);
  size_t start = 0;
  for (;;) {
    const size_t bar = all.find('|', start);
    std::string entry = all.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    const size_t first = entry.find_first_not_of(" \t");
    const size_t last = entry.find_last_not_of(" \t");
    entry = first == std::string::npos ? std::string() : entry.substr(first, last - first + 1);
    std::string name = entry.substr(0, entry.find(','));
    const size_t nameEnd = name.find_last_not_of(" \t");
    name = nameEnd == std::string::npos ? std::string() : name.substr(0, nameEnd + 1);
    if (name.empty() || name.size() > VYX_MODULE_NAME_MAX) return VYX_ERR_PARAM;
    entries.emplace_back(name, entry);
    if (bar == std::string::npos) return 0;
    start = bar + 1;
  }
}

void releaseChain(Chain* chain) {
  storeChainClosed(chain);
  for (Link& link : chain->links)
    if (link.lib) releaseLibrary(link.lib);
  delete chain;
}

void forgetHandle(Link& link) {
  if (!link.handle) return;
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  g_instances.erase(link.handle);
  g_instancesChanged.fetch_add(1, std::memory_order_release);
  link.handle = nullptr;
}

int32_t guarded(VyxMainProc main, void* target, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  try {
    return main(target, message, lParam1, lParam2);
  } catch (...) {
    return VYX_ERR_SOFTWARE;  // nothing escapes a module boundary
  }
}

int32_t selfSend(intptr_t user, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  Instance* inst = findInstance(reinterpret_cast<const void*>(user));
  if (!inst) return VYX_ERR_BADHANDLE;
  OriginScope origin(inst);
  return callModule(inst, message, lParam1, lParam2);
}

int32_t downstream(intptr_t user, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  Instance* inst = findInstance(reinterpret_cast<const void*>(user));
  if (!inst) return VYX_ERR_BADHANDLE;
  OriginScope origin(nullptr);
  return forwardNext(inst, VyxStripRewrite(message), lParam1, lParam2);
}

int32_t inputHook(intptr_t user, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  Instance* inst = findInstance(reinterpret_cast<const void*>(user));
  if (!inst) return VYX_ERR_BADHANDLE;
  return storeInput(inst, message, lParam1, lParam2);
}

uint32_t levelStart(uint16_t depth) { return VYX_DRV_SSTACK + depth - 1; }
uint32_t levelEnd(uint16_t depth) { return VYX_DRV_ESTACK + depth - 1; }

// Ends a level below the driver level and every level inside it: each module
// in chain order, then the module linked behind the chain; answers the first
// error.
int32_t endLevel(Level* level, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  int32_t first = 0;
  if (level->child) first = endLevel(level->child, levelEnd(level->child->depth), 0, 0);
  for (Instance* inst : level->inst) {
    const int32_t r = callModule(inst, message, lParam1, lParam2);
    if (r < 0 && first >= 0) first = r;
  }
  const int32_t r = sendTo(level->next, message, lParam1, lParam2);
  if (r < 0 && first >= 0) first = r;
  freeLevel(level);
  return first;
}

// Opens the level below `level` (N message `message`). The module linked
// behind the chain opens its level first, then the modules from the last to
// the first, so that whatever a module announces at its level start finds
// the modules after it already in the new level.
int32_t startLevel(Level* level, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  const uint32_t code = VyxMessageCode(message);
  if (level->depth != code - VYX_DRV_NSTACK || level->child) return VYX_ERR_SOFTWARE;
  Level* child = newLevel(level->chain, level);
  if (!child) return VYX_ERR_NOMEMORY;
  if (level->next.entry) {
    const int32_t r = level->next.entry(level->next.value, message, lParam1, reinterpret_cast<intptr_t>(&child->next));
    if (r < 0) {
      freeLevel(child);
      return r;
    }
    // A following module that keeps no levels of its own is used as it is.
    if (!child->next.entry) child->next = level->next;
  }
  refreshDownstream(child);
  const uint32_t start = levelStart(child->depth);
  const uint32_t end = levelEnd(child->depth);
  for (size_t i = child->inst.size(); i-- > 0;) {
    const int32_t r = callModule(child->inst[i], start, 0, 0);
    if (r < 0) {
      for (size_t j = i + 1; j < child->inst.size(); ++j) callModule(child->inst[j], end, 0, 0);
      if (level->next.entry) sendTo(child->next, end, 0, 0);
      freeLevel(child);
      return r;
    }
  }
  if (lParam2) {
    auto* descriptor = reinterpret_cast<VyxModuleEntry*>(lParam2);
    descriptor->entry = chainEntry;
    descriptor->handle = reinterpret_cast<intptr_t>(child);
  }
  return 0;
}

int32_t endChainMessage(uint32_t code) { return isTagRead(code) ? VYX_ERR_BADTAG : 0; }

}  // namespace

const Instance* messageOrigin() { return t_origin; }

Instance* findInstance(const void* address) {
  // A module hands its data on line after line through the same record: the
  // thread's last answer is kept and holds until a record is added or
  // removed anywhere, so that a message costs no lock and no hash lookup.
  // The count is read before the lookup: a change after it makes the kept
  // answer stale at once.
  const uint64_t changes = g_instancesChanged.load(std::memory_order_acquire);
  FoundInstance& found = t_found;
  if (found.address == address && found.changes == changes && address) return found.inst;
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  auto it = g_instances.find(address);
  Instance* inst = it == g_instances.end() ? nullptr : it->second;
  if (inst) found = FoundInstance{address, inst, changes};
  return inst;
}

Level* findLevel(intptr_t value) {
  auto* level = reinterpret_cast<const Level*>(value);
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  return g_levels.count(level) ? const_cast<Level*>(level) : nullptr;
}

Library* libraryWithBase(uint16_t base) {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  for (auto& lib : g_libraries)
    if (lib->errorBase == base) return lib.get();
  return nullptr;
}

Library* libraryOf(const void* module) {
  if (!module) return nullptr;
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  if (Instance* inst = findInstance(module)) return inst->level->chain->links[inst->index].lib;
  const auto* record = static_cast<const VyxModuleStruct*>(module);
  if (Level* level = findLevel(record->value)) return level->chain->links.front().lib;
  if (Instance* inst = findInstance(reinterpret_cast<const void*>(record->value)))
    return inst->level->chain->links[inst->index].lib;
  return nullptr;
}

int32_t callModule(Instance* inst, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  const Link& link = inst->level->chain->links[inst->index];
  void* target = link.handle ? link.handle : static_cast<void*>(&inst->rec);
  return guarded(link.lib->main, target, message, lParam1, lParam2);
}

int32_t forwardNext(Instance* inst, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  Level* level = inst->level;
  if (inst->index + 1 < level->inst.size()) return callModule(level->inst[inst->index + 1], message, lParam1, lParam2);
  if (level->next.entry) return level->next.entry(level->next.value, message, lParam1, lParam2);
  return endChainMessage(VyxMessageCode(message));
}

int32_t chainEntry(intptr_t value, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  Level* level = findLevel(value);
  if (!level) return VYX_ERR_BADHANDLE;
  OriginScope origin(nullptr);
  if (level->chain->links.front().handle) return callModule(level->inst.front(), message, lParam1, lParam2);
  const uint32_t code = VyxMessageCode(message);
  if (code >= VYX_DRV_NSTACK && code <= VYX_DRV_NZONE) {
    // An in-process module is its own caller's code standing at the end of a
    // chain: it is told of the new level itself before its level starts (the
    // driver's end filter opens a window there). A negative answer refuses
    // the level.
    if (!level->chain->links.front().hasEntry) {
      const int32_t r = callModule(level->inst.front(), message, lParam1, 0);
      if (r < 0) return r;
    }
    return startLevel(level, message, lParam1, lParam2);
  }
  if (code >= VYX_DRV_ESTACK && code <= VYX_DRV_EZONE) {
    if (level->depth != code - VYX_DRV_ESTACK + 1) return VYX_ERR_SOFTWARE;
    return endLevel(level, message, lParam1, lParam2);
  }
  return callModule(level->inst.front(), message, lParam1, lParam2);
}

int32_t defaultProcess(void* instance, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  // The messages default processing answers with 0 are none of the store's
  // (tags and choices): they are answered before the record is looked up,
  // which a filter's every passed-on DATA message would otherwise pay for.
  if (answeredByDefault(VyxMessageCode(VyxStripRewrite(message)))) return 0;
  Instance* inst = findInstance(instance);
  if (!inst) return 0;
  int32_t result = 0;
  if (storeDefault(inst, message, lParam1, lParam2, result)) return result;
  message = VyxStripRewrite(message);
  const uint32_t code = VyxMessageCode(message);
  Level* level = inst->level;
  const bool last = inst->index + 1 == level->inst.size();
  if (code == VYX_DRV_SETNEXT && last) {
    const auto* next = reinterpret_cast<const VyxModuleStruct*>(lParam1);
    level->next = next ? *next : VyxModuleStruct{};
    refreshDownstream(level);
    return 0;
  }
  if (code == VYX_DRV_GET_STRING) {
    // A module that leaves its texts to the runtime: its own string table.
    return errorText(level->chain->links[inst->index].lib, VyxLong(lParam1), reinterpret_cast<char*>(lParam2), 128);
  }
  if (code == VYX_DRV_GETNEXT && last) {
    if (lParam2) *reinterpret_cast<VyxModuleStruct*>(lParam2) = level->next;
    return 0;
  }
  return forwardNext(inst, message, lParam1, lParam2);
}

int32_t loadModule(const char* folder, const void* name, VyxModuleStruct* record, uint32_t flags) {
  if (!record) return VYX_ERR_PARAM;
  *record = VyxModuleStruct{};
  if (!name) return VYX_ERR_PARAM;
  if ((flags & VYX_LOAD_FOLDER) && !folder) return VYX_ERR_PARAM;
  const char* from = (flags & VYX_LOAD_FOLDER) ? folder : nullptr;

  auto* chain = new Chain;
  if (flags & VYX_LOAD_ENTRY) {
    Link link;
    link.lib = acquireEntry(reinterpret_cast<VyxMainProc>(const_cast<void*>(name)));
    chain->links.push_back(std::move(link));
  } else {
    std::vector<std::pair<std::string, std::string>> entries;
    int32_t r = parseChain(static_cast<const char*>(name), entries);
    for (auto& [module, entry] : entries) {
      if (r < 0) break;
      Link link;
      r = acquireLibrary(module, from, &link.lib);
      if (r < 0) break;
      link.entry = entry;
      link.hasEntry = true;
      chain->links.push_back(std::move(link));
    }
    if (r < 0) {
      releaseChain(chain);
      return r;
    }
  }

  // Loaded notice and size queries, without a record.
  static const uint32_t kSizeQueries[4] = {VYX_DRV_EXTRADRIVER, VYX_DRV_EXTRASTACK, VYX_DRV_EXTRAPAGE,
                                           VYX_DRV_EXTRAZONE};
  for (Link& link : chain->links) {
    guarded(link.lib->main, nullptr, VYX_DRV_LOADED, 0, 0);
    for (int level = 0; level < 4; ++level) {
      const int32_t size = guarded(link.lib->main, nullptr, kSizeQueries[level], 0, 0);
      link.sizes[level] = std::clamp(size, 0, kMaxPrivate);
    }
  }
  chain->root = newLevel(chain, nullptr);
  if (!chain->root) {
    for (Link& link : chain->links) guarded(link.lib->main, nullptr, VYX_DRV_EDRIVER, 0, 0);
    releaseChain(chain);
    return VYX_ERR_NOMEMORY;
  }
  refreshDownstream(chain->root);

  // Open message: a module may answer with a handle block of its own.
  for (size_t i = 0; i < chain->links.size(); ++i) {
    Link& link = chain->links[i];
    Instance* inst = chain->root->inst[i];
    const intptr_t own = reinterpret_cast<intptr_t>(&inst->rec);
    VyxModuleStruct opener{selfSend, own};
    const int32_t r = callModule(inst, VYX_DRV_NDRIVER, 0, reinterpret_cast<intptr_t>(&opener));
    if (r < 0) {
      // The failing module has no handle; those opened before are closed.
      for (size_t j = 0; j < i; ++j) {
        callModule(chain->root->inst[j], VYX_DRV_EDRIVER, 0, 0);
        forgetHandle(chain->links[j]);
      }
      for (size_t j = i; j < chain->links.size(); ++j)
        guarded(chain->links[j].lib->main, nullptr, VYX_DRV_EDRIVER, 0, 0);
      freeLevel(chain->root);
      releaseChain(chain);
      return r;
    }
    if (opener.value != own && opener.value != 0) {
      link.handle = reinterpret_cast<void*>(opener.value);
      // A handle block keeps the error base where an instance record has it.
      *reinterpret_cast<uint16_t*>(static_cast<char*>(link.handle) + offsetof(VyxInstanceStruct, errorBase)) =
          link.lib->errorBase;
      std::lock_guard<std::recursive_mutex> guard(g_lock);
      g_instances[link.handle] = inst;
      g_instancesChanged.fetch_add(1, std::memory_order_release);
    }
    callModule(inst, VYX_DRV_SET_ERROR, link.lib->errorBase, 0);
  }
  record->entry = chainEntry;
  record->value = reinterpret_cast<intptr_t>(chain->root);
  return 0;
}

int32_t startModule(VyxModuleStruct* record, intptr_t lParam) {
  Level* root = record ? findLevel(record->value) : nullptr;
  if (!root || root->depth != VYX_LEVEL_DRIVER) return VYX_ERR_BADHANDLE;
  Chain* chain = root->chain;
  if (chain->started) return VYX_ERR_SOFTWARE;
  chain->started = true;
  // From the last module to the first, as the levels start.
  for (size_t i = chain->links.size(); i-- > 0;) {
    const Link& link = chain->links[i];
    const intptr_t entry = link.hasEntry ? reinterpret_cast<intptr_t>(link.entry.c_str()) : 0;
    const int32_t r = callModule(root->inst[i], VYX_DRV_SDRIVER, entry, lParam);
    if (r < 0) return r;
  }
  return 0;
}

int32_t closeModule(VyxModuleStruct* record) {
  Level* root = record ? findLevel(record->value) : nullptr;
  if (!root || root->depth != VYX_LEVEL_DRIVER) return VYX_ERR_BADHANDLE;
  Chain* chain = root->chain;
  if (root->child) endLevel(root->child, levelEnd(root->child->depth), 0, 0);
  for (size_t i = 0; i < chain->links.size(); ++i) {
    callModule(root->inst[i], VYX_DRV_EDRIVER, 0, 0);
    forgetHandle(chain->links[i]);
  }
  freeLevel(root);
  releaseChain(chain);
  *record = VyxModuleStruct{};
  return 0;
}

}  // namespace qorb
