#include "sdklib/debug.h"
#include "sdklib/filtermanager.h"
#include "win32/handle.h"

namespace {
// Traces name the lock by its event handle, in the filter-message category.
constexpr uint32_t kFiltMsg = 0x8000;
unsigned long handleWord(HANDLE h) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(h)); }
}  // namespace

CLockManager::CLockManager() : m_hEvent(CreateEventA(nullptr, FALSE, TRUE, nullptr)) {
  SDKDebugPrint(kFiltMsg, "Lock Manager creating lock (0x%08lX).", handleWord(m_hEvent));
}

CLockManager::~CLockManager() {
  SDKDebugPrint(kFiltMsg, "Lock Manager destroying lock (0x%08lX).", handleWord(m_hEvent));
  if (m_hEvent) CloseHandle(m_hEvent);
}

void CLockManager::Lock() {
  SDKDebugPrint(kFiltMsg, "Lock Manager (0x%08lX): Locking.", handleWord(m_hEvent));
  WaitForSingleObject(m_hEvent, INFINITE);
  SDKDebugPrint(kFiltMsg, "Lock Manager (0x%08lX): Locked.", handleWord(m_hEvent));
}

void CLockManager::Unlock() {
  SDKDebugPrint(kFiltMsg, "Lock Manager (0x%08lX): Unlocking.", handleWord(m_hEvent));
  SetEvent(m_hEvent);
  SDKDebugPrint(kFiltMsg, "Lock Manager (0x%08lX): Unlocked.", handleWord(m_hEvent));
}
