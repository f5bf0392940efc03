// Threads that keep memory in a loaded module's thread-local variables are
// still waiting when the program ends: LeakSanitizer's check at the exit
// must neither crash on their thread-local blocks ("Tracer caught signal 11")
// nor take the memory they keep for a leak. The exit status tells: the
// sanitizers end the program with 1 on either.
#include <cstdio>

#include "win32/handle.h"
#include "win32/module.h"
#include "win32/sync.h"

namespace {

void (*g_keep)() = nullptr;
HANDLE g_kept = nullptr;
HANDLE g_never = nullptr;

DWORD KeepAndWait(void*) {
  g_keep();
  ReleaseSemaphore(g_kept, 1, nullptr);
  WaitForSingleObject(g_never, INFINITE);
  return 0;
}

}  // namespace

int main() {
  HMODULE module = LoadLibraryA("tlsholder");
  if (!module) {
    std::fprintf(stderr, "tlsexit: cannot load tlsholder\n");
    return 2;
  }
  g_keep = reinterpret_cast<void (*)()>(GetProcAddress(module, "TlsHolderKeep"));
  if (!g_keep) {
    std::fprintf(stderr, "tlsexit: no TlsHolderKeep in tlsholder\n");
    return 2;
  }
  // Enough threads that some of their blocks start where the sanitizers'
  // runtime misreads them (16 bytes past a 4 KiB boundary).
  constexpr int kThreads = 64;
  g_kept = CreateSemaphoreA(nullptr, 0, kThreads, nullptr);
  g_never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  g_keep();
  for (int i = 0; i < kThreads; ++i) {
    HANDLE thread = CreateThread(nullptr, 0, KeepAndWait, nullptr, 0, nullptr);
    if (!thread) {
      std::fprintf(stderr, "tlsexit: cannot start thread %d\n", i);
      return 2;
    }
    CloseHandle(thread);
  }
  for (int i = 0; i < kThreads; ++i) WaitForSingleObject(g_kept, INFINITE);
  return 0;
}
