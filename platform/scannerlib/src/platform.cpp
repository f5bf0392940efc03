#include "platform.h"

#include <cstdio>
#include <memory>

#include "win32/handle.h"
#include "win32/sync.h"

namespace scannerlib {

namespace {

// The device's named event: auto-reset, so that each signal wakes the
// driver's event thread once; its name is unique to this copy of the
// library in this process.
struct NamedEvent {
  HANDLE handle = nullptr;
};

}  // namespace

Platform platformHooks() {
  auto event = std::make_shared<NamedEvent>();
  Platform p;
  p.createEvent = [event]() -> std::string {
    static int marker;
    char name[96];
    std::snprintf(name, sizeof name, "Local\\VarnuScannerEvent.%u.%p", static_cast<unsigned>(GetCurrentProcessId()),
                  static_cast<void*>(&marker));
    if (!event->handle) event->handle = CreateEventA(nullptr, FALSE, FALSE, name);
    return event->handle ? name : std::string();
  };
  p.signal = [event] {
    if (event->handle) SetEvent(event->handle);
  };
  p.closeEvent = [event] {
    if (event->handle) CloseHandle(event->handle);
    event->handle = nullptr;
  };
  return p;
}

}  // namespace scannerlib
