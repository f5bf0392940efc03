#include "platform.h"

#include <cstdio>
#include <memory>

#include <cstring>

#include "win32/file.h"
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
  // An "<osmem>" image: a block of the paging file, mapped and filled here,
  // kept with its mapping handle until the driver ends the image.
  p.shareBytes = [](const std::vector<uint8_t>& bytes, void*& view, size_t& size) -> uint32_t {
    if (bytes.empty()) return 0;
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                        static_cast<DWORD>(bytes.size()), nullptr);
    if (!mapping) return 0;
    view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, bytes.size());
    if (!view) {
      CloseHandle(mapping);
      return 0;
    }
    std::memcpy(view, bytes.data(), bytes.size());
    size = bytes.size();
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mapping));
  };
  p.releaseShared = [](uint32_t mapping, void* view, size_t) {
    if (view) UnmapViewOfFile(view);
    if (mapping) CloseHandle(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(mapping)));
  };
  return p;
}

}  // namespace scannerlib
