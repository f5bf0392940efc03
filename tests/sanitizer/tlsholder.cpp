// A module whose threads keep a block of memory in a thread-local variable
// of the module (a loaded module's thread-local storage is allocated for each
// thread at its first use).
#include <cstdlib>

#include "win32/types.h"

namespace {
thread_local void* t_kept;
}

extern "C" W32API void TlsHolderKeep() { t_kept = std::malloc(24); }
