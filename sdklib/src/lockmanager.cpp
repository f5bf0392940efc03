/*
 * A lock made from a Win32 event that is signalled while the lock is free: Lock takes the signal,
 * Unlock gives it back.
 */
#include "sdklib/debug.h"
#include "sdklib/filtermanager.h"
#include "win32/handle.h"

namespace {
// Traces name the lock by its event handle, in the filter-message category.
unsigned long handleWord(HANDLE h) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(h)); }
}  // namespace

// Auto-reset and initially signalled: the first Lock passes at once and resets the event for the
// next.
CLockManager::CLockManager() : m_hEvent(CreateEventA(nullptr, FALSE, TRUE, nullptr)) {
  SDKDebugPrint(SDKDBG_FILT_MSG, "Lock Manager creating lock (0x%08lX).", handleWord(m_hEvent));
}

CLockManager::~CLockManager() {
  SDKDebugPrint(SDKDBG_FILT_MSG, "Lock Manager destroying lock (0x%08lX).", handleWord(m_hEvent));
  if (m_hEvent) CloseHandle(m_hEvent);
}

void CLockManager::Lock() {
  SDKDebugPrint(SDKDBG_FILT_MSG, "Lock Manager (0x%08lX): Locking.", handleWord(m_hEvent));
  // The event records no owning thread, so a nested Lock on the same thread blocks as well.
  WaitForSingleObject(m_hEvent, INFINITE);
  SDKDebugPrint(SDKDBG_FILT_MSG, "Lock Manager (0x%08lX): Locked.", handleWord(m_hEvent));
}

void CLockManager::Unlock() {
  SDKDebugPrint(SDKDBG_FILT_MSG, "Lock Manager (0x%08lX): Unlocking.", handleWord(m_hEvent));
  // Releases at most one waiter; repeated calls do not accumulate.
  SetEvent(m_hEvent);
  SDKDebugPrint(SDKDBG_FILT_MSG, "Lock Manager (0x%08lX): Unlocked.", handleWord(m_hEvent));
}
