// A second process for the cross-process tests of named objects. It does one
// thing with a named object and tells the outcome by its exit status:
//   probe-mutex NAME         0: the name existed (ERROR_ALREADY_EXISTS), 1: it did not
//   open-mutex NAME          0: opened, 2: cannot open
//   try-mutex NAME           0: acquired, 1: time-out, 3: abandoned
//   hold-mutex NAME READY GO takes mutex NAME, sets event READY, waits for event
//                            GO, releases; 0 on success
//   die-owning NAME READY    takes mutex NAME, sets event READY, ends without
//                            releasing
//   wait-event NAME MS       0: signalled, 1: time-out, 2: cannot open
//   set-event NAME           0: set, 2: cannot open
//   release-semaphore NAME N 0: released, 4: too many posts, 2: cannot open
// Anything unexpected ends with 9.
#include <cstdlib>
#include <cstring>

#include "win32/errors.h"
#include "win32/handle.h"
#include "win32/sync.h"

namespace {

int waitResult(DWORD r) {
  switch (r) {
    case WAIT_OBJECT_0:
      return 0;
    case WAIT_TIMEOUT:
      return 1;
    case WAIT_ABANDONED_0:
      return 3;
    default:
      return 9;
  }
}

int run(int argc, char** argv) {
  if (argc < 3) return 9;
  const char* cmd = argv[1];
  const char* name = argv[2];
  if (!strcmp(cmd, "probe-mutex")) {
    HANDLE m = CreateMutexA(nullptr, FALSE, name);
    if (!m) return 9;
    return GetLastError() == ERROR_ALREADY_EXISTS ? 0 : 1;
  }
  if (!strcmp(cmd, "open-mutex")) {
    HANDLE m = OpenMutexA(SYNCHRONIZE, FALSE, name);
    return m ? 0 : 2;
  }
  if (!strcmp(cmd, "try-mutex")) {
    HANDLE m = CreateMutexA(nullptr, FALSE, name);
    if (!m) return 9;
    return waitResult(WaitForSingleObject(m, 0));
  }
  if (!strcmp(cmd, "hold-mutex") && argc == 5) {
    HANDLE m = CreateMutexA(nullptr, FALSE, name);
    HANDLE ready = OpenEventA(EVENT_ALL_ACCESS, FALSE, argv[3]);
    HANDLE go = OpenEventA(EVENT_ALL_ACCESS, FALSE, argv[4]);
    if (!m || !ready || !go || WaitForSingleObject(m, 10000) != WAIT_OBJECT_0) return 9;
    SetEvent(ready);
    if (WaitForSingleObject(go, 30000) != WAIT_OBJECT_0) return 9;
    return ReleaseMutex(m) ? 0 : 9;
  }
  if (!strcmp(cmd, "die-owning") && argc == 4) {
    HANDLE m = CreateMutexA(nullptr, FALSE, name);
    HANDLE ready = OpenEventA(EVENT_ALL_ACCESS, FALSE, argv[3]);
    if (!m || !ready || WaitForSingleObject(m, 10000) != WAIT_OBJECT_0) return 9;
    SetEvent(ready);
    std::_Exit(0);
  }
  if (!strcmp(cmd, "wait-event") && argc == 4) {
    HANDLE e = OpenEventA(SYNCHRONIZE, FALSE, name);
    if (!e) return 2;
    return waitResult(WaitForSingleObject(e, static_cast<DWORD>(atoi(argv[3]))));
  }
  if (!strcmp(cmd, "set-event")) {
    HANDLE e = OpenEventA(EVENT_MODIFY_STATE, FALSE, name);
    if (!e) return 2;
    return SetEvent(e) ? 0 : 9;
  }
  if (!strcmp(cmd, "release-semaphore") && argc == 4) {
    HANDLE s = OpenSemaphoreA(SEMAPHORE_MODIFY_STATE, FALSE, name);
    if (!s) return 2;
    if (ReleaseSemaphore(s, atoi(argv[3]), nullptr)) return 0;
    return GetLastError() == ERROR_TOO_MANY_POSTS ? 4 : 9;
  }
  return 9;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
