/*
 * Lets a dialog hook, which is given only a window handle, find the request behind it. startDialog
 * makes the entry at WM_INITDIALOG; hookRequest then looks it up for later messages and drops it
 * at WM_DESTROY. The functions share g_registry, which is null while no dialog is registered.
 */
#include "registry.h"

#include "qorb/vyx.h"
#include "runtime.h"
#include "win32/ui/all.h"

namespace filedialogs {
namespace {

VyxtTagSet* g_registry = nullptr;

// Windows handles carry only 32 significant bits, so the cut loses nothing in a 64-bit process.
int32_t tagOf(HWND dialog) { return static_cast<int32_t>(reinterpret_cast<uintptr_t>(dialog)); }

}  // namespace

int32_t registerDialog(HWND dialog, void* request) {
  const Runtime* rt = runtime();
  if (!rt) return VYX_ERR_LIBRARY;
  if (!g_registry) {
    const int32_t r = rt->setCreate(&g_registry);
    if (r < 0 || !g_registry) {
      g_registry = nullptr;
      return r < 0 ? r : VYX_ERR_NOMEMORY;
    }
  }
  VyxtItem* item = rt->itemCreate(tagOf(dialog), VYXT_LONG, 0);
  int32_t r = item ? rt->itemSetAddress(item, reinterpret_cast<intptr_t>(request)) : VYX_ERR_NOMEMORY;
  if (r >= 0) r = rt->setAdd(g_registry, item);
  if (r < 0) {
    // An item that did not get into the set still belongs to this function.
    if (item) rt->itemDestroy(item);
    // A set made just for this entry would otherwise stay behind empty.
    if (rt->setCount(g_registry) == 0) {
      rt->setFree(g_registry);
      g_registry = nullptr;
    }
    return r;
  }
  return 0;
}

void* registeredRequest(HWND dialog) {
  const Runtime* rt = runtime();
  if (!rt || !g_registry) return nullptr;
  VyxtItem* item = rt->setFind(g_registry, tagOf(dialog));
  intptr_t value = 0;
  if (!item || rt->itemGetAddress(item, &value) < 0) return nullptr;
  return reinterpret_cast<void*>(value);
}

void unregisterDialog(HWND dialog) {
  const Runtime* rt = runtime();
  if (!rt || !g_registry) return;
  rt->setRemove(g_registry, tagOf(dialog));
  if (rt->setCount(g_registry) == 0) {
    rt->setFree(g_registry);
    g_registry = nullptr;
  }
}

bool startDialog(HWND dialog, void* request, const char* title, int32_t& result) {
  if (const Runtime* rt = runtime()) rt->localiseDialog(static_cast<intptr_t>(reinterpret_cast<uintptr_t>(dialog)));
  if (title) SetWindowTextA(dialog, title);
  result = VYX_ERR_CANCEL;
  if (registerDialog(dialog, request) >= 0) return true;
  result = VYX_ERR_CREATE;
  // Posted rather than sent, so the dialog ends after its WM_INITDIALOG handling has returned.
  PostMessageA(dialog, WM_COMMAND, IDABORT, 0);
  return false;
}

void* hookRequest(HWND dialog, UINT message) {
  void* request = registeredRequest(dialog);
  // The request is fetched before its entry goes, so the WM_DESTROY caller still receives it.
  if (request && message == WM_DESTROY) unregisterDialog(dialog);
  return request;
}

}  // namespace filedialogs
