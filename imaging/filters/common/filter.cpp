// The skeleton shared by every filter module: the library entry with the
// module's globals, and `VyxMain`, which answers the instance-handle question,
// lets the module handle its own messages and passes everything else on.
#include "filter.h"

#include "win32/module.h"
#include "win32/sync.h"

namespace {

HINSTANCE g_module = nullptr;
DWORD g_slot = 0xFFFFFFFFu;
CRITICAL_SECTION g_section;
bool g_sectionReady = false;

// The record whose own announcement is travelling through the chain on this
// thread (callbacks run on the thread that is inside VyxMain).
thread_local const VyxInstanceStruct* t_announcing = nullptr;

// Frees the value of the calling thread only; TLS gives no access to the slots of other threads.
void freeSlotValue() {
  if (g_slot == 0xFFFFFFFFu) return;
  if (void* block = TlsGetValue(g_slot)) {
    VyxdFree2(block);
    TlsSetValue(g_slot, nullptr);
  }
}

// Marks the record while its message travels, so that VyxMain recognises the tag set when it comes
// back. The previous mark is restored rather than cleared, because a send can happen inside
// another one and the outer one must stay marked.
int32_t sendOwn(VyxInstanceStruct* inst, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  const VyxInstanceStruct* before = t_announcing;
  t_announcing = inst;
  const int32_t r = inst->sendProc(inst->sendUser, message, lParam1, lParam2);
  t_announcing = before;
  return r;
}

}  // namespace

VYX_EXPORT BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      if (!g_module) g_module = instance;
      InitializeCriticalSection(&g_section);
      g_sectionReady = true;
      g_slot = TlsAlloc();
      if (g_slot != 0xFFFFFFFFu) TlsSetValue(g_slot, nullptr);
      return TRUE;
    case DLL_THREAD_ATTACH:
      if (g_slot != 0xFFFFFFFFu) TlsSetValue(g_slot, nullptr);
      // Windows ignores the result for every reason but the process attach, so FALSE does no harm
      // here.
      return FALSE;
    case DLL_THREAD_DETACH:
      freeSlotValue();
      return FALSE;
    case DLL_PROCESS_DETACH:
      if (g_sectionReady) DeleteCriticalSection(&g_section);
      g_sectionReady = false;
      // The value has to go before TlsFree, since the slot index is needed to reach it.
      freeSlotValue();
      if (g_slot != 0xFFFFFFFFu) TlsFree(g_slot);
      g_slot = 0xFFFFFFFFu;
      return FALSE;
    default:
      return FALSE;
  }
}

VYX_EXPORT int32_t VyxMain(void* instance, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  auto* inst = static_cast<VyxInstanceStruct*>(instance);
  const uint32_t code = VyxMessageCode(message);
  // Answered before the record is looked at, so it works with a null instance too.
  if (code == VYX_DRV_GET_HINSTANCE) {
    if (lParam2) *reinterpret_cast<HINSTANCE*>(lParam2) = g_module;
    return 0;
  }
  // Our own announcement, back at our own entry: it travels on as sent.
  if (inst && inst == t_announcing && IsTagSet(code)) return VyxdDefault(instance, message, lParam1, lParam2);
  // The check above covers tag sets only, so the module's own declarations do reach FilterMain.
  // Any result but kPassOn, 0 included, ends the message here.
  const int32_t r = FilterMain(inst, code, message, lParam1, lParam2);
  return r == kPassOn ? VyxdDefault(instance, message, lParam1, lParam2) : r;
}

HINSTANCE FilterModule() { return g_module; }

bool IsTagSet(uint32_t code) {
  return (code >= VYX_TAG_SET_ASCII && code <= VYX_TAG_SET_LENGTH) ||
         (code >= VYX_TAG_SET_LONG_ARRAY && code <= VYX_TAG_SET_BYTE_ARRAY);
}

// Unlike sendOwn, this leaves no mark in t_announcing.
int32_t PassOn(VyxInstanceStruct* inst, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  return VyxdDefault(inst, message, lParam1, lParam2);
}

int32_t Deliver(VyxInstanceStruct* inst, intptr_t lParam1, const void* buffer) {
  if (!inst || !inst->downstreamUser) return 0;
  return inst->downstreamProc(inst->downstreamUser, VYX_DRV_DATA, lParam1, reinterpret_cast<intptr_t>(buffer));
}

void CallHook(VyxInstanceStruct* inst, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  if (inst && inst->inputHookUser) inst->inputHook(inst->inputHookUser, message, lParam1, lParam2);
}

// The hook is called first and gets the upstream value; its result is not used. Only the message
// passed on carries the new value and the rewrite bit.
int32_t Rewrite(VyxInstanceStruct* inst, uint32_t message, intptr_t lParam1, intptr_t lParam2, int32_t value) {
  CallHook(inst, message, lParam1, lParam2);
  return VyxdDefault(inst, message | VYX_MSG_REWRITTEN, lParam1, static_cast<intptr_t>(value));
}

// The type goes in the high word and the tag in the low word, so type 3 with tag 320 gives
// 0x00030140.
int32_t Declare(VyxInstanceStruct* inst, uint16_t tag, uint16_t type, uint32_t flags) {
  const intptr_t what = static_cast<intptr_t>(static_cast<int32_t>((static_cast<uint32_t>(type) << 16) | tag));
  return sendOwn(inst, VYX_TAG_DECLARE, static_cast<intptr_t>(flags), what);
}

int32_t Announce(VyxInstanceStruct* inst, uint16_t tag, int32_t value) {
  return sendOwn(inst, VYX_TAG_SET_LONG, VyxTagParam(tag), static_cast<intptr_t>(value));
}

int32_t SendOwn(VyxInstanceStruct* inst, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  return sendOwn(inst, message, lParam1, lParam2);
}

// Without a record the error base is 0.
int32_t Composed(const VyxInstanceStruct* inst, int32_t code) {
  return VyxComposeError(code, inst ? inst->errorBase : 0);
}

// Climbs at most four parents, which also ends the walk if the links form a loop. The level is
// tested again afterwards, because the loop may stop on a record that is not the driver's.
VyxInstanceStruct* DriverRecord(VyxInstanceStruct* inst) {
  for (int hops = 0; inst && inst->level != VYX_LEVEL_DRIVER && hops < 4; ++hops) inst = inst->parent;
  return inst && inst->level == VYX_LEVEL_DRIVER ? inst : nullptr;
}
