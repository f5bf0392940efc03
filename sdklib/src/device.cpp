// The abstract device: do-nothing operations and the nested device lock.
#include "sdklib/device.h"

#include "qorb/vyx.h"
#include "sdklib/debug.h"

namespace {

// Leaves a critical section however the scope ends.
struct Held {
  CRITICAL_SECTION* section;
  explicit Held(CRITICAL_SECTION* s) : section(s) { EnterCriticalSection(section); }
  ~Held() { LeaveCriticalSection(section); }
};

}  // namespace

SDKDevC::SDKDevC() { InitializeCriticalSection(&m_Lock); }

SDKDevC::~SDKDevC() { DeleteCriticalSection(&m_Lock); }

bool SDKDevC::IterateNext(std::string& id, std::string& name) {
  if (m_bIterationDone) return false;
  id.clear();
  name = "n/a";
  m_bIterationDone = true;
  return true;
}

bool SDKDevC::Match(const char*, const char*, int32_t) { return true; }

int32_t SDKDevC::CheckStatus(int32_t status) {
  if (status < 0) throw status;
  return status;
}

void SDKDevC::Lock() {
  Held held(&m_Lock);
  const int32_t count = InterlockedIncrement(&m_lLockCount);
  SDKDebugPrint(SDKDBG_IO_CMD, "Locking, new count = %d\n", static_cast<int>(count));
  LockDevice();
}

void SDKDevC::Unlock() {
  int32_t count;
  {
    Held held(&m_Lock);
    count = InterlockedDecrement(&m_lLockCount);
    if (count == 0) {
      SDKDebugPrint(SDKDBG_IO_CMD, "Unlocking, new count = %d\n", static_cast<int>(count));
      UnlockDevice();
      return;
    }
    // A stray unlock leaves the count as it was, so that later lock and
    // unlock pairs still balance.
    if (count < 0) {
      InterlockedIncrement(&m_lLockCount);
      throw SDKDEV_ERR_NOTLOCKED;
    }
  }
  SDKDebugPrint(SDKDBG_IO_CMD, "Unlocking, new count = %d\n", static_cast<int>(count));
}
