// The driver module's entry: the handle block's life from the open to the
// close message.
// vyx-unity: alone (it calls the driver's CreateDriverObject, which only a
// driver or a test that opens one defines: a batch of the kit's other files
// must link without it)
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "qorb/rtdispatch.h"
#include "sdklib/handleblock.h"
#include "sdklib/debug.h"
#include "sdklib/driverbase.h"
#include "sdklib/settings.h"
#include "win32/memory.h"
#include "win32/module.h"

// The kit's ordinal table, weak: a driver module's own table
// (VYX_DRIVER_ORDINAL_TABLE), which begins with the same entries, takes its
// place at link time.
extern "C" __attribute__((weak)) VYX_ORDINAL_TABLE_ATTRIBUTES const VyxOrdinalEntry VyxOrdinalTable[] = {
    VYX_KIT_ORDINALS, {0, nullptr}};

namespace {

// Allocation flags of the handle block: movable, shareable, zero-filled.
constexpr UINT kBlockFlags = GMEM_MOVEABLE | GMEM_SHARE | GMEM_ZEROINIT;

// Answers an exception caught at the entry: a thrown plain code composed with
// the driver's error base, std::bad_alloc as -4500, anything else as -4433.
int32_t AnswerException(SDKDriverBaseC* driver) {
  const uint16_t base = driver ? driver->m_wErrorBase : 0;
  try {
    throw;
  } catch (int code) {
    return VyxComposeError(code, base);
  } catch (const std::bad_alloc&) {
    return VyxComposeError(VYX_ERR_NOMEMORY, base);
  } catch (...) {
    return VyxComposeError(VYX_ERR_SOFTWARE, base);
  }
}

// The handle blocks of this module's open driver objects, oldest first.
std::mutex g_OpenLock;
std::vector<VyxHandleBlock*> g_OpenBlocks;

void Opened(VyxHandleBlock* block) {
  std::lock_guard<std::mutex> guard(g_OpenLock);
  g_OpenBlocks.push_back(block);
}

void Closed(VyxHandleBlock* block) {
  std::lock_guard<std::mutex> guard(g_OpenLock);
  std::erase(g_OpenBlocks, block);
}

int32_t OpenDriver(uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  _set_new_handler(SDKOutOfMemoryHandler);
  HGLOBAL memory = GlobalAlloc(kBlockFlags, sizeof(VyxHandleBlock));
  if (!memory) return VYX_ERR_NOMEMORY;
  auto* block = static_cast<VyxHandleBlock*>(GlobalLock(memory));
  if (!block) {
    GlobalFree(memory);
    return VYX_ERR_NOMEMORY;
  }
  std::memset(block, 0, sizeof(VyxHandleBlock));
  block->size = sizeof(VyxHandleBlock);
  auto* record = reinterpret_cast<VyxModuleStruct*>(lParam2);
  const intptr_t recordValue = record ? record->value : 0;
  if (record) block->sendProc = record->entry;
  block->self = reinterpret_cast<intptr_t>(block);
  if (record) record->value = block->self;

  SDKDriverBaseC* driver = nullptr;
  try {
    driver = CreateDriverObject();
  } catch (...) {
    driver = nullptr;
  }
  if (!driver) {
    // Nothing of this instance stays: the runtime gets its record back as it
    // was and no handle.
    if (record) record->value = recordValue;
    GlobalUnlock(memory);
    GlobalFree(memory);
    return VYX_ERR_NOMEMORY;
  }
  block->driver = driver;
  block->memory = memory;
  driver->m_pHandleBlock = block;
  Opened(block);
  try {
    return driver->HandleMessage(block, message, lParam1, lParam2);
  } catch (...) {
    return AnswerException(driver);
  }
}

int32_t CloseDriver(VyxHandleBlock* block, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  if (!block) return 0;
  const UINT flags = block->memory ? GlobalFlags(block->memory) : 0;
  SDKDebugTrace("beginning of edriver, count = %d", static_cast<int>(flags & GMEM_LOCKCOUNT));
  Closed(block);
  if (SDKDriverBaseC* driver = block->driver) {
    try {
      driver->HandleMessage(block, message, lParam1, lParam2);
    } catch (...) {
    }
    block->driver = nullptr;
    try {
      delete driver;
    } catch (...) {
    }
  }
  if (HGLOBAL memory = block->memory) {
    GlobalUnlock(memory);
    GlobalFree(memory);
  }
  return 0;
}

}  // namespace

VYX_EXPORT int32_t VyxMain(void* instance, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  const uint32_t code = VyxMessageCode(message);
  if (code == VYX_DRV_NDRIVER) return OpenDriver(message, lParam1, lParam2);
  auto* block = static_cast<VyxHandleBlock*>(instance);
  if (code == VYX_DRV_EDRIVER) return CloseDriver(block, message, lParam1, lParam2);
  if (!block || !block->driver) return 0;
  SDKDriverBaseC* driver = block->driver;
  int32_t answer;
  try {
    answer = driver->HandleMessage(block, message, lParam1, lParam2);
  } catch (...) {
    answer = AnswerException(driver);
  }
  if (driver->m_bDeviceReleasePending) {
    driver->m_bDeviceReleasePending = 0;
    try {
      driver->Unlock();
    } catch (...) {
    }
  }
  return answer;
}

// The dialog state of this module's driver object started last, entered
// (enter nonzero) or left as each of the driver's dialogs enters and leaves
// it: the first dialog makes the driver the current one and registers the
// kit's control classes for the driver module, the last one removes them.
// For a program that creates the driver's dialog templates itself (the
// dialog-picture program, which finds it by name), so that their controls
// are the driver's own, bound to its tags. Answers 0, VYX_ERR_BADHANDLE
// when no driver object of the module is started, or the error it met. The
// caller leaves the state before the driver is closed.
extern "C" VYX_EXPORT int32_t SDKDriverDialogState(int32_t enter) {
  SDKDriverBaseC* driver = nullptr;
  {
    std::lock_guard<std::mutex> guard(g_OpenLock);
    for (auto at = g_OpenBlocks.rbegin(); at != g_OpenBlocks.rend() && !driver; ++at)
      if ((*at)->driver && (*at)->driver->m_bStarted) driver = (*at)->driver;
  }
  if (!driver) return VYX_ERR_BADHANDLE;
  try {
    if (enter) driver->EnterDialog();
    else driver->LeaveDialog();
  } catch (...) {
    return AnswerException(driver);
  }
  return 0;
}
